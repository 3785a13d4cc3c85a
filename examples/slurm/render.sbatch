#!/usr/bin/env bash
# A frame range rendered on a Slurm farm: one array task per chunk of frames,
# each task running `nocteva render --frames A-B` with the flags given here.
#
#   NOCTEVA_FIRST=1 NOCTEVA_LAST=240 NOCTEVA_CHUNK=10 \
#     sbatch --array=0-23 examples/slurm/render.sbatch \
#       --db /shared/stars.nsd --site 51.48,0 --time 2026-12-13T02:30:00Z \
#       --aim 180,30 --set blur_segs=4 -o /shared/shot/stars.####.exr
#
# The array has ceil((LAST - FIRST + 1) / CHUNK) tasks, numbered from 0. The
# settings come from the environment (sbatch passes it on) or, in the same
# order, from the first three arguments "FIRST LAST CHUNK" when they are
# numbers. NOCTEVA names the program (default: nocteva on the PATH). Frames do
# not depend on how the range is split, and each is written atomically, so a
# task that is re-queued never leaves half a frame.
#SBATCH --job-name=nocteva
#SBATCH --cpus-per-task=2
set -euo pipefail

first=${NOCTEVA_FIRST:-}
last=${NOCTEVA_LAST:-}
chunk=${NOCTEVA_CHUNK:-}
if [[ $# -ge 3 && $1 =~ ^-?[0-9]+$ && $2 =~ ^-?[0-9]+$ && $3 =~ ^[0-9]+$ ]]; then
  first=$1 last=$2 chunk=$3
  shift 3
fi
for name in first last chunk; do
  if [[ ! ${!name} =~ ^-?[0-9]{1,9}$ ]]; then
    echo "render.sbatch: NOCTEVA_${name^^} must be a whole number, got '${!name}'" >&2
    exit 2
  fi
done
# Numbers are read as decimal even when zero-padded (bash takes 0101 for octal).
decimal() {
  local sign=${1%%[0-9]*} digits=${1#-}
  echo "$sign$((10#$digits))"
}
first=$(decimal "$first") last=$(decimal "$last") chunk=$(decimal "$chunk")
if ((chunk < 1 || last < first)); then
  echo "render.sbatch: need NOCTEVA_CHUNK >= 1 and NOCTEVA_FIRST <= NOCTEVA_LAST" >&2
  exit 2
fi
task=${SLURM_ARRAY_TASK_ID:?render.sbatch runs as a Slurm array task (sbatch --array=0-N)}
if [[ ! $task =~ ^[0-9]{1,9}$ ]]; then
  echo "render.sbatch: SLURM_ARRAY_TASK_ID must be a task number from 0, got '$task'" >&2
  exit 2
fi
task=$(decimal "$task")
a=$((first + task * chunk))
b=$((a + chunk - 1 < last ? a + chunk - 1 : last))
if ((a > last)); then
  echo "render.sbatch: task $task is beyond frame $last: nothing to render" >&2
  exit 0
fi
# Render on the processors Slurm gave the task, never more than the machine has
# (0, when Slurm names none: every core).
threads=${SLURM_CPUS_PER_TASK:-0}
if [[ ! $threads =~ ^[0-9]{1,9}$ ]]; then
  echo "render.sbatch: SLURM_CPUS_PER_TASK must be a whole number, got '$threads'" >&2
  exit 2
fi
threads=$(decimal "$threads")
cores=$(nproc)
((threads <= cores)) || threads=$cores
exec "${NOCTEVA:-nocteva}" render --quiet -j "$threads" --frames "$a-$b" "$@"
