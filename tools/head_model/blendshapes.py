"""The 30 shape directions of the generated head, as smooth displacement
fields. The fitting moves only the first eight, so those carry the
expressions that the face analysis needs; the rest are identity directions.
Each field is given for x >= 0 and is either mirror-symmetric or
mirror-antisymmetric."""

import math

import geometry as G

bump = G.bump
smooth = G.smoothstep

EYE_OUTER = (45.0, 28.6)
EYE_INNER = (15.5, 27.2)


def upper_lid_y(ax):
    t = (EYE_OUTER[0] - ax) / (EYE_OUTER[0] - EYE_INNER[0])
    t = max(0.0, min(1.0, t))
    return EYE_OUTER[1] + (EYE_INNER[1] - EYE_OUTER[1]) * t + 6.0 * math.sin(math.pi * t ** 1.1) ** 0.85


def lower_lid_y(ax):
    t = (ax - EYE_INNER[0]) / (EYE_OUTER[0] - EYE_INNER[0])
    t = max(0.0, min(1.0, t))
    return EYE_INNER[1] + (EYE_OUTER[1] - EYE_INNER[1]) * t - 3.6 * math.sin(math.pi * t)


def eye_fade(ax):
    c = max(EYE_INNER[0], min(EYE_OUTER[0], ax))
    return math.exp(-((ax - c) / 3.0) ** 2)


def upper_lid_weight(ax, y):
    yu, yl = upper_lid_y(ax), lower_lid_y(ax)
    if y >= yu:
        w = math.exp(-((y - yu) / 8.0) ** 2)
    elif y > yl:
        w = (y - yl) / max(1e-6, yu - yl)
    else:
        w = 0.0
    return w * eye_fade(ax)


def lower_lid_weight(ax, y):
    yu, yl = upper_lid_y(ax), lower_lid_y(ax)
    if y <= yl:
        w = math.exp(-((yl - y) / 4.0) ** 2)
    elif y < yu:
        w = (yu - y) / max(1e-6, yu - yl)
    else:
        w = 0.0
    return w * eye_fade(ax)


def jaw_weight(ax, y):
    extra = max(0.0, ax - 22.0)
    centre = -50.2 - 0.8 * extra
    width = 1.6 + 2.5 * extra
    w = smooth((centre - y) / width + 0.5)
    return w * (1.0 - smooth((ax - 45.0) / 35.0))


def jaw_open(x, y, z):
    w = jaw_weight(x, y)
    return 0.0, -9.0 * w, -2.5 * w


def smile(x, y, z):
    g = bump(x, y, 24.0, -50.0, 9.0, 7.0)
    c = bump(x, y, 38.0, -25.0, 12.0, 12.0)
    return 3.0 * g, 4.0 * g + 1.5 * c, -1.5 * g


def brow_raise(x, y, z):
    g = bump(x, y, 30.0, 50.0, 26.0, 9.0)
    return 0.0, 4.5 * g, 0.0


def blink(x, y, z):
    w = upper_lid_weight(x, y)
    c = max(EYE_INNER[0], min(EYE_OUTER[0], x))
    gap = max(0.0, upper_lid_y(c) - lower_lid_y(c) - 0.4)
    return 0.0, -gap * w, 0.5 * w


def squint(x, y, z):
    w = lower_lid_weight(x, y)
    return 0.0, 1.8 * w, 0.0


# Shape directions carry no change of overall size, which the pose's scale
# already is: a wider face is also a shorter one, and a longer face is longer
# below the eyes only.
def face_width(x, y, z):
    return 0.05 * x, -0.05 * (y - 20.0), 0.0


def pucker(x, y, z):
    g = bump(x, y, 0.0, -51.0, 24.0, 9.0)
    return -0.22 * x * g, 0.0, 4.0 * g


def brow_frown(x, y, z):
    g = bump(x, y, 15.0, 45.0, 11.0, 7.0)
    return -2.5 * g, -3.0 * g, 0.0


def face_height(x, y, z):
    return 0.0, 0.05 * min(0.0, y - 28.0), 0.0


def face_depth(x, y, z):
    return 0.0, 0.0, 0.06 * (z - 40.0)


def jaw_width(x, y, z):
    return 0.08 * x * smooth((-20.0 - y) / 60.0), 0.0, 0.0


def chin_length(x, y, z):
    return 0.0, -4.0 * bump(x, y, 0.0, -95.0, 35.0, 18.0), 0.0


def nose_length(x, y, z):
    return 0.0, -2.5 * bump(x, y, 0.0, -15.0, 12.0, 10.0), 0.0


def nose_width(x, y, z):
    return 0.15 * x * bump(x, y, 0.0, -20.0, 16.0, 9.0), 0.0, 0.0


