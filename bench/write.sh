#!/usr/bin/env bash
# Writing benchmark on a real frame: renders frame 50 of the Orion pan of
# bench/render.sh (1920x1080, blur_segs 4, bundled catalogue) as a float EXR,
# then times the ZIP encoders and the EXR writer for every compression and
# pixel type on it (bench/exr_write_bench.cpp), with file sizes in MB.
set -euo pipefail
cd "$(dirname "$0")/.."

nocteva=build/release/tools/nocteva/nocteva
bench=build/release/bench/exr_write_bench
. scripts/bundled-catalog.sh
[ -x "$nocteva" ] && [ -x "$bench" ] || { echo "bench/write.sh: run it as scripts/bench write.sh, which builds the benchmarks" >&2; exit 1; }
[ -f "$catalog" ] || { echo "bench/write.sh: run scripts/fetch-catalog first" >&2; exit 1; }

work=$(mktemp -d build/release/write-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$nocteva" db import --quiet "$catalog" "$work/hipparcos.nsd"
awk 'BEGIN { for (f = 1; f <= 100; f++) printf "%d 0 0 0 -1 %.4f 0\n", f, 83.8 - 90 + (f - 50) * 0.2 }' \
  >"$work/pan.chan"
"$nocteva" render --quiet --db "$work/hipparcos.nsd" --camera "$work/pan.chan" --frames 50 \
  --format 1920x1080 --set blur_segs=4 --pixel-type float --alpha zero -o "$work/frame.exr"

NOCTEVA_BENCH_FRAME="$work/frame.exr" "$bench" --benchmark_min_time=0.5 "$@"
