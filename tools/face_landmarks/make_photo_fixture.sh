#!/usr/bin/env bash
# Writes the face tracker's photograph fixture: the 68 landmarks of the
# public-domain NASA portrait that scikit-image ships (astronaut.png),
# measured by dlib's 68-point shape predictor. Run once by hand; only the
# numbers are committed. Needs the Debian packages libdlib-dev,
# libdlib-data and python3-skimage (not needed by the build).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
photo=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
model=/usr/share/dlib/shape_predictor_68_face_landmarks.dat
out="$root/libs/recognizer/tests/data/photo_landmarks.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++17 "$here/extract_landmarks.cpp" -o "$work/extract_landmarks" $(pkg-config --cflags --libs dlib-1)
mkdir -p "$(dirname "$out")"
{
    echo "# astronaut.png (scikit-image data, NASA, public domain): width height, then x y of landmarks 0..67"
    "$work/extract_landmarks" "$photo" "$model"
} > "$out"
echo "wrote $out"
