#!/usr/bin/env python3
"""Fails when a registered test lacks a time limit or a label.

Usage: test_properties.py <ctest> <build dir>
Reads `ctest --show-only=json-v1` of the build tree, so it sees the tests as
ctest runs them (discovered GoogleTest cases included).
"""
import json
import subprocess
import sys


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    run = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, capture_output=True, text=True)
    if run.returncode != 0:
        print(f"ctest --show-only failed ({run.returncode}):\n{run.stderr}{run.stdout[-2000:]}")
        return 1
    tests = json.loads(run.stdout)["tests"]
    if not tests:
        print("no tests listed")
        return 1
    missing = []
    for test in tests:
        # A program that is not built yet stands as a placeholder test, which
        # fails when run; its own tests carry their properties once built.
        if test["name"].endswith("_NOT_BUILT"):
            continue
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        lacks = [name for name in ("TIMEOUT", "LABELS")
                 if not properties.get(name) or (name == "TIMEOUT" and float(properties[name]) <= 0)]
        if lacks:
            missing.append(f"{test['name']}: no {' and no '.join(lacks)}")
    for line in missing:
        print(line)
    print(f"{len(tests)} tests, {len(missing)} without a time limit or a label")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
