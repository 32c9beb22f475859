#!/usr/bin/env python3
"""Generates the project's head model: the built-in mesh tables (C++ source)
and the four files of the "MoMoZOR" resource folder.

The model is made here, not trained: a mirror-symmetric face-shaped surface
with 3308 vertices, triangulated as one disc, with smooth shape directions.
The output depends only on this program, so running it again reproduces the
committed files byte for byte.

    generate_head_model.py [--out DIR]      (default: the repository root)
"""

import argparse
import math
import os
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import action_unit_tables as AU  # noqa: E402
import blendshapes as B   # noqa: E402
import corrections as C   # noqa: E402
import geometry as G      # noqa: E402
import jaw_fold           # noqa: E402
import layout as L        # noqa: E402
import linalg             # noqa: E402
import mesh               # noqa: E402
import proportions        # noqa: E402
import morph_tables as MT  # noqa: E402
import lash_tables as LT  # noqa: E402

N = L.VERTEX_COUNT
SEED = 20261214


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def f16(v):
    return struct.unpack("<e", struct.pack("<e", v))[0]


class Model:
    pass


def fan(center, tris):
    """Triangles around an inner vertex in counter-clockwise order, each rotated to (center, a, b)."""
    around = []
    for t in tris:
        if center in t:
            k = t.index(center)
            around.append((t[k], t[(k + 1) % 3], t[(k + 2) % 3]))
    by_first = {a: (c, a, b) for c, a, b in around}
    ordered = [around[0]]
    while len(ordered) < len(around):
        nxt = by_first.get(ordered[-1][2])
        if nxt is None or nxt == ordered[0]:
            return None
        ordered.append(nxt)
    if by_first.get(ordered[-1][2]) != ordered[0]:
        return None
    return ordered


