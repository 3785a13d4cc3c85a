#!/usr/bin/env bash
# What the air costs a frame: `nocteva render` of the bundled Hipparcos
# catalogue at 1920x1080 through a wide 24 mm lens aimed 10 degrees above the
# eastern horizon of Paranal, with and without --atmosphere (refraction,
# extinction and twinkling), every star drawn (lum_threshold 0). Runs of
# FRAMES frames (default 30) on one thread alternate, ROUNDS times (default
# 5); prints the median wall and rendering seconds per frame of each and the
# ratio. The goal: at most 10% more per frame with the air. Needs the release
# build and the catalogue (scripts/fetch-catalog).
set -euo pipefail
cd "$(dirname "$0")/.."

nocteva=build/release/tools/nocteva/nocteva
. scripts/bundled-catalog.sh
[ -x "$nocteva" ] || { echo "bench/atmosphere.sh: build the release preset first" >&2; exit 1; }
[ -f "$catalog" ] || { echo "bench/atmosphere.sh: run scripts/fetch-catalog first" >&2; exit 1; }

work=$(mktemp -d build/release/atmosphere-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$nocteva" db import --quiet "$catalog" "$work/hipparcos.nsd"

frames=${FRAMES:-30}
rounds=${ROUNDS:-5}
view=(--db "$work/hipparcos.nsd" --site -24.6272,-70.4048,2635 --time 2026-12-13T01:30:00Z
  --aim 90,10 --focal 24 --format 1920x1080 --set lum_threshold=0 --frames "1-$frames" -j 1)

# Prints the wall and rendering seconds per frame of one run.
run() {
  "$nocteva" render --quiet --timings "${view[@]}" "$@" -o "$work/f.####.exr" 2>&1 |
    sed -nE 's/.*: ([0-9.]+) s\/frame \(wall\), .*/\1/p; s/^ *rendering ([0-9.]+) s\/frame.*/\1/p' |
    paste -sd' '
  rm -f "$work"/f.*.exr
}

: >"$work/airless" && : >"$work/air"
for ((i = 0; i < rounds; i++)); do
  run >>"$work/airless"
  run --atmosphere --twinkle 1 >>"$work/air"
done
python3 - "$work/airless" "$work/air" <<'PY'
import statistics, sys
def medians(path):
    rows = [list(map(float, line.split())) for line in open(path) if line.strip()]
    return statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows)
(w0, r0), (w1, r1) = medians(sys.argv[1]), medians(sys.argv[2])
print(f"airless          {w0:.4f} s/frame wall, {r0:.4f} s/frame rendering")
print(f"--atmosphere     {w1:.4f} s/frame wall, {r1:.4f} s/frame rendering")
print(f"the air costs    {100 * (w1 / w0 - 1):+.1f}% per frame ({100 * (r1 / r0 - 1):+.1f}% of the rendering); goal at most +10%")
PY
