#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz/: clang, libFuzzer, ASan + UBSan; only the targets and the libraries they
# need), runs every corpus input once (ctest fuzz.*), then fuzzes each target for SECONDS (default 20), as many at
# a time as there are cores. New inputs go to a scratch folder, never into the corpus; a failing input is kept
# in build-fuzz/findings/ and printed in base64 for the corpus.
#   tests/fuzz/run.sh [SECONDS] [TARGET...]      targets: form json position coin room prefs house_ad
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
seconds="${1:-20}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(form json position coin room prefs house_ad)
jobs="$(nproc)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAWL_SANITIZE=ON -DBRAWL_FUZZ=ON -DBRAWL_WERROR=ON -DBRAWL_BENCH=OFF \
  -DBRAWL_FRONTEND=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_all
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir build-fuzz -R '^fuzz\.' --output-on-failure -j "$jobs"

findings="$root/build-fuzz/findings"
mkdir -p "$findings"
fuzz_one() {
  local t="$1" seconds="$2" findings="$3" scratch
  scratch="$(mktemp -d)"
  if build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$t-" "$scratch" "tests/fuzz/corpus/$t" >"$findings/$t.log" 2>&1; then
    echo "fuzz $t: $(grep -E '^stat::number_of_executed_units' "$findings/$t.log" | awk '{print $2}') runs, $(grep -E 'DONE' "$findings/$t.log" | grep -oE 'cov: [0-9]+ ft: [0-9]+' | tail -1)"
    rm -rf "$scratch"
  else
    rm -rf "$scratch"
    echo "fuzz $t: FAILED (log: $findings/$t.log)"
    grep -E 'ERROR|fuzz check failed|runtime error|what\(\)|SUMMARY' "$findings/$t.log" | head -n 5
    for f in "$findings/$t"-*; do [ -f "$f" ] && echo "  input $f: $(base64 -w0 "$f")"; done
    return 1
  fi
}
export -f fuzz_one
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$@"' _ {} "$seconds" "$findings"