def build():
    lay = mesh.build_layout()
    need = L.MID_FIRST - len(lay.right) - len(lay.right_free)
    mesh.sample_free_points(lay, need, mesh.Rng(SEED))
    points, n_side, half_tris, total = mesh.triangulate_half(lay)
    assert total == 6478, total
    n_mid = len(lay.middle)
    assert n_side == L.MID_FIRST and n_mid == L.MID_LAST - L.MID_FIRST + 1

    # Local numbering: side B 0..n_side-1, middle n_side.., side A after.
    def local_mirror(i):
        return i if n_side <= i < n_side + n_mid else (i + n_side + n_mid if i < n_side else i - n_side - n_mid)

    tris = list(half_tris) + [(local_mirror(a), local_mirror(c), local_mirror(b))
                              for a, b, c in half_tris if not all(n_side <= k < n_side + n_mid for k in (a, b, c))]

    # Vertex ids.
    ident = [None] * (n_side + n_mid)
    for i, p in enumerate(points):
        ident[i] = p.vid
    by_id = {v: i for i, v in enumerate(ident) if v is not None}
    border_local = set()
    for i, p in enumerate(points):
        if p.role == "border" or (i >= n_side and i in (n_side, n_side + n_mid - 1)):
            border_local.add(i)

    def free(i):
        return i < n_side and ident[i] is None

    # First triangle: the vertex across the edge from landmark 9 to the chin vertex.
    a, b = by_id[1029], by_id[L.mirror(2125)]
    third = [t[(t.index(a) + 2) % 3] for t in half_tris if a in t and t[(t.index(a) + 1) % 3] == b]
    assert len(third) == 1 and free(third[0]), "landmark 9 and vertex 1182 are not joined"
    ident[third[0]] = 1173
    tri_first = (third[0], a, b)

    def x_of(i):
        return mesh.point_xy(points[i].u, points[i].v)[0]

    side_by_x = sorted(range(n_side), key=lambda i: (-x_of(i), points[i].v))
    rank = {i: r for r, i in enumerate(side_by_x)}

    def pick(target, accept):
        for i in sorted(range(n_side), key=lambda i: (abs(rank[i] - target), i)):
            if free(i) and i not in border_local:
                got = accept(i)
                if got:
                    return got
        raise RuntimeError("no vertex for %d" % target)

    def second_and_third(i):
        ring = fan(i, half_tris)
        if ring is None or len(ring) < 5:
            return None
        around = [k for t in ring for k in t[1:]]
        if not all(free(k) for k in around):
            return None
        return ring[0], ring[2]

    t2, t3 = pick(153, second_and_third)
    ident[t2[0]] = 153
    ident[t2[1]], ident[t2[2]] = 130, 149
    ident[t3[1]], ident[t3[2]] = 176, 168
    tri_second = (t2[1], t2[2], t2[0])
    tri_third = (t3[1], t3[2], t3[0])

    def last(i):
        for t in half_tris:
            if i in t and all(free(k) for k in t):
                k = t.index(i)
                return t[k], t[(k + 1) % 3], t[(k + 2) % 3]
        return None

    tl = pick(800, last)
    for k, vid in zip(tl, L.LAST_TRIANGLE):
        ident[k] = vid
    tri_last = tl

    # Region vertices with stated ids: the nearest free vertex to their place.
    for vid, (x, y) in L.EYE_REGION_FIRST + L.LIP_REGION_FIRST:
        target = (-x, y) if vid > L.MID_LAST else (x, y)
        best = min((i for i in range(n_side) if ident[i] is None),
                   key=lambda i: (math.hypot(mesh.point_xy(points[i].u, points[i].v)[0] - target[0],
                                             mesh.point_xy(points[i].u, points[i].v)[1] - target[1]), i))
        ident[best] = L.mirror(vid) if vid > L.MID_LAST else vid

    used = {v for v in ident if v is not None}
    free_ids = [v for v in range(n_side) if v not in used]
    order = [i for i in side_by_x if ident[i] is None]
    assert len(free_ids) == len(order)
    for i, vid in zip(order, free_ids):
        ident[i] = vid
    assert sorted(ident) == list(range(L.MID_LAST + 1))

    def gid(i):
        return ident[i] if i < n_side + n_mid else L.mirror(ident[i - n_side - n_mid])

    # Positions on side B and the middle line.
    xyz = []
    for i, p in enumerate(points):
        x, y, z = G.surface(p.u, p.v)
        if x >= 0.0:
            x, y, z = jaw_fold.fold(x, y, z, i in border_local or p.role == "border")
        xyz.append([x, y, z])
    means = [B.means_offset(*v) for v in xyz]

    # Stated depths, reached by smooth local lifts.
    targets = []
    for vid, z in L.MID_DEPTH.items():
        i = by_id[vid]
        targets.append((i, z - f16(means[i][2])))
    i1182 = by_id[L.mirror(2125)]
    targets.append((i1182, L.FIXED_POSITIONS[2125][2]))
    radius = 6.0

    def lift_weight(i, j):
        dx = abs(xyz[i][0]) - abs(xyz[j][0])
        dy = xyz[i][1] - xyz[j][1]
        return math.exp(-(dx * dx + dy * dy) / (radius * radius))

    mat = [[lift_weight(i, j) for j, _ in targets] for i, _ in targets]
    amounts = linalg.solve(mat, [z - xyz[i][2] for i, z in targets])
    for k in range(len(xyz)):
        xyz[k][2] += sum(a * lift_weight(k, j) for a, (j, _) in zip(amounts, targets))
    for i, p in enumerate(points):
        if p.fixed_xyz is not None:
            xyz[i] = list(p.fixed_xyz)
    drawn = [[round(c, 2) + 0.0 for c in v] for v in xyz]
    for i, p in enumerate(points):
        if p.fixed_xyz is None:
            xyz[i] = list(proportions.place(*xyz[i]))
    rounded = [[round(c, 2) + 0.0 for c in v] for v in xyz]
    for i in range(n_side, n_side + n_mid):
        rounded[i][0] = 0.0
        drawn[i][0] = 0.0

    # Width sum of the jaw: keep the stated total on the mean shape by moving landmark 12.
    m = Model()
    m.pos = [None] * N
    m.tex = [None] * N
    m.means = [None] * N
    m.drawn = [None] * N
    for i in range(n_side + n_mid):
        vid = ident[i]
        m.pos[vid] = tuple(rounded[i])
        m.drawn[vid] = tuple(drawn[i])
        m.tex[vid] = points[i].tex
        m.means[vid] = tuple(f16(c) for c in means[i])
        if i < n_side:
            x, y, z = rounded[i]
            m.pos[L.mirror(vid)] = (-x, y, z)
            x, y, z = drawn[i]
            m.drawn[L.mirror(vid)] = (-x, y, z)
            tu, tv = points[i].tex
            m.tex[L.mirror(vid)] = (65535 - tu, tv)
            mx, my, mz = m.means[vid]
            m.means[L.mirror(vid)] = (-mx, my, mz)
    for i in range(n_side, n_side + n_mid):
        tu, tv = m.tex[ident[i]]
        m.tex[ident[i]] = (32768, tv)
    # Mean depths exactly as stated.
    for vid, depth in L.MID_DEPTH.items():
        m.means[vid] = (0.0, 0.0, f16(depth - f32(m.pos[vid][2])))

    def canonical(t):
        k = t.index(min(t))
        return tuple(t[k:]) + tuple(t[:k])

    m.triangles = [tuple(gid(k) for k in t) for t in (tri_first, tri_second, tri_third)]
    special = {canonical(t) for t in (tri_first, tri_second, tri_third, tri_last)}
    rest = [tuple(gid(k) for k in t) for t in tris if canonical(t) not in special]

    m.triangles += sorted(canonical(t) for t in rest)
    m.triangles.append(tuple(gid(k) for k in tri_last))
    assert m.triangles[:3] == L.FIRST_TRIANGLES and m.triangles[-1] == L.LAST_TRIANGLE
    return m


