"""Tables of the eye, brow and lip contour corrections that belong to the
generated mesh: the regions dragged along by the contour controls, with
barycentric weights over a triangulation of the controls, and the vertices
that follow the eyelids."""

import math

import delaunay
import layout as L


def _xy(m, vid):
    return m.pos[vid][0], m.pos[vid][1]


def _bary(m, tri):
    ids, weights = tri
    x = sum(w * m.pos[v][0] for v, w in zip(ids, weights))
    y = sum(w * m.pos[v][1] for v, w in zip(ids, weights))
    return x, y


def _ring(cx, cy, ax, ay, count, exponent=2.5):
    """count points on a symmetric superellipse, none on the middle line."""
    pts = []
    for k in range(count):
        a = 2 * math.pi * (k + 0.5) / count
        c, s = math.cos(a), math.sin(a)
        pts.append((cx + ax * math.copysign(abs(c) ** (2 / exponent), c),
                    cy + ay * math.copysign(abs(s) ** (2 / exponent), s)))
    return pts


def _region(m, controls, control_vertices, anchors, size, first, first_row):
    """The `size` vertices nearest the middle of the anchor ring that are not
    controls, each with the control triangle around it and its barycentric
    weights; `first` leads the list, the rest follow by id."""
    points = controls + anchors
    scale = 1000
    coords = [(int(round(x * scale)), int(round(y * scale))) for x, y in points]
    assert len(set(coords)) == len(coords), "two controls coincide"
    tris = delaunay.triangulate(coords)

    def locate(x, y):
        p = (int(round(x * scale)), int(round(y * scale)))
        for a, b, c in tris:
            if (delaunay.orient(coords[a], coords[b], p) >= 0 and delaunay.orient(coords[b], coords[c], p) >= 0
                    and delaunay.orient(coords[c], coords[a], p) >= 0):
                return a, b, c
        return None

    cx = sum(p[0] for p in anchors) / len(anchors)
    cy = sum(p[1] for p in anchors) / len(anchors)
    ax = max(abs(p[0] - cx) for p in anchors)
    ay = max(abs(p[1] - cy) for p in anchors)
    ranked = []
    for vid in range(L.VERTEX_COUNT):
        if vid in control_vertices or (L.mirror(vid) in control_vertices and vid < L.MID_FIRST):
            continue
        if L.MID_FIRST <= vid <= L.MID_LAST or vid < L.MID_FIRST:
            x, y = _xy(m, vid)
            r = ((x - cx) / ax) ** 2 + ((y - cy) / ay) ** 2
            if r < 1.0 and locate(x, y) is not None:
                forced = any(vid in (f, L.mirror(f)) for f in first)
                ranked.append((0 if forced else 1, r, vid))
    ranked.sort()
    chosen = set()
    for _, _, vid in ranked:
        group = {vid} if L.MID_FIRST <= vid <= L.MID_LAST else {vid, L.mirror(vid)}
        if len(chosen) + len(group) <= size:
            chosen |= group
        if len(chosen) == size:
            break
    assert len(chosen) == size, (len(chosen), size)
    assert all(f in chosen for f in first)
    rows = []
    for vid in list(first) + sorted(chosen - set(first)):
        x, y = _xy(m, vid)
        a, b, c = locate(x, y)
        pa, pb, pc = coords[a], coords[b], coords[c]
        p = (x * scale, y * scale)
        area = delaunay.orient(pa, pb, pc)
        wa = ((pb[0] - p[0]) * (pc[1] - p[1]) - (pb[1] - p[1]) * (pc[0] - p[0])) / area
        wb = ((pc[0] - p[0]) * (pa[1] - p[1]) - (pc[1] - p[1]) * (pa[0] - p[0])) / area
        wa, wb = round(wa, 4), round(wb, 4)
        rows.append((vid, (a, b, c), (wa, wb, round(1.0 - wa - wb, 4))))
    rows[0] = (first[0],) + first_row
    return rows


