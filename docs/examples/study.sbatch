#!/bin/bash
# One balance study as a Slurm job array: task K of N plays the K-th of N equal parts of the study and writes
# its --json file into the shared study folder. Submit with:  sbatch --array=1-32 study.sbatch
# then the merge, once every task has ended well:  sbatch --dependency=afterok:JOBID merge.sbatch
#SBATCH --job-name=brawl-study
#SBATCH --cpus-per-task=16
#SBATCH --time=02:00:00
#SBATCH --output=study-%A_%a.log
set -euo pipefail
study="${STUDY_DIR:-$SLURM_SUBMIT_DIR/study}"
mkdir -p "$study"
k="$SLURM_ARRAY_TASK_ID" n="$SLURM_ARRAY_TASK_COUNT"
# Every task gives the same study arguments and seed; only --shard differs. Written beside, then renamed, so a
# task killed half-way leaves no file that looks whole.
brawl --seed 7 simulate --matrix --battles 20000 --jobs "$SLURM_CPUS_PER_TASK" \
  --shard "$k/$n" --json "$study/shard-$k.json.part"
mv "$study/shard-$k.json.part" "$study/shard-$k.json"