def region_mask(m):
    """Skin of the face front in red: the retouching area."""
    scores = {}
    for vid in range(N):
        x, y, z = m.drawn[vid]
        ax = abs(x)
        oval = (ax / 70.0) ** 2 + ((y + 8.0) / 104.0) ** 2
        if oval >= 1.0:
            continue
        if ((ax - 30.0) / 19.0) ** 2 + ((y - 28.5) / 9.0) ** 2 <= 1.0:
            continue
        if ((ax - 32.0) / 24.0) ** 2 + ((y - 47.5) / 6.5) ** 2 <= 1.0:
            continue
        if (ax / 28.0) ** 2 + ((y + 51.0) / 13.0) ** 2 <= 1.0:
            continue
        if ((ax - 8.0) / 6.0) ** 2 + ((y + 24.0) / 4.0) ** 2 <= 1.0:
            continue
        scores[vid] = 1.0 - oval
    groups = []
    for vid, s in scores.items():
        if vid < L.MID_FIRST:
            groups.append((-s, vid, (vid, L.mirror(vid))))
        elif vid <= L.MID_LAST:
            groups.append((-s, vid, (vid,)))
    groups.sort()
    red = set()
    for _, _, g in groups:
        if len(red) + len(g) <= 1830:
            red.update(g)
        if len(red) == 1830:
            break
    assert len(red) == 1830
    mask = []
    for vid in range(N):
        mask += [255, 0, 0, 255] if vid in red else [0, 0, 0, 255]
    return mask


def edge_topology(m):
    """Edges of the lower face sides, where the jaw outline can run: per edge
    its two triangles (-1 first for an edge of the mesh border) and its two
    end vertices."""
    inside = set()
    for vid in range(N):
        x, y, z = m.drawn[vid]
        if y <= 40.0 and (x / 40.0) ** 2 + ((y + 25.0) / 62.0) ** 2 > 1.0:
            inside.add(vid)
    owners = {}
    for t, tri in enumerate(m.triangles):
        for k in range(3):
            a, b = tri[k], tri[(k + 1) % 3]
            owners.setdefault((min(a, b), max(a, b)), []).append(t)
    faces, verts = [], []
    for (a, b) in sorted(owners):
        if a in inside and b in inside:
            ts = sorted(owners[(a, b)])
            if len(ts) == 1:
                ts = [-1, ts[0]]
            faces += ts
            verts += [a, b]
    return faces, verts


