#!/usr/bin/env bash
# Sets up, builds once with AddressSanitizer + UBSan (build-asan/) and runs every test with ctest; then runs
# the two-engines test under ThreadSanitizer (build-tsan/).
# Starts a throw-away PostgreSQL cluster for the tests labelled "postgres" and stops it afterwards.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
jobs="$(nproc)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAWL_SANITIZE=ON -DBRAWL_BENCH=OFF -DBRAWL_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"

# shellcheck source=scripts/pg.sh
source scripts/pg.sh
trap pg_stop EXIT
if ! pg_start; then
  # The PostgreSQL suite would only skip itself; a green run without it would hide a broken store.
  if [ "${BRAWL_SKIP_PG:-0}" = 1 ]; then
    echo "test: PostgreSQL could not be started; BRAWL_SKIP_PG=1, so the postgres-labelled tests skip" >&2
  else
    echo "test: PostgreSQL could not be started (set BRAWL_SKIP_PG=1 to run without it)" >&2
    exit 1
  fi
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 "$@"

# Two engines on two threads at once under ThreadSanitizer (build-tsan/). Only that test's target is
# built: the whole second tree would add minutes on a 2-core machine.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAWL_SANITIZE=thread -DBRAWL_BENCH=OFF -DBRAWL_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target two_engines_tests
ctest --test-dir build-tsan --output-on-failure -R '^TwoEngines\.' --timeout 600
