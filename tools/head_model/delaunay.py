"""Incremental Delaunay triangulation on integer coordinates.

Every predicate is evaluated exactly with Python integers, so the result does
not depend on the floating-point unit of the machine that runs it."""


def orient(a, b, c):
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])


def in_circle(a, b, c, d):
    """> 0 when d lies strictly inside the circle through the counter-clockwise a, b, c."""
    adx, ady = a[0] - d[0], a[1] - d[1]
    bdx, bdy = b[0] - d[0], b[1] - d[1]
    cdx, cdy = c[0] - d[0], c[1] - d[1]
    ad = adx * adx + ady * ady
    bd = bdx * bdx + bdy * bdy
    cd = cdx * cdx + cdy * cdy
    return (adx * (bdy * cd - bd * cdy)
            - ady * (bdx * cd - bd * cdx)
            + ad * (bdx * cdy - bdy * cdx))


def triangulate(points):
    """points: list of (x, y) integer pairs, all distinct.
    Returns counter-clockwise triangles (index triples) covering the convex hull."""
    n = len(points)
    far = 1 << 40
    pts = list(points) + [(-far, -far), (far, -far), (0, far)]
    tris = {}            # id -> (a, b, c)
    edge = {}            # directed edge (a, b) -> triangle id
    next_id = [0]

    def add(a, b, c):
        t = next_id[0]
        next_id[0] += 1
        tris[t] = (a, b, c)
        edge[(a, b)] = t
        edge[(b, c)] = t
        edge[(c, a)] = t
        return t

    def remove(t):
        a, b, c = tris.pop(t)
        for e in ((a, b), (b, c), (c, a)):
            if edge.get(e) == t:
                del edge[e]

    last = add(n, n + 1, n + 2)
    order = sorted(range(n), key=lambda i: (points[i][1] >> 12,
                                            points[i][0] if (points[i][1] >> 12) % 2 == 0 else -points[i][0]))
    for i in order:
        p = pts[i]
        # Walk to a triangle that contains p.
        t = last if last in tris else next(iter(tris))
        steps = 0
        while True:
            steps += 1
            a, b, c = tris[t]
            moved = False
            for u, v in ((a, b), (b, c), (c, a)):
                if orient(pts[u], pts[v], p) < 0:
                    nt = edge.get((v, u))
                    if nt is not None:
                        t = nt
                        moved = True
                        break
            if not moved:
                break
            if steps > 4 * len(tris) + 10:
                raise RuntimeError("point location failed")
        # Grow the cavity of triangles whose circumcircle holds p.
        cavity = {t}
        stack = [t]
        while stack:
            s = stack.pop()
            a, b, c = tris[s]
            for u, v in ((a, b), (b, c), (c, a)):
                nt = edge.get((v, u))
                if nt is None or nt in cavity:
                    continue
                x, y, z = tris[nt]
                if in_circle(pts[x], pts[y], pts[z], p) > 0:
                    cavity.add(nt)
                    stack.append(nt)
        border = []
        for s in cavity:
            a, b, c = tris[s]
            for u, v in ((a, b), (b, c), (c, a)):
                nt = edge.get((v, u))
                if nt is None or nt not in cavity:
                    border.append((u, v))
        for s in cavity:
            remove(s)
        for u, v in border:
            if orient(pts[u], pts[v], p) <= 0:
                raise RuntimeError("degenerate cavity at point %d" % i)
            last = add(u, v, i)
    return sorted(tuple(t) for t in tris.values() if max(t) < n)