def check(m):
    pos, tri = m.pos, m.triangles
    assert len(pos) == N and len(tri) == 6478
    assert pos[0] == (80.5, 27.36, -19.63) and pos[1] == (80.46, 20.36, -16.77)
    assert pos[N - 1] == (-80.5, 27.36, -19.63)
    assert m.tex[0] == (65535, 24209) and m.tex[1] == (65125, 25870) and m.tex[2] == (65329, 23444)
    xs = [p[0] for p in pos]
    ys = [p[1] for p in pos]
    zs = [p[2] for p in pos]
    assert (min(xs), max(xs)) == (-80.5, 80.5), (min(xs), max(xs))
    assert (min(ys), max(ys)) == (-109.4, 111.85), (min(ys), max(ys))
    assert (min(zs), max(zs)) == (-19.63, 113.25), (min(zs), max(zs))
    assert pos[L.LANDMARK_VERTEX_IDS[30]][2] == 113.25
    directed = {}
    for t in tri:
        for k in range(3):
            e = (t[k], t[(k + 1) % 3])
            assert e not in directed, "edge used twice in one direction"
            directed[e] = True
    undirected = {(min(a, b), max(a, b)) for a, b in directed}
    border = [e for e in directed if (e[1], e[0]) not in directed]
    assert len(undirected) == 9785 and len(border) == 136, (len(undirected), len(border))


def write_generated_cpp(path, header, body):
    """Writes a generated source: the notice, the include of its header, the
    body lines inside namespace zvl::features."""
    text = [
        "// Regenerate with: python3 tools/head_model/generate_head_model.py",
        "// Generated from the project's own head model; do not edit by hand.",
        "#include %s" % header,
        "",
        "namespace zvl::features {",
        "",
    ] + body + ["", "} // namespace zvl::features", ""]
    with open(path, "w") as f:
        f.write("\n".join(text))


def exact_float(v):
    """The shortest literal that reads back to v, never a negative zero."""
    s = repr(float(v))
    return ("0.0" if s == "-0.0" else s) + "f"


def rows(values, per_line, fmt):
    """Array initialiser lines, per_line values each, indented one level."""
    return ["    " + ", ".join(fmt(v) for v in values[k:k + per_line]) + ","
            for k in range(0, len(values), per_line)]


def write_cpp(m, mask, path):
    def flt(v):
        s = "%.2f" % v
        s = s.rstrip("0").rstrip(".") if "." in s else s
        if s == "-0":
            s = "0"
        return (s if "." in s else s + ".0") + "f"

    shape = [c for p in m.pos for c in p]
    tris = [k for t in m.triangles for k in t]
    tex = [c for t in m.tex for c in t]
    body = [
        "const std::array<float, head_vertex_count * 3> base_shape = {",
        *rows(shape, 12, flt),
        "};",
        "",
        "const std::array<std::uint16_t, head_triangle_count * 3> face_triangles = {",
        *rows(tris, 15, str),
        "};",
        "",
        "const std::array<std::uint16_t, head_vertex_count * 2> face_tex_coords = {",
        *rows(tex, 16, str),
        "};",
        "",
        "const std::array<std::int32_t, head_landmark_count> landmark_vertex_ids = {",
        *rows(L.LANDMARK_VERTEX_IDS, 17, str),
        "};",
        "",
        "const std::array<std::uint8_t, head_vertex_count * 4> face_region_mask = {",
        *rows(mask, 32, str),
        "};",
    ]
    write_generated_cpp(path, "<zvl/types/head_model_tables.hpp>", body)


