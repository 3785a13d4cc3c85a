#!/usr/bin/env bash
# Whole-command benchmark of `nocteva render`: 100 frames of the bundled
# Hipparcos catalogue at 1920x1080 with 4 motion-blur segments, a camera
# panning across Orion, rendered on 1 thread and then on 2 (-j; set
# RENDER_THREADS, e.g. "1 2 4", for others). Prints seconds per frame and the
# share of the time spent writing the EXR files for each. Needs the release
# build and the catalogue (scripts/fetch-catalog).
set -euo pipefail
cd "$(dirname "$0")/.."

nocteva=build/release/tools/nocteva/nocteva
. scripts/bundled-catalog.sh
[ -x "$nocteva" ] || { echo "bench/render.sh: build the release preset first" >&2; exit 1; }
[ -f "$catalog" ] || { echo "bench/render.sh: run scripts/fetch-catalog first" >&2; exit 1; }

# Frames go to the build folder, on the same disk as real renders would.
work=$(mktemp -d build/release/render-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$nocteva" db import --quiet "$catalog" "$work/hipparcos.nsd"
awk 'BEGIN { for (f = 1; f <= 100; f++) printf "%d 0 0 0 -1 %.4f 0\n", f, 83.8 - 90 + (f - 50) * 0.2 }' \
  >"$work/pan.chan"

for threads in ${RENDER_THREADS:-1 2}; do
  echo "render -j $threads: 100 frames, 1920x1080, blur_segs 4, bundled catalogue" >&2
  "$nocteva" render --quiet --timings -j "$threads" --db "$work/hipparcos.nsd" \
    --camera "$work/pan.chan" --frames 1-100 --format 1920x1080 --set blur_segs=4 \
    -o "$work/frame.####.exr"
done
