#!/usr/bin/env python3
"""The layering check: src/ folders include only folders below or beside them, and a module
includes only headers of the targets its DEPS list.

Usage: layers.py <src dir> <modules file written by brindlet_module at configure time>
"""
import re
import sys
from pathlib import Path

# Lowest first. A folder may include its own row and every row below it. A folder the
# tree adds gets its row here; "cmd/*" stands for every src/cmd/<area>/ folder.
LAYERS = [
    ["util"],
    ["platform"],
    ["log"],
    ["records"],
    ["db"],
    ["state"],
    ["secrets", "accounts"],
    ["gmail", "sync", "mailto", "update", "ms_auth", "shell", "logincode"],
    ["imap_acc"],
    ["idle", "attachment_bytes", "auth"],
    ["folders", "rules", "unsub", "calendar"],
    ["ai", "spell"],
    ["cmd"],
    ["cmd/*"],
    ["host"],
    ["app"],
]
RANK = {folder: rank for rank, row in enumerate(LAYERS) for folder in row}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(relative):
    """The table's name for a path below src/: its first folder, or cmd/<area>."""
    parts = Path(relative).parts
    if len(parts) >= 3 and parts[0] == "cmd":
        return "cmd/" + parts[1]
    return parts[0] if len(parts) >= 2 else None


def rank_of(folder):
    if folder.startswith("cmd/"):
        return RANK["cmd/*"]
    return RANK.get(folder)


def read_modules(path):
    """target -> (source dir, sources, brindlet deps) from the configure-time file."""
    modules = {}
    for line in Path(path).read_text().splitlines():
        name, source_dir, sources, deps = line.split("\t")
        base = Path(source_dir)
        files = [Path(s) if Path(s).is_absolute() else base / s for s in sources.split(";") if s]
        modules[name] = (base, [f.resolve() for f in files],
                         {d for d in deps.split(";") if d.startswith("brindlet_")})
    return modules


def header_owners(src, modules):
    """header path -> target: the target compiling its .cpp twin, else the target of its
    folder (the one named after the folder when the folder has several), else the parent's."""
    by_source = {f: name for name, (_, files, _) in modules.items() for f in files}
    by_dir = {}
    for name, (_, files, _) in modules.items():
        for f in files:
            by_dir.setdefault(f.parent, set()).add(name)

    def folder_target(directory):
        while directory != src.parent:
            names = by_dir.get(directory, set())
            if len(names) == 1:
                return next(iter(names))
            primary = "brindlet_" + directory.name
            if primary in names:
                return primary
            directory = directory.parent
        return None

    owners = {}
    for header in src.rglob("*.h"):
        header = header.resolve()
        owners[header] = by_source.get(header.with_suffix(".cpp")) or folder_target(header.parent)
    return owners


def main():
    src = Path(sys.argv[1]).resolve()
    modules = read_modules(sys.argv[2])
    owners = header_owners(src, modules)
    faults = []

    # Every file below src/ against the table.
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
    for path in files:
        relative = path.relative_to(src)
        here = folder_of(relative)
        if here is None:
            continue
        if rank_of(here) is None:
            faults.append(f"src/{relative}: folder {here} has no row in the layer table")
            continue
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            there = folder_of(target)
            if there is None or there == here or not (src / target).exists():
                continue
            if rank_of(there) is None or rank_of(there) > rank_of(here):
                faults.append(f'src/{relative}: includes "{target}": {there} is above {here}')

    # Every module against its DEPS: the headers it includes and the targets it lists.
    owned = {}
    for header, owner in owners.items():
        owned.setdefault(owner, []).append(header)
    for name, (_, sources, deps) in sorted(modules.items()):
        mine = [f for f in sources if f.suffix in (".cpp", ".h") and src in f.parents]
        mine += owned.get(name, [])
        for path in sorted(set(mine)):
            for target in INCLUDE.findall(path.read_text(errors="replace")):
                owner = owners.get((src / target).resolve())
                if owner and owner != name and owner not in deps:
                    faults.append(f'{name}: src/{path.relative_to(src)} includes "{target}" '
                                  f"of {owner}, which its DEPS do not list")
        here = folder_of(sources[0].relative_to(src)) if sources and src in sources[0].parents else None
        for dep in sorted(deps):
            if dep not in modules or here is None or rank_of(here) is None:
                continue
            dep_sources = modules[dep][1]
            there = folder_of(dep_sources[0].relative_to(src)) if dep_sources and src in dep_sources[0].parents else None
            if there and there != here and (rank_of(there) is None or rank_of(there) > rank_of(here)):
                faults.append(f"{name}: DEPS lists {dep} of {there}, which is above {here}")

    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s); the order is in src/README.md")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
