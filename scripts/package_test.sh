#!/usr/bin/env bash
# Builds the Debian packages from a Release tree configured for /usr (.ci/run's build-release), unpacks them
# into a scratch root, and plays there: the installed brawl-server against the installed `brawl autoplay`,
# the game reading its assets from the installed share/brawl. Then lintian on both packages.
#   package_test.sh [BUILD_DIR]      (default build-release)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build-release}" && pwd)"
cd "$root"
work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
say() { echo "package_test: $*"; }
fail() { echo "package_test: $*" >&2; exit 1; }

grep -q '^CMAKE_INSTALL_PREFIX:PATH=/usr$' "$build/CMakeCache.txt" || fail "$build is not configured for /usr"
start=$(date +%s)
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB -B "$build/packages" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$build"/packages/brawl_*.deb "$build"/packages/brawl-server_*.deb)
for deb in "${debs[@]}"; do
  [[ -f "$deb" ]] || fail "no package $deb"
  say "$(basename "$deb"): $(du -k "$deb" | cut -f1) KiB; depends: $(dpkg-deb -f "$deb" Depends)"
done

scratch="$work/root"
for deb in "${debs[@]}"; do dpkg -x "$deb" "$scratch"; done
# The one dependency the game's files point into: Debian's DejaVu fonts (fonts-dejavu-core), as installed here.
mkdir -p "$scratch/usr/share/fonts/truetype"
ln -s /usr/share/fonts/truetype/dejavu "$scratch/usr/share/fonts/truetype/dejavu"
for f in usr/games/brawl usr/bin/brawl-server usr/share/brawl/assets/CharIcon/card1.png \
         usr/share/brawl/assets/fonts/DejaVuSans.ttf usr/share/applications/brawl.desktop \
         usr/share/icons/hicolor/256x256/apps/brawl.png usr/share/man/man6/brawl.6.gz \
         usr/share/man/man8/brawl-server.8.gz usr/share/doc/brawl/copyright usr/share/doc/brawl/simulate.md \
         usr/share/doc/brawl-server/copyright lib/systemd/system/brawl-server.service etc/brawl/brawl-server.conf \
         usr/share/brawl/web/index.html usr/share/brawl/web/status.js usr/share/brawl/web/style.css; do
  [[ -e "$scratch/$f" ]] || fail "the packages do not install /$f"
done
desktop-file-validate "$scratch/usr/share/applications/brawl.desktop"
grep -q '^ExecStart=/usr/bin/brawl-server --database ${BRAWL_DATABASE}$' "$scratch/lib/systemd/system/brawl-server.service" ||
  fail "the unit does not start /usr/bin/brawl-server with its database"
if command -v systemd-analyze >/dev/null; then
  # The unit as systemd reads it, its program taken from the scratch root; and how exposed it leaves the host.
  sed "s|^ExecStart=/usr/bin/|ExecStart=$scratch/usr/bin/|" "$scratch/lib/systemd/system/brawl-server.service" \
    >"$work/brawl-server.service"
  systemd-analyze verify --man=no "$work/brawl-server.service" 2>"$work/verify.log" ||
    { cat "$work/verify.log" >&2; fail "systemd-analyze verify found faults in the unit"; }
  say "unit: $(systemd-analyze security --offline=yes "$work/brawl-server.service" 2>/dev/null | grep -o 'Overall exposure level.*' || echo 'exposure not rated')"
fi

# The installed programs against each other, from the scratch root (nothing of the build tree on the way).
port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$((20000 + RANDOM % 40000))
    if ! port_busy "$p"; then echo "$p"; return; fi
  done
  fail "no free port found"
}
# A port found free may be taken by another process before the server binds it: three tries on fresh ports.
started=0
for attempt in 1 2 3; do
  http_port="$(free_port)" coin_port="$(free_port)" room_port="$(free_port)"
  [[ "$http_port" != "$coin_port" && "$coin_port" != "$room_port" && "$http_port" != "$room_port" ]] || continue
  env -u BRAWL_ASSETS "$scratch/usr/bin/brawl-server" --database "sqlite:$work/server.db" --http-port "$http_port" \
    --coin-port "$coin_port" --room-port "$room_port" --password-cost minimum --no-access-log >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 300); do
    # Serving once all three services are bound (the room service is bound last).
    if grep -q "room service on" "$work/server.log" && kill -0 "$server_pid" 2>/dev/null; then started=1; break; fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ "$started" = 1 ]] && break
  kill -TERM "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
  grep -q "Address already in use" "$work/server.log" || { cat "$work/server.log" >&2; fail "the installed brawl-server did not start"; }
done
[[ "$started" = 1 ]] || { cat "$work/server.log" >&2; fail "the installed brawl-server did not start (ports taken three times)"; }
port_busy "$http_port" || fail "the installed brawl-server is not answering on port $http_port"
# The status page from the installed share/brawl/web, found beside the installed program.
grep -qF "status page from $scratch/usr/share/brawl/web " "$work/server.log" ||
  { cat "$work/server.log" >&2; fail "the installed brawl-server does not serve the installed status page"; }
page="$(exec 3<>"/dev/tcp/127.0.0.1/$http_port"; printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3; cat <&3)"
grep -q '^HTTP/1.1 200 ' <<<"$page" && grep -q '<title>Brawl' <<<"$page" ||
  fail "GET / of the installed brawl-server is not the status page"
mkdir -m 700 "$work/player"
if ! env -u BRAWL_ASSETS SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$scratch/usr/games/brawl" \
     --server "http://127.0.0.1:$http_port" --coin-port "$coin_port" --room-port "$room_port" --data-dir "$work/player" \
     --quiet autoplay --timeout 300 >"$work/autoplay.log" 2>&1; then
  cat "$work/autoplay.log" "$work/server.log" >&2
  fail "the installed brawl autoplay failed against the installed brawl-server"
fi
say "installed autoplay against the installed server: $(tail -n1 "$work/autoplay.log")"
kill -TERM "$server_pid"
wait "$server_pid" || fail "the installed brawl-server did not stop cleanly on SIGTERM"
server_pid=""

# The game finds its assets beside its own prefix: the plot's labels come from the installed font folder.
strace -f -e trace=openat -o "$work/open.log" env -u BRAWL_ASSETS "$scratch/usr/games/brawl" simulate --battles 1 \
  --attack 1 --defend 2 --plot "$work/plot.png" >/dev/null
grep -q "$scratch/usr/games/../share/brawl/assets/fonts/DejaVuSans.ttf" "$work/open.log" ||
  fail "the installed brawl did not read its font from $scratch/usr/share/brawl/assets"

# lintian: every finding is fixed or explained in packaging/lintian-explained.txt.
if command -v lintian >/dev/null; then
  lintian -I --no-tag-display-limit --suppress-tags-from-file "$root/packaging/lintian-explained.txt" "${debs[@]}" \
    >"$work/lintian.log" 2>&1 || true
  if grep -E '^[EW]: ' "$work/lintian.log"; then fail "lintian found faults not fixed or explained"; fi
  grep -E '^[IN]: ' "$work/lintian.log" || true
  say "lintian: no errors or warnings; $(grep -cE '^[IN]: ' "$work/lintian.log" || true) informational findings (above)" \
    "besides the tags explained in packaging/lintian-explained.txt"
else
  fail "lintian is not installed (scripts/packages.txt)"
fi
say "passed in $(($(date +%s) - start)) s"
