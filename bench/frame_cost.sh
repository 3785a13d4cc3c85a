#!/usr/bin/env bash
# What a frame of `nocteva render` costs against what it cannot avoid. Three
# scenes at 1920x1080 with the default output (half RGBA, ZIP):
#   sparse     1,000 stars, 50 mm, still
#   telephoto  30 million stars through their zone index, 300 mm, still
#   dense      2.5 million stars through their zone index, 35 mm, 5 camera
#              samples, the camera turning 2 degrees during the shutter
# For each, the command's wall and processor time per frame in the steady
# state of a sequence (a run of W + N frames less a run of W) with -j 1 and
# -j 2, beside two floors measured in the same run: the engine's own frame
# (star_zone_bench BM_EngineFloor: same database, focal length, samples,
# turn and threads) and writing alone (exr_write_bench BM_WriteAlone: the
# scene's frame packed, compressed and written on the same threads). Then
# the goals. Run it as `scripts/bench frame_cost.sh`, which builds the
# benchmarks. The databases (1 GB for the telephoto scene) are kept in
# $NOCTEVA_BENCH_DATA (default build/release/bench-data) for later runs.
set -euo pipefail
cd "$(dirname "$0")/.."

nocteva=build/release/tools/nocteva/nocteva
zone_bench=build/release/bench/star_zone_bench
write_bench=build/release/bench/exr_write_bench
for p in "$nocteva" "$zone_bench" "$write_bench"; do
  [ -x "$p" ] || { echo "bench/frame_cost.sh: run it as scripts/bench frame_cost.sh, which builds $p" >&2; exit 1; }
done

work_name=frame_cost
. scripts/frame-scenes.sh

# Prints the total wall and processor seconds of `frames` frames.
run() {
  local j=$1 frames=$2
  shift 2
  "$nocteva" render --quiet --timings -j "$j" "$@" --frames "1-$frames" -o "$work/f.####.exr" 2>&1 |
    head -1 | sed -E 's/.* ([0-9]+) frames in ([0-9.]+) s: .*, ([0-9.]+) s\/frame of processor time.*/\1 \2 \3/' |
    awk '{ print $2, $1 * $3 }'
  rm -f "$work"/f.*.exr
}

results="$work/results.txt"
for scene in "${scenes[@]}"; do
  scene_setup "$scene"
  for j in 1 2; do
    echo "frame_cost: $name, -j $j, $warm + $frames frames" >&2
    run "$j" "$warm" "${view[@]}" >/dev/null  # the database's pages in memory first
    read -r w0 c0 <<<"$(run "$j" "$warm" "${view[@]}")"
    read -r w1 c1 <<<"$(run "$j" $((warm + frames)) "${view[@]}")"
    echo "$name command $j $(python3 -c "print(($w1 - $w0) / $frames, ($c1 - $c0) / $frames)")" >>"$results"
  done
  # The scene's frame as the node made it, for writing alone.
  "$nocteva" render --quiet -j 2 "${view[@]}" --pixel-type float --alpha zero --compression none \
    -o "$work/$name-frame.exr"
  for j in 1 2; do
    ms=$(NOCTEVA_BENCH_FRAME="$work/$name-frame.exr" "$write_bench" \
      --benchmark_filter="BM_WriteAlone/threads:$j/" --benchmark_min_time=1 \
      --benchmark_format=json 2>/dev/null | python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["real_time"])')
    echo "$name write $j $(python3 -c "print($ms / 1000)")" >>"$results"
    ms=$(NOCTEVA_BENCH_DATA="$data" "$zone_bench" \
      --benchmark_filter="BM_EngineFloor/kstars:$kstars/mm:$focal/samples:$((segs + 1))/turn:$turn/threads:$j/" \
      --benchmark_min_time=1 --benchmark_format=json 2>/dev/null |
      python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["real_time"])')
    echo "$name engine $j $(python3 -c "print($ms / 1000)")" >>"$results"
  done
done

python3 - "$results" <<'PY'
import sys
r = {}
for line in open(sys.argv[1]):
    f = line.split()
    r[(f[0], f[1], int(f[2]))] = [float(x) for x in f[3:]]
print("per frame, in ms; command: steady state of a sequence")
print(f"{'scene':<10} {'-j':>2} {'wall':>8} {'processor':>10} {'engine':>8} {'writing':>8}")
for name in ("sparse", "telephoto", "dense"):
    for j in (1, 2):
        wall, cpu = r[(name, "command", j)]
        print(f"{name:<10} {j:>2} {1e3*wall:8.1f} {1e3*cpu:10.1f} {1e3*r[(name,'engine',j)][0]:8.1f} "
              f"{1e3*r[(name,'write',j)][0]:8.1f}")
goals = []
for name in ("sparse", "telephoto"):
    ratio = r[(name, "command", 2)][0] / r[(name, "write", 2)][0]
    goals.append((f"{name}: -j 2 wall / writing alone on 2 threads", ratio, "<=", 1.3))
d_wall = r[("dense", "command", 2)][0]
d_floor = r[("dense", "engine", 2)][0] + r[("dense", "write", 2)][0] / 4
goals.append(("dense: -j 2 wall / (engine on 2 threads + writing alone / 4)", d_wall / d_floor, "<=", 1.2))
goals.append(("dense: -j 1 wall / -j 2 wall", r[("dense", "command", 1)][0] / d_wall, ">=", 1.7))
print()
for text, value, op, goal in goals:
    ok = value <= goal if op == "<=" else value >= goal
    print(f"{text}: {value:.2f} (goal {op} {goal}) {'met' if ok else 'MISSED'}")
PY
