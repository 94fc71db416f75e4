#!/usr/bin/env bash
# Load benchmark of brawl-server on loopback: wrk at 64 connections against five endpoints, on SQLite and on
# PostgreSQL, beside the fixed-body HTTP ceiling. Bounded: each run lasts BRAWL_BENCH_SECONDS (default 5).
# The sendresult row measures settled battles: each wrk request is a pair, the attacker's fetch of the defender
# (getmusuhdata with the attacker's session, which opens the battle) and the report that settles it (settle.lua),
# by BRAWL_BENCH_ATTACKERS attackers (default 256) against the ten seeded defenders. Its figures are pairs per
# second and the p99 of a pair. So that every report settles, the server runs with --result-cap 100000 (a player
# may otherwise settle 30 battles in 10 minutes) and --shield 0 (so each won battle moves the defender's coins
# too); with --password-cost minimum, since no measured endpoint hashes a password and the attackers sign up first.
# Usage: bash bench/server/load.sh [BUILD_DIR]   (a Release build with brawl-server and server_bench_ceiling)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build-srv-rel}"
secs="${BRAWL_BENCH_SECONDS:-5}"
conns=64
threads=4
http_port=3110
coin_port=3111
ceil_port=3112
work="$(mktemp -d /tmp/brawl-load.XXXXXX)"
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null; [ -n "${PG_DIR:-}" ] && pg_stop; rm -rf "$work"' EXIT
command -v wrk >/dev/null || { echo "load: wrk is not installed (apt-get install wrk)" >&2; exit 1; }
[ -x "$build/bin/brawl-server" ] && [ -x "$build/bin/server_bench_ceiling" ] || {
  echo "load: build first: cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release &&" \
       "cmake --build $build --target brawl-server server_bench_ceiling" >&2; exit 1; }

wait_port() { for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.1; done; return 1; }

# One wrk run; prints "requests/s p99" (p99 in ms).
run_wrk() {
  local url="$1" body="${2:-}" cookie="${3:-}" out
  if [ -n "$body" ]; then
    out="$(BRAWL_BODY="$body" BRAWL_COOKIE="$cookie" wrk -t$threads -c$conns -d"${secs}s" --latency \
      -s "$root/bench/server/post.lua" "$url")"
  else
    out="$(wrk -t$threads -c$conns -d"${secs}s" --latency "$url")"
  fi
  echo "$out" >>"$work/wrk.log"
  local rps p99 errs
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  p99="$(awk '$1=="99%" {print $2}' <<<"$out")"
  errs="$(awk '/Non-2xx/ {print $5}' <<<"$out")"
  printf '%s %s %s\n' "${rps%.*}" "$(to_ms "$p99")" "${errs:-0}"
}

# wrk's latency ("850.00us", "1.20ms", "1.05s") in milliseconds.
to_ms() {
  case "$1" in
    *us) awk -v v="${1%us}" 'BEGIN {printf "%.2f", v/1000}' ;;
    *ms) echo "${1%ms}" ;;
    *s) awk -v v="${1%s}" 'BEGIN {printf "%.1f", v*1000}' ;;
    *) echo "$1" ;;
  esac
}

# The attackers of the sendresult row: "player_id cookie" lines in $work/attackers.
sign_up_attackers() {
  local base="$1" n="${BRAWL_BENCH_ATTACKERS:-256}"
  : >"$work/attackers"
  seq "$n" | xargs -P 8 -I{} sh -c 'curl -s -D - -o "$2/att-$1.json" -d "email=att$1-$3@bench&name=Att$1&password=attackpass" \
    "$4/signup" | sed -n "s/^[Ss]et-[Cc]ookie: \(brawl_session=[^;]*\).*/\1/p" >"$2/att-$1.cookie"' _ {} "$work" "$RANDOM" "$base"
  for k in $(seq "$n"); do
    printf '%s %s\n' "$(sed -E 's/.*"id":([0-9]+).*/\1/' "$work/att-$k.json")" "$(tr -d '\r' <"$work/att-$k.cookie")" >>"$work/attackers"
  done
}

# The sendresult row: fetch-and-report pairs; prints "pairs/s p99 non-2xx".
run_settle() {
  local base="$1" out
  sign_up_attackers "$base"
  out="$(BRAWL_ATTACKERS="$work/attackers" BRAWL_DEFENDERS="1,2,3,4,5,6,7,8,9,10" BRAWL_WRK_THREADS=$threads \
    wrk -t$threads -c$conns -d"${secs}s" --latency -s "$root/bench/server/settle.lua" "${base%/players}")"
  echo "$out" >>"$work/wrk.log"
  local rps p99 errs
  rps="$(awk '/Requests\/sec/ {printf "%d", $2 / 2}' <<<"$out")"
  p99="$(awk '$1=="99%" {print $2}' <<<"$out")"
  errs="$(awk '/Non-2xx/ {print $5}' <<<"$out")"
  printf '%s %s %s\n' "$rps" "$(to_ms "$p99")" "${errs:-0}"
}

