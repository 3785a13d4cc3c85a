#!/usr/bin/env bash
# What a short farm task of `nocteva render` costs against the steady state of
# a long sequence, for the three scenes of bench/frame_cost.sh (sparse: 1,000
# stars at 50 mm; telephoto: 30 million stars through their zone index at
# 300 mm; dense: 2.5 million stars at 35 mm, the camera turning during a
# 5-sample shutter). For each scene and -j 1 and -j 2:
#   - a one-frame job's and a three-frame job's wall and processor time, the
#     process start and the plug-in's load included, beside the steady-state
#     frame (a run of W + N frames less a run of W);
#   - a one-frame job from a cold page cache: the database's and index's pages
#     dropped first (posix_fadvise DONTNEED, no root needed), with the bytes
#     the job read from the disk (its resource usage's blocks in) and its time.
# Then `nocteva envmap` of the bundled catalogue at 16384 x 8192 on -j 1 and
# -j 2, and the goals. Run it as `scripts/bench farm_task.sh`, which builds
# the release build. Databases are kept in $NOCTEVA_BENCH_DATA (default
# build/release/bench-data), shared with bench/frame_cost.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

nocteva=build/release/tools/nocteva/nocteva
[ -x "$nocteva" ] || { echo "bench/farm_task.sh: run it as scripts/bench farm_task.sh" >&2; exit 1; }
. scripts/bundled-catalog.sh

work_name=farm_task
. scripts/frame-scenes.sh

# Runs a command and prints its wall seconds, processor seconds and the bytes
# it read from the disk.
measure() {
  python3 - "$@" <<'PY'
import os, subprocess, sys, time
t0 = time.monotonic()
p = subprocess.Popen(sys.argv[1:])
_, status, usage = os.wait4(p.pid, 0)
wall = time.monotonic() - t0
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit(f"farm_task: {' '.join(sys.argv[1:])} failed")
# ru_inblock counts 512-byte blocks read from the disk.
print(wall, usage.ru_utime + usage.ru_stime, 512 * usage.ru_inblock)
PY
}

drop_cache() {
  python3 - "$@" <<'PY'
import os, sys
for path in sys.argv[1:]:
    if os.path.exists(path):
        fd = os.open(path, os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
PY
}

results="$work/results.txt"
for scene in "${scenes[@]}"; do
  scene_setup "$scene"
  for j in 1 2; do
    echo "farm_task: $name, -j $j" >&2
    job() { measure "$nocteva" render --quiet -j "$j" "${view[@]}" --frames "1-$1" -o "$work/f.####.exr"; }
    job 1 >/dev/null  # warm
    read -r w0 c0 _ <<<"$(job "$warm")"
    read -r w1 c1 _ <<<"$(job $((warm + frames)))"
    read -r one_w one_c _ <<<"$(job 1)"
    read -r three_w three_c _ <<<"$(job 3)"
    drop_cache "$db" "$db.zones"
    read -r cold_w cold_c cold_read <<<"$(job 1)"
    steady_w=$(python3 -c "print(($w1 - $w0) / $frames)")
    steady_c=$(python3 -c "print(($c1 - $c0) / $frames)")
    echo "$name $j $steady_w $steady_c $one_w $one_c $three_w $three_c $cold_w $cold_read $(stat -c %s "$db")" >>"$results"
    rm -f "$work"/f.*.exr
  done
done

map_line=""
if [ -f "$catalog" ]; then
  "$nocteva" db import --quiet "$catalog" "$work/hipparcos.nsd"
  for j in 1 2; do
    echo "farm_task: envmap 16384 x 8192, -j $j" >&2
    read -r w c _ <<<"$(measure "$nocteva" envmap --quiet -j "$j" --db "$work/hipparcos.nsd" --size 16384 -o "$work/sky.exr")"
    map_line+="$w $c "
  done
else
  echo "farm_task: no bundled catalogue (scripts/fetch-catalog): the map is left out" >&2
fi

python3 - "$results" "$map_line" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    f = line.split()
    rows[(f[0], int(f[1]))] = [float(x) for x in f[2:]]
print("times in ms; steady: a frame of a long sequence; one, three: whole jobs of 1 and 3 frames;")
print("cold: a one-frame job with the database's pages dropped, and what it read from the disk")
print(f"{'scene':<10} {'-j':>2} {'steady':>8} {'one':>8} {'one cpu':>8} {'three':>8} {'cold':>8} {'read MB':>9} {'of db':>7}")
for (name, j), v in rows.items():
    steady_w, steady_c, one_w, one_c, three_w, three_c, cold_w, cold_read, size = v
    print(f"{name:<10} {j:>2} {1e3*steady_w:8.1f} {1e3*one_w:8.1f} {1e3*one_c:8.1f} {1e3*three_w:8.1f} "
          f"{1e3*cold_w:8.1f} {cold_read/1e6:9.1f} {100*cold_read/size:6.2f}%")
goals = []
s = rows[("sparse", 2)]
goals.append(("sparse: one-frame job - steady frame, ms (-j 2)", 1e3 * (s[2] - s[0]), "<=", 50))
t = rows[("telephoto", 2)]
goals.append(("telephoto: cold one-frame job's read, % of the database", 100 * t[7] / t[8], "<=", 2))
goals.append(("telephoto: cold one-frame job / warm one-frame job", t[6] / t[2], "<=", 1.5))
goals.append(("dense: three-frame job -j 1 / -j 2", rows[("dense", 1)][4] / rows[("dense", 2)][4], ">=", 1.6))
m = sys.argv[2].split()
if m:
    print(f"\nenvmap 16384 x 8192: -j 1 {float(m[0]):.2f} s ({float(m[1]):.2f} s processor), "
          f"-j 2 {float(m[2]):.2f} s ({float(m[3]):.2f} s processor)")
    goals.append(("envmap 16384 x 8192: -j 1 / -j 2", float(m[0]) / float(m[2]), ">=", 1.7))
print()
for text, value, op, goal in goals:
    ok = value <= goal if op == "<=" else value >= goal
    print(f"{text}: {value:.2f} (goal {op} {goal}) {'met' if ok else 'MISSED'}")
PY
