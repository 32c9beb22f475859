#!/usr/bin/env python3
"""Fails when a library includes another library's internal headers.

Usage: internal_includes.py <source dir>
Every source under libs/<name>/ (its tests aside) and every header under
include/ may include zvl/<name>/internal/... of its own library only.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]zvl/(\w+)/internal/([^>"]+)[>"]')
SOURCES = {".h", ".hpp", ".c", ".cpp", ".inc"}


def offences(path, own):
    found = []
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match and match.group(1) != own:
            found.append(f"{path}:{number}: {line.strip()}")
    return found


def main():
    root = pathlib.Path(sys.argv[1])
    found = []
    for library in sorted(p for p in (root / "libs").iterdir() if p.is_dir()):
        for path in sorted(library.rglob("*")):
            relative = path.relative_to(library).parts
            if path.suffix in SOURCES and relative[0] != "tests":
                found += offences(path, library.name)
    for path in sorted((root / "include").rglob("*")):
        if path.suffix in SOURCES:
            found += offences(path, None)
    for line in found:
        print(line)
    print(f"{len(found)} includes of another library's internal headers")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