def write_corrections_cpp(m, path):
    eye = C.eye_region(m)
    lip = C.lip_region(m)
    lid = C.lid_follow(m)

    def num(v):
        s = ("%.4f" % v).rstrip("0").rstrip(".")
        s = "0" if s in ("-0", "") else s
        return (s if "." in s else s + ".0") + "f"

    def ints(values):
        return ", ".join(str(v) for v in values)

    def region(name, rows):
        out = ["const std::array<region_weight, %d> %s = {{" % (len(rows), name)]
        for vid, controls, weights in rows:
            out.append("    {%d, {%s}, {%s}}," % (vid, ints(controls), ", ".join(num(w) for w in weights)))
        out.append("}};")
        return out

    def id_lists(name, lists):
        out = ["const std::array<std::vector<std::int32_t>, %d> %s = {{" % (len(lists), name)]
        for lst in lists:
            out.append("    {%s}," % ints(lst))
        out.append("}};")
        return out

    def brow_lists(name, lists):
        out = ["const std::array<std::array<std::array<std::int32_t, 3>, 11>, %d> %s = {{" % (len(lists), name)]
        for lst in lists:
            out.append("    {{%s}}," % ", ".join("{%s}" % ints(t) for t in lst))
        out.append("}};")
        return out

    def weight_lists(name, lists):
        out = ["const std::array<std::array<std::array<float, 3>, 11>, %d> %s = {{" % (len(lists), name)]
        for lst in lists:
            out.append("    {{%s}}," % ", ".join("{%s}" % ", ".join(num(w) for w in t) for t in lst))
        out.append("}};")
        return out

    mirror_list = lambda lst: [tuple(L.mirror(v) for v in t) for t in lst]  # noqa: E731
    text = id_lists("eyelid_vertex_lists", [L.EYELID_UPPER_A, L.EYELID_LOWER_A, L.EYELID_UPPER_B, L.EYELID_LOWER_B])
    text += [""] + brow_lists("brow_point_lists", [L.BROW_POINTS_A_EVEN, L.BROW_POINTS_A_ODD,
                                                     mirror_list(L.BROW_POINTS_A_EVEN), mirror_list(L.BROW_POINTS_A_ODD)])
    text += [""] + weight_lists("brow_point_weights", [L.BROW_WEIGHTS_EVEN, L.BROW_WEIGHTS_ODD])
    text += [""] + id_lists("lip_vertex_lists", [L.LIP_OUTER_UPPER, L.LIP_OUTER_LOWER, L.LIP_INNER_UPPER,
                                                 L.LIP_INNER_LOWER])
    text += [""] + region("eye_region", eye) + [""] + region("lip_region", lip) + [""]
    text.append("const std::array<lid_follow_row, %d> lid_follow_table = {{" % len(lid))
    for v, leader, w, dx, dy in lid:
        text.append("    {%d, %d, %s, %s, %s}," % (v, leader, num(w), num(dx), num(dy)))
    text.append("}};")
    write_generated_cpp(path, '"zvl/recognizer/internal/features/zor/contour_correction_tables.hpp"', text)


def write_action_unit_cpp(m, path):
    drawn = Model()
    drawn.pos = m.drawn
    t = AU.tables(drawn)

    def num(v):
        # Single precision: anything below 1e-7 is noise of the inversion.
        v = round(v, 7) + 0.0
        s = ("%.6g" % v)
        s = "0" if s in ("-0", "0") else s
        return (s if ("." in s or "e" in s) else s + ".0") + "f"

    def matrix(name, rows):
        out = ["const std::array<std::array<float, %d>, %d> %s = {{" % (len(rows[0]), len(rows), name)]
        for r in rows:
            out.append("    {%s}," % ", ".join(num(v) for v in r))
        out.append("}};")
        return out

    flat = lambda pairs: [c for p in pairs for c in p]  # noqa: E731
    text = matrix("au_brow_weights", t["brow_weights"]) + [""]
    text += matrix("au_jaw_nose_weights", t["jaw_nose_weights"]) + [""]
    text += matrix("au_jaw_bases", [flat(b) for b in t["jaw_bases"]]) + [""]
    text += matrix("au_mouth_shape_projection", t["mouth_shape_projection"]) + [""]
    text += matrix("au_mouth_shape_bases", t["mouth_shape_bases"]) + [""]
    text += matrix("au_lip_weights", t["lip_weights"]) + [""]
    text += matrix("au_lip_bases", t["lip_bases"]) + [""]
    text.append("const std::array<float, 40> au_mouth_close_projection = {%s};" %
                ", ".join(num(v) for v in t["mouth_close_projection"]))
    write_generated_cpp(path, '"zvl/recognizer/internal/features/face/action_units_tables.hpp"', text)


def write_morph_cpp(m, path):
    num = exact_float
    b_ids, b_records, b_tris = MT.beauty(m)
    l_ids, l_disp, l_tris = MT.lips(m)
    body = ["const std::array<std::uint16_t, beauty_vertex_count> beauty_vertex_ids = {"]
    body += rows(b_ids, 16, str) + ["};", "", "const std::array<float, beauty_vertex_count * beauty_record_size> beauty_records = {"]
    for r in b_records:
        body += rows(r, 21, num)
    body += ["};", "", "const std::array<std::uint16_t, beauty_index_count> beauty_triangles = {"]
    body += rows([k for t in b_tris for k in t], 15, str) + ["};", ""]
    body += ["const std::array<std::int32_t, lips_vertex_count> lips_vertex_ids = {"]
    body += rows(l_ids, 16, str) + ["};", "", "const std::array<float, lips_vertex_count * 3> lips_displacements = {"]
    body += rows([c for d in l_disp for c in d], 12, num)
    body += ["};", "", "const std::array<std::uint16_t, lips_index_count> lips_triangles = {"]
    body += rows([k for t in l_tris for k in t], 15, str) + ["};"]
    write_generated_cpp(path, "<zvl/types/face_morph_tables.hpp>", body)


