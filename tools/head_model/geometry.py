"""Shape of the generated head: the texture-space layout, the surface and the
face features, all in head-model units (x to the head's left, y up, z towards
the camera)."""

import math

# Texture space: u runs around the head with the angle theta, v down the head.
# Vertex 0 sits at the right extreme of the mask (u = 1) at the height of the
# eyes, and the v scale is fixed by vertices 0 and 1 of the model.
V0 = 24209 / 65535.0
S_V = 7.0 * 65535.0 / (25870 - 24209)   # head units of y per unit of v
Y0 = 27.36
X_MAX = 80.5
Z_BACK = -19.63
Y_TOP = 111.85
Y_BOTTOM = -109.4
MU = 283.0                              # head units per unit of u, for distances


def y_of_v(v):
    return Y0 + (V0 - v) * S_V


def v_of_y(y):
    return V0 + (Y0 - y) / S_V


def half_width(y):
    """Horizontal half width of the head at height y."""
    reach = 150.0 if y > Y0 else 170.0
    t = (y - Y0) / reach
    return X_MAX * math.sqrt(max(0.0, 1.0 - t * t))


def u_of_xy(x, y):
    return 0.5 + math.asin(max(-1.0, min(1.0, x / half_width(y)))) / math.pi


def front_depth(y):
    if y > 40.0:
        return 105.0 - 30.0 * ((y - 40.0) / 72.0) ** 2
    if y < -60.0:
        return 105.0 - 8.0 * ((-60.0 - y) / 49.4) ** 2
    return 105.0


def bump(ax, y, cx, cy, rx, ry):
    return math.exp(-((ax - cx) / rx) ** 2 - ((y - cy) / ry) ** 2)


def smoothstep(t):
    t = max(0.0, min(1.0, t))
    return t * t * (3.0 - 2.0 * t)


NOSE_TIP_Y = -12.0
NOSE_TIP_Z = 113.25


def nose_profile(y, tip_height):
    if y > 26.0:
        return 5.0 * (1.0 - smoothstep((y - 26.0) / 8.0))
    if y >= NOSE_TIP_Y:
        t = (26.0 - y) / (26.0 - NOSE_TIP_Y)
        return 5.0 + (tip_height - 5.0) * t ** 1.5
    return tip_height * (1.0 - smoothstep((NOSE_TIP_Y - y) / 16.0))


def nose_width(y):
    return 5.0 + 5.0 * max(0.0, min(1.3, (26.0 - y) / 38.0))


def features_without_nose(ax, y):
    f = 0.0
    f += 4.0 * bump(ax, y, 11.0, -20.0, 5.0, 5.0)       # nose wings
    f -= 2.5 * bump(ax, y, 0.0, 30.0, 9.0, 6.0)         # root of the nose
    f -= 10.0 * bump(ax, y, 30.0, 28.0, 17.0, 12.0)     # eye sockets
    f += 6.0 * bump(ax, y, 30.0, 28.5, 12.0, 6.0)       # eyeballs
    f += 4.0 * bump(ax, y, 30.0, 45.0, 20.0, 6.0)       # brow ridge
    f += 5.0 * bump(ax, y, 47.0, 2.0, 13.0, 14.0)       # cheekbones
    f += 12.0 * bump(ax, y, 0.0, -45.0, 28.0, 25.0)     # mouth area
    f += 6.0 * bump(ax, y, 0.0, -45.0, 20.0, 5.0)       # upper lip
    f += 6.0 * bump(ax, y, 0.0, -57.0, 18.0, 5.0)       # lower lip
    f -= 2.0 * bump(ax, y, 0.0, -50.3, 21.0, 1.4)       # lip line
    f += 9.0 * bump(ax, y, 0.0, -88.0, 20.0, 11.0)      # chin
    return f


def base_surface(u, v):
    """(x, y, z) of the smooth head without the nose."""
    y = y_of_v(v)
    theta = (u - 0.5) * math.pi
    x = half_width(y) * math.sin(theta)
    c = max(0.0, math.cos(theta))
    z = Z_BACK + front_depth(y) * c ** 0.8 + features_without_nose(abs(x), y)
    return x, y, z


def _tip_height():
    x, y, z = base_surface(0.5, v_of_y(NOSE_TIP_Y))
    return NOSE_TIP_Z - z


TIP_HEIGHT = _tip_height()


def surface(u, v):
    x, y, z = base_surface(u, v)
    z += nose_profile(y, TIP_HEIGHT) * math.exp(-(x / nose_width(y)) ** 2)
    return x, y, z


def spacing(ax, y):
    """Wanted distance between neighbouring vertices around (ax, y)."""
    def region(cx, cy, rx, ry, inside, growth):
        r = math.sqrt(((ax - cx) / rx) ** 2 + ((y - cy) / ry) ** 2)
        return inside + max(0.0, r - 1.0) * growth

    return min(6.0,
               region(0.0, -10.0, 60.0, 88.0, 3.8, 8.0),     # face front
               region(30.0, 29.0, 21.0, 12.0, 2.0, 6.0),     # eyes
               region(32.0, 47.0, 25.0, 7.0, 2.6, 6.0),      # brows
               region(0.0, -51.0, 31.0, 15.0, 1.8, 6.0),     # mouth
               region(0.0, -5.0, 15.0, 32.0, 2.8, 6.0))      # nose
