#!/usr/bin/env bash
# Writes a program's man page from its own --help (help2man), with each subcommand's --help as a section of
# its own (the subcommands its --help lists), so the page cannot fall behind the options. OUTPUT ending in .gz
# is compressed as Debian wants.
#   make_man.sh PROGRAM SECTION OUTPUT "WHAT IT IS"
set -euo pipefail
program="$1" section="$2" out="$3" what="$4"
name="$(basename "$program")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
include="$(mktemp)"
page="$(mktemp)"
trap 'rm -f "$include" "$page"' EXIT
# A sanitizer build's program must not fail --help on a leak report.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
# roff: backslashes shown as such, a line that starts with a dot or quote kept as text.
roff_text() { sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"; }
if [ -f "$here/packaging/$name.h2m" ]; then cat "$here/packaging/$name.h2m" >"$include"; fi
mapfile -t subs < <("$program" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF && $1 != "help" {print $1}')
if [ ${#subs[@]} -gt 0 ]; then
  {
    echo "[SUBCOMMANDS]"
    for sub in "${subs[@]}"; do
      echo ".SS $sub"
      echo ".nf"
      "$program" "$sub" --help | roff_text
      echo ".fi"
    done
  } >>"$include"
fi
help2man --no-info --no-discard-stderr --section="$section" --version-string="${BRAWL_VERSION:-0}" \
  --name="$what" --include="$include" --output="$page" "$program"
if [[ "$out" == *.gz ]]; then gzip -9n <"$page" >"$out"; else cp "$page" "$out"; fi
