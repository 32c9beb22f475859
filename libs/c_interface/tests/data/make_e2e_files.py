#!/usr/bin/env python3
"""Writes the binary files of the end-to-end effect and the example host's
sample picture: e2e_effect/images/checker.png (2x2), e2e_effect/models/quad.glb
(a textured quad over the upper-right quarter, positions in clip space) and
sample.png (64x64 camera pattern). Run from anywhere; the files land beside
this script. Pure Python, no third-party modules."""
import json
import pathlib
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent

# Colours the tests look for: the checker's green channel alternates 255 / 96,
# the model's four texels are told apart by every channel.
CHECKER = [[(255, 255, 255, 255), (40, 96, 160, 255)],
           [(40, 96, 160, 255), (255, 255, 255, 255)]]
MODEL_TEXELS = [[(220, 30, 30, 255), (30, 30, 220, 255)],
                [(230, 200, 20, 255), (200, 40, 200, 255)]]


def png(rows):
    """RGBA PNG of rows (top first) of (r, g, b, a) tuples."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def camera_pattern(size=64):
    """Every pixel differs from its neighbours: red runs with x, green with y."""
    return [[(x * 4, y * 4, (x * 7 + y * 13) % 256, 255) for x in range(size)] for y in range(size)]


def glb():
    # Corners top-left, top-right, bottom-left, bottom-right of the quarter
    # x in [0, 1], y in [0, 1]; texture coordinates put the image's top row
    # at the top.
    positions = [(0, 1, 0), (1, 1, 0), (0, 0, 0), (1, 0, 0)]
    normals = [(0, 0, 1)] * 4
    uvs = [(0, 0), (1, 0), (0, 1), (1, 1)]
    indices = [0, 2, 1, 1, 2, 3]
    image = png(MODEL_TEXELS)

    blob = bytearray()

    def view(data, target=None):
        while len(blob) % 4:
            blob.append(0)
        entry = {"buffer": 0, "byteOffset": len(blob), "byteLength": len(data)}
        if target:
            entry["target"] = target
        blob.extend(data)
        return entry

    views = [
        view(b"".join(struct.pack("<3f", *p) for p in positions), 34962),
        view(b"".join(struct.pack("<3f", *n) for n in normals), 34962),
        view(b"".join(struct.pack("<2f", *t) for t in uvs), 34962),
        view(struct.pack("<6H", *indices), 34963),
        view(image),
    ]
    while len(blob) % 4:
        blob.append(0)
    document = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0, "name": "quad"}],
        "meshes": [{"name": "quad", "primitives": [{
            "attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3, "material": 0}]}],
        "materials": [{"name": "Body", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0},
                                                                "metallicFactor": 0.0}}],
        "textures": [{"source": 0, "sampler": 0}],
        "samplers": [{"magFilter": 9728, "minFilter": 9728}],
        "images": [{"bufferView": 4, "mimeType": "image/png"}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
            {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5126, "count": 4, "type": "VEC2"},
            {"bufferView": 3, "componentType": 5123, "count": 6, "type": "SCALAR"},
        ],
        "bufferViews": views,
        "buffers": [{"byteLength": len(blob)}],
    }
    text = json.dumps(document, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    body = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(blob), 0x004E4942) + bytes(blob)
    return struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body


def main():
    (HERE / "e2e_effect/images/checker.png").write_bytes(png(CHECKER))
    (HERE / "e2e_effect/models/quad.glb").write_bytes(glb())
    (HERE / "sample.png").write_bytes(png(camera_pattern()))


if __name__ == "__main__":
    main()
