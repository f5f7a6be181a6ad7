#!/bin/sh
# `roomtint batch` as a cluster array job: each task renders the lines of the
# manifest whose number modulo the task count is its place in the array
# (--shard auto reads SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN and
# SLURM_ARRAY_TASK_COUNT, or SGE_TASK_ID, SGE_TASK_FIRST, SGE_TASK_LAST and
# SGE_TASK_STEPSIZE). The root, the manifest and the pictures lie on a file
# system every node shares; a task started again skips what is written.
#
#   sbatch --array=0-7 docs/batch-array-job.sh      (Slurm)
#   qsub -t 1-8 -cwd docs/batch-array-job.sh        (Grid Engine)
#
# ROOMTINT_ROOT, MANIFEST and OUT name the root, the manifest and the output
# directory (by default under the directory the job was submitted from).
#SBATCH --job-name=roomtint-catalogue
#SBATCH --cpus-per-task=2
#SBATCH --mem=1G
#$ -N roomtint-catalogue
#$ -pe smp 2
set -eu
here=${SLURM_SUBMIT_DIR:-${SGE_O_WORKDIR:-$PWD}}
root=${ROOMTINT_ROOT:-$here/rooms}
manifest=${MANIFEST:-$here/catalogue.jsonl}
out=${OUT:-$here/pictures}
task=${SLURM_ARRAY_TASK_ID:-${SGE_TASK_ID:-0}}
mkdir -p "$out"
exec roomtint -C "$root" batch "$manifest" --shard auto --jobs "${SLURM_CPUS_PER_TASK:-${NSLOTS:-2}}" \
    --out "$out" --summary "$out/summary-$task.jsonl"