def _contour_controls(m, lists):
    """The vertices of the contour lists, each without its last entry, and their places."""
    control_vertices = [v for lst in lists for v in lst[:-1]]
    return control_vertices, [_xy(m, v) for v in control_vertices]


def eye_region(m):
    control_vertices, controls = _contour_controls(
        m, [L.EYELID_UPPER_A, L.EYELID_LOWER_A, L.EYELID_UPPER_B, L.EYELID_LOWER_B])
    even_b = [tuple(L.mirror(v) for v in t) for t in L.BROW_POINTS_A_EVEN]
    odd_b = [tuple(L.mirror(v) for v in t) for t in L.BROW_POINTS_A_ODD]
    brows = [(L.BROW_POINTS_A_EVEN, L.BROW_WEIGHTS_EVEN), (even_b, L.BROW_WEIGHTS_EVEN),
             (L.BROW_POINTS_A_ODD, L.BROW_WEIGHTS_ODD), (odd_b, L.BROW_WEIGHTS_ODD)]
    for tris, weights in brows:
        for t, w in zip(tris, weights):
            controls.append(_bary(m, (t, w)))
    last_a = controls[56 + 10]
    last_b = controls[67 + 10]
    controls.append((0.0, 0.5 * (last_a[1] + last_b[1])))
    # Controls that coincide (the repeated brow point, the shared outer brow
    # ends) are nudged apart so that the triangulation sees distinct points.
    seen = {}
    for i, (x, y) in enumerate(controls):
        key = (round(x, 2), round(y, 2))
        while key in seen:
            y += 0.05
            key = (round(x, 2), round(y, 2))
        seen[key] = i
        controls[i] = (x, y)
    anchors = _ring(0.0, 36.0, 80.0, 40.0, L.EYE_CONTROL_COUNT - 2 - len(controls))
    first = [v for v, _ in L.EYE_REGION_FIRST]
    return _region(m, controls, set(control_vertices), anchors, L.EYE_REGION_SIZE, first, L.EYE_REGION_FIRST_ROW)


def lip_region(m):
    control_vertices, controls = _contour_controls(
        m, [L.LIP_OUTER_UPPER, L.LIP_OUTER_LOWER, L.LIP_INNER_UPPER, L.LIP_INNER_LOWER])
    anchors = _ring(0.0, -52.0, 46.0, 26.0, L.LIP_CONTROL_COUNT - len(controls))
    first = [v for v, _ in L.LIP_REGION_FIRST]
    return _region(m, controls, set(control_vertices), anchors, L.LIP_REGION_SIZE, first, L.LIP_REGION_FIRST_ROW)


def lid_follow(m):
    """Side-A vertices near the eyelids that keep their offset to the nearest
    lid vertex: fully within 1.5 units, 0.7 within 3, 0.3 beyond."""
    lids = set(L.EYELID_UPPER_A) | set(L.EYELID_LOWER_A)
    rows = []
    given = set()
    for v, leader, dx, dy in L.LID_FOLLOWERS_A:
        rows.append((v, leader, 1.0, dx, dy))
        given.add(v)
    low, high = L.LID_FOLLOW_FIRST
    candidates = []
    for v in range(low, high + 1):
        if v in lids or v in given:
            continue
        x, y = _xy(m, v)
        leader = min(lids, key=lambda k: (math.hypot(x - m.pos[k][0], y - m.pos[k][1]), k))
        d = math.hypot(x - m.pos[leader][0], y - m.pos[leader][1])
        candidates.append((d, v, leader))
    candidates.sort()
    for d, v, leader in candidates[:L.LID_FOLLOW_ROWS - len(rows)]:
        w = 1.0 if d < 1.5 else (0.7 if d < 3.0 else 0.3)
        rows.append((v, leader, w, round(m.pos[v][0] - m.pos[leader][0], 2), round(m.pos[v][1] - m.pos[leader][1], 2)))
    return rows
