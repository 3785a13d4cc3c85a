#!/usr/bin/env bash
# Frames of a Galaxy-model sky of about a billion stars, with the faint light.
# The database, `nocteva db synth --galaxy --brighter-than V --zones` (V from
# NOCTEVA_DEEP_V, default 21: 1.2 billion stars in 38 GB, and as much again
# free while they are put in zone order; 20.5 gives 0.9 billion in 29 GB), is
# made once in $NOCTEVA_BENCH_DATA (default build/release/bench-data) with its
# time and peak memory. Then, at 1920x1080 with the default output and
# --faint-light, on 2 threads, frames at 35 mm and 300 mm towards the Milky
# Way's centre in Sagittarius and in Cygnus: per frame, in the steady state of
# a sequence (W + N frames less W), the command's wall and processor time and
# the wall time its rendering took (--timings; the writing of each frame
# overlaps the next frame's rendering). Run it as `scripts/bench deep_sky.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."

nocteva=build/release/tools/nocteva/nocteva
[ -x "$nocteva" ] || { echo "bench/deep_sky.sh: run it as scripts/bench deep_sky.sh" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench/deep_sky.sh: needs /usr/bin/time (Debian's time)" >&2; exit 1; }

v=${NOCTEVA_DEEP_V:-21}
data=${NOCTEVA_BENCH_DATA:-build/release/bench-data}
mkdir -p "$data"
db="$data/galaxy-$v.nsd"
if [ ! -f "$db.zones" ]; then
  echo "deep_sky: making $db" >&2
  /usr/bin/time -f "%e %M" -o "$data/galaxy-$v.time" \
    "$nocteva" db synth --quiet --galaxy --brighter-than "$v" --zones "$db"
fi
if [ -f "$data/galaxy-$v.time" ]; then
  read -r wall rss <"$data/galaxy-$v.time"
  awk -v v="$v" -v w="$wall" -v r="$rss" -v b="$(stat -L -c %s "$db")" 'BEGIN {
    printf "db synth --galaxy --brighter-than %s --zones: %.0f stars, %.1f min, peak RSS %.0f MiB\n",
      v, b / 32 - 1, w / 60, r / 1024 }'
fi

work=$(mktemp -d build/release/deep-sky.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Prints the total wall, processor and rendering seconds of `frames` frames.
run() {
  local frames=$1
  shift
  "$nocteva" render --quiet --timings -j 2 --faint-light "$@" --frames "1-$frames" \
    -o "$work/f.####.exr" 2>&1 | head -2 | tr '\n' ' ' |
    sed -E 's/.* ([0-9]+) frames in ([0-9.]+) s: .*, ([0-9.]+) s\/frame of processor time.*rendering ([0-9.]+) s\/frame.*/\1 \2 \3 \4/' |
    awk '{ print $2, $1 * $3, $1 * $4 }'
  rm -f "$work"/f.*.exr
}

warm=3 frames=20
printf "%-12s %5s %9s %11s %11s\n" view focal "wall ms" "processor" "rendering"
for view in "sagittarius 266.4,-29.0" "cygnus 305,40"; do
  read -r name at <<<"$view"
  for focal in 35 300; do
    args=(--db "$db" --format 1920x1080 --focal "$focal" --look-at "$at")
    run "$warm" "${args[@]}" >/dev/null  # the zones' pages in memory first
    read -r w0 c0 r0 <<<"$(run "$warm" "${args[@]}")"
    read -r w1 c1 r1 <<<"$(run $((warm + frames)) "${args[@]}")"
    python3 -c "import sys; n, f = sys.argv[1:3]; w0, c0, r0, w1, c1, r1, k = map(float, sys.argv[3:]);
print(f'{n:<12} {f:>5} {1e3*(w1-w0)/k:9.1f} {1e3*(c1-c0)/k:11.1f} {1e3*(r1-r0)/k:11.1f}')" \
      "$name" "$focal" "$w0" "$c0" "$r0" "$w1" "$c1" "$r1" "$frames"
  done
done
