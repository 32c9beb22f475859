#!/usr/bin/env python3
"""Proves that layering.py catches what it is there to catch.

Usage: layering_test.py
Each case writes a small source tree (libs/<name>/ with a CMakeLists.txt
and sources, include/zvl/interfaces/) into a temporary folder, runs the
check on it and compares its exit code and the offences it names (path and
line) with the case's own.
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

from fixture_tree import write_tree

CHECK = pathlib.Path(__file__).with_name("layering.py")

# A tree that keeps the order: every library links and includes the one
# below it, tests use test_support, and everyone may use the host interface.
CLEAN = {
    "include/zvl/interfaces/scene.hpp": "#pragma once\n",
    "libs/platform/CMakeLists.txt": "zvl_library(platform DEPS Threads::Threads)\nzvl_tests(platform LIBS zvl_test_support)\n",
    "libs/platform/zvl/platform/a.cpp": '#include "zvl/platform/a.hpp"\n',
    "libs/utils/CMakeLists.txt": "zvl_library(utils DEPS zvl_platform)\n",
    "libs/utils/zvl/utils/a.cpp": "#include <zvl/platform/a.hpp>\n#include <zvl/interfaces/scene.hpp>\n",
    "libs/scene/CMakeLists.txt": (
        "# zvl_library(scene DEPS zvl_js_engine) in a comment is no link\n"
        "zvl_library(scene DEPS zvl_utils\n  PRIVATE_DEPS zvl_platform nlohmann_json::nlohmann_json)\n"
        "zvl_tests(scene LIBS zvl_test_support zvl_utils)\n"
    ),
    "libs/scene/zvl/scene/a.cpp": '#include "zvl/utils/a.hpp"\n// #include <zvl/js_engine/a.hpp> is a comment\n',
    "libs/scene/tests/a_tests.cpp": "#include <zvl/test_support/js_fixture.hpp>\n#include <zvl/utils/a.hpp>\n",
    "libs/js_engine/CMakeLists.txt": "zvl_library(js_engine DEPS zvl_utils)\n",
    "libs/js_engine/zvl/js_engine/a.hpp": "#include <zvl/scene/a.hpp>\n",
    "libs/effect_player/CMakeLists.txt": (
        "zvl_library(effect_player DEPS zvl_scene zvl_js_engine)\n"
        "target_link_libraries(zvl_effect_player PRIVATE zvl_utils)\n"
    ),
}

# name, files added to (or replacing those of) the clean tree, the
# offences as "<path>:<line>".
CASES = [
    ("the clean tree passes", {}, []),
    (
        "an upward include and an upward link",
        {
            "libs/utils/zvl/utils/b.cpp": "#include <vector>\n#include <zvl/scene/a.hpp>\n",
            "libs/scene/CMakeLists.txt": "zvl_library(scene DEPS zvl_utils zvl_effect_player)\n",
        },
        ["libs/scene/CMakeLists.txt:1", "libs/utils/zvl/utils/b.cpp:2"],
    ),
    (
        "the old knot of scene and the script engine",
        {
            "libs/scene/CMakeLists.txt": "zvl_library(scene DEPS zvl_utils zvl_js_engine)\n",
            "libs/scene/zvl/scene/internal/script.cpp": '#include "zvl/js_engine/a.hpp"\n',
        },
        ["libs/scene/CMakeLists.txt:1", "libs/scene/zvl/scene/internal/script.cpp:1"],
    ),
    (
        "links hidden in lists, groups and private parts",
        {
            "libs/utils/CMakeLists.txt": (
                "zvl_library(utils DEPS zvl_platform\n"
                "  PRIVATE_DEPS ZLIB::ZLIB zvl_js_engine)\n"
                'zvl_tests(utils LIBS "$<LINK_GROUP:RESCAN,zvl_scene,zvl_platform>")\n'
                "target_link_libraries(utils_tests PRIVATE zvl_effect_player)\n"
            ),
        },
        ["libs/utils/CMakeLists.txt:1", "libs/utils/CMakeLists.txt:3", "libs/utils/CMakeLists.txt:4"],
    ),
    (
        "tests may not reach above their library",
        {"libs/utils/tests/b_tests.cpp": '#include "zvl/platform/a.hpp"\n#include "zvl/effect_player/x.hpp"\n'},
        ["libs/utils/tests/b_tests.cpp:2"],
    ),
    (
        "library code may not use the test fixtures",
        {
            "libs/utils/zvl/utils/c.hpp": "#include <zvl/test_support/temp_folder.hpp>\n",
            "libs/js_engine/CMakeLists.txt": "zvl_library(js_engine DEPS zvl_utils zvl_test_support)\n",
        },
        ["libs/js_engine/CMakeLists.txt:1", "libs/utils/zvl/utils/c.hpp:1"],
    ),
    (
        "libraries of one rank stay apart",
        {
            "libs/fxr/CMakeLists.txt": "zvl_library(fxr DEPS zvl_utils)\n",
            "libs/fxr/zvl/fxr/a.cpp": "#include <zvl/types/a.hpp>\n",
            "libs/types/CMakeLists.txt": "zvl_library(types DEPS zvl_utils zvl_audio_player)\n",
        },
        ["libs/fxr/zvl/fxr/a.cpp:1", "libs/types/CMakeLists.txt:1"],
    ),
    (
        "a library without a rank fails the check",
        {"libs/extra/CMakeLists.txt": "zvl_library(extra DEPS zvl_utils)\n"},
        ["libs/extra"],
    ),
]


def run_check(files):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        write_tree(root, files)
        run = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)
        named = sorted(
            line.split(": ", 1)[0].removeprefix(str(root) + "/")
            for line in run.stdout.splitlines()
            if line.startswith(str(root))
        )
        return run.returncode, named, run.stdout + run.stderr


class layering_check(unittest.TestCase):
    def test_cases(self):
        for name, changes, expected in CASES:
            with self.subTest(name):
                code, named, output = run_check({**CLEAN, **changes})
                self.assertEqual(named, sorted(expected), output)
                self.assertEqual(code, 1 if expected else 0, output)


if __name__ == "__main__":
    unittest.main()
