#!/usr/bin/env bash
# Whole-process timings of ztkf convert side by side: against cat and the minimal filter (the floor
# of any conversion, bench/minimal_filter.cpp) on the 6 MB typical documents, and a batch of small
# documents against cp of the same files at the same parallelism, on one core and on all of them,
# into one directory and spread over folders; with the peak resident sizes.
#
# Usage: bench/compare.sh [BUILD_DIR]   (default: build-compare next to this folder's parent)
# It configures and builds a Release build of its own there (ztkf, the minimal filter and the
# document writer).
# Timings come from hyperfine when it is installed (Debian: apt-get install hyperfine), else from
# a timing loop of this script. Environment: RUNS (runs per command, default 10), BATCH (number of
# small documents, default 10000), JOBS (build jobs, default 2), ZTKF (another ztkf to time, such
# as an older build, instead of the one built here).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-compare}
runs=${RUNS:-10}
batch=${BATCH:-10000}
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== building $build (Release)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZTK_BUILD_BENCH=ON > "$work/configure.log"
cmake --build "$build" -j "${JOBS:-2}" --target ztkf ztk_bench_write_documents ztk_bench_minimal_filter > "$work/build.log"
ztkf=${ZTKF:-$build/ztkf}
writer=$build/bench/ztk_bench_write_documents
floor=$build/bench/ztk_bench_minimal_filter

"$writer" typical "$work/docs" > /dev/null
"$writer" batch "$work/batch" "$batch" > /dev/null

# Mean seconds of each command, one line each: with hyperfine, or a loop of runs after one warm-up.
time_commands() {
    local prepare=$1
    shift
    if command -v hyperfine > /dev/null; then
        # Its notes (commands under 5 ms, outliers on a busy machine) go to a log, shown on failure.
        if ! hyperfine --style none --warmup 1 --runs "$runs" --prepare "$prepare" --export-json "$work/times.json" \
            "$@" > "$work/hyperfine.log" 2>&1; then
            cat "$work/hyperfine.log" >&2
            return 1
        fi
        python3 -c 'import json, sys
for r in json.load(open(sys.argv[1]))["results"]: print("%.6f" % r["mean"])' "$work/times.json"
        return
    fi
    local command
    for command in "$@"; do
        bash -c "$prepare" && bash -c "$command"
        local total=0 start end
        for ((i = 0; i < runs; i++)); do
            bash -c "$prepare"
            start=$(date +%s%N)
            bash -c "$command"
            end=$(date +%s%N)
            total=$((total + end - start))
        done
        python3 -c 'import sys; print("%.6f" % (int(sys.argv[1]) / int(sys.argv[2]) / 1e9))' "$total" "$runs"
    done
}

ratio() { python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }
ms() { python3 -c 'import sys; print("%.1f ms" % (float(sys.argv[1]) * 1000))' "$1"; }

if command -v hyperfine > /dev/null; then echo "== timings by $(hyperfine --version)"; else echo "== timings by a loop of $runs runs"; fi

echo
echo "== ztkf convert against cat and the minimal filter on the 6 MB typical documents"
echo "   (targets: within 3.5 times cat, within 1.3 times the minimal filter)"
printf '%-28s %10s %10s %10s %9s %9s\n' document cat floor ztkf ztkf/cat ztkf/floor
for doc in "$work"/docs/typical-*-6M.*; do
    out=$work/out.int
    # The minimal filter reads the text with the byte table of the document's family.
    case $(basename "$doc") in
    typical-wrd-*) family=wrd ;;
    typical-gerbil-*) family=gerbil ;;
    *) family=type3 ;;
    esac
    mapfile -t t < <(time_commands "rm -f $out" "cat $doc > $out" "$floor $family $doc $out" \
        "$ztkf convert -q --force -o $out $doc")
    printf '%-28s %10s %10s %10s %9s %9s\n' "$(basename "$doc")" "$(ms "${t[0]}")" "$(ms "${t[1]}")" "$(ms "${t[2]}")" \
        "$(ratio "${t[2]}" "${t[0]}")" "$(ratio "${t[2]}" "${t[1]}")"
done

