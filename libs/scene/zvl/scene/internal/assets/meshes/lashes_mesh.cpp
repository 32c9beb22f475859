/*
 * Rebuilds the eyelash vertices from the fitted face found in the frame's recognition result. Four
 * strips, upper and lower for each side, take points along the lids, build a local frame at each
 * point from the eye centre and the lid's direction, and place a tabulated lash profile in it,
 * turned by a curl angle. Results gather in a local array and are written once at the end. An
 * early return, for a missing face or a degenerate shape, therefore leaves the mesh with its
 * previous vertices.
 */
#include "zvl/scene/internal/assets/meshes/lashes_mesh.hpp"

#include "zvl/scene/internal/assets/meshes/tracked_face.hpp"
#include "zvl/scene/internal/entity/tracker_ancestor.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/lash_tables.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace zvl::assets {

namespace {

using features::lash_strip_vertex_count;
using features::lash_vertex_count;

struct vec3f {
    float x, y, z;
};

vec3f operator+(vec3f a, vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3f operator-(vec3f a, vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3f operator*(float s, vec3f a) { return {s * a.x, s * a.y, s * a.z}; }
float dot(vec3f a, vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3f cross(vec3f a, vec3f b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// a / |a| with the length and division in double precision; false for a
// zero length, which has no direction.
bool normalized(vec3f a, vec3f& out)
{
    const double length = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z);
    if (!(length > 0.0))
        return false;
    out = {static_cast<float>(a.x / length), static_cast<float>(a.y / length), static_cast<float>(a.z / length)};
    return true;
}

// One vertex of the dynamic stream, in the attribute order of the lashes generator: position,
// texture coordinates, length vector.
struct lash_vertex {
    vec3f position;
    float u, v;
    vec3f length;
};
static_assert(sizeof(lash_vertex) == 32);

// Inputs for one run of lashes. Segments holds two positions in lid per lash vertex, weights the
// two matching blend factors, and output the place of that vertex in the whole mesh.
struct strip {
    std::span<const std::uint16_t> lid;
    std::span<const std::uint8_t> segments;
    std::span<const float> weights;
    std::span<const std::uint16_t> output;
    bool mirrored_centre;
    bool lower;
    double degrees;
};

constexpr double k_upper_curl = 7.5;
constexpr double k_lower_curl = 25.0;
// The eye centre lies this far behind the middle of the lid corners.
constexpr double k_eye_depth = 7.222;
constexpr std::size_t k_fitted_floats = features::head_vertex_count * 3;

} // namespace

lashes_mesh::~lashes_mesh() = default;

void lashes_mesh::update(interfaces::scene&, frame_data& frame, const std::shared_ptr<interfaces::entity>& entity)
{
    const zor_recognition_result* result = frame.find_event<zor_recognition_result>();
    if (result == nullptr)
        return;
    const auto tracker = ancestor_component(entity, interfaces::component_type::face_tracker);
    if (tracker == nullptr)
        return;
    const face_data* face = tracked_face(*tracker, *result);
    if (face == nullptr)
        return;
    const std::vector<float>& fitted = face->vertices;
    // The lids reach up to vertex 3306: only a whole fitted face is read.
    if (fitted.size() != k_fitted_floats)
        return;
    const auto V = [&](std::size_t i) -> vec3f { return {fitted[3 * i], fitted[3 * i + 1], fitted[3 * i + 2]}; };

    const vec3f outer = V(2932), inner = V(2305);
    const vec3f centre{0.5f * (outer.x + inner.x), 0.5f * (outer.y + inner.y),
                       static_cast<float>(double(0.5f * (outer.z + inner.z)) - k_eye_depth)};
    // One centre serves both sides, reflected in the plane x = 0, so the other eye's own corners
    // are not consulted.
    const vec3f mirrored_centre{-centre.x, centre.y, centre.z};
    vec3f d_a, d_b;
    if (!normalized(inner - outer, d_a) || !normalized(V(375) - V(1002), d_b))
        return;

    const strip strips[] = {
        {features::lash_lid_upper_negative_x, features::lash_segments_upper, features::lash_weights_upper,
         features::lash_output_1, false, false, k_upper_curl},
        {features::lash_lid_upper_positive_x, features::lash_segments_upper, features::lash_weights_upper,
         features::lash_output_2, true, false, k_upper_curl},
        {features::lash_lid_lower_negative_x, features::lash_segments_lower, features::lash_weights_lower,
         features::lash_output_3, false, true, k_lower_curl},
        {features::lash_lid_lower_positive_x, features::lash_segments_lower, features::lash_weights_lower,
         features::lash_output_4, true, true, k_lower_curl},
    };

    // Kept apart from the mesh until each strip has succeeded, so a failure halfway cannot leave
    // some lashes from this frame and some from the last. Positions and lengths start unset; the
    // strips fill them through their output tables.
    std::array<lash_vertex, lash_vertex_count> vertices;
    for (std::size_t g = 0; g < lash_vertex_count; ++g) {
        vertices[g].u = features::lash_tex_coords[2 * g];
        vertices[g].v = features::lash_tex_coords[2 * g + 1];
    }
    for (const strip& s : strips) {
        const double theta = (s.degrees * std::numbers::pi) / 180.0;
        const auto sin_t = static_cast<float>(std::sin(theta));
        const auto cos_t = static_cast<float>(std::cos(theta));
        const vec3f c = s.mirrored_centre ? mirrored_centre : centre;
        vec3f direction = s.mirrored_centre ? d_b : d_a;
        // Upper and lower strips on one side share a reference direction, apart from this reversed
        // x.
        if (s.lower)
            direction.x = -direction.x;
        for (std::size_t i = 0; i < lash_strip_vertex_count; ++i) {
            const std::size_t g = s.output[i];
            // Two steps of lookup: segments picks a position in the lid table, and the lid table
            // gives the face vertex. With weights 0.25 and 0.75 the lash root lies three quarters
            // of the way from pa to pb.
            const vec3f pa = V(s.lid[s.segments[2 * i]]);
            const vec3f pb = V(s.lid[s.segments[2 * i + 1]]);
            const vec3f x = s.weights[2 * i] * pa + s.weights[2 * i + 1] * pb;
            const vec3f d = x - c;
            vec3f e = pa - pb;
            // Gives the lid edge one sense along the whole strip, whichever way a segment lists
            // its ends. Without it n would change sign between neighbours and their lashes would
            // bend opposite ways; m is unaffected, as e enters it twice.
            if (dot(e, direction) < 0.f)
                e = -1.f * e;
            const vec3f n = cross(d, e);
            // Perpendicular to the lid edge and pointing back towards the centre. For d = (0, 0,
            // 1) and e = (1, 0, 0), n is (0, 1, 0) and m is (0, 0, -1).
            const vec3f m = cross(n, e);
            const float p = features::lash_profile_p[g], q = features::lash_profile_q[g];
            // Rotates the profile point (p, q) by the curl angle. For p = 1, q = 0 and 7.5
            // degrees, k1 is about 0.991 and k2 about 0.131.
            const float k1 = p * cos_t - q * sin_t;
            const float k2 = p * sin_t + q * cos_t;
            vec3f m_unit, n_unit, d_unit;
            // A degenerate lid point has no frame: keep the last good vertices.
            if (!normalized(m, m_unit) || !normalized(n, n_unit) || !normalized(d, d_unit))
                return;
            // The rotated point is split between two attributes: k2 moves the position along n,
            // while k1 goes only into the length vector along d. The position alone thus leaves
            // out the outward reach of the lash.
            vertices[g].position = x + features::lash_profile_r[g] * m_unit + k2 * n_unit;
            vertices[g].length = k1 * d_unit;
        }
    }
    write_dynamic_vertices(vertices.data());
}

} // namespace zvl::assets