start_server() {
  "$build/bin/brawl-server" --database "$1" --http-port $http_port --coin-port $coin_port \
    --db-pool "${BRAWL_BENCH_DB_POOL:-32}" --result-cap 100000 --shield 0 --signup-limit 100000 --password-cost minimum \
    >"$work/server-$2.log" 2>&1 &
  server_pid=$!
  wait_port $http_port || { cat "$work/server-$2.log" >&2; exit 1; }
}
stop_server() { kill -TERM "$server_pid"; wait "$server_pid" || true; server_pid=""; }

bench_backend() {
  local name="$1" base="http://127.0.0.1:$http_port/players"
  local jar="$work/jar" id cookie
  curl -s -c "$jar" -d "email=load$RANDOM@bench&name=Load&password=loadpass" "$base/signup" >"$work/signup.json"
  id="$(sed -E 's/.*"id":([0-9]+).*/\1/' "$work/signup.json")"
  cookie="brawl_session=$(awk '$6=="brawl_session" {print $7}' "$jar")"
  curl -s -b "$jar" -d "card_0=1&card_1=2&card_2=3&card_3=4&card_4=5&card_5=6&player_id=$id" "$base/card/submit/" >/dev/null
  echo "getcharacters $(run_wrk "$base/getcharacters")" >>"$work/res-$name"
  echo "gettoprank $(run_wrk "$base/gettoprank?id=$id")" >>"$work/res-$name"
  echo "getmusuhdata $(run_wrk "$base/getmusuhdata" "player_id=2")" >>"$work/res-$name"
  echo "card/submit $(run_wrk "$base/card/submit/" "card_0=1&card_1=2&card_2=3&card_3=4&card_4=5&card_5=6&player_id=$id" "$cookie")" >>"$work/res-$name"
  echo "sendresult $(run_settle "$base")" >>"$work/res-$name"
}

echo "load: $conns connections, $threads wrk threads, ${secs}s per run, $(nproc) cores" >&2
start_server "sqlite:$work/sqlite/server.db" sqlite
bench_backend sqlite
stop_server

# shellcheck source=scripts/pg.sh
source "$root/scripts/pg.sh"
BRAWL_PG_PORT="${BRAWL_PG_PORT:-55439}" PG_PORT="${BRAWL_PG_PORT:-55439}"
if pg_start >&2; then
  start_server "$BRAWL_TEST_PG_URL" postgres
  bench_backend postgres
  stop_server
  pg_stop
else
  echo "load: PostgreSQL could not be started; its column stays empty" >&2
fi

"$build/bin/server_bench_ceiling" $ceil_port >"$work/ceiling.log" 2>&1 &
server_pid=$!
wait_port $ceil_port
ceil="$(run_wrk "http://127.0.0.1:$ceil_port/players/getcharacters")"
stop_server

printf '| endpoint | SQLite req/s | SQLite p99 ms | PostgreSQL req/s | PostgreSQL p99 ms |\n|---|---|---|---|---|\n'
for ep in getcharacters gettoprank getmusuhdata card/submit sendresult; do
  label="$ep"
  [ "$ep" = sendresult ] && label="sendresult (fetch + report pairs)"
  s="$(awk -v e="$ep" '$1==e {print $2, $3, $4}' "$work/res-sqlite" 2>/dev/null)"
  p="$(awk -v e="$ep" '$1==e {print $2, $3, $4}' "$work/res-postgres" 2>/dev/null || true)"
  read -r s_rps s_p99 s_err <<<"${s:-- - 0}"
  read -r p_rps p_p99 p_err <<<"${p:-- - 0}"
  note=""
  [ "${s_err:-0}" != "0" ] && note+=" (SQLite non-2xx: $s_err)"
  [ "${p_err:-0}" != "0" ] && note+=" (PostgreSQL non-2xx: $p_err)"
  printf '| %s%s | %s | %s | %s | %s |\n' "$label" "$note" "$s_rps" "$s_p99" "${p_rps:--}" "${p_p99:--}"
done
read -r c_rps c_p99 _ <<<"$ceil"
printf '| fixed body (httplib ceiling) | %s | %s | | |\n' "$c_rps" "$c_p99"
