#!/usr/bin/env bash
# Configures the build tree given as $1 (default: build) with any further
# CMake arguments, installing missing packages first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
shift || true
"$root/scripts/install_deps.sh"
cmake -S "$root" -B "$build" -G Ninja "$@"
