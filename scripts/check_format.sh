#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what .clang-format makes of it (run `clang-format -i FILE` to mend).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/brawl-format.$$; then
  grep -E '^[^ ].*error:' /tmp/brawl-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  rm -f /tmp/brawl-format.$$
  exit 1
fi
rm -f /tmp/brawl-format.$$
echo "format: ${#files[@]} files as .clang-format has them"
