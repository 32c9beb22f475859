#!/usr/bin/env bash
# Builds the library and the example host, then draws the end-to-end effect
# over the bundled sample picture into build/example-output/sample.png.
# Arguments, when given, replace that run: see examples/host.c.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZVL_BUILD_DIR:-$root/build}
"$root/scripts/configure.sh" "$build"
cmake --build "$build" --target zvl_example
data=$root/libs/c_interface/tests/data
if [ $# -eq 0 ]; then
    out=$build/example-output
    mkdir -p "$out"
    set -- --resources "$data" --effect "$data/e2e_effect" --out "$out" "$data/sample.png"
fi
"$build/examples/zvl_example" "$@"
if [ -n "${out:-}" ]; then
    echo "Wrote $out/sample.png"
fi
