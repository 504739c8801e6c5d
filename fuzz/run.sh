#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds each: fuzz/run.sh SECONDS [TARGET...]
# Builds with clang's libFuzzer, ASan and UBSan in $ZTK_FUZZ_BUILD (default build-fuzz), seeds the
# corpus from the seed generator, keeps the growing corpus there, and writes findings to
# fuzz/regressions/<target>/ (replayed by tests/hostile/fuzz_regressions_test.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(convert body stream api)
build=${ZTK_FUZZ_BUILD:-build-fuzz}
jobs=${ZTK_FUZZ_JOBS:-2}
# A smaller quarantine keeps freed stream buffers' pages warm: twice the executions per second.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

mkdir -p "$build/logs"
quietly() {  # runs a build step, showing its output only when it fails
  "$@" > "$build/logs/build.log" 2>&1 || { cat "$build/logs/build.log"; exit 1; }
}
quietly cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZTK_FUZZ=ON -DZTK_BUILD_TESTS=OFF \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
quietly cmake --build "$build" -j"$jobs" --target fuzz_make_seeds "${targets[@]/#/fuzz_}"

rm -rf "$build/seeds"
"$build/fuzz_make_seeds" samples "$build/seeds"

found=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="fuzz/regressions/$target"
  mkdir -p "$corpus" "$findings"
  dict=-dict=fuzz/pfs.dict
  [ "$target" = stream ] && dict=-dict=fuzz/stream.dict
  max_len=16384
  [ "$target" = stream ] && max_len=8192
  log="$build/logs/$target.log"
  echo "== $target: ${seconds}s"
  set +e
  "$build/fuzz_$target" "$corpus" "$build/seeds/$target" "$findings" "$dict" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$findings/" > "$log" 2>&1
  rc=$?
  set -e
  grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|^Done ' "$log" || true
  if [ $rc -ne 0 ]; then
    echo "   finding in $target (exit $rc), see $log and $findings/"
    found=1
  fi
done
# Non-zero only for a finding.
exit $found
