#!/usr/bin/env bash
# Sets up and builds the Release binaries into build/bin/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRAWL_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"
