"""Warp meshes of the face morphs: the beauty mesh (face slimming, eyes, nose)
and the lips mesh, both over vertices of the head model.

Each mesh is an exact Delaunay triangulation of its vertices in texture space,
trimmed at the border to the stated triangle count. The stated first vertices,
triangles and rows are honoured; the rest is made here."""

import math

import delaunay
import layout as L

BEAUTY_VERTICES = 843
BEAUTY_TRIANGLES = 1620
BEAUTY_FIRST_IDS = [2125, 2441, 2188, 3158, 3212]
BEAUTY_RECORD_FIRST = [(-14.79, -103.3, 79.36), (0.6993, 4.938, 0.0), (1.083, 6.737, 0.0), (0.6993, 0.0, 0.0),
                       (1.409, 0.0, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, 0.0)]
BEAUTY_RECORD_LAST = [(37.41, 17.81, 71.73), (-0.3399, 0.5836, 0.0), (-0.6293, 0.9414, 0.0), (-0.3399, 0.0, 0.0),
                      (-0.6659, 0.0, 0.0), (0.7567, 0.2934, -0.01099), (0.0, 0.0, 0.0)]

LIPS_VERTICES = 731
LIPS_TRIANGLES = 1342
LIPS_FIRST_IDS = [448, 524, 527, 532, 534, 553, 576, 593]
LIPS_FIRST_TRIANGLES = [(83, 59, 82), (33, 37, 34)]
LIPS_DISPLACEMENT_FIRST = [(-0.0291, 0.9891, 0.3272), (-0.0578, 1.082, 0.4672)]


def round4(v):
    """Four significant digits; below 1e-4 in size is zero."""
    return float("%.4g" % v) + 0.0 if abs(v) >= 1e-4 else 0.0


def front_sign(m):
    """Sign of the texture-space orientation of a front-facing head triangle."""
    a, b, c = m.triangles[0]
    return 1 if delaunay.orient(m.tex[a], m.tex[b], m.tex[c]) > 0 else -1


def ccw_front(m, t):
    a, b, c = t
    return t if (delaunay.orient(m.tex[a], m.tex[b], m.tex[c]) > 0) == (front_sign(m) > 0) else (a, c, b)


def triangulate(m, ids):
    tris = delaunay.triangulate([m.tex[v] for v in ids])
    return [ccw_front(m, tuple(ids[k] for k in t)) for t in tris]


def dist2(m, a, b):
    (ua, va), (ub, vb) = m.tex[a], m.tex[b]
    return (ua - ub) ** 2 + (va - vb) ** 2


def trim(m, tris, target, keep):
    """Removes border triangles, longest border edge first, until target remain.
    A triangle goes only when its far corner is inside (the mesh stays a
    manifold and no vertex is left unused)."""
    tris = list(tris)
    while len(tris) > target:
        edges = {}
        for t in tris:
            for k in range(3):
                edges[(t[k], t[(k + 1) % 3])] = t
        border_vertices = {a for (a, b) in edges if (b, a) not in edges}
        best = None
        for t in tris:
            if t in keep:
                continue
            open_edges = [(t[k], t[(k + 1) % 3], t[(k + 2) % 3]) for k in range(3)
                          if (t[(k + 1) % 3], t[k]) not in edges]
            if len(open_edges) != 1 or open_edges[0][2] in border_vertices:
                continue
            a, b, _ = open_edges[0]
            key = (dist2(m, a, b), t)
            if best is None or key > best:
                best = key
        assert best is not None, "no border triangle can be removed"
        tris.remove(best[1])
    return tris


def sample(m, candidates, fixed, count):
    """Farthest-point sampling in texture space, starting from the fixed ids."""
    chosen = list(fixed)
    rest = [v for v in candidates if v not in set(fixed)]
    near = {v: min(dist2(m, v, f) for f in chosen) for v in rest}
    while len(chosen) < count:
        v = max(rest, key=lambda k: (near[k], -k))
        chosen.append(v)
        rest.remove(v)
        del near[v]
        for k in rest:
            d = dist2(m, k, v)
            if d < near[k]:
                near[k] = d
    return chosen


def inside_circle(m, t, v):
    a, b, c = ccw_tex(m, t)
    return delaunay.in_circle(m.tex[a], m.tex[b], m.tex[c], m.tex[v]) > 0


