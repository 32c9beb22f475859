"""Where the face's features finally sit: the eyes and brows further apart,
the mouth a little wider and the nose base and mouth a little higher than
where the surface was drawn, as in an adult face (the eyes about 0.43 of the
head's width apart, the mouth about 0.8 of the eye distance wide and 0.7 of
it below the nose tip). A smooth shift in the face's plane, zero on the
outline, on the jaw's sides and at the chin, so the depth, the stated
vertices and the jaw's width stay as drawn. The shape directions, the retouching mask and the
edge region are made on the drawn face, where their features are placed."""

import geometry as G

EYE_SHIFT = 5.0     # outward, eyes and brows
BROW_SPREAD = 4.0   # further outward at the outer end of the brows
MOUTH_WIDEN = 0.14  # relative, at the mouth
MOUTH_RAISE = 4.0   # upward, nose base to below the lower lip


def _window(t, start, full, end, stop):
    """1 between full and end, rising from start and falling to stop."""
    return G.smoothstep((t - start) / (full - start)) * (1.0 - G.smoothstep((t - end) / (stop - end)))


def shift_x(x, y):
    """Horizontal shift of a point at (x, y), for x >= 0."""
    eyes = EYE_SHIFT * _window(x, 2.0, 12.0, 58.0, 72.0) * _window(y, 8.0, 20.0, 62.0, 76.0)
    brows = BROW_SPREAD * G.smoothstep((x - 13.0) / 39.0) * _window(y, 36.0, 41.0, 54.0, 62.0) \
        * (1.0 - G.smoothstep((x - 58.0) / 14.0))
    mouth = MOUTH_WIDEN * x * _window(y, -80.0, -66.0, -36.0, -24.0) * (1.0 - G.smoothstep((x - 30.0) / 16.0))
    return eyes + brows + mouth


def shift_y(x, y):
    """Vertical shift of a point at (x, y)."""
    return MOUTH_RAISE * _window(y, -85.0, -72.0, -30.0, -14.0) * (1.0 - G.smoothstep((abs(x) - 30.0) / 20.0))


def place(x, y, z):
    dy = shift_y(x, y)
    if x <= 0.0:
        return x, y + dy, z
    return x + shift_x(x, y), y + dy, z
