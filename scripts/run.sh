#!/usr/bin/env bash
# Sets up, builds Release and runs the game headless on its embedded defaults.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/build.sh
exec build/bin/brawl demo "$@"
