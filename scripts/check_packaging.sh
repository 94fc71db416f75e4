#!/usr/bin/env bash
# Every option the programs take is in their man pages, and the service's settings file has a line for each
# of the server's variables and none for a variable it does not read.
#   check_packaging.sh BRAWL BRAWL_MAN [BRAWL_SERVER SERVER_MAN SETTINGS]
set -euo pipefail
brawl="$1" brawl_man="$2" server="${3:-}" server_man="${4:-}" settings="${5:-}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
fail=0
options() { grep -oE '^ +(-[a-zA-Z],)?--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u; }
page_text() { zcat "$1" | sed -e 's/\\-/-/g' -e 's/\\(em/-/g'; }
check_page() {  # PAGE, then the help texts on standard input
  local page want
  page="$(page_text "$1")"
  while read -r want; do
    if ! grep -qF -- "$want" <<<"$page"; then
      echo "check_packaging: $(basename "$1") does not name $want" >&2
      fail=1
    fi
  done
}
# The subcommands as the program lists them (a new one must get its section too).
mapfile -t subs < <("$brawl" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF && $1 != "help" {print $1}')
for sub in "${subs[@]}"; do
  zcat "$brawl_man" | grep -qx "\.SS $sub" || { echo "check_packaging: $(basename "$brawl_man") has no section for $sub" >&2; fail=1; }
done
brawl_help() {
  "$brawl" --help
  for sub in "${subs[@]}"; do "$brawl" "$sub" --help; done
}
check_page "$brawl_man" < <(brawl_help | options)
if [ -n "$server" ]; then
  check_page "$server_man" < <("$server" --help | options)
  wanted="$("$server" --help | grep -oE 'Env:BRAWL_[A-Z_]+' | cut -d: -f2 | sort -u)"
  present="$(grep -oE '^#?BRAWL_[A-Z_]+=' "$settings" | tr -d '#=' | sort -u)"
  missing="$(comm -23 <(echo "$wanted") <(echo "$present"))"
  unknown="$(comm -13 <(echo "$wanted") <(echo "$present"))"
  [ -z "$missing" ] || { echo "check_packaging: $(basename "$settings") has no line for: $missing" >&2; fail=1; }
  [ -z "$unknown" ] || { echo "check_packaging: $(basename "$settings") sets what the server does not read: $unknown" >&2; fail=1; }
fi
[ "$fail" = 0 ] && echo "check_packaging: man pages and settings name every option"
exit "$fail"
