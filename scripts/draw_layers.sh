#!/usr/bin/env bash
# Draws docs/layers.svg, the picture in docs/ARCHITECTURE.md: the libraries and programs of src/ and server/ by
# layer, with their links as the CMake graph declares them (scripts/check_links.py --dot). Links implied by a
# longer path are left out, so an arrow means "uses, directly or through the libraries below". A dashed
# arrow is a PRIVATE link, a solid one PUBLIC.
#
#   bash scripts/draw_layers.sh [BUILD_DIR]    # a configured build folder with the window and the server; default build
#
# Needs Graphviz (Debian package graphviz); the picture is committed, so only whoever changes the links needs it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${1:-build}"
# BRAWL_LAYERS_OUT: another file; its extension (svg, png, pdf) is the format.
out="${BRAWL_LAYERS_OUT:-docs/layers.svg}"
command -v dot >/dev/null || { echo "draw_layers: Graphviz's dot is missing (apt-get install graphviz)" >&2; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
python3 scripts/check_links.py --dot "$build" >"$tmp/links.dot"
python3 - "$tmp/links.dot" >"$tmp/layers.dot" <<'EOF'
import re
import sys

text = open(sys.argv[1], encoding="utf-8").read()
nodes = {n: (folder, program == "true")
         for n, folder, program in re.findall(r'^\s*"([^"]+)" \[folder="([^"]*)", program=(\w+)\];', text, re.M)}
edges = {(a, b): kind for a, b, kind in re.findall(r'^\s*"([^"]+)" -> "([^"]+)" \[kind=(\w+)\];', text, re.M)}

# Layers from the bottom up; a folder belongs to the first whose prefix it has, other folders of src/ are the game's.
LAYERS = [
    ("platform", "platform (engine)", ("src/platform",), "#e8eef7"),
    ("protocol", "protocol (wire)", ("src/protocol",), "#f3e8f7"),
    ("game", "game", ("src/",), "#eaf5e6"),
    ("content", "content (scenes)", ("src/content",), "#fdf3e1"),
    ("frontend", "frontend (window)", ("src/frontend",), "#fbe9e7"),
    ("app", "app (the brawl program)", ("src/app",), "#f0f0f0"),
    ("server", "server (brawl-server)", ("server",), "#e6f4f4"),
]


def layer(folder):
    best = None
    for key, _, prefixes, _ in LAYERS:
        for p in prefixes:
            if folder == p.rstrip("/") or folder.startswith(p.rstrip("/") + "/"):
                if best is None or len(p) > best[1]:
                    best = (key, len(p))
    return best[0] if best else "game"


# Transitive reduction: an edge is drawn only when no longer path joins its ends.
succ = {}
for a, b in edges:
    succ.setdefault(a, set()).add(b)


def reaches(a, b, skip):
    seen, todo = set(), [n for n in succ.get(a, ()) if (a, n) != skip]
    while todo:
        n = todo.pop()
        if n == b:
            return True
        if n in seen:
            continue
        seen.add(n)
        todo.extend(succ.get(n, ()))
    return False


drawn = {e: k for e, k in edges.items() if not reaches(e[0], e[1], e)}

print("digraph layers {")
print('  graph [rankdir=TB, newrank=true, nodesep=0.25, ranksep=0.55, fontname="Helvetica", fontsize=16,'
      ' label="brawl: libraries and programs by layer (arrows: uses; dashed: PRIVATE link)", labelloc=t];')
print('  node [shape=box, style="rounded,filled", fillcolor=white, fontname="Helvetica", fontsize=11, height=0.3];')
print('  edge [color="#555555", arrowsize=0.6];')
# The server first: dot then keeps it off to one side instead of routing the window's arrows through it.
for key, title, _, colour in sorted(LAYERS, key=lambda l: l[0] != "server"):
    members = sorted(n for n, (folder, _) in nodes.items() if layer(folder) == key)
    if not members:
        continue
    print('  subgraph "cluster_%s" {' % key)
    print('    label="%s"; style="rounded,filled"; fillcolor="%s"; color="#999999"; fontsize=14;' % (title, colour))
    for n in members:
        folder, program = nodes[n]
        attrs = 'label="%s\\n%s", fontsize=10' % (n, folder) if not program else \
            'label="%s", shape=box, style="filled", fillcolor="#333333", fontcolor=white' % n
        print('    "%s" [%s];' % (n, attrs))
    print("  }")
for (a, b), kind in sorted(drawn.items()):
    print('  "%s" -> "%s"%s;' % (a, b, " [style=dashed]" if kind == "PRIVATE" else ""))
print("}")
EOF
dot -T"${out##*.}" "$tmp/layers.dot" -o "$out"
echo "draw_layers: wrote $out"
