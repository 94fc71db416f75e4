#!/bin/bash
# The study's table, intervals, causes of death and plot from its shards' files (seconds, one core).
#SBATCH --job-name=brawl-study-merge
#SBATCH --cpus-per-task=1
#SBATCH --time=00:20:00
#SBATCH --output=study-merge-%j.log
set -euo pipefail
study="${STUDY_DIR:-$SLURM_SUBMIT_DIR/study}"
brawl simulate --merge "$study"/shard-*.json --plot "$study/matrix.svg" | tee "$study/table.txt"
