#!/usr/bin/env python3
"""Writes a TrueType font that keeps only the printable ASCII glyphs of
another, with just the tables a text texture reads (cmap, glyf, head, hhea,
hmtx, loca, maxp): the example effect's label font, a few kilobytes instead
of the whole family member.

    tools/fonts/subset_font.py /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
        examples/effects/face/fonts/DejaVuSans-ASCII.ttf

Hinting, kerning and names are dropped; glyph outlines and advances are
copied unchanged. Composite glyphs keep their components.
"""

import struct
import sys

CHARACTERS = range(0x20, 0x7F)


def tables_of(data):
    count = struct.unpack_from(">H", data, 4)[0]
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        tables[tag.decode("ascii")] = data[offset:offset + length]
    return tables


def cmap_format4(cmap):
    """The character -> glyph map of the Windows Unicode subtable."""
    count = struct.unpack_from(">H", cmap, 2)[0]
    for i in range(count):
        platform, encoding, offset = struct.unpack_from(">HHI", cmap, 4 + 8 * i)
        if platform == 3 and encoding == 1 and struct.unpack_from(">H", cmap, offset)[0] == 4:
            break
    else:
        raise SystemExit("no Windows Unicode cmap of format 4")
    segments = struct.unpack_from(">H", cmap, offset + 6)[0] // 2
    ends = offset + 14
    starts = ends + 2 * segments + 2
    deltas = starts + 2 * segments
    range_offsets = deltas + 2 * segments
    glyphs = {}
    for s in range(segments):
        end, start = struct.unpack_from(">H", cmap, ends + 2 * s)[0], struct.unpack_from(">H", cmap, starts + 2 * s)[0]
        delta = struct.unpack_from(">h", cmap, deltas + 2 * s)[0]
        range_offset = struct.unpack_from(">H", cmap, range_offsets + 2 * s)[0]
        for c in range(start, end + 1):
            if c not in CHARACTERS:
                continue
            if range_offset == 0:
                glyph = (c + delta) & 0xFFFF
            else:
                at = range_offsets + 2 * s + range_offset + 2 * (c - start)
                glyph = struct.unpack_from(">H", cmap, at)[0]
                glyph = (glyph + delta) & 0xFFFF if glyph else 0
            glyphs[c] = glyph
    return glyphs


def components(glyph):
    """Offsets of the component glyph indices of a composite glyph."""
    if len(glyph) < 10 or struct.unpack_from(">h", glyph, 0)[0] >= 0:
        return []
    found, at = [], 10
    while True:
        flags = struct.unpack_from(">H", glyph, at)[0]
        found.append(at + 2)
        at += 4 + (4 if flags & 0x0001 else 2)
        at += 2 if flags & 0x0008 else 4 if flags & 0x0040 else 8 if flags & 0x0080 else 0
        if not flags & 0x0020:
            return found


def checksum(data):
    data = data + b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def cmap_table(mapping):
    """A format 4 subtable with one segment per character and the closing
    segment."""
    codes = sorted(mapping)
    segments = len(codes) + 1
    power = 1 << (segments.bit_length() - 1)
    body = struct.pack(">HHHH", 2 * segments, 2 * power, power.bit_length() - 1, 2 * segments - 2 * power)
    body += struct.pack(">%dH" % segments, *codes, 0xFFFF) + b"\0\0"
    body += struct.pack(">%dH" % segments, *codes, 0xFFFF)
    body += struct.pack(">%dH" % segments, *[(mapping[c] - c) & 0xFFFF for c in codes], 1)
    body += struct.pack(">%dH" % segments, *([0] * segments))
    subtable = struct.pack(">HHH", 4, 6 + len(body), 0) + body
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + subtable


def main(source, target):
    data = open(source, "rb").read()
    tables = tables_of(data)
    head, hhea, maxp = tables["head"], tables["hhea"], tables["maxp"]
    glyph_count = struct.unpack_from(">H", maxp, 4)[0]
    long_loca = struct.unpack_from(">h", head, 50)[0] == 1
    loca = struct.unpack_from(">%d%s" % (glyph_count + 1, "I" if long_loca else "H"), tables["loca"])
    if not long_loca:
        loca = [2 * o for o in loca]
    glyf = tables["glyf"]
    metrics_count = struct.unpack_from(">H", hhea, 34)[0]
    hmtx = tables["hmtx"]

    def metrics(g):
        advance = struct.unpack_from(">H", hmtx, 4 * min(g, metrics_count - 1))[0]
        bearing = struct.unpack_from(">h", hmtx, 4 * g if g < metrics_count else 4 * metrics_count + 2 * (g - metrics_count))[0]
        return advance, bearing

    mapping = cmap_format4(tables["cmap"])
    # The missing glyph first, then the characters' glyphs and their
    # components, each once.
    kept = [0]
    pending = [mapping[c] for c in sorted(mapping)]
    while pending:
        g = pending.pop(0)
        if g in kept:
            continue
        kept.append(g)
        glyph = glyf[loca[g]:loca[g + 1]]
        pending.extend(struct.unpack_from(">H", glyph, at)[0] for at in components(glyph))
    new_index = {g: i for i, g in enumerate(kept)}

    new_glyf, new_loca, new_hmtx = b"", [], b""
    for g in kept:
        glyph = bytearray(glyf[loca[g]:loca[g + 1]])
        for at in components(bytes(glyph)):
            struct.pack_into(">H", glyph, at, new_index[struct.unpack_from(">H", glyph, at)[0]])
        glyph += b"\0" * (-len(glyph) % 4)
        new_loca.append(len(new_glyf))
        new_glyf += bytes(glyph)
        new_hmtx += struct.pack(">Hh", *metrics(g))
    new_loca.append(len(new_glyf))

    new_head = bytearray(head)
    struct.pack_into(">I", new_head, 8, 0)
    struct.pack_into(">h", new_head, 50, 1)
    new_hhea = bytearray(hhea)
    struct.pack_into(">H", new_hhea, 34, len(kept))
    new_maxp = bytearray(maxp)
    struct.pack_into(">H", new_maxp, 4, len(kept))
    out_tables = {
        "cmap": cmap_table({c: new_index[g] for c, g in mapping.items()}),
        "glyf": new_glyf,
        "head": bytes(new_head),
        "hhea": bytes(new_hhea),
        "hmtx": new_hmtx,
        "loca": struct.pack(">%dI" % len(new_loca), *new_loca),
        "maxp": bytes(new_maxp),
    }

    count = len(out_tables)
    power = 1 << (count.bit_length() - 1)
    header = struct.pack(">IHHHH", 0x00010000, count, 16 * power, power.bit_length() - 1, 16 * count - 16 * power)
    offset = 12 + 16 * count
    directory, body = b"", b""
    for tag in sorted(out_tables):
        table = out_tables[tag]
        directory += struct.pack(">4sIII", tag.encode("ascii"), checksum(table), offset + len(body), len(table))
        body += table + b"\0" * (-len(table) % 4)
    font = bytearray(header + directory + body)
    head_at = offset + sum(len(out_tables[t]) + (-len(out_tables[t]) % 4) for t in sorted(out_tables) if t < "head")
    struct.pack_into(">I", font, head_at + 8, (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF)
    open(target, "wb").write(bytes(font))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit("usage: subset_font.py <font.ttf> <out.ttf>")
    main(sys.argv[1], sys.argv[2])
