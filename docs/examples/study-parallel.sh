#!/usr/bin/env bash
# One balance study over the machines in hosts.txt (GNU parallel's --sshloginfile: one "cores/user@host" a
# line, each with the brawl package installed): 32 parts, one at a time per machine, each part's --json file
# brought back here, then merged.
#   bash study-parallel.sh hosts.txt
set -euo pipefail
hosts="${1:-hosts.txt}"
parts=32
mkdir -p study
cd study
seq 1 "$parts" | parallel --sshloginfile "../$hosts" --jobs 1 --return shard-{}.json --cleanup --halt now,fail=1 \
  'brawl --seed 7 simulate --matrix --battles 20000 --shard {}/'"$parts"' --json shard-{}.json >/dev/null'
brawl simulate --merge shard-*.json --plot matrix.svg | tee table.txt
