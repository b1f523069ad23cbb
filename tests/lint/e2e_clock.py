#!/usr/bin/env python3
"""Browser tests take every date from tests/e2e/clock.mjs: no other file there reads the
machine's clock or builds a Date, so no expectation follows the hour the suite happens to run at.
Code that runs in the page reads the page's clock through clock.mjs's pageNow, or measures with
performance.now()."""
import re
import sys
from pathlib import Path

CLOCK_READ = re.compile(r"\bnew\s+Date\b|\bDate\.now\s*\(")
ALLOWED = "clock.mjs"


def findings(folder):
    for path in sorted(Path(folder).glob("*.mjs")):
        if path.name == ALLOWED:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if CLOCK_READ.search(line):
                yield f"{path}:{number}: {line.strip()}"


def main():
    found = list(findings(sys.argv[1]))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} clock read(s) outside {ALLOWED}: take the date from {ALLOWED} (testMoment, localMs, dayAt, pageNow)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
