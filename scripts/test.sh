#!/usr/bin/env bash
# Builds the library with its tests and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZVL_BUILD_DIR:-$root/build}
"$root/scripts/configure.sh" "$build" -DZVL_BUILD_TESTS=ON "$@"
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