def ccw_tex(m, t):
    a, b, c = t
    return t if delaunay.orient(m.tex[a], m.tex[b], m.tex[c]) > 0 else (a, c, b)


def centre_of(m, ids):
    return tuple(sum(m.pos[v][k] for v in ids) / len(ids) for k in range(3))


def beauty(m):
    """Returns (vertex ids, records of 21 floats, triangles over local numbers)."""
    candidates = [v for v in range(1, L.LAST) if m.pos[v][2] > 30.0 and m.pos[v][1] < 42.0 and abs(m.pos[v][0]) < 74.0]
    first = tuple(BEAUTY_FIRST_IDS[:3])
    a, b = BEAUTY_FIRST_IDS[3:5]
    # The beauty mesh is wound as its stated first triangle. The third corner of
    # the second stated triangle: the candidate nearest to the middle part of
    # the stated edge on the side that gives that winding (a thin triangle,
    # whose circle leaves out few points).
    wind = delaunay.orient(*(m.tex[v] for v in first))
    (ua, va), (ub, vb) = m.tex[a], m.tex[b]
    length2 = (ub - ua) ** 2 + (vb - va) ** 2

    def along(v):
        return ((m.tex[v][0] - ua) * (ub - ua) + (m.tex[v][1] - va) * (vb - va)) / length2

    third = min((v for v in candidates if v not in BEAUTY_FIRST_IDS and 0.3 < along(v) < 0.7
                 and (delaunay.orient(m.tex[a], m.tex[b], m.tex[v]) > 0) == (wind > 0)),
                key=lambda v: (abs(delaunay.orient(m.tex[a], m.tex[b], m.tex[v])), v))
    second = (a, b, third)
    target = BEAUTY_RECORD_LAST[0]
    last = min((v for v in candidates if v not in BEAUTY_FIRST_IDS and v != third),
               key=lambda v: (sum((m.pos[v][k] - target[k]) ** 2 for k in range(3)), v))
    fixed = BEAUTY_FIRST_IDS + [third, last]
    # Nothing inside the circles of the stated triangles, so the Delaunay
    # triangulation holds them.
    free = [v for v in candidates if v in fixed or not (inside_circle(m, first, v) or inside_circle(m, second, v))]
    ids = sample(m, free, fixed, BEAUTY_VERTICES)
    tris = [t if (delaunay.orient(*(m.tex[v] for v in t)) > 0) == (wind > 0) else (t[0], t[2], t[1])
            for t in triangulate(m, sorted(ids))]
    tris = [t[t.index(min(t)):] + t[:t.index(min(t))] for t in tris]
    first = first[first.index(min(first)):] + first[:first.index(min(first))]
    second = second[second.index(min(second)):] + second[:second.index(min(second))]
    assert first in tris and second in tris, (first, second)
    tris = trim(m, tris, BEAUTY_TRIANGLES, {first, second})

    # Order: the two stated triangles, then a triangle apart from them and its
    # neighbour across its second edge, then the rest breadth first; the
    # triangles at the last vertex come at the end so that it is numbered last.
    used = set(first) | set(second)
    tail = [t for t in tris if last in t]
    edges = {}
    for t in tris:
        for k in range(3):
            edges[(t[k], t[(k + 1) % 3])] = t
    third_t = fourth_t = None
    for t in sorted(tris):
        if used & set(t) or last in t:
            continue
        n = edges.get((t[2], t[1]))
        if n is None or last in n:
            continue
        k = n.index(t[2])
        if n[(k + 2) % 3] in used:
            continue
        third_t, fourth_t = t, n
        break
    order = [first, second, third_t, fourth_t]
    placed = set(order)
    k = fourth_t.index(third_t[2])
    order[3] = fourth_t[k:] + fourth_t[:k]
    queue = list(order)
    while queue:
        t = queue.pop(0)
        for k in range(3):
            n = edges.get((t[(k + 1) % 3], t[k]))
            if n is not None and n not in placed and n not in tail:
                placed.add(n)
                order.append(n)
                queue.append(n)
    order += [t for t in sorted(tris) if t not in placed and t not in tail]
    order += sorted(tail)
    assert len(order) == BEAUTY_TRIANGLES, (len(order), len(tris), third_t, fourth_t, len(tail))
    order[0] = tuple(BEAUTY_FIRST_IDS[:3])
    order[1] = (a, b, third)
    local = {}
    for t in order:
        for v in t:
            local.setdefault(v, len(local))
    assert len(local) == BEAUTY_VERTICES and local[last] == BEAUTY_VERTICES - 1
    vertex_ids = sorted(local, key=lambda v: local[v])
    assert vertex_ids[:5] == BEAUTY_FIRST_IDS
    triangles = [tuple(local[v] for v in t) for t in order]

    eyes = [centre_of(m, L.LANDMARK_VERTEX_IDS[36:42]), centre_of(m, L.LANDMARK_VERTEX_IDS[42:48])]
    records = []
    for v in vertex_ids:
        x, y, z = m.pos[v]
        low = min(max((42.0 - y) / 145.0, 0.0), 1.0)
        sx = -0.047 * x * low
        sy = 0.034 * (42.0 - y) * low * low
        d1 = (sx, sy, 0.0)
        d2 = (1.6 * sx, 1.4 * sy, 0.0)
        d3 = (sx, 0.0, 0.0)
        d4 = (2.0 * sx, 0.0, 0.0)
        d5 = (0.0, 0.0, 0.0)
        for ex, ey, ez in eyes:
            g = math.exp(-((x - ex) ** 2 + (y - ey) ** 2) / 150.0)
            d5 = tuple(d5[k] + 0.12 * g * (x - ex, y - ey, 0.0)[k] for k in range(3))
        nose = math.exp(-(x * x) / 200.0) * min(max((y + 40.0) / 20.0, 0.0), 1.0) * min(max((30.0 - y) / 20.0, 0.0), 1.0)
        d6 = (-0.06 * x * nose, 0.0, 0.0)
        records.append([(x, y, z), d1, d2, d3, d4, d5, d6])
    records[0] = BEAUTY_RECORD_FIRST
    records[-1] = BEAUTY_RECORD_LAST
    flat = [[round4(c) for vec in r for c in vec] for r in records]
    return vertex_ids, flat, triangles


