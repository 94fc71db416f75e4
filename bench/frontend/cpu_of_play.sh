#!/usr/bin/env bash
# CPU cores used by `brawl play` on the main menu and in a battle, read from /proc over a few seconds.
#   bench/frontend/cpu_of_play.sh BUILD_DIR [offscreen|xvfb] [WIDTHxHEIGHT ...]
# Starts its own brawl-server (SQLite in a scratch folder) and signs a player up with `brawl autoplay`, which
# also fights one battle, so that `brawl play --scene Battle` finds an opponent. Under xvfb it starts its own
# Xvfb display (apt-get install xvfb). Prints one line per scene and size: the cores (CPU seconds per wall
# second). The process alone is counted: with xvfb, the X server's own work is not.
set -euo pipefail
build="${1:?build dir}"
driver="${2:-offscreen}"
shift 2 || true
sizes=("${@:-1280x720}")
[[ ${#sizes[@]} -eq 0 ]] && sizes=(1280x720)
span="${MEASURE_SECONDS:-5}"
source "$(dirname "${BASH_SOURCE[0]}")/play_setup.sh"

if [[ "$driver" == xvfb ]]; then
  display=":$((200 + RANDOM % 300))"
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  export DISPLAY="$display"
  export SDL_VIDEODRIVER=x11
else
  export SDL_VIDEODRIVER=offscreen
fi
export SDL_AUDIODRIVER=dummy
ticks="$(getconf CLK_TCK)"
cpu_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
for size in "${sizes[@]}"; do
  for scene in Menu Battle; do
    "$build/bin/brawl" "${common[@]}" --quiet play --size "$size" --scene "$scene" >"$scratch/play.log" 2>&1 &
    pid=$!
    # The menu once it stands; the battle once its countdown is over and the fight is on.
    if [[ "$scene" == Menu ]]; then sleep "${MENU_SETTLE_SECONDS:-4}"; else sleep "${BATTLE_SETTLE_SECONDS:-14}"; fi
    a="$(cpu_of "$pid")"
    t0="$(date +%s.%N)"
    sleep "$span"
    b="$(cpu_of "$pid")"
    t1="$(date +%s.%N)"
    kill "$pid"; wait "$pid" 2>/dev/null || true
    python3 -c "print(f'$driver $size $scene: {($b - $a) / $ticks / ($t1 - $t0):.2f} cores')"
  done
done
