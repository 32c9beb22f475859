"""The jaw line as the outline of the face: below and beside the jaw
landmarks the surface folds back under the face, so that from the front and
from moderately turned views the jaw landmarks are where the head's outline
runs."""

import math

import geometry as G
import layout as L

# How far the folded band drops back, and how far it tucks in under the
# face, per unit of distance outside the jaw line.
DROP = 2.5
TUCK = 0.6
# The outline runs on this far above the ear end of the jaw, and the fold
# fades out above that end over FADE.
TOP_EXTENSION = 8.0
FADE = 12.0
# Within RISE_REACH inside the jaw line the face rises from the fold at this
# slope (about 24 degrees), so that turned and tilted views still see the
# face up to its outline; the fold sits at least at FOLD_DEPTH.
RISE = 0.45
RISE_REACH = 16.0
FOLD_DEPTH = 50.0

def jaw_line():
    """Side B jaw landmarks from the ear down to the chin, then the chin on the middle line."""
    pts = [L.JAW_B[k] for k in sorted(L.JAW_B, reverse=True)]
    # The outline runs on a little above the ear end of the jaw.
    return [(pts[0][0] + 0.3, pts[0][1] + TOP_EXTENSION)] + pts + [(0.0, L.MID_ANCHORS[L.LANDMARK_VERTEX_IDS[8]])]


def _nearest(p, pts):
    """Nearest point on the polyline, its outward normal and the signed distance outside."""
    best = None
    for (ax, ay), (bx, by) in zip(pts, pts[1:]):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((p[0] - ax) * dx + (p[1] - ay) * dy) / (dx * dx + dy * dy)))
        qx, qy = ax + t * dx, ay + t * dy
        d = math.hypot(p[0] - qx, p[1] - qy)
        if best is None or d < best[0]:
            length = math.hypot(dx, dy)
            # The line runs from the ear down to the chin on the x > 0
            # side, so its outward normal is (-dy, dx).
            best = (d, (qx, qy), (-dy / length, dx / length))
    d, q, n = best
    e = (p[0] - q[0]) * n[0] + (p[1] - q[1]) * n[1]
    return q, n, e


def fold(x, y, z, border):
    """Position of a side B (x >= 0) point after the fold; border points keep x and y."""
    pts = jaw_line()
    q, n, e = _nearest((x, y), pts)
    top = pts[1][1]
    fade = 1.0 - G.smoothstep((y - top) / FADE) if y > top else 1.0
    if fade <= 0.0:
        return x, y, z
    front = max(FOLD_DEPTH, G.surface(G.u_of_xy(max(1e-6, q[0]), q[1]), G.v_of_y(q[1]))[2])
    if e <= 0.0:
        reach = fade * (1.0 - G.smoothstep((-e - RISE_REACH) / RISE_REACH))
        return x, y, z + reach * (front - RISE * e - z)
    folded_z = max(G.Z_BACK + 0.5, front - DROP * e)
    new_z = z + fade * (folded_z - z)
    if border:
        return x, y, new_z
    tuck = fade * TUCK * e
    nx, ny = q[0] - tuck * n[0], q[1] - tuck * n[1]
    return max(0.0, x + fade * (nx - x)), y + fade * (ny - y), new_z
