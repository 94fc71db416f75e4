#!/usr/bin/env python3
"""Checks that each CMake target links what its sources include, and nothing more.

    python3 scripts/check_links.py [BUILD_DIR]          # default: build
    python3 scripts/check_links.py --dot BUILD_DIR      # the project libraries' link graph, for dot

BUILD_DIR must be configured. The script asks CMake for the target graph of that configuration: it
re-runs the configure step of BUILD_DIR once with --graphviz (each target's direct links with their
PUBLIC/PRIVATE/INTERFACE kind) and a File API codemodel query (each target's type, sources and include
directories). Headers belong to targets:

  - a header listed in a target's sources belongs to it;
  - a header next to a listed .cpp/.c/.cc of the same stem belongs to that target (foo.h beside foo.cpp);
  - any other header belongs to the library targets with sources in its folder (the nearest folder
    above it that has some), or, when a folder holds several libraries, to the one of them whose own
    files include it, and among several such to the lowest (the one the others link).

A folder may hold several targets (platform/net holds platform_json, platform_net and platform_tcp):
ownership goes by each target's own source list, never by the folder's CMakeLists.

The #include lines are followed from a target's sources through its own headers, and through header-only
helpers (headers no source of their own library includes, such as a test fixture: whoever includes one
compiles it, so its includes count as the includer's). Each include that resolves to a project file (next
to the including file, else under the target's include directories, else under any project include
directory) names the targets owning that file; a header without a source of its stem, in a folder where the
target has sources itself, is the target's own. Standard library, system and third-party headers are not
the project's and are left to their imported targets. Findings, one line each:

  missing  T includes a header of library L, but L is neither a direct link of T nor reached from one
           through PUBLIC (or INTERFACE) links only. A PUBLIC link says "my headers hand this library on
           to you", which is how CMake passes include directories and links on, so relying on it is
           sound; a PRIVATE link of a library is its own business and nobody else's.
  unused   T declares a link on project library L, but none of T's own files includes a header of L.

Headers of programs (executables) are a folder's own affair and are not counted. Exit status 1 when
there is a finding, 0 otherwise.

With --public it also lists, as "public" lines, PUBLIC links that none of the target's own headers include:
links that could be PRIVATE. They are not part of the check (many of today's links are PUBLIC by habit);
the list is for whoever narrows them, since a target relying on such a link would then have to link the
library itself.
"""

import argparse
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY"}
SOURCE_EXTS = {".c", ".cc", ".cpp", ".cxx"}
HEADER_EXTS = {".h", ".hh", ".hpp", ".hxx", ".inl"}
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.MULTILINE)
# cmake --graphviz: a solid edge is PUBLIC, a dotted one PRIVATE, a dashed one INTERFACE.
NODE_RE = re.compile(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]*)"', re.MULTILINE)
EDGE_RE = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"\s*(?:\[([^\]]*)\])?', re.MULTILINE)


