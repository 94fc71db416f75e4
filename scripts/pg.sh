# Sourced by the test and bench scripts: a throw-away PostgreSQL cluster on 127.0.0.1.
# pg_start exports BRAWL_TEST_PG_URL; pg_stop removes the cluster.
PG_PORT=""
PG_DIR=""
_pg_bin() { ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1; }
_pg_as() { if [ "$(id -u)" -eq 0 ]; then su postgres -s /bin/sh -c "$1"; else sh -c "$1"; fi; }
pg_start() {
  local bin; bin="$(_pg_bin)"
  [ -n "$bin" ] || { echo "pg: no PostgreSQL server installed" >&2; return 1; }
  # First free port from 55432 up, so a developer's own cluster does not get in the way.
  local p
  for p in $(seq "${BRAWL_PG_PORT:-55432}" $(( ${BRAWL_PG_PORT:-55432} + 40 ))); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then PG_PORT="$p"; break; fi
  done
  [ -n "$PG_PORT" ] || { echo "pg: no free port" >&2; return 1; }
  PG_DIR="$(mktemp -d /tmp/brawl-pg.XXXXXX)"
  [ "$(id -u)" -eq 0 ] && chown postgres "$PG_DIR"
  _pg_as "$bin/initdb -D $PG_DIR/data -U postgres --auth=trust --no-sync" >"$PG_DIR/initdb.log" 2>&1 || { cat "$PG_DIR/initdb.log" >&2; return 1; }
  _pg_as "$bin/pg_ctl -D $PG_DIR/data -l $PG_DIR/log -w -o '-p $PG_PORT -k $PG_DIR -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=300' start" >/dev/null || { cat "$PG_DIR/log" >&2; return 1; }
  export BRAWL_TEST_PG_URL="postgresql://postgres@127.0.0.1:$PG_PORT/postgres"
  echo "pg: throw-away cluster on port $PG_PORT"
}
pg_stop() {
  [ -n "$PG_DIR" ] || return 0
  local bin; bin="$(_pg_bin)"
  _pg_as "$bin/pg_ctl -D $PG_DIR/data -m fast -w stop" >/dev/null 2>&1 || true
  rm -rf "$PG_DIR"; PG_DIR=""
}
