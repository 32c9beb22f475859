"""Model tables of the action-unit estimate, derived from the generated head:
each unit has a displacement pattern of the 68 landmark points (in head-model
units, y up), and the linear models are the left inverses of those patterns,
so that a face showing pattern k at strength t reads t on unit k."""

import blendshapes as B
import geometry as G
import layout as L
import linalg

bump = G.bump


# Displacement of a fully shown unit relative to the patterns below; chosen so
# that the model weights stay within the ranges trained models show (brow
# -0.043..0.061, jaw and nose -0.103..0.173, lips -0.103..0.096).
BROW_STRENGTH = 2.5
JAW_STRENGTH = 1.3
LIP_STRENGTH = 1.6


def _scaled(patterns, factor):
    return [[factor * v for v in p] for p in patterns]


def _points(m):
    return [m.pos[v][:2] for v in L.LANDMARK_VERTEX_IDS]


def _pattern(points, indices, field):
    """Flattened (dx, dy) of field(x, y) at the listed points."""
    out = []
    for k in indices:
        x, y = points[k]
        dx, dy = field(x, y)
        out += [dx, dy]
    return out


def _side(field, side):
    """The field on one side only: side A (x < 0, the face's right) or B."""
    def f(x, y):
        if (x < 0) != (side == "A") or x == 0:
            return 0.0, 0.0
        return field(x, y)
    return f


def brow_model(points):
    idx = list(range(17, 27))

    def down(x, y):
        return -1.2 * (1 if x > 0 else -1) * bump(abs(x), y, 14.0, 46.0, 14.0, 8.0), -5.0 * bump(abs(x), y, 25.0, 48.0, 22.0, 8.0)

    def inner_up(x, y):
        return 0.0, 6.0 * bump(abs(x), y, 12.0, 46.0, 11.0, 8.0)

    def outer_up(x, y):
        return 0.0, 6.0 * bump(abs(x), y, 48.0, 47.0, 13.0, 8.0)

    patterns = [_pattern(points, idx, _side(down, "A")), _pattern(points, idx, _side(down, "B")),
                _pattern(points, idx, inner_up),
                _pattern(points, idx, _side(outer_up, "A")), _pattern(points, idx, _side(outer_up, "B"))]
    return linalg.left_inverse_rows(_scaled(patterns, BROW_STRENGTH))


def jaw_bases(points):
    """Offsets of mouth points 48..67 per unit of jaw right, jaw left and jaw open."""
    mouth = range(48, 68)
    open_base = []
    for k in mouth:
        x, y = points[k]
        w = B.jaw_weight(abs(x), y)
        open_base.append((0.0, -20.4231 * w))
    open_base[0] = open_base[6] = (0.0, -7.49)          # the mouth corners
    open_base[66 - 48] = (0.0, -20.4231)
    right, left = [], []
    for k in mouth:
        x, y = points[k]
        w = B.jaw_weight(abs(x), y)
        right.append((-7.775 * w, 0.0))
        left.append((7.775 * w, 0.0))
    return right, left, open_base


def jaw_nose_model(points):
    idx = list(range(0, 17)) + [31, 32, 34, 35]

    def jaw_shift(sign):
        def f(x, y):
            return sign * 7.0 * B.jaw_weight(abs(x), y), 0.0
        return f

    def jaw_open(x, y):
        w = B.jaw_weight(abs(x), y)
        return 0.0, -12.0 * w

    def sneer(x, y):
        return 0.0, 3.5 * bump(abs(x), y, 10.0, -23.0, 7.0, 6.0)

    # Jaw right and jaw left are one direction read with both signs; the
    # hand-over passes a negative response to the opposite unit.
    patterns = [_pattern(points, idx, jaw_shift(-1.0)), _pattern(points, idx, jaw_open),
                _pattern(points, idx, _side(sneer, "A")), _pattern(points, idx, _side(sneer, "B"))]
    shift, opening, sneer_a, sneer_b = linalg.left_inverse_rows(_scaled(patterns, JAW_STRENGTH))
    return [shift, [-w for w in shift], opening, sneer_a, sneer_b]


def _mouth(points, field):
    return _pattern(points, range(48, 68), field)


def mouth_shapes(points):
    """Bases and projection of pucker, funnel, smile left, smile right."""
    def pucker(x, y):
        return -0.3 * x * bump(x, y, 0.0, -51.0, 30.0, 14.0), 0.0

    def funnel(x, y):
        g = bump(x, y, 0.0, -51.0, 30.0, 14.0)
        return -0.2 * x * g, (2.5 if y > -50.2 else -3.5) * g

    def smile(x, y):
        g = bump(abs(x), y, 24.0, -50.0, 10.0, 8.0)
        return 4.0 * (1 if x > 0 else -1) * g, 5.0 * g

    bases = [_mouth(points, pucker), _mouth(points, funnel), _mouth(points, _side(smile, "B")),
             _mouth(points, _side(smile, "A"))]
    return linalg.left_inverse_rows(bases), bases


def lip_model(points):
    """Weights and bases of upper lip up right/left, lower lip down right/left."""
    def upper(x, y):
        return 0.0, (4.0 * bump(abs(x), y, 10.0, -46.0, 10.0, 6.0) if y > -50.2 else 0.0)

    def lower(x, y):
        return 0.0, (-4.0 * bump(abs(x), y, 10.0, -57.0, 10.0, 7.0) if y < -50.2 else 0.0)

    bases = _scaled([_mouth(points, _side(upper, "A")), _mouth(points, _side(upper, "B")),
                     _mouth(points, _side(lower, "A")), _mouth(points, _side(lower, "B"))], LIP_STRENGTH)
    return linalg.left_inverse_rows(bases), bases


def mouth_close(points):
    """Lips pressed shut while the jaw opens: the lower lip stays with the upper."""
    right, left, open_base = jaw_bases(points)
    pattern = []
    for k, (dx, dy) in zip(range(48, 68), open_base):
        x, y = points[k]
        pattern += [0.0, -dy if y < -50.2 else 0.0]
    return linalg.left_inverse_rows([pattern])[0]


def tables(m):
    points = _points(m)
    t = {}
    t["brow_weights"] = brow_model(points)
    t["jaw_nose_weights"] = jaw_nose_model(points)
    t["jaw_bases"] = jaw_bases(points)
    t["mouth_shape_projection"], t["mouth_shape_bases"] = mouth_shapes(points)
    t["lip_weights"], t["lip_bases"] = lip_model(points)
    t["mouth_close_projection"] = mouth_close(points)
    return t
