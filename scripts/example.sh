#!/usr/bin/env bash
# Builds the library and the class-interface example host, then draws the
# example face effect over the bundled astronaut photograph, whose face the
# host hands in as 68 landmarks, into build/example-output/face.png.
# Arguments, when given, replace that run: see examples/offline_host.cpp.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZVL_BUILD_DIR:-$root/build}
"$root/scripts/configure.sh" "$build"
cmake --build "$build" --target zvl_offline_example
host=$build/examples/zvl_offline_example
if [ $# -gt 0 ]; then
    exec "$host" "$@"
fi
data=$root/examples/data
out=$build/example-output
"$host" --resources "$data" --effect "$root/examples/effects/face" --out "$out" \
    --faces "$data/astronaut.json" "$data/astronaut.png"
mv "$out/frame_000001.png" "$out/face.png"
echo "Wrote $out/face.png"
