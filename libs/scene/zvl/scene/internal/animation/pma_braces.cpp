/*
 * Turns the lips' opening in the camera image into one rigid matrix per braces bone and writes
 * them to a parameter list of the render engine. On each update, animate() finds the tracked face
 * and teeth mask, has the mouth gap measured and passes it to fit(). fit() places 14 upper and 14
 * lower teeth points from the head's scale and the gap's two ends, then derives each bone's
 * rotation and translation by comparing three of those points with the rest model. Nine smoothed
 * offsets in m_state carry over between frames, and the lower jaw hangs on the upper jaw's
 * offsets, so the upper must be solved first.
 */
#include "zvl/scene/internal/animation/pma_braces.hpp"

#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/animation/braces_gap.hpp"
#include "zvl/scene/internal/entity/entity.hpp"
#include "zvl/scene/internal/entity/tracker_ancestor.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/zor_recognition_result.hpp>
#include <zvl/utils/log.hpp>

#include <opencv2/core.hpp>
#include <opencv2/core/quaternion.hpp>

#include <cmath>

namespace zvl {

namespace {

const log_tag& braces_tag()
{
    static const log_tag tag("pma_braces");
    return tag;
}

constexpr const char* k_not_drawn = "braces attached after the build are not drawn";
constexpr std::uint32_t k_mat4_type = 3;
// Three floats per vertex make the required minimum 9924 floats; the highest vertex fit() reads is
// 3297, at floats 9891 to 9893. Raise this if fit() starts to read a higher one.
constexpr std::size_t k_head_vertices = 3308;
constexpr std::size_t k_landmark_floats = 136;

struct point3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

point3 operator+(point3 a, point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
point3 operator-(point3 a, point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
point3 operator*(double s, point3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(point3 a, point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
point3 cross(point3 a, point3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(point3 a) { return std::sqrt(dot(a, a)); }
// A zero vector comes back unchanged instead of being divided by zero, so parallel inputs to a
// cross product give a zero axis, not NaN.
point3 normalise(point3 a)
{
    const double l = length(a);
    return l > 0.0 ? (1.0 / l) * a : a;
}

// The teeth model at rest: four rows of seven points, left to right; rows
// 0 and 1 are the upper jaw, 2 and 3 the lower.
constexpr std::array<point3, 28> k_rest = {{
    {-28.5378, -42.2799, 35.2303}, {-23.3702, -41.1607, 61.6120}, {-15.5188, -40.3759, 76.3672},
    {0.0141, -39.8107, 84.1473},   {15.5188, -40.4679, 76.8422},  {23.2536, -41.1572, 61.5979},
    {28.6960, -42.3334, 35.2674},  {-28.2942, -55.5145, 34.6683}, {-23.7714, -55.6739, 60.2322},
    {-16.0366, -56.2151, 77.9754}, {0.1401, -56.7621, 87.4605},   {16.3439, -56.2017, 77.9572},
    {24.0180, -55.6741, 60.2410},  {28.4092, -55.4956, 34.7759},  {-27.8889, -52.3245, 34.4954},
    {-22.3080, -51.8881, 58.1722}, {-13.6277, -51.6224, 77.4406}, {0.1098, -51.5734, 85.4686},
    {13.6255, -51.6671, 77.3377},  {22.2627, -51.8350, 58.2622},  {27.9355, -52.3177, 34.5354},
    {-28.7647, -67.4122, 33.8857}, {-24.8064, -68.4113, 56.7667}, {-16.0997, -69.7690, 75.3400},
    {0.2467, -70.8633, 84.8904},   {16.3646, -69.7658, 75.3209},  {25.0197, -68.4469, 56.7902},
    {28.8360, -67.4669, 33.9370},
}};

// Per bone (a, b, c): b is the anchor, a->b the bone's direction and a->c
// fixes its roll.
constexpr std::array<std::array<std::size_t, 3>, 12> k_bones = {{
    {3, 10, 9},
    {2, 9, 8},
    {1, 8, 7},
    {3, 10, 11},
    {4, 11, 12},
    {5, 12, 13},
    {24, 17, 18},
    {25, 18, 19},
    {26, 19, 20},
    {24, 17, 16},
    {23, 16, 15},
    {22, 15, 14},
}};

// Upper jaw: width factor, height, depth factor, height offset.
struct upper_row {
    double width, height, depth, offset;
};
constexpr std::array<upper_row, 14> k_upper = {{
    {-28.5953, 13.2252, 0.5082, -5.22302},
    {-23.4277, 14.3444, 26.89, -2.58484},
    {-15.5763, 15.1292, 41.6452, -1.10932},
    {-0.0434, 15.6944, 49.4253, -0.33130988},
    {15.4613, 15.0372, 42.1202, -1.0618199},
    {23.1961, 14.3479, 26.8759, -2.58625},
    {28.6385, 13.1716, 0.5454, -5.2193003},
    {-28.3517, -0.0094, -0.0538, -5.27922},
    {-23.8288, -0.1688, 25.5101, -2.72283},
    {-16.0941, -0.7101, 43.2534, -0.9485001},
    {0.0826, -1.257, 52.7384, 0},
    {16.2864, -0.6967, 43.2351, -0.95032996},
    {23.9605, -0.169, 25.519, -2.72194},
    {28.3517, 0.0095, 0.0538, -5.2684603},
}};

// Lower jaw in its own frame, with the height offset added afterwards.
struct lower_row {
    point3 point;
    double offset;
};
constexpr std::array<lower_row, 14> k_lower = {{
    {{-27.8883, -10.4864, 50.5991}, -3.9679506},
    {{-22.3073, 4.4500, 68.9757}, -2.1302903},
    {{-13.6270, 16.5348, 83.9862}, -0.62924045},
    {{0.1105, 21.5213, 90.2786}, 0},
    {{13.6262, 16.4362, 83.9342}, -0.6344406},
    {{22.2634, 4.5473, 69.0163}, -2.1262307},
    {{27.9362, -10.4564, 50.6295}, -3.9649103},
    {{-28.7640, -22.7435, 59.4179}, -3.0860703},
    {{-24.8057, -9.4281, 78.0524}, -1.2226204},
    {{-16.0990, 0.9499, 93.5160}, 0.32373962},
    {{0.2474, 5.9743, 101.7122}, 1.1433594},
    {{16.3653, 0.9406, 93.5008}, 0.32221985},
    {{25.0204, -9.4417, 78.0956}, -1.2183007},
    {{28.8367, -22.7550, 59.4951}, -3.0783505},
}};

// Equal to entry 3 of k_lower, whose height offset is 0, so solving for this point places that
// tooth point directly. Change both together.
constexpr point3 k_tip{0.1105, 21.5213, 90.2786};
constexpr double k_rest_depth = 96.408806;
constexpr double k_rest_width = 727.38135;
// Height and depth of entry 10 of k_upper: -1.257 - 55.50507 = -56.76207, and depth 52.7384. fit()
// probes this front point, so these must follow the table.
constexpr double k_front_height = -56.762074;
constexpr double k_front_depth = 52.7384;
constexpr double k_jaw_depth = 39.0;
constexpr double k_hinge_drop = 12.880152;
constexpr double k_hinge_depth = 11.0;
constexpr point3 k_hinge_target{0.0, -85.17547, 93.484};
constexpr double k_upper_base = 55.50507;
constexpr double k_jaw_factor = 0.1;
constexpr double k_tip_factor = 0.2;
// A cosine above this counts as no turn, an angle of about 0.026 degrees. Closer vectors would
// give a cross product too short for a reliable axis.
constexpr double k_no_turn = 0.9999999;
constexpr double k_lower_push = 3.0;

// Moves a fixed share of the remaining distance per call: from 0 towards 10 with factor 0.1 it
// gives 1, then 1.9. The pace is per frame, not per second, so it changes with the frame rate.
float smoothed(float old, double target, double factor) { return static_cast<float>(old + factor * (target - old)); }

// M = projection x model-view and its inverse (zero when singular), both
// column-major as the face result stores them.
struct face_projection {
    cv::Matx44f m;
    cv::Matx44f n;
    double width;
    double height;

    // The model-space (y, z) at which image point p lies at the depth of R.
    std::array<double, 2> unproject(const image_point& p, point3 r) const
    {
        // Projects r to get its clip z and w, then swaps in the x and y of the image point. The
        // image's 0..width maps to -1..1 and its y is flipped, so the top edge is +1; multiplying
        // by cw undoes the perspective divide. Keeping r's z and w is what holds the depth while
        // going back through the inverse.
        const cv::Vec4f rest(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.z), 1.f);
        const float cz = m.row(2).dot(rest.t());
        const float cw = m.row(3).dot(rest.t());
        const cv::Vec4f clip(static_cast<float>((p.x / (width / 2.0) - 1.0) * cw),
                             static_cast<float>((1.0 - p.y / (height / 2.0)) * cw), cz, cw);
        return {n.row(1).dot(clip.t()), n.row(2).dot(clip.t())};
    }
};

face_projection projection_of(const face_data& face, double width, double height)
{
    // cv::Matx is row-major: the transposes of the stored matrices.
    const cv::Matx44f projection = cv::Matx44f(face.camera_position.projection.data()).t();
    const cv::Matx44f model_view = cv::Matx44f(face.camera_position.model_view.data()).t();
    face_projection f{projection * model_view, cv::Matx44f::zeros(), width, height};
    bool inverted = false;
    const cv::Matx44f inverse = f.m.inv(cv::DECOMP_LU, &inverted);
    // With zeros for a singular matrix, unproject() returns (0, 0), a finite value that the
    // smoothing can absorb; a NaN would stay in m_state for good.
    f.n = inverted ? inverse : cv::Matx44f::zeros();
    return f;
}

point3 vertex(const std::vector<float>& v, std::size_t i) { return {v[3 * i], v[3 * i + 1], v[3 * i + 2]}; }

// The lower jaw's frame for a unit direction f.
struct jaw_frame {
    point3 hinge;
    point3 f;
    double w;
    double s;

    // Model z runs along f, model y along the perpendicular (f.z, -f.y) in the y-z plane, and x
    // stays sideways. For f = (0, 0, 1) the result is simply hinge + (x * w, y * w, z * s).
    point3 operator()(point3 p) const
    {
        return hinge + point3{p.x * w + p.z * f.x, p.z * s * f.y + p.y * w * f.z, p.z * s * f.z - p.y * w * f.y};
    }
};

using quatf = cv::Quat<float>;

// Takes the cosine of the full angle and yields the quaternion through the half-angle formulas,
// without calling acos: cosine 0, a quarter turn, gives 0.7071 for both parts. The cosine must lie
// in [-1, 1] and the axis must have unit length for a unit result.
quatf half_angle(double cosine, point3 axis)
{
    const auto c = static_cast<float>(std::sqrt((1.0 + cosine) / 2.0));
    const double s = std::sqrt((1.0 - cosine) / 2.0);
    return quatf(c, static_cast<float>(s * axis.x), static_cast<float>(s * axis.y), static_cast<float>(s * axis.z));
}

// v rotated by q / |q|^2 (throws for a quaternion without an inverse).
point3 rotate(const quatf& q, point3 v)
{
    const quatf r = q * quatf(0.f, static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)) * q.inv();
    return {r.x, r.y, r.z};
}

} // namespace

// Registers the bone matrices as an array parameter list and keeps its handle in m_list, which
// animate() and fit() use later. Attach before the engine is built for the list to get its
// entries.
pma_braces::pma_braces(scene& owner) : m_work(std::make_unique<braces_workspace>())
{
    fxr_render_engine& engine = owner.render_engine();
    parameters_builder& builder = engine.get_assets_builder().get_backend_context().get_parameters_builder();
    params_list_description bones;
    bones.name = bones_list;
    bones.is_array = true;
    bones.array_type = k_mat4_type;
    bones.array_size = bone_count;
    m_list = builder.add_params_list(bones);
    // The uniform table was made at the build and does not grow: writing
    // into this list would throw from every scene update.
    if (engine.is_built())
        log_warning(braces_tag(), "%s", k_not_drawn);
}

// Defined here, where braces_workspace is a complete type, as deleting it through a unique_ptr
// requires.
pma_braces::~pma_braces() = default;

// Each early return leaves m_state and the matrices already written as they are, so after a lost
// face or mask the smoothing goes on from the last fitted frame instead of starting again.
void pma_braces::animate(entity& owner, interfaces::scene& scene, frame_data& frame, std::int64_t)
{
    auto* effect = dynamic_cast<zvl::scene*>(&scene);
    if (effect == nullptr)
        return;
    fxr_render_engine& engine = effect->render_engine();
    const params_list_view& view = engine.get_assets_builder().get_resources_manager().get_params_list(m_list);
    if (engine.is_built() && view.entries.size() < bone_count)
        return;

    const auto* result = frame.find_event<zor_recognition_result>();
    const auto* teeth = frame.find_event<teeth_mask_event>();
    if (result == nullptr || teeth == nullptr || owner.parent() == nullptr)
        return;
    std::int32_t index = -1;
    if (const auto tracker = ancestor_component(owner.shared_from_this(), interfaces::component_type::face_tracker))
        if (const auto face = tracker->as_face_tracker()->get_face())
            index = face->get_index();
    // Also catches the missing tracker or face: index is then still -1, which becomes 4294967295
    // as unsigned and exceeds the number of faces.
    if (static_cast<std::uint32_t>(index) >= result->faces.size())
        return;
    const face_data& face = result->faces[static_cast<std::size_t>(index)];
    // Results may come from a host: a face too short for the vertices and
    // landmarks read below, or a mask whose bytes do not match its size,
    // counts as missing.
    if (face.vertices.size() < 3 * k_head_vertices || face.landmarks.size() < k_landmark_floats ||
        teeth->mask.size() != static_cast<std::size_t>(teeth->width) * teeth->height)
        return;

    const full_image_t& image = frame.get_event<full_image_t>();
    const braces_gap gap = measure_braces_gap(face.landmarks, *teeth, image, *m_work);
    fit(engine, face, gap, static_cast<float>(image.full_roi.width), static_cast<float>(image.full_roi.height));
}

// Relies on animate() having checked the vertex count, since the vertices are indexed without
// bounds checks. Lengths are in the face model's units; width and height are those of the full
// image that the gap's points refer to.
void pma_braces::fit(fxr_render_engine& engine, const face_data& face, const braces_gap& gap, float width, float height)
{
    const std::vector<float>& v = face.vertices;
    const face_projection camera = projection_of(face, width, height);
    // References into m_state, so each assignment below is kept for the next frame. The first
    // three shift the whole jaw, the next three move the point the lower jaw aims at, and the last
    // three pull its tip.
    float& jx = m_state[0];
    float& jy = m_state[1];
    float& dz = m_state[2];
    float& ox = m_state[3];
    float& oy = m_state[4];
    float& oz = m_state[5];
    float& qx = m_state[6];
    float& qy = m_state[7];
    float& qz = m_state[8];

    // Head scale against the rest head model: depth from the nose tip, width
    // from five pairs of jaw-line vertices.
    const double s = v[3 * 1654 + 2] / k_rest_depth;
    // Dividing the sum of the five widths by their rest sum gives 1 for the rest head and evens
    // out noise in single vertices.
    const double w = ((v[3 * 10] - v[3 * 3112]) + (v[3 * 20] - v[3 * 3203]) + (v[3 * 53] - v[3 * 3254]) +
                      (v[3 * 104] - v[3 * 3287]) + (v[3 * 195] - v[3 * 3297])) /
                     k_rest_width;

    // Upper jaw.
    const double front_depth = s * k_front_depth + k_jaw_depth;
    // Asks where the upper end of the gap lies at the depth of the unshifted front point; at s = 1
    // that depth is 52.7384 + 39 = 91.7384. The differences from that point are the shifts to
    // smooth in. Only y and z are solved, so jx just decays to 0.
    const auto [my, mz] = camera.unproject(gap.upper, {w * 0.0826, k_front_height, front_depth});
    jx = smoothed(jx, 0.0, k_jaw_factor);
    jy = smoothed(jy, my - k_front_height, k_jaw_factor);
    dz = smoothed(dz, mz - front_depth, k_jaw_factor);

    // Lower jaw: turned about the hinge towards the chin, then its tip
    // pulled to the gap's lower end.
    const point3 hinge{jx, jy - k_hinge_drop, dz + k_hinge_depth};
    point3 target = vertex(v, 1622);
    if (target.y > k_hinge_target.z)
        target = k_hinge_target;
    const jaw_frame first{hinge, normalise(target - hinge), w, s};
    const point3 r1 = first(k_tip);
    const auto [my1, mz1] = camera.unproject(gap.lower, r1);
    // The miss is measured at the tip but corrected at the target, which lies at another distance
    // from the hinge. With the tip 90 away and the target 100, a miss of 9 becomes a shift of 10.
    const double reach = length(target - hinge) / length(r1 - hinge);
    ox = smoothed(ox, 0.0, k_jaw_factor);
    oy = smoothed(oy, (my1 - r1.y) * reach, k_jaw_factor);
    oz = smoothed(oz, (mz1 - r1.z) * reach, k_jaw_factor);

    // Aims again with the shifted target. Turning alone cannot change the tip's distance from the
    // hinge, and the shift is smoothed, so what still separates the tip from the gap goes into qx,
    // qy and qz at the faster factor.
    const jaw_frame second{hinge, normalise(target + point3{ox, oy, oz} - hinge), w, s};
    const point3 r2 = second(k_tip);
    const auto [my2, mz2] = camera.unproject(gap.lower, r2);
    qx = smoothed(qx, 0.0, k_tip_factor);
    qy = smoothed(qy, my2 - r2.y, k_tip_factor);
    qz = smoothed(qz, mz2 - r2.z, k_tip_factor);

    std::array<point3, 28> current;
    for (std::size_t k = 0; k < k_upper.size(); ++k) {
        const upper_row& row = k_upper[k];
        // Width and depth follow the head's scale while heights do not. At scale 1 with no shifts,
        // entry 0 lands at (-28.5953, -47.50289, 39.5082).
        current[k] = {row.width * w + jx, row.height - k_upper_base + jy + row.offset,
                      row.depth * s + k_jaw_depth + dz};
    }
    for (std::size_t k = 0; k < k_lower.size(); ++k) {
        const point3 b = second(k_lower[k].point);
        // The tip's pull is spread by depth: none at the hinge, all of it at the tip, and more
        // beyond. With f = (0, 0, 1), the entry at depth 101.7122 gets 101.7122 / 90.2786 = 1.127
        // times the pull.
        point3 p = b + ((b.z - hinge.z) / (r2.z - hinge.z)) * point3{qx, qy, qz};
        p.y += k_lower[k].offset;
        // Lower points follow the 14 upper ones, matching the order of k_rest, so the indices in
        // k_bones serve both arrays.
        current[k_upper.size() + k] = p;
    }

    for (std::uint32_t k = 0; k < bone_count; ++k) {
        const auto [a, b, c] = k_bones[k];
        const point3 rest_ab = normalise(k_rest[b] - k_rest[a]);
        const point3 rest_ac = normalise(k_rest[c] - k_rest[a]);
        const point3 now_ab = normalise(current[b] - current[a]);
        const point3 now_ac = normalise(current[c] - current[a]);

        // First the shortest turn that takes the rest direction to the current one; it stays the
        // identity when the two already agree.
        quatf swing(1.f, 0.f, 0.f, 0.f);
        if (const double d = dot(rest_ab, now_ab); d < k_no_turn)
            swing = half_angle(d, normalise(cross(rest_ab, now_ab)));
        quatf q = swing;
        // The normal of the rest triangle after the swing. Any angle left between it and the
        // current normal is roll, which the swing alone does not settle.
        const point3 carried = normalise(rotate(swing, cross(rest_ab, rest_ac)));
        const point3 normal = normalise(cross(now_ab, now_ac));
        if (const double d = dot(carried, normal); d < k_no_turn) {
            // Both normals are square to the bone, so the turn between them
            // is about it; the cross product gives its sense.
            const double sense = dot(cross(carried, normal), now_ab) < 0.0 ? -1.0 : 1.0;
            // The right-hand factor acts first: swing, then roll about the bone's new direction,
            // which leaves that direction as it is. Reversing the order would turn the bone away
            // from its target.
            q = half_angle(d, sense * now_ab) * swing;
        }
        // Chosen so that the matrix takes the rest anchor exactly onto the current one. The matrix
        // has no scale, so a wider head moves the bones apart without stretching them.
        point3 t = current[b] - rotate(q, k_rest[b]);
        // Bones 6 to 11 are the lower jaw's. The push follows the rest direction, mostly upwards:
        // for bone 6 it is about (-0.02, 3.00, 0.09).
        if (k >= 6)
            t = t + k_lower_push * normalise(k_rest[b] - k_rest[a]);

        // Normalised to remove float rounding from the product of two turns. The rows are written
        // one after another, with the translation as the fourth value of each of the first three.
        const cv::Matx33f r = q.normalize().toRotMat3x3();
        const std::array<float, 16> bone = {
            r(0, 0), r(0, 1), r(0, 2), static_cast<float>(t.x), r(1, 0), r(1, 1), r(1, 2), static_cast<float>(t.y),
            r(2, 0), r(2, 1), r(2, 2), static_cast<float>(t.z), 0.f,     0.f,     0.f,     1.f};
        engine.set_parameter(m_list, k, bone.data());
    }
}

} // namespace zvl