def run_cmake(build, workdir):
    """Re-runs the configure step of BUILD with a codemodel query; returns the graphviz file's text."""
    query = os.path.join(build, ".cmake", "api", "v1", "query")
    os.makedirs(query, exist_ok=True)
    open(os.path.join(query, "codemodel-v2"), "a").close()
    dot = os.path.join(workdir, "links.dot")
    proc = subprocess.run(["cmake", "--graphviz=" + dot, build], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    if proc.returncode != 0:
        sys.stdout.write(proc.stdout)
        sys.exit("check_links: configuring %s failed" % build)
    with open(dot, encoding="utf-8") as f:
        return f.read()


def read_codemodel(build):
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    indexes = sorted(glob.glob(os.path.join(reply, "index-*.json")))
    if not indexes:
        sys.exit("check_links: no File API reply in %s" % reply)
    with open(indexes[-1], encoding="utf-8") as f:
        index = json.load(f)
    model_file = None
    for resp in index.get("reply", {}).values():
        if isinstance(resp, dict) and resp.get("kind") == "codemodel":
            model_file = resp["jsonFile"]
    if model_file is None:
        sys.exit("check_links: the File API reply has no codemodel")
    with open(os.path.join(reply, model_file), encoding="utf-8") as f:
        model = json.load(f)
    root = os.path.realpath(model["paths"]["source"])
    targets = {}
    for entry in model["configurations"][0]["targets"]:
        with open(os.path.join(reply, entry["jsonFile"]), encoding="utf-8") as f:
            t = json.load(f)
        if t["type"] == "UTILITY":
            continue
        sources = []
        for s in t.get("sources", []):
            if s.get("isGenerated"):
                continue
            path = os.path.realpath(os.path.join(root, s["path"]))
            if path.startswith(root + os.sep):
                sources.append(path)
        includes = []
        for group in t.get("compileGroups", []):
            for inc in group.get("includes", []):
                path = os.path.realpath(inc["path"])
                if (path == root or path.startswith(root + os.sep)) and path not in includes:
                    includes.append(path)
        targets[t["name"]] = {
            "type": t["type"],
            "library": t["type"] in LIBRARY_TYPES,
            "sources": sources,
            "includes": includes,
        }
    return root, targets


def read_links(dot_text, targets):
    """Direct links between the project's targets: {target: {dependency: 'PUBLIC'|'PRIVATE'|'INTERFACE'}}."""
    labels = dict(NODE_RE.findall(dot_text))
    links = {name: {} for name in targets}
    for src, dst, attrs in EDGE_RE.findall(dot_text):
        a, b = labels.get(src), labels.get(dst)
        if a not in targets or b not in targets:
            continue
        kind = "PUBLIC"
        if "dotted" in attrs:
            kind = "PRIVATE"
        elif "dashed" in attrs:
            kind = "INTERFACE"
        links[a][b] = kind
    return links


def ext(path):
    return os.path.splitext(path)[1].lower()


class Tree:
    def __init__(self, root, targets, links, build=""):
        self.root = root
        self.build = build
        self.targets = targets
        self.links = links
        self.owners = {}  # file -> set of targets
        self.own = {name: set() for name in targets}  # target -> its files
        self.text = {}
        self.unpaired = set()
        self._compiled = {}
        for name, t in targets.items():
            for s in t["sources"]:
                self._give(s, name)
                if ext(s) in SOURCE_EXTS:
                    stem = os.path.splitext(s)[0]
                    for h in HEADER_EXTS:
                        if os.path.isfile(stem + h):
                            self._give(stem + h, name)
        self._place_other_headers()

    def _give(self, path, name):
        self.owners.setdefault(path, set()).add(name)
        self.own[name].add(path)

    def read(self, path):
        if path not in self.text:
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    self.text[path] = f.read()
            except OSError:
                self.text[path] = ""
        return self.text[path]

    def resolve(self, path, name_or_names):
        """The project files a file's #include lines name, compiled as part of the given target(s)."""
        names = [name_or_names] if isinstance(name_or_names, str) else list(name_or_names)
        dirs = []
        for n in names:
            for d in self.targets[n]["includes"]:
                if d not in dirs:
                    dirs.append(d)
        # Then every project include folder: a header that only compiles thanks to a folder some link would
        # bring is still found, and so still reported.
        for t in self.targets.values():
            for d in t["includes"]:
                if d not in dirs:
                    dirs.append(d)
        found = []
        for kind, inc in INCLUDE_RE.findall(self.read(path)):
            places = ([os.path.dirname(path)] if kind == '"' else []) + dirs
            for d in places:
                cand = os.path.realpath(os.path.join(d, inc))
                if cand.startswith(self.root + os.sep) and os.path.isfile(cand):
                    found.append(cand)
                    break
        return found

    def _place_other_headers(self):
        """Headers with no source of their stem belong to the libraries of their folder."""
        by_dir = {}
        for name, files in self.own.items():
            for f in files:
                by_dir.setdefault(os.path.dirname(f), set()).add(name)
        seen = set()
        for d in list(by_dir):
            # Folders below a target's folder without sources of their own count as its folder too.
            for sub, subdirs, files in os.walk(d):
                subdirs[:] = [s for s in subdirs if not s.startswith(".") and os.path.join(sub, s) != self.build]
                if sub != d and sub in by_dir:
                    continue
                for fn in files:
                    path = os.path.join(sub, fn)
                    if ext(path) in HEADER_EXTS and path not in self.owners and path not in seen:
                        seen.add(path)
                        self._place(path, by_dir)

    def _place(self, header, by_dir):
        d = os.path.dirname(header)
        while d.startswith(self.root) and d not in by_dir:
            if d == self.root:
                return
            d = os.path.dirname(d)
        if d not in by_dir:
            return
        names = by_dir[d]
        libs = {n for n in names if self.targets[n]["library"]}
        cands = libs or names
        if len(cands) > 1:
            users = {n for n in cands if any(header in self.resolve(f, n) for f in self.own[n])}
            if users:
                cands = users
        if len(cands) > 1:
            # The lowest of them: the one every other reaches through its links.
            low = {n for n in cands if all(m == n or n in self.closure(m, public_only=False) for m in cands)}
            cands = low or cands
        self.unpaired.add(header)
        for n in cands:
            self._give(header, n)

    def closure(self, name, public_only):
        """Targets reached from name's direct links (through PUBLIC/INTERFACE links only when public_only)."""
        out, todo = set(), list(self.links.get(name, {}))
        while todo:
            n = todo.pop()
            if n in out:
                continue
            out.add(n)
            for m, kind in self.links.get(n, {}).items():
                if not public_only or kind != "PRIVATE":
                    todo.append(m)
        return out

    def compiled(self, name):
        """The files of name that its own sources reach through their #include lines."""
        if name not in self._compiled:
            done, todo = set(), [s for s in self.targets[name]["sources"]]
            while todo:
                f = todo.pop()
                if f in done:
                    continue
                done.add(f)
                todo.extend(h for h in self.resolve(f, name) if h in self.own[name])
            self._compiled[name] = done
        return self._compiled[name]

    def loose(self, header):
        """A header no library of its own compiles (a header-only helper): whoever includes it compiles it."""
        return not any(self.targets[o]["library"] and header in self.compiled(o) for o in self.owners.get(header, ()))

    def used(self, name, start=None):
        """{library: (file, header)}: the first include of a header of each library in what name compiles
        (from its sources, or from the files in start).

        A header of another library counts as a use of that library. A header-only helper (see loose) is
        compiled by its includer, so its own includes count as the includer's too, as do headers of its
        folder when name has sources in that folder itself."""
        uses = {}
        src_dirs = {os.path.dirname(s) for s in self.targets[name]["sources"]}
        done = set()
        todo = sorted(self.targets[name]["sources"] if start is None else start, reverse=True)
        while todo:
            f = todo.pop()
            if f in done:
                continue
            done.add(f)
            for h in self.resolve(f, name):
                owners = self.owners.get(h, set())
                if name in owners or (h in self.unpaired and os.path.dirname(h) in src_dirs):
                    todo.append(h)
                    continue
                for o in sorted(owners):
                    if self.targets[o]["library"]:
                        uses.setdefault(o, (f, h))
                if self.loose(h):
                    todo.append(h)
        return uses


def public_findings(tree):
    """PUBLIC links on project libraries that none of the target's own headers include (PRIVATE would do)."""
    out = []
    for name in sorted(tree.targets):
        if not tree.targets[name]["library"]:
            continue
        exposed = tree.used(name, start=[f for f in tree.own[name] if ext(f) in HEADER_EXTS])
        for lib, kind in sorted(tree.links.get(name, {}).items()):
            if kind == "PUBLIC" and tree.targets[lib]["library"] and lib not in exposed:
                out.append("public: %s links %s PUBLIC but none of its headers includes a header of it" %
                           (name, lib))
    return out


def findings(tree):
    out = []
    rel = lambda p: os.path.relpath(p, tree.root)
    for name in sorted(tree.targets):
        uses = tree.used(name)
        reach = tree.closure(name, public_only=True)
        # A library owned together with another one (a source compiled into both) is reached by either.
        for lib, (f, h) in sorted(uses.items()):
            owners = tree.owners[h]
            if not (owners & (reach | {name})):
                out.append("missing: %s includes %s (of %s) in %s but does not link %s" %
                           (name, rel(h), lib, rel(f), lib))
        for lib in sorted(tree.links.get(name, {})):
            if tree.targets[lib]["library"] and lib not in uses:
                out.append("unused: %s links %s but none of its files includes a header of it" % (name, lib))
    # The same header reached through two owners would report twice; keep one line each.
    return list(dict.fromkeys(out))


def dot_graph(tree, exclude):
    """The project's libraries and programs (not those under the exclude folders) and their direct links, in
    Graphviz form: each node carries its folder and whether it is a program, each edge its kind."""
    keep = []
    for name, t in sorted(tree.targets.items()):
        files = t["sources"]
        rel = os.path.relpath(files[0], tree.root) if files else ""
        if not rel or any(rel.startswith(e + "/") for e in exclude):
            continue
        keep.append((name, os.path.dirname(rel), t["library"]))
    names = {n for n, _, _ in keep}
    lines = ["digraph links {"]
    for name, folder, library in keep:
        lines.append('  "%s" [folder="%s", program=%s];' % (name, folder, "false" if library else "true"))
    for name, _, _ in keep:
        for dep, kind in sorted(tree.links.get(name, {}).items()):
            if dep in names:
                lines.append('  "%s" -> "%s" [kind=%s];' % (name, dep, kind))
    lines.append("}")
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build", nargs="?", default="build", help="a configured build folder (default: build)")
    ap.add_argument("--public", action="store_true",
                    help="also report PUBLIC links that only the target's .cpp files use (not part of the check)")
    ap.add_argument("--dot", action="store_true", help="print the link graph of the libraries and programs (tests and benchmarks left out) instead")
    args = ap.parse_args()
    build = os.path.realpath(args.build)
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        sys.exit("check_links: %s is not a configured build folder" % args.build)
    with tempfile.TemporaryDirectory() as tmp:
        dot_text = run_cmake(build, tmp)
    root, targets = read_codemodel(build)
    tree = Tree(root, targets, read_links(dot_text, targets), build)
    if args.dot:
        sys.stdout.write(dot_graph(tree, exclude=("tests", "bench")))
        return 0
    out = findings(tree) + (public_findings(tree) if args.public else [])
    for line in out:
        print(line)
    return 1 if out else 0


if __name__ == "__main__":
    sys.exit(main())
