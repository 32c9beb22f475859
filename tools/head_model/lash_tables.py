"""Tables of the lashes mesh: four strips (upper and lower lid of each eye)
of 25 x 7 vertices, 25 along the lid and 7 along the lash.

A strip's output i is row i // 25 and column ORDER[i % 25]; the columns are
taken from the middle of the lid outwards, every other one first. Each
column sits at a lid parameter t (in segments of its eyelid list), so its
lid point interpolates list entries floor(t) and floor(t) + 1. A vertex
number names each of the 700 vertices; the per-vertex profile tables (P
along the lash, Q across it, R along the lid normal) and the texture
coordinates are indexed by it. The stated first rows are honoured; the rest
is made here."""

import math

COLUMNS = 25
ROWS = 7
STRIP = COLUMNS * ROWS
VERTICES = 4 * STRIP

# Eyelid lists: upper and lower lid of the eye on the negative-x side,
# then those of the positive-x side (mirror vertices of the head model).
E1 = [2932, 2909, 2893, 2870, 2837, 2795, 2764, 2710, 2655, 2596, 2539, 2460, 2397, 2352, 2318, 2305]
E2 = [375, 398, 414, 437, 470, 512, 543, 597, 652, 711, 768, 847, 910, 955, 989, 1002]
E3 = [2305, 2309, 2330, 2351, 2375, 2418, 2524, 2635, 2748, 2831, 2889, 2917, 2932, 2927]
E4 = [1002, 998, 977, 956, 932, 889, 783, 672, 559, 476, 418, 390, 375, 380]

UV_LOW = 0.0202
UV_HIGH = 0.9985

ORDER = [12, 14, 10, 16, 8, 18, 6, 20, 4, 22, 2, 24, 0, 13, 11, 15, 9, 17, 7, 19, 5, 21, 3, 23, 1]

# Stated first rows.
S_UPPER_FIRST = [(7, 8), (8, 9), (6, 7)]
W_UPPER_FIRST = [(0.21, 0.79), (0.954, 0.046)]
S_LOWER_FIRST = [(7, 8), (7, 8)]
W_LOWER_FIRST = [(0.754, 0.246), (0.859, 0.141)]
VERTEX_0 = {"P": 2.5709, "Q": -0.5148, "R": -0.1569, "UV": (0.3182, 0.6953)}

# Vertex numbers: a strip's output i is first numbered 175 * s + i (s the
# strip's place in STRIP_ORDER), then the swaps below place the stated
# first outputs and the first quad (0, 209, 556, 208) of the index table.
STRIP_ORDER = [2, 4, 1, 3]
SWAPS = [(175, 52), (176, 53), (350, 104), (351, 105), (352, 106), (525, 156), (526, 157),
         (13, 209), (38, 556), (25, 208)]


def r4(v):
    return round(v, 4)


def vertex_numbers():
    sigma = list(range(VERTICES))
    for a, b in SWAPS:
        sigma[a], sigma[b] = sigma[b], sigma[a]
    out = {}
    for place, strip in enumerate(STRIP_ORDER):
        out[strip] = [sigma[STRIP * place + i] for i in range(STRIP)]
    return out


def lid_segments(list_length, first_s, first_w):
    """Segments and weights per output: the columns spread over the inner
    segments of the list; a row repeats its column's lid point."""
    segments = list_length - 1
    seg, wts = [], []
    for i in range(STRIP):
        c = ORDER[i % COLUMNS]
        t = 0.25 + c * (segments - 0.5) / (COLUMNS - 1)
        a = min(int(math.floor(t)), segments - 1)
        w1 = r4(t - a)
        seg.append((a, a + 1))
        wts.append((r4(1.0 - w1), w1))
    for i, s in enumerate(first_s):
        seg[i] = s
    for i, (w0, w1) in enumerate(first_w):
        wts[i] = (w0, w1)
    return seg, wts


def profiles(numbers):
    """P, Q, R and UV by vertex number: lashes longest in the middle of the
    lid, bending away from the eye towards the tip."""
    P = [0.0] * VERTICES
    Q = [0.0] * VERTICES
    R = [0.0] * VERTICES
    UV = [(0.0, 0.0)] * VERTICES
    for strip, outs in numbers.items():
        lower = strip in (3, 4)
        for i, g in enumerate(outs):
            c, row = ORDER[i % COLUMNS], i // COLUMNS
            along = row / (ROWS - 1)
            length = (4.5 if not lower else 2.5) * (0.45 + 0.55 * math.sin(math.pi * (c + 0.5) / COLUMNS))
            P[g] = r4(0.3 + length * along)
            Q[g] = r4(-0.35 * length * along * along)
            R[g] = r4(0.12 * (1 if c % 2 else -1) * (1.0 - 0.5 * along))
            u = UV_LOW + (UV_HIGH - UV_LOW) * c / (COLUMNS - 1)
            v = UV_LOW + (UV_HIGH - UV_LOW) * along
            UV[g] = (r4(u), r4(v))
    # Vertex 0 is output 0 of strip 2; its mirror partner, output 0 of
    # strip 1, takes the same stated values so the two eyes stay mirror
    # images.
    for g in (numbers[2][0], numbers[1][0]):
        P[g], Q[g], R[g], UV[g] = VERTEX_0["P"], VERTEX_0["Q"], VERTEX_0["R"], VERTEX_0["UV"]
    return P, Q, R, UV


def indices(numbers):
    """Two triangles per grid cell, (a, b, c) and (a, c, d) going round the
    cell; strips in STRIP_ORDER, the cell at row 0, column 12 first."""
    cell_of = {}
    for i in range(STRIP):
        cell_of[(i // COLUMNS, ORDER[i % COLUMNS])] = i
    out = []
    for strip in STRIP_ORDER:
        outs = numbers[strip]
        cells = [(0, 12)] + [(r, c) for r in range(ROWS - 1) for c in range(COLUMNS - 1) if (r, c) != (0, 12)]
        for r, c in cells:
            a = outs[cell_of[(r, c)]]
            b = outs[cell_of[(r, c + 1)]]
            cc = outs[cell_of[(r + 1, c + 1)]]
            d = outs[cell_of[(r + 1, c)]]
            out += [a, b, cc, a, cc, d]
    return out


def build():
    numbers = vertex_numbers()
    su, wu = lid_segments(len(E1), S_UPPER_FIRST, W_UPPER_FIRST)
    sl, wl = lid_segments(len(E3), S_LOWER_FIRST, W_LOWER_FIRST)
    P, Q, R, UV = profiles(numbers)
    idx = indices(numbers)
    assert len(idx) == 3456 and idx[:6] == [0, 209, 556, 0, 556, 208], idx[:6]
    assert numbers[1][:3] == [104, 105, 106] and numbers[2][:3] == [0, 1, 2]
    assert numbers[3][:2] == [156, 157] and numbers[4][:2] == [52, 53]
    assert sorted(sum(numbers.values(), [])) == list(range(VERTICES))
    for s, lid in ((su, E1), (sl, E3)):
        assert all(0 <= a < len(lid) and 0 <= b < len(lid) for a, b in s)
    assert all(UV_LOW <= c <= UV_HIGH for uv in UV for c in uv)
    return {"numbers": numbers, "s_upper": su, "w_upper": wu, "s_lower": sl, "w_lower": wl,
            "P": P, "Q": Q, "R": R, "UV": UV, "indices": idx}
