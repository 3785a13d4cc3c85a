# Sourced, from the repository root, by the benchmark scripts that time whole
# renders of three scenes at 1920x1080:
#   sparse     1,000 stars, 50 mm, still
#   telephoto  30 million stars through their zone index, 300 mm, still
#   dense      2.5 million stars through their zone index, 35 mm, 5 camera
#              samples, the camera turning 2 degrees during the shutter
# Needs $nocteva and a name for the work folder in $work_name. Sets $data (the
# databases, kept in $NOCTEVA_BENCH_DATA, default build/release/bench-data,
# for later runs), $work (removed at exit) and $scenes, and gives
# scene_setup, which reads a scene's line into name, kstars, focal, segs,
# turn, warm and frames, makes its database $db if need be and sets its
# render flags in $view.
data=${NOCTEVA_BENCH_DATA:-build/release/bench-data}
mkdir -p "$data"
data=$(cd "$data" && pwd)
work=$(mktemp -d "build/release/$work_name.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The dense scene's camera turns 4 degrees a frame, 2 during the default
# shutter of half a frame, looking at RA 83.8, Dec -1 at frame 1.
awk 'BEGIN { for (f = 1; f <= 200; f++) printf "%d 0 0 0 -1 %.4f 0\n", f, 83.8 - 90 + 4 * (f - 1) }' \
  >"$work/turn.chan"

# name kstars focal blur_segs turn warm-up frames, measured frames
scenes=(
  "sparse 1 50 1 0 3 60"
  "telephoto 30000 300 1 0 3 40"
  "dense 2500 35 4 2 2 6"
)

scene_setup() {
  read -r name kstars focal segs turn warm frames <<<"$1"
  db="$data/synth-$((kstars * 1000)).nsd"
  if [ ! -f "$db.zones" ]; then
    echo "$work_name: making $db" >&2
    "$nocteva" db synth --quiet --stars $((kstars * 1000)) --zones "$db"
  fi
  view=(--db "$db" --format 1920x1080 --focal "$focal" --set "blur_segs=$segs")
  if [ "$turn" = 0 ]; then view+=(--look-at 83.8,-1); else view+=(--camera "$work/turn.chan"); fi
}
