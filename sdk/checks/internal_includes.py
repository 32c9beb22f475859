#!/usr/bin/env python3
"""Fails when a library's internal headers are reached from outside.

Usage: internal_includes.py <source dir>
An internal header is one with an internal/ folder anywhere in its path,
zvl/<name>/internal/... as well as zvl/<name>/<sub>/internal/...; it belongs
to library <name>. Two things are reported:
- every source under libs/<name>/ (its tests aside) and every header under
  include/ that includes an internal header of another library;
- every public header of libs/<name>/ (a header outside any internal/ folder)
  that includes an internal header of its own library, which hands the
  internal header on to whoever includes the public one.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]zvl/(\w+)/(?:[^>"/]+/)*internal/[^>"]+[>"]')
SOURCES = {".h", ".hpp", ".c", ".cpp", ".inc"}
HEADERS = {".h", ".hpp", ".inc"}


def offences(path, own, public):
    """Includes of another library's internals; with `public`, of own ones too."""
    found = []
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        if match.group(1) != own:
            found.append(f"{path}:{number}: {line.strip()}")
        elif public:
            found.append(f"{path}:{number}: public header includes {line.strip()}")
    return found


def main():
    root = pathlib.Path(sys.argv[1])
    found = []
    libraries = root / "libs"
    for library in sorted(p for p in libraries.iterdir() if p.is_dir()) if libraries.is_dir() else []:
        for path in sorted(library.rglob("*")):
            relative = path.relative_to(library).parts
            if path.suffix not in SOURCES or relative[0] == "tests":
                continue
            public = path.suffix in HEADERS and relative[0] == "zvl" and "internal" not in relative
            found += offences(path, library.name, public)
    include = root / "include"
    for path in sorted(include.rglob("*")) if include.is_dir() else []:
        if path.suffix in SOURCES:
            found += offences(path, None, False)
    for line in found:
        print(line)
    print(f"{len(found)} includes of internal headers from outside their library or through a public header")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
