#!/usr/bin/env bash
# Builds consumer.c against an installed prefix with find_package and with pkg-config, and holds
# each one's output on a sample to the installed ztkf's, byte for byte, and its identification to
# what the sample is.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: tests/consumer/run.sh PREFIX" >&2
  exit 2
fi
prefix=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
sample="$here/../../samples/letter.wrd"
libdir=$(dirname "$(find "$prefix" -name 'libztk08f.so.1' -print -quit)")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$prefix/bin/ztkf" convert -q -o - "$sample" > "$work/expected.int"
# What the consumer prints of its identification: the family as ztkf detect tells it, and the
# product release and registry identifier of that family.
family=$("$prefix/bin/ztkf" detect --json "$sample" | sed -n 's/.*"family":"\([A-Z0-9]*\)".*/\1/p')
expected_id="family $family, PFS:Write ver C, fmt/1414"

# With CMake: the package is found through the prefix alone.
cmake -S "$here" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" > "$work/cmake.log" || { cat "$work/cmake.log"; exit 1; }
cmake --build "$work/cmake" > "$work/build.log" || { cat "$work/build.log"; exit 1; }

# With pkg-config: one compiler line, no build system; its flags are split into words on purpose.
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror -o "$work/consumer-pc" \
  "$here/consumer.c" $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs 'ztk08f >= 1.1')

for program in "$work/cmake/consumer" "$work/consumer-pc"; do
  name=$(basename "$program")
  # The library must come from the prefix, not from a build tree or the system.
  LD_LIBRARY_PATH="$libdir" ldd "$program" | grep -q "$libdir/libztk08f.so.1" ||
    { echo "$name: libztk08f.so.1 not taken from $libdir" >&2; exit 1; }
  # The consumer itself holds ztk_convert's bytes from memory to ZTKF's file.
  id=$(LD_LIBRARY_PATH="$libdir" "$program" "$sample" "$work/$name.int")
  [ "$id" = "$expected_id" ] || { echo "$name: identified as \"$id\", not \"$expected_id\"" >&2; exit 1; }
  cmp "$work/expected.int" "$work/$name.int"
  echo "$name: $id; the same $(wc -c < "$work/$name.int") bytes as ztkf convert through ZTKF and ztk_convert"
done
