#!/usr/bin/env bash
# The status page in headless Chromium: Debian's chromium, driven by playwright-core as package-lock.json pins it
# (installed with npm ci into tests/web/node_modules when the lock file changed), against the given brawl-server.
#   run.sh BRAWL_SERVER SCREENSHOT_DIR          e.g. run.sh build/bin/brawl-server docs/screenshots
# Exits 77 (ctest's skip) when chromium, node or npm is not installed; under CI (CI=true, where scripts/setup.sh
# installs them) that is a failure instead.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
server="$(realpath "$1")" shots="$(realpath -m "$2")"
skip() {
  echo "browser test skipped: $*"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
for tool in chromium node npm; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/packages.txt lists it)"
done
major="$(node -p 'process.versions.node.split(".")[0]')"
[ "$major" -ge 18 ] || skip "node $(node --version) is older than playwright-core's 18"
# What was installed is marked by a copy of the lock file it came from.
stamp="$here/node_modules/.installed-from-package-lock.json"
if ! cmp -s "$here/package-lock.json" "$stamp"; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$stamp"
fi
exec node "$here/status_page.test.mjs" "$server" "$(command -v chromium)" "$shots"
