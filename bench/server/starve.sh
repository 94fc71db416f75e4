#!/usr/bin/env bash
# Starvation benchmark: keep-alive clients beside a crowd of idle and slow connections, on SQLite and on a
# throw-away PostgreSQL, and the coin service beside connections that never send. Counts clients that got no
# answer at all (wrk cannot) and the p99 of the answers. Goal: 0 starved, p99 under 100 ms.
# Then (on SQLite) a server capped at 1,000 connections beside 1,000 that outstay their answer (a request with
# Connection: close, then a byte every 0.4 s), and the room service beside 200 members that never read while
# a quarter of them post states (with the server's resident memory at the end).
# Usage: bash bench/server/starve.sh [BUILD_DIR]   (or BRAWL_SERVER_BIN=path/to/brawl-server)
# BRAWL_BENCH_SECONDS (default 10) per run. Every connection comes from 127.0.0.1, so the per-address caps of
# both services are lifted for the run (a real crowd comes from many addresses; from one, the idle holders would
# only take each other's places at the cap, over and over, and the run would measure that churn).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build-srv-rel}"
bin="${BRAWL_SERVER_BIN:-$build/bin/brawl-server}"
secs="${BRAWL_BENCH_SECONDS:-10}"
http_port=3120
coin_port=3121
room_port=3122
work="$(mktemp -d /tmp/brawl-starve.XXXXXX)"
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null; [ -n "${PG_DIR:-}" ] && pg_stop; rm -rf "$work"' EXIT
[ -x "$bin" ] || { echo "starve: no brawl-server at $bin" >&2; exit 1; }
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

wait_port() { for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.1; done; return 1; }

start_server() {
  local extra=() help
  # Read once: grep -q leaves early, and with pipefail the help's SIGPIPE would read as "not supported".
  help="$("$bin" --help)"
  grep -q -- --max-connections-per-address <<<"$help" && extra+=(--max-connections-per-address 100000)
  grep -q -- --coin-max-connections-per-address <<<"$help" && extra+=(--coin-max-connections-per-address 100000)
  grep -q -- --room-max-connections-per-address <<<"$help" && extra+=(--room-max-connections-per-address 100000)
  "$bin" --database "$1" --http-port $http_port --coin-port $coin_port --room-port $room_port --password-cost minimum \
    --db-pool "${BRAWL_BENCH_DB_POOL:-32}" "${extra[@]}" "${@:3}" >"$work/server-$2.log" 2>&1 &
  server_pid=$!
  wait_port $http_port || { cat "$work/server-$2.log" >&2; exit 1; }
}
stop_server() { kill -TERM "$server_pid"; wait "$server_pid" || true; server_pid=""; }

run_backend() {
  local name="$1" id
  id="$(curl -s -d "email=starve$RANDOM@bench&name=Starve&password=starvepass" \
    "http://127.0.0.1:$http_port/players/signup" | sed -E 's/.*"id":([0-9]+).*/\1/')"
  for clients in 256 1000; do
    echo "$name http clients=$clients idle=500 slow=500: $(python3 "$root/bench/server/starve.py" http 127.0.0.1 $http_port \
      $clients 500 500 "$secs")"
  done
  echo "$name coin clients=64 idle=500: $(python3 "$root/bench/server/starve.py" coin 127.0.0.1 $coin_port 64 500 "$secs" "$id")"
}

echo "starve: $bin, ${secs}s per run, $(nproc) cores" >&2
start_server "sqlite:$work/sqlite/server.db" sqlite
run_backend sqlite
stop_server

start_server "sqlite:$work/sqlite/server.db" held --max-connections 1000
echo "sqlite http clients=64 held-after-close=1000 max-connections=1000: $(STARVE_HELD=1000 python3 \
  "$root/bench/server/starve.py" http 127.0.0.1 $http_port 64 0 0 "$secs")"
echo "room clients=64 stalled=200: $(STARVE_PID=$server_pid python3 "$root/bench/server/starve.py" room 127.0.0.1 \
  $room_port 64 200 "$secs")"
stop_server

# shellcheck source=scripts/pg.sh
source "$root/scripts/pg.sh"
BRAWL_PG_PORT="${BRAWL_PG_PORT:-55441}"
if pg_start >&2; then
  start_server "$BRAWL_TEST_PG_URL" postgres
  run_backend postgres
  stop_server
  pg_stop
else
  echo "starve: PostgreSQL could not be started" >&2
fi