def write_lash_cpp(path):
    num = exact_float
    t = LT.build()
    body = []
    for name, values in (("lash_lid_upper_negative_x", LT.E1), ("lash_lid_upper_positive_x", LT.E2),
                         ("lash_lid_lower_negative_x", LT.E3), ("lash_lid_lower_positive_x", LT.E4)):
        body += ["const std::array<std::uint16_t, %d> %s = {" % (len(values), name)]
        body += rows(values, 16, str) + ["};", ""]
    for name, key in (("lash_segments_upper", "s_upper"), ("lash_segments_lower", "s_lower")):
        body += ["const std::array<std::uint8_t, lash_strip_vertex_count * 2> %s = {" % name]
        body += rows([k for pair in t[key] for k in pair], 16, str) + ["};", ""]
    for name, key in (("lash_weights_upper", "w_upper"), ("lash_weights_lower", "w_lower")):
        body += ["const std::array<float, lash_strip_vertex_count * 2> %s = {" % name]
        body += rows([k for pair in t[key] for k in pair], 10, num) + ["};", ""]
    for strip in (1, 2, 3, 4):
        body += ["const std::array<std::uint16_t, lash_strip_vertex_count> lash_output_%d = {" % strip]
        body += rows(t["numbers"][strip], 16, str) + ["};", ""]
    for name in ("P", "Q", "R"):
        body += ["const std::array<float, lash_vertex_count> lash_profile_%s = {" % name.lower()]
        body += rows(t[name], 10, num) + ["};", ""]
    body += ["const std::array<float, lash_vertex_count * 2> lash_tex_coords = {"]
    body += rows([c for uv in t["UV"] for c in uv], 10, num) + ["};", ""]
    body += ["const std::array<std::uint16_t, lash_index_count> lash_triangles = {"]
    body += rows(t["indices"], 15, str) + ["};"]
    write_generated_cpp(path, "<zvl/types/lash_tables.hpp>", body)


def write_resources(m, folder):
    os.makedirs(folder, exist_ok=True)
    prefix = "head.3308.DA.c30.tm.pca2.86"
    with open(os.path.join(folder, prefix + ".means.fp16"), "wb") as f:
        f.write(b"".join(struct.pack("<e", c) for p in m.means for c in p))
    with open(os.path.join(folder, prefix + ".blendshapes.fp16"), "wb") as f:
        for name, field, symmetric in B.FIELDS:
            values = []
            for vid in range(N):
                values += B.displacement(field, symmetric, *m.drawn[vid])
            f.write(b"".join(struct.pack("<e", v) for v in values))
    faces, verts = edge_topology(m)
    with open(os.path.join(folder, "edgetopology1.ef.i16"), "wb") as f:
        f.write(b"".join(struct.pack("<h", v) for v in faces))
    with open(os.path.join(folder, "edgetopology1.ev.i16"), "wb") as f:
        f.write(b"".join(struct.pack("<h", v) for v in verts))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.normpath(os.path.join(here, "..", "..")))
    args = parser.parse_args()
    m = build()
    check(m)
    mask = region_mask(m)
    types = os.path.join(args.out, "libs", "types", "generated")
    os.makedirs(types, exist_ok=True)
    write_cpp(m, mask, os.path.join(types, "head_model_tables.cpp"))
    write_morph_cpp(m, os.path.join(types, "face_morph_tables.cpp"))
    write_lash_cpp(os.path.join(types, "lash_tables.cpp"))
    write_resources(m, os.path.join(args.out, "resources", "MoMoZOR"))
    recognizer = os.path.join(args.out, "libs", "recognizer", "generated")
    os.makedirs(recognizer, exist_ok=True)
    write_corrections_cpp(m, os.path.join(recognizer, "contour_correction_tables.cpp"))
    write_action_unit_cpp(m, os.path.join(recognizer, "action_units_tables.cpp"))


if __name__ == "__main__":
    main()