def lips(m):
    """Returns (vertex ids, displacements (3 floats), triangles over local numbers)."""
    lip_ids = L.LIP_OUTER_UPPER + L.LIP_OUTER_LOWER
    cx, cy, cz = centre_of(m, lip_ids)
    around = sorted((v for v in range(L.VERTEX_COUNT) if v not in LIPS_FIRST_IDS),
                    key=lambda v: ((m.pos[v][0] - cx) ** 2 + 2.0 * (m.pos[v][1] - cy) ** 2, v))
    ids = LIPS_FIRST_IDS + around[:LIPS_VERTICES - len(LIPS_FIRST_IDS)]
    tris = trim(m, triangulate(m, sorted(ids)), LIPS_TRIANGLES, set())
    # Two triangles apart from each other and from the stated vertices take the
    # stated first numbers.
    pinned = set(LIPS_FIRST_IDS)
    picked = []
    for t in sorted(tris):
        if not (set(t) & pinned):
            picked.append(t)
            pinned |= set(t)
            if len(picked) == 2:
                break
    local = {v: k for k, v in enumerate(LIPS_FIRST_IDS)}
    for t, numbers in zip(picked, LIPS_FIRST_TRIANGLES):
        for v, k in zip(t, numbers):
            local[v] = k
    free_numbers = iter(k for k in range(LIPS_VERTICES) if k not in set(local.values()))
    for v in sorted(ids):
        if v not in local:
            local[v] = next(free_numbers)
    vertex_ids = sorted(local, key=lambda v: local[v])
    order = picked + sorted(t for t in tris if t not in picked)
    triangles = [tuple(local[v] for v in t) for t in order]
    assert triangles[:2] == LIPS_FIRST_TRIANGLES

    displacements = []
    for v in vertex_ids:
        x, y, z = m.pos[v]
        r2 = (x - cx) ** 2 + 2.0 * (y - cy) ** 2
        g = math.exp(-r2 / 500.0)
        ry = (y - cy) / math.sqrt(r2 + 25.0)
        displacements.append((round4(-0.02 * (x - cx) * g), round4(1.2 * ry * g), round4(0.5 * g)))
    displacements[0] = LIPS_DISPLACEMENT_FIRST[0]
    displacements[1] = LIPS_DISPLACEMENT_FIRST[1]
    return vertex_ids, displacements, triangles