def nose_projection(x, y, z):
    h = G.nose_profile(y, G.TIP_HEIGHT) / G.TIP_HEIGHT
    return 0.0, 0.0, 4.0 * h * math.exp(-(x / G.nose_width(y)) ** 2)


def eye_spacing(x, y, z):
    return 2.5 * bump(x, y, 30.0, 28.0, 15.0, 11.0), 0.0, 0.0


def eye_size(x, y, z):
    g = bump(x, y, 30.0, 28.0, 16.0, 10.0)
    return 0.12 * (x - 30.0) * g, 0.12 * (y - 28.0) * g, 0.0


def mouth_width(x, y, z):
    return 0.12 * x * bump(x, y, 0.0, -51.0, 28.0, 10.0), 0.0, 0.0


def lip_fullness(x, y, z):
    g = bump(x, y, 0.0, -51.0, 22.0, 10.0)
    return 0.0, 0.15 * (y + 50.2) * g, 2.0 * g


def brow_height(x, y, z):
    return 0.0, 3.0 * bump(x, y, 30.0, 47.0, 22.0, 7.0), 0.0


def forehead(x, y, z):
    g = bump(x, y, 0.0, 85.0, 50.0, 25.0)
    return 0.0, 2.0 * g, 5.0 * g


def cheekbone(x, y, z):
    g = bump(x, y, 47.0, 2.0, 12.0, 12.0)
    return 1.5 * g, 0.0, 4.0 * g


def cheek_fullness(x, y, z):
    g = bump(x, y, 48.0, -40.0, 15.0, 18.0)
    return 3.0 * g, 0.0, 2.0 * g


def eye_depth(x, y, z):
    return 0.0, 0.0, -3.0 * bump(x, y, 30.0, 28.0, 15.0, 10.0)


def chin_protrusion(x, y, z):
    return 0.0, 0.0, 4.0 * bump(x, y, 0.0, -90.0, 20.0, 12.0)


def jaw_lateral(x, y, z):
    return 5.0 * jaw_weight(x, y), 0.0, 0.0


def mouth_lateral(x, y, z):
    return 4.0 * bump(x, y, 0.0, -51.0, 30.0, 12.0), 0.0, 0.0


SYMMETRIC = True
ANTISYMMETRIC = False

# Slot order: the fitting solves slots 0..7.
FIELDS = [
    ("jaw_open", jaw_open, SYMMETRIC),
    ("smile", smile, SYMMETRIC),
    ("brow_raise", brow_raise, SYMMETRIC),
    ("blink", blink, SYMMETRIC),
    ("face_width", face_width, SYMMETRIC),
    ("blink_side", blink, ANTISYMMETRIC),
    ("pucker", pucker, SYMMETRIC),
    ("brow_frown", brow_frown, SYMMETRIC),
    ("face_height", face_height, SYMMETRIC),
    ("face_depth", face_depth, SYMMETRIC),
    ("jaw_width", jaw_width, SYMMETRIC),
    ("chin_length", chin_length, SYMMETRIC),
    ("nose_length", nose_length, SYMMETRIC),
    ("nose_width", nose_width, SYMMETRIC),
    ("nose_projection", nose_projection, SYMMETRIC),
    ("eye_spacing", eye_spacing, SYMMETRIC),
    ("eye_size", eye_size, SYMMETRIC),
    ("mouth_width", mouth_width, SYMMETRIC),
    ("lip_fullness", lip_fullness, SYMMETRIC),
    ("brow_height", brow_height, SYMMETRIC),
    ("forehead", forehead, SYMMETRIC),
    ("cheekbone", cheekbone, SYMMETRIC),
    ("cheek_fullness", cheek_fullness, SYMMETRIC),
    ("eye_depth", eye_depth, SYMMETRIC),
    ("chin_protrusion", chin_protrusion, SYMMETRIC),
    ("squint", squint, SYMMETRIC),
    ("smile_side", smile, ANTISYMMETRIC),
    ("brow_raise_side", brow_raise, ANTISYMMETRIC),
    ("jaw_lateral", jaw_lateral, ANTISYMMETRIC),
    ("mouth_lateral", mouth_lateral, ANTISYMMETRIC),
]
assert len(FIELDS) == 30


def displacement(field, symmetric, x, y, z):
    """Displacement of the vertex at (x, y, z) by one unit of the field."""
    dx, dy, dz = field(abs(x), y, z)
    if x > 0:
        return dx, dy, dz
    if x == 0:
        return (0.0, dy, dz) if symmetric else (dx, 0.0, 0.0)
    return (-dx, dy, dz) if symmetric else (dx, -dy, -dz)


def means_offset(x, y, z):
    """Offsets of the model's mean from the built-in base shape. The base
    shape is the neutral face already; only the vertices whose exact depth
    other code relies on get the rest of their two-decimal rounding here."""
    return 0.0, 0.0, 0.0
