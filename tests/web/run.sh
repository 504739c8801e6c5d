#!/usr/bin/env bash
# Builds the browser build into build-web/, runs its platform tests under node, and drives its page in headless Chromium.
#
# bash tests/web/run.sh NATIVE_BUILD [BENCH_WRITER]
#
# NATIVE_BUILD holds the ztkf that every download is compared with. BENCH_WRITER, the benchmarks'
# ztk_bench_write_documents, writes the 6 MB typical document on which a conversion is cancelled
# and timed; without it those checks are left out. Where emscripten, node or Chromium is missing
# this says so and stops with success, as a developer's machine may lack them; CI installs them.
set -euo pipefail
cd "$(dirname "$0")/../.."
native=${1:?usage: bash tests/web/run.sh NATIVE_BUILD [BENCH_WRITER]}
writer=${2:-}
jobs=${ZTK_JOBS:-$(nproc)}

chromium=""
for candidate in /usr/lib/chromium/chromium /usr/bin/chromium; do
  [ -x "$candidate" ] && { chromium=$candidate; break; }
done
for tool in emcmake node npm; do
  command -v "$tool" > /dev/null || { echo "web: skipped, $tool is missing (bash .ci/deps all installs it)"; exit 0; }
done
[ -n "$chromium" ] || { echo "web: skipped, Chromium is missing (bash .ci/deps all installs it)"; exit 0; }
[ -x "$native/ztkf" ] || { echo "web: no ztkf in $native to compare with" >&2; exit 1; }

mkdir -p build-web
log=build-web/build.log
emcmake cmake -S . -B build-web > "$log" 2>&1 || { cat "$log" >&2; exit 1; }
cmake --build build-web -j"$jobs" >> "$log" 2>&1 || { cat "$log" >&2; exit 1; }
ctest --test-dir build-web --output-on-failure

# The module's size as a reader's browser receives it, compressed.
for file in build-web/web/ztk08f.wasm build-web/web/ztk08f.js; do
  echo "web: $(basename "$file"): $(stat -c %s "$file") bytes, $(gzip -9c "$file" | wc -c) compressed"
done
wasm_gzip=$(gzip -9c build-web/web/ztk08f.wasm | wc -c)
[ "$wasm_gzip" -le 1048576 ] || { echo "web: the module is larger than 1 MB compressed" >&2; exit 1; }

# The driver, pinned, in the build folder; 24.x is the last line that runs on Debian's node 18.
modules=build-web/node
if [ ! -f "$modules/node_modules/puppeteer-core/package.json" ]; then
  mkdir -p "$modules"
  npm install --silent --no-audit --no-fund --prefix "$modules" puppeteer-core@24.43.1
fi

large=()
if [ -n "$writer" ]; then
  documents=build-web/documents
  [ -f "$documents/typical-wrd-6M.wrd" ] || "$writer" typical "$documents" > /dev/null
  large=(--large "$documents/typical-wrd-6M.wrd")
fi
node tests/web/page_test.mjs --page build-web/web --ztkf "$native/ztkf" --modules "$modules" --chromium "$chromium" "${large[@]}"
