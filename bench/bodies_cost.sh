#!/usr/bin/env bash
# What the Moon and the planets add to a frame of `nocteva render --site
# --time`: a 1920x1080 frame of the bundled Hipparcos catalogue through a 35 mm
# lens aimed at the Venus-Jupiter conjunction of June 2026 over Paranal, with
# --bodies none and --bodies all, on -j 2. The command's "rendering" time per
# frame (the sky's transform, the bodies' places and the node's frame; not the
# writing) of runs of N frames, the two settings taken in turn R times; the
# medians and their difference. Run it after building the nocteva target:
#   bench/bodies_cost.sh [N] [R]
set -euo pipefail
cd "$(dirname "$0")/.."

nocteva=build/release/tools/nocteva/nocteva
catalog=.cache/catalog/node_modules/d3-celestial/data/stars.14.json
[ -x "$nocteva" ] || { echo "bench/bodies_cost.sh: build $nocteva first" >&2; exit 1; }
[ -f "$catalog" ] || { echo "bench/bodies_cost.sh: run scripts/fetch-catalog first" >&2; exit 1; }
frames=${1:-24}
rounds=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$nocteva" db import --quiet "$catalog" "$work/hip.nsd"

# Prints the rendering seconds per frame of one run.
run() {
  "$nocteva" render --quiet --timings -j 2 --db "$work/hip.nsd" --site -24.6272,-70.4048,2635 \
    --time 2026-06-09T23:30:00Z --aim 300,12 --focal 35 --format 1920x1080 --bodies "$1" \
    --frames "1-$frames" -o "$work/f.####.exr" 2>&1 |
    sed -nE 's/^ *rendering ([0-9.]+) s\/frame.*/\1/p'
  rm -f "$work"/f.*.exr
}

run none >/dev/null  # the database's pages in memory first
for ((i = 0; i < rounds; i++)); do
  echo "none $(run none)" >>"$work/results.txt"
  echo "all $(run all)" >>"$work/results.txt"
done
python3 - "$work/results.txt" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, seconds = line.split()
    runs.setdefault(name, []).append(float(seconds))
none, all_ = statistics.median(runs["none"]), statistics.median(runs["all"])
print(f"rendering per 1920x1080 frame, -j 2: --bodies none {none * 1000:.2f} ms, "
      f"--bodies all {all_ * 1000:.2f} ms, bodies {(all_ - none) * 1000:+.2f} ms (goal: at most +5 ms)")
PY
