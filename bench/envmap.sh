#!/usr/bin/env bash
# Whole-command benchmark of `nocteva envmap`: lat-long maps of the bundled
# Hipparcos catalogue, 8192 and 16384 pixels wide by default (set
# ENVMAP_SIZES, e.g. "8192 16384 65536"), half float, MIP-mapped, on every
# core. Prints the wall time, the processor time, the peak resident memory and
# the file's size of each. Needs the release build and the catalogue
# (scripts/fetch-catalog).
set -euo pipefail
cd "$(dirname "$0")/.."

nocteva=build/release/tools/nocteva/nocteva
. scripts/bundled-catalog.sh
[ -x "$nocteva" ] || { echo "bench/envmap.sh: build the release preset first" >&2; exit 1; }
[ -f "$catalog" ] || { echo "bench/envmap.sh: run scripts/fetch-catalog first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench/envmap.sh: needs /usr/bin/time (Debian's time)" >&2; exit 1; }

# Maps go to the build folder, on the same disk as real renders would.
work=$(mktemp -d build/release/envmap-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$nocteva" db import --quiet "$catalog" "$work/hipparcos.nsd"
for size in ${ENVMAP_SIZES:-8192 16384}; do
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" \
    "$nocteva" envmap --db "$work/hipparcos.nsd" --size "$size" -o "$work/sky.exr" >/dev/null
  read -r wall user sys rss <"$work/time.txt"
  bytes=$(stat -c %s "$work/sky.exr")
  awk -v s="$size" -v w="$wall" -v u="$user" -v k="$sys" -v r="$rss" -v b="$bytes" 'BEGIN {
    printf "envmap %d x %d: %.1f s wall, %.1f s processor, peak RSS %.0f MiB, file %.0f MiB\n",
      s, s / 2, w, u + k, r / 1024, b / 1048576 }'
  rm -f "$work/sky.exr"
done
