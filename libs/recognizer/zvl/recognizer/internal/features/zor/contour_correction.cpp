/*
 * Bends a face mesh in place so that its lips, eyelids and brows, seen through the camera, follow
 * 2D landmarks. A contour of mesh points is projected to pixels, matched to its landmark contour
 * by relative arc length and carried back to 3D at unchanged depth, which gives a displacement per
 * point. The displacements are gathered into a control list that the region tables index by
 * position, so the order of appending must agree with those tables. Both correction functions
 * finish their fits before they move a vertex, so the fits see the mesh as it came in.
 */
#include "zvl/recognizer/internal/features/zor/contour_correction.hpp"

#include "zvl/recognizer/internal/features/zor/contour_correction_tables.hpp"

#include <Eigen/Geometry>
#include <Eigen/QR>

#include <algorithm>
#include <array>

namespace zvl::features {

namespace {

// The indices of two mirrored vertices add up to this number: vertex 100 pairs with 3207.
constexpr int mirror_vertex = 3307;
// Length of the control list the region table indexes; entries that no contour fills are zero
// displacements.
constexpr std::size_t eye_control_count = 199;
constexpr std::size_t lip_control_count = 144;

// A lower contour starts at the landmark where its upper one ends, so the two close a loop.
// Matching runs from first point to last, so the vertex list with the same position must run in
// the same direction.
constexpr std::array<std::array<int, 4>, 4> eyelid_landmarks = {{
    {36, 37, 38, 39}, // upper A
    {39, 40, 41, 36}, // lower A
    {45, 44, 43, 42}, // upper B
    {42, 47, 46, 45}, // lower B
}};
// These index the separate brow array, not the face landmarks: 20 points, so 40 floats.
constexpr std::array<std::array<int, 5>, 4> brow_landmarks = {{
    {0, 2, 4, 6, 8},      // A even
    {1, 3, 5, 7, 9},      // A odd
    {10, 12, 14, 16, 18}, // B even
    {11, 13, 15, 17, 19}, // B odd
}};
const std::array<std::vector<int>, 4> lip_landmarks = {{
    {54, 53, 52, 51, 50, 49, 48}, // outer upper
    {48, 59, 58, 57, 56, 55, 54}, // outer lower
    {64, 63, 62, 61, 60},         // inner upper
    {60, 67, 66, 65, 64},         // inner lower
}};

// Finds the segment of each query, never past the last one.
template <class Weigh>
std::vector<weighted_indices> interpolation_weights(std::span<const float> knots, std::span<const float> queries,
                                                    int entries, Weigh weigh)
{
    const int k = static_cast<int>(knots.size());
    const std::size_t q = queries.size();
    std::vector<weighted_indices> out(q);
    // The unused entries repeat the index with weight 0, which leaves the sum in blend unchanged.
    auto endpoint = [entries](int index) {
        weighted_indices w(static_cast<std::size_t>(entries), {index, 0.0f});
        w[0].second = 1.0f;
        return w;
    };
    int j = 0;
    for (std::size_t n = 0; n < q; ++n) {
        // The first and last queries take the end points whatever their values, so rounding in the
        // arc lengths cannot pull a contour off its ends. A single query, or fewer than two knots,
        // gives point 0.
        if (n == 0 || k < 2) {
            out[n] = endpoint(0);
            continue;
        }
        if (n == q - 1) {
            out[n] = endpoint(k - 1);
            continue;
        }
        const float g = queries[n];
        // Queries must ascend, because j never moves back. With knots 0, 0.4, 1 a middle query of
        // 0.7 stops at j = 1 and gets v = 0.3 / 0.6 = 0.5.
        while (j < k - 2 && !(g <= knots[static_cast<std::size_t>(j + 1)]))
            ++j;
        const float span = knots[static_cast<std::size_t>(j + 1)] - knots[static_cast<std::size_t>(j)];
        // Coincident points make the span 0; v = 0 then takes the left point instead of dividing
        // by zero.
        const float v = span > 0.0f ? (g - knots[static_cast<std::size_t>(j)]) / span : 0.0f;
        out[n] = weigh(j, k, v);
    }
    return out;
}

// An index may occur twice in one entry, as happens near the ends of a contour; its weights then
// add up.
Eigen::Matrix2Xf blend(const std::vector<weighted_indices>& weights, const Eigen::Matrix2Xf& points)
{
    Eigen::Matrix2Xf out = Eigen::Matrix2Xf::Zero(2, static_cast<Eigen::Index>(weights.size()));
    for (std::size_t n = 0; n < weights.size(); ++n)
        for (const auto& [index, w] : weights[n])
            out.col(static_cast<Eigen::Index>(n)) += w * points.col(index);
    return out;
}

// Landmark 36 is read from floats 72 and 73, and the lip lists reach landmark 67, so they need at
// least 136 floats.
Eigen::Matrix2Xf landmark_points(std::span<const float> landmarks, std::span<const int> indices)
{
    Eigen::Matrix2Xf out(2, static_cast<Eigen::Index>(indices.size()));
    for (std::size_t k = 0; k < indices.size(); ++k)
        out.col(static_cast<Eigen::Index>(k)) =
            Eigen::Vector2f(landmarks[static_cast<std::size_t>(2 * indices[k])],
                            landmarks[static_cast<std::size_t>(2 * indices[k] + 1)]);
    return out;
}

Eigen::Vector3f vertex(const std::vector<float>& vertices, int v)
{
    return Eigen::Vector3f(vertices[static_cast<std::size_t>(3 * v)], vertices[static_cast<std::size_t>(3 * v + 1)],
                           vertices[static_cast<std::size_t>(3 * v + 2)]);
}

void move_vertex(std::vector<float>& vertices, int v, const Eigen::Vector3f& d)
{
    for (int a = 0; a < 3; ++a)
        vertices[static_cast<std::size_t>(3 * v + a)] += d[a];
}

Eigen::Matrix3Xf vertex_points(const std::vector<float>& vertices, const std::vector<std::int32_t>& list)
{
    Eigen::Matrix3Xf out(3, static_cast<Eigen::Index>(list.size()));
    for (std::size_t k = 0; k < list.size(); ++k)
        out.col(static_cast<Eigen::Index>(k)) = vertex(vertices, list[k]);
    return out;
}

struct camera {
    Eigen::Matrix4f mvp;
    Eigen::Matrix4f inverse;
    int half_width;
    int half_height;
};

camera make_camera(int width, int height, const float* mv, const float* p)
{
    camera c;
    // Both arrays are read column by column, Eigen's default order, and the mv matrix applies to a
    // point first.
    c.mvp = Eigen::Map<const Eigen::Matrix4f>(p) * Eigen::Map<const Eigen::Matrix4f>(mv);
    c.inverse = c.mvp.colPivHouseholderQr().inverse();
    // Cut to whole pixels: a width of 721 gives 360. Projection and return use the same half, so
    // an unmoved point still comes back to its place.
    c.half_width = static_cast<int>(static_cast<float>(width) * 0.5f);
    c.half_height = static_cast<int>(static_cast<float>(height) * 0.5f);
    return c;
}

Eigen::Matrix3Xf fit(const camera& c, const Eigen::Matrix3Xf& points, const Eigen::Matrix2Xf& targets)
{
    return fit_contour(points, c.half_width, c.half_height, targets, c.mvp, c.inverse);
}

// The first displacement of `a` becomes the mean of itself and the last of `b`.
void join_corner(Eigen::Matrix3Xf& a, const Eigen::Matrix3Xf& b) { a.col(0) = 0.5f * (a.col(0) + b.col(b.cols() - 1)); }

// The last point is dropped because another contour of the same loop starts at that landmark and
// supplies its control.
void append_without_last(std::vector<Eigen::Vector3f>& controls, const Eigen::Matrix3Xf& d)
{
    for (Eigen::Index k = 0; k + 1 < d.cols(); ++k)
        controls.push_back(d.col(k));
}

// Adds a weighted sum of three controls to a region vertex: weights 0.5, 0.3, 0.2 on shifts of 1,
// 2, 0 move it by 1.1.
template <std::size_t N>
void move_region(std::vector<float>& vertices, const std::array<region_weight, N>& region,
                 const std::vector<Eigen::Vector3f>& controls)
{
    for (const auto& row : region) {
        Eigen::Vector3f d = Eigen::Vector3f::Zero();
        for (int k = 0; k < 3; ++k)
            d += row.weights[static_cast<std::size_t>(k)] *
                 controls[static_cast<std::size_t>(row.controls[static_cast<std::size_t>(k)])];
        move_vertex(vertices, row.vertex, d);
    }
}

} // namespace

// Points (0,0), (3,4), (3,9) have steps of 5 and 5 and give 0, 0.5, 1. If all points coincide the
// values stay 0, and no points give a single 0.
std::vector<float> arc_length_params(const Eigen::Matrix2Xf& points)
{
    if (points.cols() == 0)
        return {0.0f};
    std::vector<float> t(static_cast<std::size_t>(points.cols()), 0.0f);
    for (Eigen::Index k = 1; k < points.cols(); ++k)
        t[static_cast<std::size_t>(k)] =
            t[static_cast<std::size_t>(k - 1)] + (points.col(k) - points.col(k - 1)).norm();
    const float total = t.back();
    if (total > 0.0f)
        for (float& v : t)
            v /= total;
    return t;
}

std::vector<weighted_indices> catmull_rom_weights(std::span<const float> knots, std::span<const float> queries)
{
    // At v = 0.5 the weights are -0.0625, 0.5625, 0.5625, -0.0625, which add up to 1. A neighbour
    // beyond either end is replaced by the point on the inner side: index 1 before the first, k -
    // 2 after the last.
    return interpolation_weights(knots, queries, 4, [](int j, int k, float v) {
        const float v2 = v * v, v3 = v2 * v;
        return weighted_indices{{j <= 0 ? 1 : j - 1, -0.5f * v3 + v2 - 0.5f * v},
                                {j, 1.5f * v3 - 2.5f * v2 + 1.0f},
                                {j >= k - 1 ? k - 1 : j + 1, -1.5f * v3 + 2.0f * v2 + 0.5f * v},
                                {j >= k - 2 ? k - 2 : j + 2, 0.5f * v3 - 0.5f * v2}};
    });
}

std::vector<weighted_indices> linear_weights(std::span<const float> knots, std::span<const float> queries)
{
    return interpolation_weights(knots, queries, 2, [](int j, int k, float v) {
        return weighted_indices{{j, 1.0f - v}, {j >= k - 1 ? k - 1 : j + 1, v}};
    });
}

// Works in two steps: the targets are resampled along a smooth curve at n evenly spaced
// parameters, then read linearly at the projected points' own arc lengths. With n = 3 a middle
// point at 0.25 lands halfway between the first two samples. The mesh thus keeps its relative
// spacing however few landmarks there are.
Eigen::Matrix2Xf match_contour(const Eigen::Matrix2Xf& projected, const Eigen::Matrix2Xf& targets)
{
    const std::vector<float> a = arc_length_params(targets);
    const std::vector<float> b = arc_length_params(projected);
    const auto n = static_cast<std::size_t>(projected.cols());
    std::vector<float> u(n, 0.0f);
    for (std::size_t k = 0; k < n; ++k)
        u[k] = n > 1 ? static_cast<float>(k) / static_cast<float>(n - 1) : 0.0f;
    const Eigen::Matrix2Xf resampled = blend(catmull_rom_weights(a, u), targets);
    return blend(linear_weights(u, b), resampled);
}

Eigen::Matrix3Xf fit_contour(const Eigen::Matrix3Xf& points, int half_width, int half_height,
                             const Eigen::Matrix2Xf& targets, const Eigen::Matrix4f& mvp,
                             const Eigen::Matrix4f& inverse_mvp)
{
    const auto n = points.cols();
    const float hw = static_cast<float>(half_width), hh = static_cast<float>(half_height);
    Eigen::Matrix4Xf clip(4, n);
    Eigen::Matrix2Xf pixels(2, n);
    for (Eigen::Index i = 0; i < n; ++i) {
        clip.col(i) = mvp * points.col(i).homogeneous();
        // Pixel y grows downwards, hence the flipped sign. With a half width of 360, a normalised
        // x of 0.5 becomes 540, and 540 / 360 - 1 gives 0.5 back below. The clip w must not be 0.
        pixels.col(i) = Eigen::Vector2f((clip(0, i) / clip(3, i) + 1.0f) * hw, (1.0f - clip(1, i) / clip(3, i)) * hh);
    }
    const Eigen::Matrix2Xf moved = match_contour(pixels, targets);
    Eigen::Matrix3Xf d(3, n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const float w = clip(3, i);
        // Clip z and w are kept from the projection, so the point moves at its old depth.
        // Multiplying by w undoes the perspective division; with an ordinary perspective matrix
        // the result has a fourth component of 1 and needs no further division.
        const Eigen::Vector4f c((moved(0, i) / hw - 1.0f) * w, (1.0f - moved(1, i) / hh) * w, clip(2, i), w);
        d.col(i) = (inverse_mvp * c).head<3>() - points.col(i);
    }
    return d;
}

void correct_lips(std::span<const float> landmarks, std::vector<float>& vertices, int width, int height,
                  const float* mv, const float* p)
{
    const camera c = make_camera(width, height, mv, p);
    std::array<Eigen::Matrix3Xf, 4> d;
    for (std::size_t k = 0; k < 4; ++k)
        d[k] = fit(c, vertex_points(vertices, lip_vertex_lists[k]), landmark_points(landmarks, lip_landmarks[k]));
    // The upper contour's first point and the lower one's last share landmark 54 (64 for the inner
    // lips). The mean goes to the former, the one that is kept as a control.
    join_corner(d[0], d[1]);
    join_corner(d[2], d[3]);

    std::vector<Eigen::Vector3f> controls;
    controls.reserve(lip_control_count);
    for (const auto& list : d)
        append_without_last(controls, list);
    std::vector<std::int32_t> control_vertices;
    for (const auto& list : lip_vertex_lists)
        control_vertices.insert(control_vertices.end(), list.begin(), list.end() - 1);
    // Region rows may name any control below this length, so the padding keeps those lookups in
    // range.
    controls.resize(lip_control_count, Eigen::Vector3f::Zero());

    // Control vertices take their full displacement here, in the order the controls were appended.
    // A vertex that also had a row in lip_region would receive both shifts.
    for (std::size_t k = 0; k < control_vertices.size(); ++k)
        move_vertex(vertices, control_vertices[k], controls[k]);
    move_region(vertices, lip_region, controls);
}

void correct_eyes(std::vector<float>& vertices, std::span<const float> landmarks, std::span<const float> brows,
                  std::span<const float> latents, int width, int height, const float* mv, const float* p)
{
    const camera c = make_camera(width, height, mv, p);

    // Brows: A even, A odd, B even, B odd.
    std::array<Eigen::Matrix3Xf, 4> brow;
    for (std::size_t k = 0; k < 4; ++k) {
        // Even and odd contours use different weight sets, and k % 2 picks the set for either
        // brow. Each of the 11 points is a mix of three mesh vertices, not a vertex itself.
        const auto& weights = brow_point_weights[k % 2];
        Eigen::Matrix3Xf points(3, 11);
        for (std::size_t m = 0; m < 11; ++m) {
            Eigen::Vector3f point = Eigen::Vector3f::Zero();
            for (std::size_t a = 0; a < 3; ++a)
                point += weights[m][a] * vertex(vertices, brow_point_lists[k][m][a]);
            points.col(static_cast<Eigen::Index>(m)) = point;
        }
        brow[k] = fit(c, points, landmark_points(brows, brow_landmarks[k]));
    }

    // Eyelids: upper A, lower A, upper B, lower B.
    std::array<Eigen::Matrix3Xf, 4> lid;
    for (std::size_t k = 0; k < 4; ++k)
        lid[k] =
            fit(c, vertex_points(vertices, eyelid_vertex_lists[k]), landmark_points(landmarks, eyelid_landmarks[k]));
    // Both corners are averaged: the first call settles the start of the upper lid, the second the
    // start of the lower. Each writes a first column and reads a last one, so the second does not
    // see the first one's result.
    for (std::size_t eye : {0u, 2u}) {
        join_corner(lid[eye], lid[eye + 1]);
        join_corner(lid[eye + 1], lid[eye]);
    }

    // The brow on the far side of a turned head is seen edge-on: damp it.
    const float yaw = latents[1];
    // A yaw of 0.25 gives f = 0.75; from 0.5 on, in either direction, f is 0 and that brow stops
    // moving.
    const float f = 1.0f - std::min(1.0f, 4.0f * yaw * yaw);
    for (std::size_t k : yaw < 0.0f ? std::array<std::size_t, 2>{0, 1} : std::array<std::size_t, 2>{2, 3})
        brow[k] *= f;

    std::vector<Eigen::Vector3f> controls;
    controls.reserve(eye_control_count);
    for (const auto& list : lid)
        append_without_last(controls, list);
    // Both even contours come before both odd ones, unlike the order in brow; eye_region's control
    // numbers depend on this. The damping has to be done by now, as the values are copied.
    for (std::size_t k : {0u, 2u, 1u, 3u})
        for (Eigen::Index m = 0; m < brow[k].cols(); ++m)
            controls.push_back(brow[k].col(m));
    // One extra control takes the mean vertical shift of the two even contours' last points, with
    // no sideways or depth part: shifts of 2 and 4 give 3.
    controls.emplace_back(0.0f, 0.5f * (brow[0](1, 10) + brow[2](1, 10)), 0.0f);
    controls.resize(eye_control_count, Eigen::Vector3f::Zero());

    // The lid displacements were appended first, so k counts through them from 0. Brow points have
    // no vertex of their own and act through the region table.
    std::size_t k = 0;
    for (const auto& list : eyelid_vertex_lists)
        for (std::size_t m = 0; m + 1 < list.size(); ++m)
            move_vertex(vertices, list[m], controls[k++]);
    move_region(vertices, eye_region, controls);

    // Runs after the moves above, so leaders are read at their corrected positions, including
    // changes by earlier rows. Only x and y follow: with w = 0.25, a value of 10, a leader at 14
    // and an offset of 2 give 7.5 + 4 = 11.5.
    for (const auto& row : lid_follow_table) {
        const float w = row.weight;
        auto follow = [&](int v, int leader, float dx) {
            for (int a = 0; a < 2; ++a) {
                const float offset = a == 0 ? dx : row.dy;
                float& x = vertices[static_cast<std::size_t>(3 * v + a)];
                x = (1.0f - w) * x + w * (vertices[static_cast<std::size_t>(3 * leader + a)] + offset);
            }
        };
        follow(row.vertex, row.leader, row.dx);
        // The other half of the face uses the same row with mirrored indices; the sideways offset
        // changes sign and the vertical one does not.
        follow(mirror_vertex - row.vertex, mirror_vertex - row.leader, -row.dx);
    }
}

} // namespace zvl::features
