#!/usr/bin/env python3
"""Fails when a library depends on a library above it.

Usage: layering.py <source dir>
Libraries point one way, lowest first:
    platform -> utils -> types, audio_player, fxr -> recognizer,
    renderer_common -> scene -> js_engine -> effect_player -> c_interface -> sdk
A library may include and link libraries of lower rank only; libraries of
one rank stay apart except for the pairs in SAME_RANK_EDGES. The edges are
read from every libs/<name>/CMakeLists.txt (zvl_library DEPS and
PRIVATE_DEPS, zvl_tests LIBS, target_link_libraries of the library's and its
tests' targets) and from every #include of zvl/<name>/... in libs/<name>/.
A library's tests obey the same order and may use test_support besides; the
library's own code may not. Headers under include/zvl/ (the host's
interface) are not a library and may be included anywhere.
"""
import pathlib
import re
import sys

RANKS = {
    "platform": 0,
    "utils": 1,
    "types": 2,
    "audio_player": 2,
    "fxr": 2,
    "recognizer": 3,
    "renderer_common": 3,
    "scene": 4,
    "js_engine": 5,
    "effect_player": 6,
    "c_interface": 7,
    "sdk": 8,
}
# Edges between libraries of one rank that the tree has on purpose.
SAME_RANK_EDGES = set()
# Shared test fixtures: tests may use them, libraries may not.
TEST_SUPPORT = "test_support"

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]zvl/(\w+)/')
SOURCES = {".h", ".hpp", ".c", ".cpp", ".inc"}
COMMAND = re.compile(r"\b(zvl_library|zvl_tests|target_link_libraries)\s*\(")
TARGET = re.compile(r"\bzvl_(\w+)\b")
# Words of a link list that are not targets.
KEYWORDS = {"DEPS", "PRIVATE_DEPS", "LIBS", "ENVIRONMENT", "PUBLIC", "PRIVATE", "INTERFACE"}


def strip_comments(text):
    """The CMake text with its # comments blanked (lines kept)."""
    out = []
    for line in text.splitlines():
        quoted = False
        for i, c in enumerate(line):
            if c == '"':
                quoted = not quoted
            elif c == "#" and not quoted:
                line = line[:i]
                break
        out.append(line)
    return "\n".join(out)


def commands(text):
    """(name, arguments text, line) of each link command of a CMake text."""
    text = strip_comments(text)
    for match in COMMAND.finditer(text):
        depth, end = 1, match.end()
        while end < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        yield match.group(1), text[match.end() : end - 1], text.count("\n", 0, match.start()) + 1


def link_edges(cmake, library):
    """(user, is_test, used library, line) of each zvl_ target a link list names."""
    for name, arguments, line in commands(cmake.read_text()):
        words = arguments.split()
        if not words:
            continue
        if name == "zvl_library":
            user, is_test = words[0], False
        elif name == "zvl_tests":
            user, is_test = words[0], True
        else:
            target = words[0]
            is_test = target.endswith("_tests")
            user = target[: -len("_tests")] if is_test else target.removeprefix("zvl_")
            # A target of this folder that is neither the library nor its
            # tests belongs to the folder's library.
            if user not in RANKS:
                user = library
        for word in words[1:]:
            if word in KEYWORDS:
                continue
            for used in TARGET.findall(word):
                if used in RANKS or used == TEST_SUPPORT:
                    yield user, is_test, used, line


def include_edges(path, library, is_test):
    for number, text in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(text)
        if match:
            yield library, is_test, match.group(1), number


def offence(user, is_test, used):
    """Why the edge breaks the order, or None."""
    if used == user:
        return None
    if used == TEST_SUPPORT:
        return None if is_test else "test fixtures in library code"
    if used not in RANKS:
        return None
    if RANKS[used] > RANKS[user]:
        return "points up"
    if RANKS[used] == RANKS[user] and (user, used) not in SAME_RANK_EDGES:
        return "joins two libraries of one rank"
    return None


def main():
    root = pathlib.Path(sys.argv[1])
    public = {p.name for p in (root / "include" / "zvl").iterdir() if p.is_dir()}
    found = []
    for folder in sorted(p for p in (root / "libs").iterdir() if p.is_dir()):
        library = folder.name
        if library not in RANKS:
            found.append(f"{folder}: library {library} has no place in the order")
            continue
        edges = []
        cmake = folder / "CMakeLists.txt"
        if cmake.exists():
            edges += [(cmake, edge) for edge in link_edges(cmake, library)]
        for path in sorted(folder.rglob("*")):
            if path.suffix in SOURCES and path.is_file():
                is_test = path.relative_to(folder).parts[0] == "tests"
                edges += [(path, edge) for edge in include_edges(path, library, is_test)]
        for path, (user, is_test, used, line) in edges:
            if used in public:
                continue
            if used not in RANKS and used != TEST_SUPPORT:
                found.append(f"{path}:{line}: zvl/{used}/ is no library of the order")
                continue
            reason = offence(user, is_test, used)
            if reason:
                kind = f"{user} tests" if is_test else user
                found.append(f"{path}:{line}: {kind} -> {used}: {reason}")
    for line in found:
        print(line)
    print(f"{len(found)} dependencies against the order of the libraries")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
