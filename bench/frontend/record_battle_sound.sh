#!/usr/bin/env bash
# Records the sound of a battle as `brawl play --scene Battle` plays it, with SDL's disk audio driver, and prints
# its peak, RMS and clipped share (overall and the worst second), measured with sox and a short Python pass.
# Needs sox (apt-get install sox); not a test, so not in scripts/packages.txt.
#   bench/frontend/record_battle_sound.sh BUILD_DIR [SECONDS] [OUT.raw]
set -euo pipefail
build="${1:?build dir}"
seconds="${2:-45}"
out="${3:-}"
source "$(dirname "${BASH_SOURCE[0]}")/play_setup.sh"
raw="${out:-$scratch/battle.raw}"
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" \
  "$build/bin/brawl" "${common[@]}" --verbose play --scene Battle >"$scratch/play.log" 2>&1 &
pid=$!
sleep "$seconds"
kill "$pid"; wait "$pid" 2>/dev/null || true
[[ -n "$out" ]] && cp "$scratch/player/brawl.log" "${out%.raw}.log"
# The mixer's format, from what it asked of the device: float since the limiter, 16-bit before.
if grep -q "without its limiter" "$scratch/player/brawl.log" || ! grep -qa "without its limiter" "$build/bin/brawl"; then
  enc=(-e signed-integer -b 16); fmt=s16
else
  enc=(-e floating-point -b 32); fmt=f32
fi
echo "format $fmt, $(stat -c %s "$raw") bytes"
sox -t raw -r 44100 -c 2 "${enc[@]}" "$raw" -n stats 2>&1 | grep -E "Pk lev dB|RMS lev dB|RMS Pk dB|Length s"
python3 - "$raw" "$fmt" <<'PY'
import array, sys
raw, fmt = sys.argv[1], sys.argv[2]
a = array.array("f" if fmt == "f32" else "h")
with open(raw, "rb") as f:
    a.frombytes(f.read())
full = 1.0 if fmt == "f32" else 32767
per = 44100 * 2
worst, clipped = 0.0, 0
for i in range(0, len(a), per):
    sec = a[i:i + per]
    n = sum(1 for v in sec if abs(v) >= full * 0.9999)
    clipped += n
    worst = max(worst, n / max(1, len(sec)))
print(f"clipped {100 * clipped / max(1, len(a)):.2f} % of samples, worst second {100 * worst:.2f} %")
PY
