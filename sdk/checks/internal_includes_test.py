#!/usr/bin/env python3
"""Runs internal_includes.py on small trees written here and compares what it
reports with what each tree holds.

Usage: internal_includes_test.py <path of internal_includes.py>
"""
import pathlib
import subprocess
import sys
import tempfile

from fixture_tree import write_tree

# Each case: the files of a tree (path: text) and the offences expected, as
# "path:line" of the including file. An empty list means the tree passes.
CASES = [
    (
        "a public header that includes its own library's internal header",
        {
            "libs/alpha/zvl/alpha/widget.hpp": '#pragma once\n#include "zvl/alpha/internal/parts.hpp"\n',
            "libs/alpha/zvl/alpha/internal/parts.hpp": "#pragma once\n",
        },
        ["libs/alpha/zvl/alpha/widget.hpp:2"],
    ),
    (
        "a public header in a sub-folder that includes a nested internal header",
        {
            "libs/alpha/zvl/alpha/codec/reader.hpp": "#pragma once\n\n#include <zvl/alpha/codec/internal/table.hpp>\n",
            "libs/alpha/zvl/alpha/codec/internal/table.hpp": "#pragma once\n",
        },
        ["libs/alpha/zvl/alpha/codec/reader.hpp:3"],
    ),
    (
        "another library's source that includes a nested internal header",
        {
            "libs/alpha/zvl/alpha/gl/internal/table.hpp": "#pragma once\n",
            "libs/beta/zvl/beta/user.cpp": '#include "zvl/alpha/gl/internal/table.hpp"\n',
        },
        ["libs/beta/zvl/beta/user.cpp:1"],
    ),
    (
        "another library's internal header that includes a top-level internal header",
        {
            "libs/alpha/zvl/alpha/internal/parts.hpp": "#pragma once\n",
            "libs/beta/zvl/beta/internal/user.hpp": "#pragma once\n#include <zvl/alpha/internal/parts.hpp>\n",
        },
        ["libs/beta/zvl/beta/internal/user.hpp:2"],
    ),
    (
        "a host header that includes a library's internal header",
        {
            "libs/alpha/zvl/alpha/internal/parts.hpp": "#pragma once\n",
            "include/zvl/interfaces/host.hpp": "#pragma once\n#include <zvl/alpha/internal/parts.hpp>\n",
        },
        ["include/zvl/interfaces/host.hpp:2"],
    ),
    (
        "a library's sources, internal headers and tests that use its own internals",
        {
            "libs/alpha/zvl/alpha/widget.hpp": "#pragma once\nclass parts;\n",
            "libs/alpha/zvl/alpha/widget.cpp": '#include "zvl/alpha/internal/parts.hpp"\n',
            "libs/alpha/zvl/alpha/internal/parts.hpp": '#pragma once\n#include "zvl/alpha/gl/internal/table.hpp"\n',
            "libs/alpha/zvl/alpha/gl/internal/table.hpp": "#pragma once\n",
            "libs/alpha/tests/widget_tests.cpp": '#include "zvl/alpha/internal/parts.hpp"\n',
            "libs/beta/zvl/beta/user.cpp": '#include "zvl/alpha/widget.hpp"\n#include "zvl/alpha/internals.hpp"\n',
        },
        [],
    ),
]


def reported(script, files):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        write_tree(root, files)
        run = subprocess.run([sys.executable, script, str(root)], capture_output=True, text=True)
        lines = [line for line in run.stdout.splitlines() if line.startswith(str(root))]
        places = sorted(":".join(line[len(str(root)) + 1 :].split(":")[:2]) for line in lines)
        return run.returncode, places


def main():
    script = sys.argv[1]
    failures = 0
    for name, files, expected in CASES:
        code, places = reported(script, files)
        expected_code = 1 if expected else 0
        if places != sorted(expected) or code != expected_code:
            failures += 1
            print(f"FAIL {name}: reported {places} (exit {code}), expected {sorted(expected)} (exit {expected_code})")
        else:
            print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