echo
echo "== a batch of $batch small documents into one directory, against cp of the same files at the same"
echo "   parallelism (targets: -j 1 within 1.5 times cp, -j $cores no slower than cp)"
# A run in which a document fails is timed all the same, and counted.
failures=$work/batch-failures
: > "$failures"
batchRun() { echo "$ztkf convert -q --force -r $work/batch -d $work/batch-out -j $1 || echo \"-j $1\" >> $failures"; }
# cp in as many processes, each given an equal share of the files.
copyRun() {
    echo "mkdir -p $work/copy-out && find $work/batch -type f -print0 | xargs -0 -P $1 -n $((batch / cores + 1)) cp -t $work/copy-out"
}
mapfile -t t < <(time_commands "rm -rf $work/batch-out $work/copy-out" "$(batchRun 1)" "$(copyRun 1)" \
    "$(batchRun "$cores")" "$(copyRun "$cores")")
printf '%-28s %12s %12s %8s\n' "" ztkf cp ratio
printf '%-28s %12s %12s %8s\n' "-j 1" "$(ms "${t[0]}")" "$(ms "${t[1]}")" "$(ratio "${t[0]}" "${t[1]}")"
printf '%-28s %12s %12s %8s\n' "-j $cores" "$(ms "${t[2]}")" "$(ms "${t[3]}")" "$(ratio "${t[2]}" "${t[3]}")"
echo "speed-up from 1 to $cores: ztkf $(ratio "${t[0]}" "${t[2]}"), cp $(ratio "${t[1]}" "${t[3]}")"

# The same documents in folders of a hundred, converted into a tree of as many folders: files
# made in different directories do not wait for each other.
python3 -c 'import os, sys
root, tree = sys.argv[1], sys.argv[2]
for i, name in enumerate(sorted(os.listdir(root))):
    folder = os.path.join(tree, "folder-%03d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    os.link(os.path.join(root, name), os.path.join(folder, name))' "$work/batch" "$work/batch-tree"
echo
echo "== the same in 100 folders into as many (target: a speed-up of ztkf from -j 1 to -j $cores of at least 6)"
treeRun() { echo "$ztkf convert -q --force -r $work/batch-tree -d $work/tree-out -j $1 || echo \"tree -j $1\" >> $failures"; }
treeCopy() {
    echo "mkdir -p $work/tree-copy && cd $work/batch-tree && find . -type f -print0 | xargs -0 -P $1 -n $((batch / cores + 1)) cp --parents -t $work/tree-copy"
}
mapfile -t t < <(time_commands "rm -rf $work/tree-out $work/tree-copy" "$(treeRun 1)" "$(treeCopy 1)" \
    "$(treeRun "$cores")" "$(treeCopy "$cores")")
printf '%-28s %12s %12s %8s\n' "" ztkf cp ratio
printf '%-28s %12s %12s %8s\n' "-j 1" "$(ms "${t[0]}")" "$(ms "${t[1]}")" "$(ratio "${t[0]}" "${t[1]}")"
printf '%-28s %12s %12s %8s\n' "-j $cores" "$(ms "${t[2]}")" "$(ms "${t[3]}")" "$(ratio "${t[2]}" "${t[3]}")"
echo "speed-up from 1 to $cores: ztkf $(ratio "${t[0]}" "${t[2]}"), cp $(ratio "${t[1]}" "${t[3]}")"
if [ -s "$failures" ]; then
    echo "runs in which a document failed: $(sort "$failures" | uniq -c | tr '\n' ' ')"
fi

echo
echo "== peak resident size of ztkf convert (target: the same within 10% for 64 KB and 6 MB)"
# KiB; GNU time when there is one, else Python's account of its child (spawned, not forked, so
# that the child's figure holds none of Python's own pages).
peak() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
        return
    fi
    python3 -c 'import os, resource, sys
os.waitpid(os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ), 0)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}
for layout in wrd type3 type4 gerbil; do
    small=$(ls "$work"/docs/typical-$layout-64K.*)
    large=$(ls "$work"/docs/typical-$layout-6M.*)
    s=$(peak "$ztkf" convert -q --force -o "$work/out.int" "$small")
    l=$(peak "$ztkf" convert -q --force -o "$work/out.int" "$large")
    printf '%-8s 64 KB %6s KiB   6 MB %6s KiB   ratio %s\n' "$layout" "$s" "$l" "$(ratio "$l" "$s")"
done
