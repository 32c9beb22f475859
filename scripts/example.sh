#!/usr/bin/env bash
# Builds the library and runs the example host.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZVL_BUILD_DIR:-$root/build}
"$root/scripts/configure.sh" "$build"
cmake --build "$build" --target zvl_example_host
"$build/examples/zvl_example_host" "$@"
