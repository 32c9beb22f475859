"""Builds the vertex layout and the triangle list of the generated head."""

import math

import delaunay
import geometry as G
import layout as L


class Rng:
    """xorshift64*: the same stream on every machine."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF or 1

    def next(self):
        x = self.state
        x ^= (x >> 12)
        x ^= (x << 25) & 0xFFFFFFFFFFFFFFFF
        x ^= (x >> 27)
        self.state = x
        return ((x * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF) >> 11

    def uniform(self):
        return self.next() / float(1 << 53)


class Point:
    __slots__ = ("u", "v", "vid", "fixed_xyz", "tex", "role")

    def __init__(self, u, v, vid=None, role=""):
        self.u = u
        self.v = v
        self.vid = vid
        self.fixed_xyz = None
        self.tex = None
        self.role = role


def metric(u, v):
    return u * G.MU, v * G.S_V


def hermite_anchors(anchors, index):
    """Position at list index from anchors {index: (x, y)} by a cubic through them."""
    keys = sorted(anchors)
    if index in anchors:
        return anchors[index]
    for k in range(len(keys) - 1):
        i0, i1 = keys[k], keys[k + 1]
        if i0 < index < i1:
            break
    else:
        raise ValueError("index outside the anchors")

    def tangent(j):
        a = keys[max(0, j - 1)]
        b = keys[min(len(keys) - 1, j + 1)]
        return tuple((anchors[b][c] - anchors[a][c]) / (b - a) for c in range(2))

    t = (index - i0) / float(i1 - i0)
    m0, m1 = tangent(k), tangent(k + 1)
    h = i1 - i0
    p0, p1 = anchors[i0], anchors[i1]
    h00 = 2 * t ** 3 - 3 * t ** 2 + 1
    h10 = t ** 3 - 2 * t ** 2 + t
    h01 = -2 * t ** 3 + 3 * t ** 2
    h11 = t ** 3 - t ** 2
    return tuple(h00 * p0[c] + h10 * h * m0[c] + h01 * p1[c] + h11 * h * m1[c] for c in range(2))


def catmull(points, s):
    """Uniform Catmull-Rom through points at s in [0, 1]."""
    n = len(points) - 1
    f = min(n - 1e-9, max(0.0, s * n))
    i = int(f)
    t = f - i
    p = [points[max(0, min(n, i + d))] for d in (-1, 0, 1, 2)]
    return tuple(0.5 * ((2 * p[1][c]) + (-p[0][c] + p[2][c]) * t
                        + (2 * p[0][c] - 5 * p[1][c] + 4 * p[2][c] - p[3][c]) * t * t
                        + (-p[0][c] + 3 * p[1][c] - 3 * p[2][c] + p[3][c]) * t ** 3) for c in range(2))


class Layout:
    """Right-side (x > 0) and middle-line points with their ids where fixed."""

    def __init__(self):
        self.right = {}       # right id -> Point
        self.right_free = []  # Points without a fixed id
        self.middle = []      # Points of ids MID_FIRST..MID_LAST in order

    def pin_xy(self, vid, x, y, role):
        if vid > L.MID_LAST:
            vid, x = L.mirror(vid), -x
        if not 0 <= vid < L.MID_FIRST:
            raise ValueError("vertex %d is not on a side" % vid)
        if x <= 0:
            raise ValueError("vertex %d placed at x = %f" % (vid, x))
        p = Point(G.u_of_xy(x, y), G.v_of_y(y), vid, role)
        old = self.right.get(vid)
        if old is not None:
            if abs(old.u - p.u) > 1e-9 or abs(old.v - p.v) > 1e-9:
                raise ValueError("vertex %d placed twice (%s, %s)" % (vid, old.role, role))
            return old
        self.right[vid] = p
        return p

    def position_xy(self, vid):
        """(x, y) of a pinned vertex, mirrored for side A ids."""
        sign = 1.0
        if vid > L.MID_LAST:
            vid, sign = L.mirror(vid), -1.0
        p = self.right[vid]
        y = G.y_of_v(p.v)
        x = G.half_width(y) * math.sin((p.u - 0.5) * math.pi)
        return sign * x, y


def check_mirrored_lists():
    pairs = [(L.EYELID_UPPER_A, L.EYELID_UPPER_B), (L.EYELID_LOWER_A, L.EYELID_LOWER_B)]
    for a, b in pairs:
        assert [L.mirror(k) for k in a] == b, "eyelid lists do not mirror"
    for name, ids in L.LIP_LISTS.items():
        n = len(ids)
        for i in range(n):
            if i != n - 1 - i:
                assert ids[n - 1 - i] == L.mirror(ids[i]), name
    lm = L.LANDMARK_VERTEX_IDS
    mirror_landmarks = [(0, 16), (1, 15), (2, 14), (3, 13), (4, 12), (5, 11), (6, 10), (7, 9),
                        (17, 26), (18, 25), (19, 24), (20, 23), (21, 22), (31, 35), (32, 34),
                        (36, 45), (37, 44), (38, 43), (39, 42), (40, 47), (41, 46),
                        (48, 54), (49, 53), (50, 52), (55, 59), (56, 58), (60, 64), (61, 63), (65, 67)]
    for a, b in mirror_landmarks:
        assert lm[a] == L.mirror(lm[b]), (a, b)


def outline_points():
    """The 67 border points of side B between the top and the bottom of the middle line."""
    v_top = G.v_of_y(G.Y_TOP)
    v_bottom = G.v_of_y(G.Y_BOTTOM)

    def quarter(semi_v, sign, count):
        samples = 4000
        pts = []
        for k in range(samples + 1):
            phi = 0.5 * math.pi * k / samples
            u = 0.5 + 0.5 * math.sin(phi)
            v = G.V0 + sign * semi_v * math.cos(phi)
            pts.append((u, v))
        lengths = [0.0]
        for k in range(1, len(pts)):
            a = metric(*pts[k - 1])
            b = metric(*pts[k])
            lengths.append(lengths[-1] + math.hypot(a[0] - b[0], a[1] - b[1]))
        total = lengths[-1]
        out = []
        j = 0
        for i in range(1, count):
            target = total * i / count
            while lengths[j + 1] < target:
                j += 1
            f = (target - lengths[j]) / (lengths[j + 1] - lengths[j])
            out.append((pts[j][0] + f * (pts[j + 1][0] - pts[j][0]),
                        pts[j][1] + f * (pts[j + 1][1] - pts[j][1])))
        return out   # from the middle line towards the side

    upper = quarter(G.V0 - v_top, -1.0, 31)
    lower = quarter(v_bottom - G.V0, 1.0, 37)
    return upper, lower


def outline_inside(u, v):
    semi = (G.V0 - G.v_of_y(G.Y_TOP)) if v < G.V0 else (G.v_of_y(G.Y_BOTTOM) - G.V0)
    return ((u - 0.5) / 0.5) ** 2 + ((v - G.V0) / semi) ** 2


def build_layout():
    check_mirrored_lists()
    lay = Layout()
    lm = L.LANDMARK_VERTEX_IDS

    # Border of side B; vertex 0 is its outermost point.
    upper, lower = outline_points()
    border = [Point(u, v, None, "border") for u, v in upper]
    v0 = Point(1.0, G.V0, 0, "border")
    border.append(v0)
    border += [Point(u, v, None, "border") for u, v in reversed(lower)]
    lay.right[0] = v0
    for p in border:
        if p.vid is None:
            lay.right_free.append(p)
    lay.border_ids_order = border

    for landmark, (x, y) in L.JAW_B.items():
        lay.pin_xy(lm[landmark], x, y, "jaw")
    for landmark, (x, y) in L.BROW_B.items():
        lay.pin_xy(lm[landmark], x, y, "brow")
    for landmark, (x, y) in L.NOSE_B.items():
        lay.pin_xy(lm[landmark], x, y, "nose")

    # Eyelids of side B: the upper lid from the outer to the inner corner,
    # the lower lid back.
    ox, oy = L.EYE_OUTER_B
    ix, iy = L.EYE_INNER_B
    for i, vid in enumerate(L.EYELID_UPPER_B):
        t = i / 15.0
        x = ox + (ix - ox) * t
        y = oy + (iy - oy) * t + 6.0 * math.sin(math.pi * t ** 1.1) ** 0.85
        lay.pin_xy(vid, x, y, "upper lid")
    lower_t = {0: 0.0, 7: 0.42, 9: 0.62, 13: 1.0}
    for i, vid in enumerate(L.EYELID_LOWER_B):
        keys = sorted(lower_t)
        for k in range(len(keys) - 1):
            if keys[k] <= i <= keys[k + 1]:
                a, b = keys[k], keys[k + 1]
                t = lower_t[a] + (lower_t[b] - lower_t[a]) * (i - a) / (b - a)
                break
        x = ix + (ox - ix) * t
        y = iy + (oy - iy) * t - 3.6 * math.sin(math.pi * t)
        lay.pin_xy(vid, x, y, "lower lid")

    # Lip lines.
    for name, ids in L.LIP_LISTS.items():
        anchors = L.LIP_ANCHORS[name]
        for i, vid in enumerate(ids):
            if L.MID_FIRST <= vid <= L.MID_LAST:
                assert anchors[i][0] == 0.0 and anchors[i][1] == L.MID_ANCHORS[vid], (name, vid)
                continue
            if vid > L.MID_LAST:
                continue
            x, y = hermite_anchors(anchors, i)
            lay.pin_xy(vid, x, y, name)

    # Brows: landmarks on the middle of the brow, barycentric points on its
    # upper (even) and lower (odd) edge, from the outer end inwards.
    brow_mid = [L.BROW_B[k] for k in (26, 25, 24, 23, 22)]

    def brow_edge(s, sign):
        x, y = catmull(brow_mid, s)
        return x, y + sign * 2.7 * min(1.0, s / 0.25)

    brow_landmarks = {lm[k] for k in range(17, 22)}
    sums = {}
    for triples, weights, sign in ((L.BROW_POINTS_A_EVEN, L.BROW_WEIGHTS_EVEN, 1.0),
                                   (L.BROW_POINTS_A_ODD, L.BROW_WEIGHTS_ODD, -1.0)):
        for k, (tri, w) in enumerate(zip(triples, weights)):
            tx, ty = brow_edge(k / 10.0, sign)
            for vid, wi in zip(tri, w):
                if vid in brow_landmarks:
                    continue
                acc = sums.setdefault(vid, [0.0, 0.0, 0.0, []])
                weight = 0.05 + wi
                acc[0] += weight * tx
                acc[1] += weight * ty
                acc[2] += weight
                acc[3].append((k, sign))
    brow_pos = {}
    for vid in sorted(sums):
        sx, sy, sw, uses = sums[vid]
        brow_pos[vid] = [-sx / sw, sy / sw]     # side A ids: x < 0
    fixed_brow = {}
    for k in range(17, 22):
        x, y = L.BROW_B[26 - (k - 17)]
        fixed_brow[lm[k]] = (-x, y)
    # Spread the brow vertices so that no two nearly coincide.
    ids = sorted(brow_pos)
    for _ in range(200):
        moved = False
        for a in range(len(ids)):
            pa = brow_pos[ids[a]]
            others = [brow_pos[ids[b]] for b in range(len(ids)) if b != a] + list(fixed_brow.values())
            for pb in others:
                dx, dy = pa[0] - pb[0], pa[1] - pb[1]
                d = math.hypot(dx, dy)
                if d < 1.6:
                    if d < 1e-6:
                        dx, dy, d = 0.0, 1.0, 1.0
                    push = 0.5 * (1.6 - d)
                    pa[0] += push * dx / d
                    pa[1] += push * dy / d
                    moved = True
        if not moved:
            break
    for vid in ids:
        lay.pin_xy(vid, brow_pos[vid][0], brow_pos[vid][1], "brow point")

    # Vertices just off the eyelid that follow it.
    for follower, leader, dx, dy in L.LID_FOLLOWERS_A:
        x, y = lay.position_xy(leader)
        lay.pin_xy(follower, x + dx, y + dy, "lid follower")

    # Vertices stated outright.
    for vid, (x, y, z) in L.FIXED_POSITIONS.items():
        if vid == 0:
            continue
        p = lay.pin_xy(vid, x, y, "stated")
        if vid > L.MID_LAST:
            x = -x
        p.fixed_xyz = (x, y, z)
    for vid, (tu, tv) in L.FIXED_TEX.items():
        if vid in lay.right:
            p = lay.right[vid]
        else:
            p = Point(tu / 65535.0, tv / 65535.0, vid, "stated tex")
            lay.right[vid] = p
        p.u, p.v = tu / 65535.0, tv / 65535.0
        p.tex = (tu, tv)
    lay.right[1].fixed_xyz = L.FIXED_POSITIONS[1]
    lay.right[0].fixed_xyz = L.FIXED_POSITIONS[0]

    # Middle line, bottom to top.
    keys = sorted(L.MID_ANCHORS)
    for vid in range(L.MID_FIRST, L.MID_LAST + 1):
        for k in range(len(keys) - 1):
            if keys[k] <= vid <= keys[k + 1]:
                a, b = keys[k], keys[k + 1]
                y = L.MID_ANCHORS[a] + (L.MID_ANCHORS[b] - L.MID_ANCHORS[a]) * (vid - a) / (b - a)
                break
        lay.middle.append(Point(0.5, G.v_of_y(y), vid, "middle"))
    return lay


class Grid:
    def __init__(self, cell):
        self.cell = cell
        self.cells = {}

    def key(self, x, y):
        return int(math.floor(x / self.cell)), int(math.floor(y / self.cell))

    def add(self, i, x, y):
        self.cells.setdefault(self.key(x, y), []).append(i)

    def remove(self, i, x, y):
        self.cells[self.key(x, y)].remove(i)

    def near(self, x, y, radius):
        r = int(math.ceil(radius / self.cell))
        cx, cy = self.key(x, y)
        for gx in range(cx - r, cx + r + 1):
            for gy in range(cy - r, cy + r + 1):
                for i in self.cells.get((gx, gy), ()):
                    yield i


def point_xy(u, v):
    y = G.y_of_v(v)
    return G.half_width(y) * math.sin((u - 0.5) * math.pi), y


def sample_free_points(lay, count, rng):
    """Adds exactly count well-spread points to side B, denser where the face needs detail."""
    import heapq

    fixed = list(lay.right.values()) + list(lay.right_free) + lay.middle
    fixed_m = [metric(p.u, p.v) for p in fixed]
    fixed_h = []
    for p in fixed:
        x, y = point_xy(p.u, p.v)
        fixed_h.append(G.spacing(abs(x), y))
    fixed_grid = Grid(4.0)
    for i, (mx, my) in enumerate(fixed_m):
        fixed_grid.add(i, mx, my)

    # Dense border samples for the distance to the border.
    upper, lower = outline_points()
    dense = []
    for k in range(2001):
        phi = math.pi * k / 2000
        semi = (G.V0 - G.v_of_y(G.Y_TOP)) if phi <= 0.5 * math.pi else (G.v_of_y(G.Y_BOTTOM) - G.V0)
        dense.append(metric(0.5 + 0.5 * math.sin(phi), G.V0 - semi * math.cos(phi)))
    dense_grid = Grid(4.0)
    for i, (mx, my) in enumerate(dense):
        dense_grid.add(i, mx, my)

    mid_y = [G.y_of_v(p.v) for p in lay.middle]

    def axis_clearance(y, h):
        gap = 0.0
        for a, b in zip(mid_y, mid_y[1:]):
            if b >= y - 6.0 and a <= y + 6.0:
                gap = max(gap, b - a)
        return max(0.6 * gap + 0.3, 0.55 * h)

    # Required edges: keep their diametral circles empty.
    required = []
    p1029 = lay.right[L.LANDMARK_VERTEX_IDS[9]]
    p1182 = lay.right[L.mirror(2125)]
    a, b = metric(p1029.u, p1029.v), metric(p1182.u, p1182.v)
    required.append((((a[0] + b[0]) / 2, (a[1] + b[1]) / 2), 0.5 * math.hypot(a[0] - b[0], a[1] - b[1]) + 0.3))

    step = 0.8
    cells = []
    mx0, mx1 = 0.5 * G.MU, G.MU
    my0, my1 = G.v_of_y(G.Y_TOP) * G.S_V, G.v_of_y(G.Y_BOTTOM) * G.S_V
    gy = my0
    while gy < my1:
        gx = mx0
        while gx < mx1:
            mx = gx + step * rng.uniform()
            my = gy + step * rng.uniform()
            gx += step
            u, v = mx / G.MU, my / G.S_V
            if outline_inside(u, v) >= 1.0:
                continue
            x, y = point_xy(u, v)
            h = G.spacing(abs(x), y)
            if mx - 0.5 * G.MU < axis_clearance(y, h):
                continue
            if any(math.hypot(mx - dense[i][0], my - dense[i][1]) < max(2.6, 0.5 * h)
                   for i in dense_grid.near(mx, my, 8.0)):
                continue
            if any(math.hypot(mx - fixed_m[i][0], my - fixed_m[i][1]) < max(1.2, 0.6 * 0.5 * (h + fixed_h[i]))
                   for i in fixed_grid.near(mx, my, 8.0)):
                continue
            if any(math.hypot(mx - c[0], my - c[1]) < r for c, r in required):
                continue
            cells.append((mx, my, h, rng.uniform()))
        gy += step
    density = sum(1.0 / (h * h) for _, _, h, _ in cells)
    scale = 3.0 * count / (density * step * step)
    cand = [(mx, my, h) for mx, my, h, r in cells if r < scale * step * step / (h * h)]
    if len(cand) < count:
        raise RuntimeError("too few candidates: %d < %d" % (len(cand), count))

    grid = Grid(4.0)
    for i, (mx, my, h) in enumerate(cand):
        grid.add(i, mx, my)
    alive = [True] * len(cand)
    radius = 10.0

    def key(i):
        mx, my, h = cand[i]
        best, arg = 1e9, -1
        for j in grid.near(mx, my, radius):
            if j != i:
                d = math.hypot(mx - cand[j][0], my - cand[j][1]) / (0.5 * (h + cand[j][2]))
                if d < best:
                    best, arg = d, j
        for j in fixed_grid.near(mx, my, radius):
            d = math.hypot(mx - fixed_m[j][0], my - fixed_m[j][1]) / (0.5 * (h + fixed_h[j]))
            if d < best:
                best, arg = d, -1
        return best, arg

    keys = []
    nearest = []
    for i in range(len(cand)):
        k, a = key(i)
        keys.append(k)
        nearest.append(a)
    heap = [(keys[i], i) for i in range(len(cand))]
    heapq.heapify(heap)
    left = len(cand)
    while left > count:
        k, i = heapq.heappop(heap)
        if not alive[i] or k != keys[i]:
            continue
        alive[i] = False
        grid.remove(i, cand[i][0], cand[i][1])
        left -= 1
        for j in list(grid.near(cand[i][0], cand[i][1], radius)):
            if nearest[j] == i:
                keys[j], nearest[j] = key(j)
                heapq.heappush(heap, (keys[j], j))
    for i in range(len(cand)):
        if alive[i]:
            lay.right_free.append(Point(cand[i][0] / G.MU, cand[i][1] / G.S_V, None, "free"))


def quantise(p):
    if p.tex is None:
        p.tex = (int(round(p.u * 65535)), int(round(p.v * 65535)))
    return p.tex


def triangulate_half(lay):
    """Triangulates the mirrored point set and keeps side B with the middle
    line; side A is its mirror image. Returns (points, triangles) with points
    indexed side B first, then the middle line."""
    side = list(lay.right.values()) + lay.right_free
    side.sort(key=lambda p: (-p.u, p.v))
    points = side + lay.middle
    n_side = len(side)
    coords = []
    for p in side:
        tu, tv = quantise(p)
        coords.append((2 * tu * 283, -2 * tv * 276))
    for p in lay.middle:
        tu, tv = quantise(p)
        coords.append((65535 * 283, -2 * tv * 276))
    mirrored = [(2 * (65535 - quantise(p)[0]) * 283, -2 * quantise(p)[1] * 276) for p in side]
    all_coords = coords + mirrored
    if len(set(all_coords)) != len(all_coords):
        raise RuntimeError("two vertices share texture coordinates")
    tris = delaunay.triangulate(all_coords)
    keep = [t for t in tris if max(t) < len(points)]
    return points, n_side, keep, len(tris)
