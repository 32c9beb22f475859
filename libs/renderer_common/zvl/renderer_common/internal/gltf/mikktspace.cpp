/*
 * Computes a tangent space for each corner of the triangles and quads of a mesh, reading the mesh
 * and handing back the results through the caller's callbacks. gen_tangent_space runs the stages
 * in a fixed order over one set of buffers: split faces, weld equal corners, move degenerate
 * triangles to the back, derive texture gradients, pair neighbours, group corners, average the
 * groups, then fill what degenerate triangles left open. Pairing and grouping compare welded
 * indices, and later stages take the first `good` triangles as the usable ones. Input corners are
 * named face * 4 + vertex, while results lie packed, three or four per face.
 */
#include "zvl/renderer_common/internal/gltf/mikktspace.hpp"

#include "zvl/renderer_common/internal/gltf/flat_table.hpp"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

namespace zvl::gltf {

namespace {

// Vector arithmetic in the exact order of operations the results depend on.
struct vec3 {
    float x = 0.f, y = 0.f, z = 0.f;
};

// Exact float comparison: +0 equals -0, and a NaN component makes the vectors unequal even to
// themselves.
bool veq(const vec3& a, const vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
vec3 vadd(const vec3& a, const vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 vsub(const vec3& a, const vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 vscale(float s, const vec3& v) { return {s * v.x, s * v.y, s * v.z}; }
float vdot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length_squared(const vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
float length(const vec3& v) { return std::sqrt(length_squared(v)); }
// Has no guard of its own: a zero vector would give NaN components, so the callers here test
// vnot_zero first.
vec3 normalize(const vec3& v) { return vscale(1.f / length(v), v); }
// Magnitudes up to and including FLT_MIN count as zero, so denormal values do too, and so does NaN
// because the comparison fails.
bool not_zero(float f) { return std::fabs(f) > FLT_MIN; }
bool vnot_zero(const vec3& v) { return not_zero(v.x) || not_zero(v.y) || not_zero(v.z); }

// The part of v perpendicular to the unit vector n, normalised unless zero.
vec3 project(const vec3& v, const vec3& n)
{
    // Removes the share of v along n, which is only right when n has length one. With n = (0, 0,
    // 1) and v = (3, 0, 4) the dot product is 4, p becomes (3, 0, 0) and the result is (1, 0, 0).
    vec3 p = vsub(v, vscale(vdot(n, v), n));
    if (vnot_zero(p))
        p = normalize(p);
    return p;
}

constexpr int flag_degenerate = 1;
// Set on both halves of such a quad. fix_degenerates reads it twice: to pass over the bad half,
// and to find the good half that supplies the fourth corner.
constexpr int flag_quad_one_degenerate = 2;
// The triangle's derivatives are unusable. It starts no group, adds nothing to an average and
// passes every angle test.
constexpr int flag_group_with_any = 4;
// The texture triangle winds the positive way, or the triangle took this orientation from the
// group that first reached it.
constexpr int flag_orientation_preserving = 8;

// The record at index t belongs to entries t * 3 to t * 3 + 2 of the triangle list, so the two
// lists must be reordered together.
struct triangle_info {
    // Entry i is the triangle across the edge from corner i to the next corner, wrapping from 2 to
    // 0; -1 means an open edge.
    int neighbours[3] = {-1, -1, -1};
    // Entry i is the group that claimed corner i, or -1 while it is free. The three corners
    // normally lie in different groups, one around each vertex.
    int groups[3] = {-1, -1, -1};
    // Directions on the surface in which the first (os) and second (ot) texture coordinate grow,
    // scaled to length one when not zero; mag_s and mag_t keep the lengths.
    vec3 os;
    vec3 ot;
    float mag_s = 0.f;
    float mag_t = 0.f;
    // Shared by the two halves of a quad, which is how later stages recognise them as one face.
    int original_face = 0;
    int flags = 0;
    // Result slot of the face's vertex 0; adding vertex_numbers[i] gives the slot of corner i.
    int tspaces_offset = 0;
    // Position of each corner within its face, 0 to 3. Welding rewrites the triangle list but not
    // these, so a result still reaches the corner's own slot.
    std::uint8_t vertex_numbers[3] = {0, 0, 0};
};

// A set of triangles around one welded vertex with one orientation, stored as a contiguous run of
// the member buffer.
struct group {
    int first = 0; // into the group member buffer
    int count = 0;
    // The welded corner index that the members share; corner_of looks it up in each triangle.
    int vertex_representative = 0;
    bool orientation_preserving = false;
};

// The result for one face corner. The defaults, unit x and y axes with magnitude one, are what a
// corner keeps when no group and no copy reaches it.
struct tspace {
    vec3 os{1.f, 0.f, 0.f};
    float mag_s = 1.f;
    vec3 ot{0.f, 1.f, 0.f};
    float mag_t = 1.f;
    // Number of group results written so far. It reaches 2 for a quad corner on the split
    // diagonal, which lies in both halves.
    int counter = 0;
    bool orientation = false;
};

// Face 5, vertex 2 becomes 22; geometry undoes it with index >> 2 and index & 3. A triangle leaves
// its fourth code unused.
int corner_index(int face, int vertex) { return (face << 2) | (vertex & 3); }

// The mesh as the callbacks show it, addressed by corner index.
class geometry {
public:
    // Keeps references only, so the context and its interface must outlive this object, and the
    // interface pointer must already have been checked for null.
    explicit geometry(const tangent_space_context& context) : context_(context), table_(*context.interface) {}

    vec3 position(int index) const
    {
        float p[3] = {0.f, 0.f, 0.f};
        table_.get_position(&context_, p, index >> 2, index & 3);
        return {p[0], p[1], p[2]};
    }
    vec3 normal(int index) const
    {
        float n[3] = {0.f, 0.f, 0.f};
        table_.get_normal(&context_, n, index >> 2, index & 3);
        return {n[0], n[1], n[2]};
    }
    vec3 tex_coord(int index) const
    {
        float t[2] = {0.f, 0.f};
        table_.get_tex_coord(&context_, t, index >> 2, index & 3);
        // The constant third component lets texture coordinates share the vec3 helpers; it cancels
        // in each difference taken.
        return {t[0], t[1], 1.f};
    }

private:
    const tangent_space_context& context_;
    const tangent_space_interface& table_;
};

struct corner_key {
    float v[8];
};

struct corner_key_hash {
    std::size_t operator()(const corner_key& k) const
    {
        // Multiplying after each xor makes the hash depend on the order of the values, so keys
        // with swapped components normally land apart.
        std::uint64_t h = 1469598103934665603ull;
        for (float f : k.v) {
            std::uint32_t bits = 0;
            if (f != 0.f) // +0 and -0 compare equal, so they must hash alike
                std::memcpy(&bits, &f, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
        return static_cast<std::size_t>(mix_bits(h));
    }
};

struct corner_key_equal {
    bool operator()(const corner_key& a, const corner_key& b) const
    {
        // Must agree with corner_key_hash: values that compare equal here have to hash alike, or
        // equal corners would not be found.
        for (int i = 0; i < 8; ++i)
            if (!(a.v[i] == b.v[i]))
                return false;
        return true;
    }
};

// Gives corners with equal position, normal and texture coordinate (float
// comparison) the same index: the first such corner's. Exact equality is
// transitive, so hashing the eight values finds the same classes as a
// spatial split with pairwise comparison, in linear time. Corners holding a
// NaN equal nothing and keep their own index.
using corner_table = flat_table<corner_key, corner_key_hash, corner_key_equal>;

// The key of a corner: its position, normal and texture coordinate.
corner_key key_of_corner(const geometry& mesh, int index)
{
    const vec3 p = mesh.position(index);
    const vec3 n = mesh.normal(index);
    const vec3 t = mesh.tex_coord(index);
    return {{p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y}};
}

// Afterwards equal indices mean the same vertex, which edge pairing and grouping depend on. If
// corner 4 equals 2 and corner 5 equals 1, triangles (0, 1, 2) and (4, 5, 6) become (0, 1, 2) and
// (2, 1, 6), and now share an edge.
void weld(std::vector<int>& triangles, const geometry& mesh, corner_table& first, std::size_t expected)
{
    // Corners of one vertex weld into one key: the vertex count, when
    // known, bounds the distinct keys of a well-formed mesh.
    first.reset(expected != 0 ? std::min(expected, triangles.size()) : triangles.size());
    // The table keeps corner indices only; a stored corner's key is read
    // again from the mesh.
    const auto key_of = [&mesh](std::uint32_t corner) { return key_of_corner(mesh, static_cast<int>(corner)); };
    for (int& index : triangles) {
        const corner_key key = key_of_corner(mesh, index);
        bool has_nan = false;
        for (float f : key.v)
            has_nan = has_nan || std::isnan(f);
        // Kept out of the table, since a key with a NaN could never be matched again and would
        // only take up a slot.
        if (has_nan)
            continue;
        index = static_cast<int>(first.find_or_insert(key, static_cast<std::uint32_t>(index), key_of).first);
    }
}

// lo and hi are the welded end points in ascending order, so both directions of an edge sort
// together; triangle and number tell where the edge came from.
struct edge {
    int lo, hi, triangle, number;
};

struct int_hash {
    std::size_t operator()(int k) const { return static_cast<std::size_t>(mix_bits(static_cast<std::uint32_t>(k))); }
};

struct int_equal {
    bool operator()(int a, int b) const { return a == b; }
};

using first_corner_table = flat_table<int, int_hash, int_equal>;

} // namespace

// Working arrays of one run. Each stage clears, assigns or resets what it fills, so only the
// capacity carries over from an earlier run, not the contents.
struct tangent_space_workspace::buffers {
    std::vector<int> triangles;
    std::vector<triangle_info> infos;
    // Scratch copies that separate_degenerates fills in the new order and then swaps with the live
    // lists.
    std::vector<int> ordered_triangles;
    std::vector<triangle_info> ordered_infos;
    std::vector<edge> edges;
    // Indices into `edges`, not triangles.
    std::vector<std::size_t> waiting;
    std::vector<int> members;
    std::vector<group> groups;
    std::vector<int> stack;
    // One result per face corner, packed face after face in input order; faces of unsupported size
    // have no slot.
    std::vector<tspace> spaces;
    // Sub-lists of one group, flattened: list l is items[offsets[l]] up to
    // items[offsets[l + 1]].
    std::vector<int> sub_items;
    std::vector<std::size_t> sub_offsets;
    // Entry l is the evaluated result of sub-list l.
    std::vector<tspace> sub_spaces;
    std::vector<int> candidates;
    std::vector<vec3> projected_s;
    std::vector<vec3> projected_t;
    // Shared by the two tables here and the caller's tables, which run one
    // after another.
    table_slots slots;
    // Both tables are built from `slots`, so it has to stay declared above them: members are
    // constructed in declaration order.
    corner_table welded{slots};
    first_corner_table first_good{slots};
};

tangent_space_workspace::tangent_space_workspace() : m_buffers(std::make_unique<buffers>()) {}
// Defined here because destroying the owned buffers needs their complete type, which this file
// supplies.
tangent_space_workspace::~tangent_space_workspace() = default;

table_slots& tangent_space_workspace::slots() noexcept { return m_buffers->slots; }

std::size_t tangent_space_workspace::cleared_slots() const noexcept { return m_buffers->slots.cleared_slots(); }

std::size_t tangent_space_workspace::held_slots() const noexcept { return m_buffers->slots.capacity(); }

namespace {

using buffers = tangent_space_workspace::buffers;

// Triangle list (corner indices) and per-triangle records of every supported
// face, quads split along their shorter texture diagonal.
void initial_triangles(const tangent_space_context& context, const geometry& mesh, int faces,
                       std::vector<int>& triangles, std::vector<triangle_info>& infos)
{
    const auto& table = *context.interface;
    // Running result slot, advanced by each supported face's vertex count: a triangle, a quad and
    // a triangle start at 0, 3 and 7.
    int offset = 0;
    std::size_t t = 0;
    for (int f = 0; f < faces; ++f) {
        const int vertices = table.get_num_vertices_of_face(&context, f);
        // The counting loop and the output loop of gen_tangent_space skip faces by the same test;
        // the slots would shift if one of them differed.
        if (vertices != 3 && vertices != 4)
            continue;
        // A face whose size changed since counting would not fit.
        if (t + static_cast<std::size_t>(vertices - 2) > infos.size())
            break;
        // Writes triangle `tri` from vertex numbers a, b, c of face f, filling the record and the
        // corner list together.
        auto set = [&](std::size_t tri, int a, int b, int c) {
            infos[tri].original_face = f;
            infos[tri].tspaces_offset = offset;
            infos[tri].vertex_numbers[0] = static_cast<std::uint8_t>(a);
            infos[tri].vertex_numbers[1] = static_cast<std::uint8_t>(b);
            infos[tri].vertex_numbers[2] = static_cast<std::uint8_t>(c);
            triangles[tri * 3 + 0] = corner_index(f, a);
            triangles[tri * 3 + 1] = corner_index(f, b);
            triangles[tri * 3 + 2] = corner_index(f, c);
        };
        if (vertices == 3) {
            set(t, 0, 1, 2);
            t += 1;
        } else {
            const int i0 = corner_index(f, 0), i1 = corner_index(f, 1), i2 = corner_index(f, 2),
                      i3 = corner_index(f, 3);
            // Squared lengths are enough for comparing the two diagonals.
            float d02 = length_squared(vsub(mesh.tex_coord(i2), mesh.tex_coord(i0)));
            float d13 = length_squared(vsub(mesh.tex_coord(i3), mesh.tex_coord(i1)));
            bool diagonal_02;
            if (d02 < d13) {
                diagonal_02 = true;
            } else if (d13 < d02) {
                diagonal_02 = false;
            } else {
                // Reached when neither texture diagonal is shorter. A unit square in texture space
                // gives 2 for both, so the positions decide, and a tie there keeps the diagonal
                // from 0 to 2.
                d02 = length_squared(vsub(mesh.position(i2), mesh.position(i0)));
                d13 = length_squared(vsub(mesh.position(i3), mesh.position(i1)));
                diagonal_02 = !(d13 < d02);
            }
            // Both splits keep the winding of the quad and put its halves next to each other,
            // which the pair scan in separate_degenerates needs.
            if (diagonal_02) {
                set(t, 0, 1, 2);
                set(t + 1, 0, 2, 3);
            } else {
                set(t, 0, 1, 3);
                set(t + 1, 1, 2, 3);
            }
            t += 2;
        }
        offset += vertices;
    }
}

// Flags degenerate triangles (two equal corner positions), marks quads with
// exactly one degenerate half, and moves degenerate triangles behind the good
// ones, which keep their order. Returns the number of good triangles.
std::size_t separate_degenerates(buffers& b, const geometry& mesh)
{
    std::vector<int>& triangles = b.triangles;
    std::vector<triangle_info>& infos = b.infos;
    const std::size_t count = infos.size();
    for (std::size_t t = 0; t < count; ++t) {
        const vec3 p0 = mesh.position(triangles[t * 3 + 0]);
        const vec3 p1 = mesh.position(triangles[t * 3 + 1]);
        const vec3 p2 = mesh.position(triangles[t * 3 + 2]);
        // Only positions count, so corners that differ in normal or texture coordinate still
        // collapse a triangle. Three distinct points on one line are not caught by this test.
        if (veq(p0, p1) || veq(p0, p2) || veq(p1, p2))
            infos[t].flags |= flag_degenerate;
    }
    // Has to run before the reordering, while the halves of a quad are still adjacent. A pair is
    // stepped over whole: for faces 0, 1, 1, 2 the scan visits records 0, 1 and then stops at 3.
    for (std::size_t t = 0; t + 1 < count;) {
        if (infos[t].original_face == infos[t + 1].original_face) {
            const bool a = (infos[t].flags & flag_degenerate) != 0;
            // Within this block b is this flag and hides the buffers parameter.
            const bool b = (infos[t + 1].flags & flag_degenerate) != 0;
            if (a != b) {
                infos[t].flags |= flag_quad_one_degenerate;
                infos[t + 1].flags |= flag_quad_one_degenerate;
            }
            t += 2;
        } else {
            ++t;
        }
    }
    std::vector<int>& ordered_triangles = b.ordered_triangles;
    std::vector<triangle_info>& ordered_infos = b.ordered_infos;
    ordered_triangles.clear();
    ordered_infos.clear();
    ordered_triangles.reserve(triangles.size());
    ordered_infos.reserve(count);
    // One pass per kind keeps the input order within each, and later stages depend on triangle
    // order for pairing and group numbers.
    for (int pass = 0; pass < 2; ++pass) {
        const bool want_degenerate = pass == 1;
        for (std::size_t t = 0; t < count; ++t) {
            if (((infos[t].flags & flag_degenerate) != 0) != want_degenerate)
                continue;
            ordered_infos.push_back(infos[t]);
            ordered_triangles.insert(ordered_triangles.end(), triangles.begin() + static_cast<std::ptrdiff_t>(t * 3),
                                     triangles.begin() + static_cast<std::ptrdiff_t>(t * 3 + 3));
        }
    }
    std::size_t good = 0;
    for (const auto& info : ordered_infos)
        good += (info.flags & flag_degenerate) == 0 ? 1 : 0;
    // After the swap the live lists hold the good triangles at 0 to good - 1; the scratch lists
    // keep the old order.
    triangles.swap(ordered_triangles);
    infos.swap(ordered_infos);
    return good;
}

// First-order texture derivatives of every good triangle.
void init_triangle_info(const std::vector<int>& triangles, std::vector<triangle_info>& infos, std::size_t good,
                        const geometry& mesh)
{
    for (std::size_t f = 0; f < good; ++f) {
        auto& info = infos[f];
        for (int i = 0; i < 3; ++i) {
            info.neighbours[i] = -1;
            info.groups[i] = -1;
        }
        info.os = {};
        info.ot = {};
        info.mag_s = 0.f;
        info.mag_t = 0.f;
        // Assumed unusable until the end of the loop body clears the flag, so a triangle with no
        // texture area keeps it.
        info.flags |= flag_group_with_any;

        const vec3 v1 = mesh.position(triangles[f * 3 + 0]);
        const vec3 v2 = mesh.position(triangles[f * 3 + 1]);
        const vec3 v3 = mesh.position(triangles[f * 3 + 2]);
        const vec3 t1 = mesh.tex_coord(triangles[f * 3 + 0]);
        const vec3 t2 = mesh.tex_coord(triangles[f * 3 + 1]);
        const vec3 t3 = mesh.tex_coord(triangles[f * 3 + 2]);
        const float t21x = t2.x - t1.x;
        const float t21y = t2.y - t1.y;
        const float t31x = t3.x - t1.x;
        const float t31y = t3.y - t1.y;
        const vec3 d1 = vsub(v2, v1);
        const vec3 d2 = vsub(v3, v1);
        // Twice the signed area in texture space. Coordinates (0, 0), (1, 0), (0, 1) give 1 * 1 -
        // 0 * 0 = 1; swapping the last two gives -1, a mirrored mapping.
        const float area2 = t21x * t31y - t21y * t31x;
        if (area2 > 0.f)
            info.flags |= flag_orientation_preserving;
        if (not_zero(area2)) {
            // Solves the two edge equations for the texture directions, leaving out the division
            // by area2. With the coordinates above, d1 = (2, 0, 0) and d2 = (0, 3, 0), os is (2,
            // 0, 0) and ot is (0, 3, 0), so the magnitudes are 2 and 3.
            vec3 os = vsub(vscale(t31y, d1), vscale(t21y, d2));
            vec3 ot = vadd(vscale(-t31x, d1), vscale(t21x, d2));
            const float abs_area = std::fabs(area2);
            const float len_os = length(os);
            const float len_ot = length(ot);
            // Stands in for the sign of the omitted division; without it both directions would
            // point backwards on mirrored triangles.
            const float sign = (info.flags & flag_orientation_preserving) == 0 ? -1.f : 1.f;
            if (not_zero(len_os))
                os = vscale(sign / len_os, os);
            if (not_zero(len_ot))
                ot = vscale(sign / len_ot, ot);
            info.os = os;
            info.ot = ot;
            info.mag_s = len_os / abs_area;
            info.mag_t = len_ot / abs_area;
            // Both lengths must be usable; a single vanishing direction leaves the triangle to
            // join whichever group reaches it.
            if (not_zero(info.mag_s) && not_zero(info.mag_t))
                info.flags &= ~flag_group_with_any;
        }
    }
}

// Pairs triangles across shared edges: within each set of edges joining the
// same two corner indices, taken in triangle order, an edge is paired with
// the first later edge of opposite direction that is still free.
void build_neighbours(buffers& b, std::size_t good)
{
    const std::vector<int>& triangles = b.triangles;
    std::vector<triangle_info>& infos = b.infos;
    std::vector<edge>& edges = b.edges;
    edges.clear();
    edges.reserve(good * 3);
    for (std::size_t f = 0; f < good; ++f) {
        for (int e = 0; e < 3; ++e) {
            const int i0 = triangles[f * 3 + static_cast<std::size_t>(e)];
            const int i1 = triangles[f * 3 + static_cast<std::size_t>(e < 2 ? e + 1 : 0)];
            // Sorting the end points drops the direction, which the sweep recovers by comparing
            // the edge's first corner with lo.
            edges.push_back({std::min(i0, i1), std::max(i0, i1), static_cast<int>(f), e});
        }
    }
    // Keys are unique (a good triangle has three distinct corners), so this
    // order is the only sorted one.
    std::sort(edges.begin(), edges.end(), [](const edge& a, const edge& b) {
        if (a.lo != b.lo)
            return a.lo < b.lo;
        if (a.hi != b.hi)
            return a.hi < b.hi;
        return a.triangle < b.triangle;
    });
    // Sweep each run of one corner pair: an edge meets the earliest still
    // unpaired edge of opposite direction before it. Unpaired edges waiting
    // in the queue all run one way, so this equals pairing every free edge
    // with its first free opposite successor.
    // A queue in a vector: entries before `front` have left it.
    std::vector<std::size_t>& waiting = b.waiting;
    std::size_t front = 0;
    bool waiting_forward = false;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // A new corner pair starts, and edges still waiting from the last one stay open with
        // neighbour -1.
        if (i == 0 || edges[i].lo != edges[i - 1].lo || edges[i].hi != edges[i - 1].hi) {
            waiting.clear();
            front = 0;
        }
        const edge& e = edges[i];
        const bool forward =
            triangles[static_cast<std::size_t>(e.triangle) * 3 + static_cast<std::size_t>(e.number)] == e.lo;
        // Only opposite directions pair, as in two consistently wound triangles. If triangles 0
        // and 1 run forward along an edge and 2 runs backward, 2 pairs with 0, and 1 stays open.
        if (front < waiting.size() && waiting_forward != forward) {
            const edge& a = edges[waiting[front++]];
            infos[static_cast<std::size_t>(a.triangle)].neighbours[a.number] = e.triangle;
            infos[static_cast<std::size_t>(e.triangle)].neighbours[e.number] = a.triangle;
        } else {
            // Reached only with an empty queue or a matching direction, so this never relabels
            // edges already waiting.
            waiting_forward = forward;
            waiting.push_back(i);
        }
    }
}

// Good triangles have three distinct welded corners, so at most one entry matches; -1 means the
// vertex is not in this triangle.
int corner_of(const std::vector<int>& triangles, std::size_t triangle, int index)
{
    for (int i = 0; i < 3; ++i)
        if (triangles[triangle * 3 + static_cast<std::size_t>(i)] == index)
            return i;
    return -1;
}

// Groups the corners of each vertex that share an orientation and are joined
// through neighbouring triangles. Triangles without usable derivatives start
// no group but join the first one that reaches them.
void build_groups(buffers& b, std::size_t good)
{
    const std::vector<int>& triangles = b.triangles;
    std::vector<triangle_info>& infos = b.infos;
    std::vector<group>& groups = b.groups;
    std::vector<int>& members = b.members;
    std::vector<int>& stack = b.stack;
    groups.clear();
    members.clear();
    members.reserve(good * 3);
    // Each free corner of a triangle with usable derivatives seeds a group, which is grown fully
    // before the next seed. That keeps the members of a group contiguous in the buffer.
    for (std::size_t f = 0; f < good; ++f) {
        for (int i = 0; i < 3; ++i) {
            auto& info = infos[f];
            if ((info.flags & flag_group_with_any) != 0 || info.groups[i] != -1)
                continue;
            const int g = static_cast<int>(groups.size());
            group grp;
            grp.first = static_cast<int>(members.size());
            grp.vertex_representative = triangles[f * 3 + static_cast<std::size_t>(i)];
            grp.orientation_preserving = (info.flags & flag_orientation_preserving) != 0;
            groups.push_back(grp);
            info.groups[i] = g;
            members.push_back(static_cast<int>(f));
            groups[static_cast<std::size_t>(g)].count = 1;

            // Depth first, the neighbour across the corner's leading edge and
            // its spread before the one across the trailing edge.
            stack.clear();
            // Edges i - 1 and i are the two that meet at corner i; for corner 0 they are edges 2
            // and 0.
            const int right = info.neighbours[i > 0 ? i - 1 : 2];
            const int left = info.neighbours[i];
            if (right >= 0)
                stack.push_back(right);
            if (left >= 0)
                stack.push_back(left);
            // Only a newly claimed corner pushes more triangles, so the walk ends even when the
            // triangles form a closed ring around the vertex.
            while (!stack.empty()) {
                const auto t = static_cast<std::size_t>(stack.back());
                stack.pop_back();
                auto& other = infos[t];
                const int c = corner_of(triangles, t, grp.vertex_representative);
                if (c < 0 || other.groups[c] != -1)
                    continue;
                // A triangle without usable derivatives takes the orientation of the first group
                // to claim one of its corners. Once claimed it keeps it, so groups reaching its
                // other corners later must match.
                if ((other.flags & flag_group_with_any) != 0 && other.groups[0] == -1 && other.groups[1] == -1 &&
                    other.groups[2] == -1) {
                    other.flags &= ~flag_orientation_preserving;
                    if (grp.orientation_preserving)
                        other.flags |= flag_orientation_preserving;
                }
                // Stops at mirrored texture seams, so each side gets its own group. It has to
                // follow the adoption above, or a neutral triangle could be turned away.
                if (((other.flags & flag_orientation_preserving) != 0) != grp.orientation_preserving)
                    continue;
                members.push_back(static_cast<int>(t));
                // Counts in the stored element, because grp is a copy taken before the walk; only
                // its vertex and orientation are read here.
                ++groups[static_cast<std::size_t>(g)].count;
                other.groups[c] = g;
                const int r = other.neighbours[c > 0 ? c - 1 : 2];
                const int l = other.neighbours[c];
                if (r >= 0)
                    stack.push_back(r);
                if (l >= 0)
                    stack.push_back(l);
            }
        }
    }
}

// Angle-weighted average of the listed triangles' derivatives at the
// representative corner.
tspace evaluate(std::span<const int> list, const std::vector<int>& triangles, const std::vector<triangle_info>& infos,
                const geometry& mesh, int representative)
{
    tspace res;
    // The default axes must be cleared before summing, or they would leak into the average.
    res.os = {};
    res.ot = {};
    res.mag_s = 0.f;
    res.mag_t = 0.f;
    float angle_sum = 0.f;
    for (int member : list) {
        const auto f = static_cast<std::size_t>(member);
        const auto& info = infos[f];
        if ((info.flags & flag_group_with_any) != 0)
            continue;
        const int i = corner_of(triangles, f, representative);
        if (i < 0)
            continue;
        const vec3 n = mesh.normal(triangles[f * 3 + static_cast<std::size_t>(i)]);
        const vec3 os = project(info.os, n);
        const vec3 ot = project(info.ot, n);
        // i1 is the corner itself, i2 the next one and i0 the previous one in the triangle.
        const int i2 = triangles[f * 3 + static_cast<std::size_t>(i < 2 ? i + 1 : 0)];
        const int i1 = triangles[f * 3 + static_cast<std::size_t>(i)];
        const int i0 = triangles[f * 3 + static_cast<std::size_t>(i > 0 ? i - 1 : 2)];
        const vec3 p0 = mesh.position(i0);
        const vec3 p1 = mesh.position(i1);
        const vec3 p2 = mesh.position(i2);
        // Both edges are flattened into the plane of the normal, so the angle is measured there
        // and not in the tilted triangle.
        const vec3 v1 = project(vsub(p0, p1), n);
        const vec3 v2 = project(vsub(p2, p1), n);
        float cosine = vdot(v1, v2);
        // Rounding can push the product of two unit vectors slightly past one, where acos would
        // return NaN.
        cosine = cosine > 1.f ? 1.f : (cosine < -1.f ? -1.f : cosine);
        const auto angle = static_cast<float>(std::acos(static_cast<double>(cosine)));
        // Weighting by angle keeps the result independent of how a flat corner is cut: one
        // triangle of 90 degrees weighs as much as two of 45 with the same derivatives.
        res.os = vadd(res.os, vscale(angle, os));
        res.ot = vadd(res.ot, vscale(angle, ot));
        res.mag_s += angle * info.mag_s;
        res.mag_t += angle * info.mag_t;
        angle_sum += angle;
    }
    if (vnot_zero(res.os))
        res.os = normalize(res.os);
    if (vnot_zero(res.ot))
        res.ot = normalize(res.ot);
    // The sum stays zero when no member contributed; the magnitudes then remain zero instead of
    // being divided by it.
    if (angle_sum > 0.f) {
        res.mag_s /= angle_sum;
        res.mag_t /= angle_sum;
    }
    return res;
}

tspace average(const tspace& a, const tspace& b)
{
    tspace res;
    // Identical inputs are passed through bit for bit, since adding and normalising again could
    // round them differently. Counter and orientation are left at their defaults for the caller to
    // set.
    if (a.mag_s == b.mag_s && a.mag_t == b.mag_t && veq(a.os, b.os) && veq(a.ot, b.ot)) {
        res.mag_s = a.mag_s;
        res.mag_t = a.mag_t;
        res.os = a.os;
        res.ot = a.ot;
    } else {
        res.mag_s = 0.5f * (a.mag_s + b.mag_s);
        res.mag_t = 0.5f * (a.mag_t + b.mag_t);
        // No halving is needed as the sum is normalised next; opposite directions cancel and leave
        // a zero vector.
        res.os = vadd(a.os, b.os);
        res.ot = vadd(a.ot, b.ot);
        if (vnot_zero(res.os))
            res.os = normalize(res.os);
        if (vnot_zero(res.ot))
            res.ot = normalize(res.ot);
    }
    return res;
}

// Within a group, each triangle averages only those members whose directions lie within the
// threshold of its own. Triangles that arrive at the same list share one evaluated result.
void generate_tspaces(buffers& b, float threshold_cos, const geometry& mesh)
{
    std::vector<tspace>& spaces = b.spaces;
    const std::vector<triangle_info>& infos = b.infos;
    const std::vector<group>& groups = b.groups;
    const std::vector<int>& members = b.members;
    const std::vector<int>& triangles = b.triangles;
    std::vector<int>& sub_items = b.sub_items;
    std::vector<std::size_t>& sub_offsets = b.sub_offsets;
    std::vector<tspace>& sub_spaces = b.sub_spaces;
    std::vector<int>& candidates = b.candidates;
    std::vector<vec3>& projected_s = b.projected_s;
    std::vector<vec3>& projected_t = b.projected_t;
    auto sub_list = [&](std::size_t l) {
        return std::span<const int>(sub_items.data() + sub_offsets[l], sub_offsets[l + 1] - sub_offsets[l]);
    };
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const group& grp = groups[g];
        const int* faces = members.data() + grp.first;
        sub_items.clear();
        // The leading 0 makes the number of lists sub_offsets.size() - 1; after lists of 2 and 3
        // items the offsets are 0, 2, 5.
        sub_offsets.assign(1, 0);
        sub_spaces.clear();
        // The group's corners share one welded vertex and so one normal.
        const vec3 n = mesh.normal(grp.vertex_representative);
        projected_s.resize(static_cast<std::size_t>(grp.count));
        projected_t.resize(static_cast<std::size_t>(grp.count));
        for (int j = 0; j < grp.count; ++j) {
            const auto& info = infos[static_cast<std::size_t>(faces[j])];
            projected_s[static_cast<std::size_t>(j)] = project(info.os, n);
            projected_t[static_cast<std::size_t>(j)] = project(info.ot, n);
        }
        for (int i = 0; i < grp.count; ++i) {
            const auto f = static_cast<std::size_t>(faces[i]);
            const auto& info = infos[f];
            int corner = -1;
            // Finds which corner of the triangle this group claimed, and thereby which result slot
            // to write.
            for (int c = 0; c < 3 && corner < 0; ++c)
                if (info.groups[c] == static_cast<int>(g))
                    corner = c;
            if (corner < 0)
                continue;
            const vec3& os = projected_s[static_cast<std::size_t>(i)];
            const vec3& ot = projected_t[static_cast<std::size_t>(i)];
            candidates.clear();
            for (int j = 0; j < grp.count; ++j) {
                const auto t = static_cast<std::size_t>(faces[j]);
                const bool any = ((info.flags | infos[t].flags) & flag_group_with_any) != 0;
                const bool same_face = info.original_face == infos[t].original_face;
                const float cos_s = vdot(os, projected_s[static_cast<std::size_t>(j)]);
                const float cos_t = vdot(ot, projected_t[static_cast<std::size_t>(j)]);
                // Both directions must pass, and strictly. Halves of one quad stay together
                // whatever their angle, and a triangle always accepts itself through same_face, so
                // the list is never empty.
                if (any || same_face || (cos_s > threshold_cos && cos_t > threshold_cos))
                    candidates.push_back(faces[j]);
            }
            // Triangle order fixes the order of the float sums in evaluate and lets equal sets
            // compare equal item by item.
            std::sort(candidates.begin(), candidates.end());
            std::size_t l = 0;
            const std::size_t lists = sub_offsets.size() - 1;
            while (l < lists && !std::ranges::equal(sub_list(l), candidates))
                ++l;
            if (l == lists) {
                sub_items.insert(sub_items.end(), candidates.begin(), candidates.end());
                sub_offsets.push_back(sub_items.size());
                // The new entry lands at index l, so sub_spaces[l] is valid below whether the list
                // was found or added.
                sub_spaces.push_back(evaluate(candidates, triangles, infos, mesh, grp.vertex_representative));
            }
            tspace& out = spaces[static_cast<std::size_t>(info.tspaces_offset + info.vertex_numbers[corner])];
            // The slot already holds the result from the other half of the quad. A split into 0,
            // 1, 2 and 0, 2, 3 writes vertices 0 and 2 twice.
            if (out.counter == 1) {
                out = average(out, sub_spaces[l]);
                // Set after the assignment, which overwrites the whole struct, counter included.
                out.counter = 2;
            } else {
                out = sub_spaces[l];
                out.counter = 1;
            }
            // Also has to come last: the evaluated and averaged results carry the default
            // orientation, not the group's.
            out.orientation = grp.orientation_preserving;
        }
    }
}

// Degenerate triangles take the tangent space of a good corner with the same
// welded index; the fourth corner of a quad with one degenerate half takes
// that of its corner with the same position.
void fix_degenerates(buffers& b, std::size_t good, const geometry& mesh, std::size_t expected)
{
    std::vector<tspace>& spaces = b.spaces;
    const std::vector<triangle_info>& infos = b.infos;
    const std::vector<int>& triangles = b.triangles;
    first_corner_table& first_good = b.first_good;
    // Keyed by welded index: at most one key per distinct vertex.
    first_good.reset(expected != 0 ? std::min(expected, good * 3) : good * 3);
    const auto key_of = [&triangles](std::uint32_t j) { return triangles[j]; };
    // The first insertion of an index wins, so the source is the earliest good corner at that
    // vertex.
    for (std::size_t j = 0; j < good * 3; ++j)
        first_good.find_or_insert(triangles[j], static_cast<std::uint32_t>(j), key_of);
    for (std::size_t t = good; t < infos.size(); ++t) {
        // The good half of such a quad already wrote three of the four slots; the loop below fills
        // the remaining one.
        if ((infos[t].flags & flag_quad_one_degenerate) != 0)
            continue;
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t* found = first_good.find(triangles[t * 3 + static_cast<std::size_t>(i)], key_of);
            // No good triangle uses this vertex, so the slot keeps its default axes.
            if (found == nullptr)
                continue;
            const std::size_t first = *found;
            const auto& src = infos[first / 3];
            const auto& dst = infos[t];
            // Copies the whole result, orientation included.
            spaces[static_cast<std::size_t>(dst.tspaces_offset + dst.vertex_numbers[i])] =
                spaces[static_cast<std::size_t>(src.tspaces_offset + src.vertex_numbers[first % 3])];
        }
    }
    for (std::size_t t = 0; t < good; ++t) {
        const auto& info = infos[t];
        if ((info.flags & flag_quad_one_degenerate) == 0)
            continue;
        // One bit per vertex the good half covers. Vertices 0, 1 and 3 give 1 + 2 + 8 = 11, where
        // the bit worth 4 is clear, so vertex 2 is missing.
        const int present =
            (1 << info.vertex_numbers[0]) | (1 << info.vertex_numbers[1]) | (1 << info.vertex_numbers[2]);
        int missing = 0;
        if ((present & 2) == 0)
            missing = 1;
        else if ((present & 4) == 0)
            missing = 2;
        else if ((present & 8) == 0)
            missing = 3;
        const vec3 target = mesh.position(corner_index(info.original_face, missing));
        // The good half has three distinct positions, so the equal pair in the bad half must
        // involve the missing vertex, and its partner is among these three.
        for (int i = 0; i < 3; ++i) {
            const int vertex = info.vertex_numbers[i];
            if (veq(mesh.position(corner_index(info.original_face, vertex)), target)) {
                spaces[static_cast<std::size_t>(info.tspaces_offset + missing)] =
                    spaces[static_cast<std::size_t>(info.tspaces_offset + vertex)];
                break;
            }
        }
    }
}

} // namespace

// Allocates its working memory for this one call; pass a workspace to reuse memory across meshes.
bool gen_tangent_space(const tangent_space_context& context, float angular_threshold)
{
    tangent_space_workspace workspace;
    return gen_tangent_space(context, angular_threshold, workspace);
}

bool gen_tangent_space(const tangent_space_context& context, float angular_threshold,
                       tangent_space_workspace& workspace)
{
    if (context.interface == nullptr)
        return false;
    const auto& table = *context.interface;
    // The five reading callbacks are required, while the two that receive results are optional and
    // tested at the point of use.
    if (!table.get_num_faces || !table.get_num_vertices_of_face || !table.get_position || !table.get_normal ||
        !table.get_tex_coord)
        return false;
    // The threshold is given in degrees and compared as a cosine, where a larger value means a
    // smaller angle: 90 gives about 0, and 180 about -1, which admits nearly everything.
    const auto threshold_cos =
        static_cast<float>(std::cos(static_cast<double>((angular_threshold * 3.1415927f) / 180.f)));

    const int faces = table.get_num_faces(&context);
    // Corner indices are face * 4 + vertex and must fit an int.
    if (faces <= 0 || faces > INT_MAX / 4)
        return false;
    // A quad counts as two triangles and four result slots, so one triangle and two quads need 5
    // triangles and 11 slots.
    std::size_t triangle_count = 0;
    std::size_t space_count = 0;
    for (int f = 0; f < faces; ++f) {
        const int vertices = table.get_num_vertices_of_face(&context, f);
        if (vertices == 3 || vertices == 4) {
            triangle_count += static_cast<std::size_t>(vertices - 2);
            space_count += static_cast<std::size_t>(vertices);
        }
    }
    if (triangle_count == 0)
        return false;

    buffers& b = workspace.get();
    std::vector<tspace>& spaces = b.spaces;
    // Running out of memory is reported as false, before any result callback has been called.
    // Other exceptions, such as those thrown by a callback, pass through to the caller.
    try {
        const geometry mesh(context);
        b.triangles.assign(triangle_count * 3, 0);
        b.infos.assign(triangle_count, triangle_info{});
        initial_triangles(context, mesh, faces, b.triangles, b.infos);
        // An expected vertex count of 0 means unknown; the tables are then sized by the number of
        // corners.
        weld(b.triangles, mesh, b.welded, workspace.expected_vertices());
        const std::size_t good = separate_degenerates(b, mesh);
        init_triangle_info(b.triangles, b.infos, good, mesh);
        build_neighbours(b, good);
        build_groups(b, good);
        spaces.assign(space_count, tspace{});
        generate_tspaces(b, threshold_cos, mesh);
        fix_degenerates(b, good, mesh, workspace.expected_vertices());
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }

    // Walks the packed slots in the face order that initial_triangles used to assign them.
    std::size_t index = 0;
    for (int f = 0; f < faces; ++f) {
        const int vertices = table.get_num_vertices_of_face(&context, f);
        if (vertices != 3 && vertices != 4)
            continue;
        // A face that now reports more vertices than when it was counted could run past the array,
        // so output stops here.
        if (index + static_cast<std::size_t>(vertices) > spaces.size())
            break;
        for (int i = 0; i < vertices; ++i, ++index) {
            const tspace& s = spaces[index];
            const float tangent[3] = {s.os.x, s.os.y, s.os.z};
            const float bitangent[3] = {s.ot.x, s.ot.y, s.ot.z};
            if (table.set_tspace)
                table.set_tspace(&context, tangent, bitangent, s.mag_s, s.mag_t, s.orientation, f, i);
            // The short form passes orientation as a sign, +1 for preserving and -1 for mirrored,
            // in place of the second direction.
            if (table.set_tspace_basic)
                table.set_tspace_basic(&context, tangent, s.orientation ? 1.f : -1.f, f, i);
        }
    }
    return true;
}

} // namespace zvl::gltf
