# Sourced by the scripts here: a scratch folder, a brawl-server on free ports, and a signed-up player (in
# "$scratch/player") who has fought one battle, so that `brawl play --scene Battle` finds an opponent.
# Needs $build; sets $scratch, $common (the options naming server and data dir) and $pids (stopped at exit).
scratch="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
http="$(port)"; coin="$(port)"; room="$(port)"
"$build/bin/brawl-server" --http-port "$http" --coin-port "$coin" --room-port "$room" \
  --database "sqlite:$scratch/server.db" --no-access-log >"$scratch/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$http") 2>/dev/null && break; sleep 0.1; done
common=(--server "http://127.0.0.1:$http" --coin-port "$coin" --room-port "$room" --data-dir "$scratch/player")
# A defender to attack, then our player (who fights one battle against it).
SDL_AUDIODRIVER=dummy "$build/bin/brawl" --server "http://127.0.0.1:$http" --coin-port "$coin" --room-port "$room" \
  --data-dir "$scratch/other" --quiet autoplay --until menu >/dev/null
SDL_AUDIODRIVER=dummy "$build/bin/brawl" "${common[@]}" --quiet autoplay >"$scratch/autoplay.log" 2>&1 || {
  cat "$scratch/autoplay.log" >&2; exit 1; }

