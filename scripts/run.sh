#!/usr/bin/env bash
# Sets up, builds Release, starts the embedded game server (SQLite in the data directory) and runs the game
# against it: in a window (`brawl play`, your player kept in the data directory) when a display is there and no
# arguments are given, otherwise one battle headless (`brawl autoplay` with the arguments, a fresh player each
# run so it always has coins to attack). The server is stopped at the end; its database is kept.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/build.sh

data="${BRAWL_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/brawl}"
mkdir -p "$data"
chmod 700 "$data"

port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  local want="$1" p
  if ! port_busy "$want"; then echo "$want"; return; fi
  for _ in $(seq 1 200); do
    p=$((20000 + RANDOM % 40000))
    if ! port_busy "$p"; then echo "$p"; return; fi
  done
  echo "no free port found" >&2
  return 1
}
http_port="$(free_port 3000)"
coin_port="$(free_port 9999)"
room_port="$(free_port 5055)"

player="$(mktemp -d)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$player"
}
trap cleanup EXIT

build/bin/brawl-server --http-port "$http_port" --coin-port "$coin_port" --room-port "$room_port" --database "sqlite:$data/server.db" \
  --no-access-log >"$data/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 200); do
  port_busy "$http_port" && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "brawl-server did not start; see $data/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
port_busy "$http_port" || { echo "brawl-server is not answering on port $http_port" >&2; exit 1; }
echo "brawl-server on http://127.0.0.1:$http_port (database $data/server.db)"

common=(--server "http://127.0.0.1:$http_port" --coin-port "$coin_port" --room-port "$room_port")
if [[ $# -eq 0 && -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && "${BRAWL_HEADLESS:-0}" != 1 ]]; then
  mkdir -p "$data/player"
  build/bin/brawl "${common[@]}" --data-dir "$data/player" play
else
  build/bin/brawl "${common[@]}" --data-dir "$player" --quiet autoplay "$@"
fi
