#!/usr/bin/env python3
"""The layering check of the front end: a folder of ui/src imports only from its own row of the
table and the rows below it, and no imports go round in a loop, between folders or files.

Usage: ui_layers.py <ui dir>
"""
import json
import os
import re
import sys
from pathlib import Path

# Lowest first. A folder may import from its own row and every row below it; a folder the tree
# adds gets its row here. A test (under __tests__ or named *.test.ts) imports what its folder may,
# and the test helpers in testing/, which nothing else imports.
LAYERS = [
    ["platform"],
    ["api"],
    ["core"],
    ["quote", "emoji", "lang", "spell", "pickers", "recipients", "body", "preview", "sender", "startup", "mailbox"],
    ["editor", "compose", "calendar", "reader", "search", "ask", "digest", "settings", "onboarding", "reminder"],
    ["main"],
    ["views", "popouts"],
    ["testing"],
]
ENTRY = "(entry)"  # the files directly in ui/src, which start the page
RANK = {folder: rank for rank, row in enumerate(LAYERS) for folder in row}
RANK[ENTRY] = len(LAYERS)
TEST_HELPERS = "testing"

IMPORT = re.compile(r"""(?:\bfrom|\bimport)\s*\(?\s*["']([^"']+)["']""")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
SUFFIXES = ["", ".ts", ".tsx", "/index.ts", "/index.tsx"]


def aliases(ui):
    """tsconfig "paths" as prefix -> folder, so an alias import is checked like a relative one."""
    options = json.loads((ui / "tsconfig.json").read_text()).get("compilerOptions", {})
    base = ui / options.get("baseUrl", ".")
    found = {}
    for name, targets in options.get("paths", {}).items():
        if targets:
            found[name.rstrip("*")] = base / targets[0].rstrip("*")
    return found


def resolve(path, spec, alias):
    if spec.startswith("."):
        stem = path.parent / spec
    else:
        prefix = next((p for p in alias if spec.startswith(p)), None)
        if prefix is None:
            return None  # a package
        stem = alias[prefix] / spec[len(prefix):]
    for suffix in SUFFIXES:
        candidate = Path(os.path.normpath(f"{stem}{suffix}"))
        if candidate.is_file():
            return candidate
    return None


def folder_of(relative):
    return relative.parts[0] if len(relative.parts) > 1 else ENTRY


def is_test(relative):
    return "__tests__" in relative.parts or ".test." in relative.name


def loops(graph):
    """The loops of each strongly connected set of more than one node (Tarjan): the shortest one
    through each member, each loop once."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on.add(node)
        for nxt in sorted(graph.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            members = set()
            while True:
                member = stack.pop()
                on.discard(member)
                members.add(member)
                if member == node:
                    break
            if len(members) > 1:
                found.extend(loops_through(graph, members))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def loops_through(graph, members):
    found, seen = [], set()
    for start in sorted(members):
        loop = loop_through(graph, start, members)
        key = frozenset(zip(loop, loop[1:]))
        if key not in seen:
            seen.add(key)
            found.append(loop)
    return found


def loop_through(graph, start, members):
    """A shortest path from start back to itself inside members."""
    paths, seen = [[start]], {start}
    while paths:
        path = paths.pop(0)
        for nxt in sorted(graph.get(path[-1], ())):
            if nxt == start:
                return path + [start]
            if nxt in members and nxt not in seen:
                seen.add(nxt)
                paths.append(path + [nxt])
    return [start, start]


def main():
    ui = Path(sys.argv[1]).resolve()
    src = ui / "src"
    alias = aliases(ui)
    faults = []
    folders, files = {}, {}  # importer -> {imported: an example import}

    for path in sorted(p for p in src.rglob("*") if p.suffix in (".ts", ".tsx")):
        relative = path.relative_to(src)
        here = folder_of(relative)
        if here not in RANK:
            faults.append(f"ui/src/{relative}: folder {here} has no row in the layer table")
            continue
        test = is_test(relative)
        for spec in IMPORT.findall(COMMENT.sub("", path.read_text())):
            target = resolve(path, spec, alias)
            if target is None or src not in target.parents:
                continue
            target_relative = target.relative_to(src)
            there = folder_of(target_relative)
            if not test:
                files.setdefault(relative, {}).setdefault(target_relative, spec)
            if there == here:
                continue
            if not test:
                folders.setdefault(here, {}).setdefault(there, f'ui/src/{relative} imports "{spec}"')
            allowed = there in RANK and (RANK[there] <= RANK[here] or (test and there == TEST_HELPERS))
            if not allowed:
                faults.append(f'ui/src/{relative}: imports "{spec}": {there} is above {here}')

    for loop in loops(folders):
        steps = "; ".join(folders[a][b] for a, b in zip(loop, loop[1:]))
        faults.append(f"import loop between folders {' -> '.join(loop)}: {steps}")
    for loop in loops(files):
        faults.append("import loop: " + " -> ".join(f"ui/src/{f}" for f in loop))

    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s) in ui/src; the table is in tests/lint/ui_layers.py")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
