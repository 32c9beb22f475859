/*
 * Moves a skeleton by particle physics or by pose points and builds its skinning matrices. A
 * bone's tip is a particle, each root bone adds a pinned one at its pivot, and links hold them at
 * their bind distances. With physics on, evaluate() calls step(), which seats pinned particles,
 * integrates, projects links and spheres, and ends in orient_bones(), which turns the bones after
 * the particles. set_pose_landmarks() writes the same m_world directly, so its pose lasts until
 * the next step. The input must pass unsupported() before construction, which indexes it
 * unchecked.
 */
#include "zvl/scene/internal/animation/physics_simulator.hpp"

#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace zvl {

namespace {

constexpr const char* k_few_bind_frames = "its first animation track holds fewer matrices than bones";
constexpr const char* k_no_tracks = "it has no animation track to take the bind pose from";
constexpr const char* k_skeleton_size = "its skeleton lists do not hold one entry per bone";
constexpr const char* k_too_many_bones = "it has more bones than particles can be numbered";
constexpr const char* k_sphere_index = "sphere collider index out of range: ";

// The seconds per simulation step, and its square for the acceleration.
constexpr double k_step_seconds = 0.016666668;
// Must stay the square of k_step_seconds: step() multiplies gravity by it to get the displacement
// one substep adds.
constexpr float k_step_squared = 0.0002777778f;
constexpr std::uint64_t k_max_substeps = 8;
constexpr std::uint32_t k_max_sphere_index = 255;
constexpr int k_projection_passes = 2;
// Below this a direction has no usable length.
constexpr float k_tiny = 1e-12f;

// A name's position here is its landmark number, so the order must match the points given to
// set_pose_landmarks() and the four constants below.
constexpr const char* k_landmark_names[physics_simulator::landmark_count] = {
    "Nose",         "LeftEyeInner", "LeftEye",   "LeftEyeOuter", "RightEyeInner", "RightEye",  "RightEyeOuter",
    "LeftEar",      "RightEar",     "LeftMouth", "RightMouth",   "LeftArm",       "RightArm",  "LeftForeArm",
    "RightForeArm", "LeftHand",     "RightHand", "LeftPinky",    "RightPinky",    "LeftIndex", "RightIndex",
    "LeftThumb",    "RightThumb",   "LeftUpLeg", "RightUpLeg",   "LeftLeg",       "RightLeg",  "LeftFoot",
    "RightFoot",    "LeftHeel",     "RightHeel", "LeftToeBase",  "RightToeBase",  "Hips",      "Spine",
    "Spine1",       "Neck",         "Head",      "Root"};
// The landmarks that frame a pose's root.
constexpr std::size_t k_left_up_leg = 23;
constexpr std::size_t k_right_up_leg = 24;
constexpr std::size_t k_neck = 36;
constexpr std::size_t k_root = 38;

// Copies the sixteen floats without transposing, so a mat4 is column-major here: elements 12 to 14
// are the translation and element 15 is the bottom-right corner.
glm::mat4 to_glm(const mat4& m)
{
    glm::mat4 r;
    std::memcpy(&r[0][0], m.data(), sizeof r);
    return r;
}

mat4 from_glm(const glm::mat4& m)
{
    mat4 r;
    std::memcpy(r.data(), &m[0][0], sizeof r);
    return r;
}

glm::vec3 to_glm(const physics_simulator::point& p) { return {p[0], p[1], p[2]}; }
physics_simulator::point from_glm(const glm::vec3& v) { return {v.x, v.y, v.z}; }
glm::vec3 translation(const glm::mat4& m) { return glm::vec3(m[3]); }

// A 3x4 row-major frame matrix, its fourth row (0, 0, 0, 1).
glm::mat4 from_rows(const std::array<float, 12>& f)
{
    glm::mat4 m(1.f);
    // glm indexes by column first, so this transposes: f[3], f[7] and f[11] land in column 3,
    // where translation() reads them.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            m[col][row] = f[static_cast<std::size_t>(row * 4 + col)];
    return m;
}

// A bone whose parent index is its own or a later one is a root. With parents {0, 0, 1}, bone 0 is
// a root, 1 hangs on 0 and 2 on 1. A real parent therefore comes before its children, which lets
// the loops below finish in one forward pass.
bool is_root(std::uint8_t parent, std::size_t bone) { return parent >= bone; }

// The smallest rotation taking unit a to unit b; opposite directions turn
// by pi about an axis perpendicular to a.
glm::mat3 rotation_between(const glm::vec3& a, const glm::vec3& b)
{
    // For unit vectors the length of v is the sine and c the cosine of the angle, so the last line
    // is Rodrigues' formula without trigonometry. It divides by 1 + c, which vanishes for opposite
    // directions, hence the separate branch.
    const glm::vec3 v = glm::cross(a, b);
    const float c = glm::dot(a, b);
    if (c <= -1.f + 1e-6f) {
        // Crossing with x fails when a lies along x, so y takes over there. For a = (1, 0, 0) the
        // axis is (0, 0, 1) and the result is diag(-1, -1, 1), which takes a to (-1, 0, 0).
        glm::vec3 axis = glm::cross(a, std::abs(a.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0));
        axis = glm::normalize(axis);
        return 2.f * glm::outerProduct(axis, axis) - glm::mat3(1.f);
    }
    // Columns of the skew matrix [v]x.
    const glm::mat3 k(glm::vec3(0, v.z, -v.y), glm::vec3(-v.z, 0, v.x), glm::vec3(v.y, -v.x, 0));
    return glm::mat3(1.f) + k + (k * k) / (1.f + c);
}

// The normalised direction, or false when it has no length.
bool direction(const glm::vec3& d, glm::vec3& out)
{
    // The limit applies to the squared length, so vectors up to about 1e-6 long are refused. The
    // negated comparison refuses NaN as well, and out is left untouched then.
    const float length2 = glm::dot(d, d);
    if (!(length2 > k_tiny))
        return false;
    out = d / std::sqrt(length2);
    return true;
}

} // namespace

// Returns the reason a skeleton can't be simulated, or null when it can. The emptiness test must
// come first, as the next one reads the front track.
const char* physics_simulator::unsupported(std::uint32_t bone_count,
                                           const std::vector<skinned_mesh_animation>& animations,
                                           const std::vector<std::uint8_t>& parents,
                                           const std::vector<std::array<float, 16>>& inverse_binds,
                                           const std::vector<std::string>& names)
{
    if (animations.empty())
        return k_no_tracks;
    if (animations.front().frames.size() < bone_count)
        return k_few_bind_frames;
    if (parents.size() != bone_count || inverse_binds.size() != bone_count || names.size() != bone_count)
        return k_skeleton_size;
    // Root bones need a second particle, so they count twice towards the limit of the 16-bit
    // particle numbers.
    std::size_t roots = 0;
    for (std::size_t i = 0; i < parents.size(); ++i)
        roots += is_root(parents[i], i) ? 1 : 0;
    if (bone_count + roots > std::numeric_limits<std::uint16_t>::max())
        return k_too_many_bones;
    return nullptr;
}

// Particles 0 to n - 1 are the bone tips and the pinned root pivots follow. m_origin gives the
// particle at a bone's pivot, which for a child is its parent's tip. With parents {0, 0, 1}
// particle 3 is the root's pivot, the origins are {3, 0, 1, 3} and the links are 0-3, 1-0 and 2-1.
physics_simulator::physics_simulator(std::uint32_t bone_count, const std::vector<skinned_mesh_animation>& animations,
                                     const std::vector<std::uint8_t>& parents,
                                     const std::vector<std::array<float, 16>>& inverse_binds,
                                     const std::vector<std::string>& names)
    : m_bone_count(bone_count), m_parents(parents), m_inverse_binds(inverse_binds), m_names(names)
{
    const std::size_t n = bone_count;
    std::vector<glm::mat4> local(n);
    std::vector<glm::mat4> world(n);
    for (std::size_t i = 0; i < n; ++i)
        local[i] = from_rows(animations.front().frames[i]);

    m_landmark_index.resize(n, no_landmark);
    for (std::size_t i = 0; i < n; ++i)
        for (std::uint8_t k = 0; k < landmark_count; ++k)
            if (m_names[i] == k_landmark_names[k]) {
                m_landmark_index[i] = k;
                break;
            }

    m_bind_positions.assign(n, point{0.f, 0.f, 0.f});
    m_inverse_masses.assign(n, 1.f);
    m_origin.resize(n);
    std::vector<bool> has_children(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (is_root(m_parents[i], i)) {
            world[i] = local[i];
            // The size before the push is the new particle's number, so this must precede the
            // push_back. Positions, inverse masses and names grow together to keep their indices
            // aligned.
            m_origin[i] = static_cast<std::uint16_t>(m_bind_positions.size());
            m_bind_positions.push_back(from_glm(translation(world[i])));
            m_inverse_masses.push_back(0.f);
            m_names.push_back("~" + m_names[i]);
        } else {
            const std::size_t parent = m_parents[i];
            world[i] = world[parent] * local[i];
            // The parent's tip is put at this bone's pivot; with several children the last one
            // decides it.
            m_bind_positions[parent] = from_glm(translation(world[i]));
            m_origin[i] = static_cast<std::uint16_t>(parent);
            has_children[parent] = true;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (has_children[i])
            continue;
        // A bone without children has no pivot to end at, so its tip goes half its parent's offset
        // further: a pivot at y = 2 with the parent's at y = 1 gives a tip at y = 2.5. A childless
        // root gets its own pivot as tip.
        const glm::vec3 t = translation(world[i]);
        const glm::vec3 tp = is_root(m_parents[i], i) ? t : translation(world[m_parents[i]]);
        m_bind_positions[i] = from_glm(t + 0.5f * (t - tp));
    }
    // A root pivot is its own origin, which the o != i test below uses to give it no link.
    for (std::size_t p = n; p < m_bind_positions.size(); ++p)
        m_origin.push_back(static_cast<std::uint16_t>(p));

    m_local_tips.resize(n);
    m_world.resize(n);
    m_local_bind.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The tip in the bone's own space, from which orient_bones() finds where the tip would lie
        // before physics turns the bone.
        m_local_tips[i] = from_glm(glm::vec3(glm::inverse(world[i]) * glm::vec4(to_glm(m_bind_positions[i]), 1.f)));
        m_world[i] = from_glm(world[i]);
        m_local_bind[i] = from_glm(local[i]);
    }

    m_positions[0] = m_bind_positions;
    m_positions[1] = m_bind_positions;
    for (std::size_t i = 0; i < m_origin.size(); ++i) {
        const std::uint16_t o = m_origin[i];
        if (o != i && (m_inverse_masses[i] != 0.f || m_inverse_masses[o] != 0.f))
            m_rigid_links.push_back({static_cast<std::uint16_t>(i), o,
                                     glm::distance(to_glm(m_bind_positions[i]), to_glm(m_bind_positions[o]))});
    }
    m_skeleton_links = m_rigid_links.size();
    m_output.resize(n);
}

void physics_simulator::set_gravity(const interfaces::vec3& gravity) { m_gravity = {gravity.x, gravity.y, gravity.z}; }

// Gives -1 for an unknown name and the first match for a repeated one. The pinned pivot of a root
// bone "Hips" is found as "~Hips".
int physics_simulator::find_particle(const std::string& name) const
{
    // Bone names come first in the list, then the "~" root names.
    const auto found = std::find(m_names.begin(), m_names.end(), name);
    return found == m_names.end() ? -1 : static_cast<int>(found - m_names.begin());
}

// An inverse mass of 0 pins the particle: step() seats it from the bind pose and orient_bones()
// leaves its bone unturned. Unknown names are ignored.
void physics_simulator::set_inv_mass(const std::string& bone, float inv_mass)
{
    const int particle = find_particle(bone);
    if (particle >= 0)
        m_inverse_masses[static_cast<std::size_t>(particle)] = inv_mass;
}

void physics_simulator::set_sphere_collider(std::uint32_t index, const interfaces::vec3& centre, float radius)
{
    if (index > k_max_sphere_index)
        throw std::out_of_range(k_sphere_index + std::to_string(index));
    // Indices skipped over get radius 0, which no squared distance can be below, so they push
    // nothing.
    if (index >= m_spheres.size())
        m_spheres.resize(index + 1, sphere{{0.f, 0.f, 0.f}, 0.f});
    m_spheres[index] = {{centre.x, centre.y, centre.z}, radius};
}

// The rest length comes from the bind pose; `length` serves as a stiffness when below 1, and
// otherwise the link is rigid. Calls append, so repeating one adds a second link. Unknown names
// are ignored.
void physics_simulator::set_constraint(const std::string& from, const std::string& to, float length)
{
    const int a = find_particle(from);
    const int b = find_particle(to);
    if (a < 0 || b < 0)
        return;
    const float rest = glm::distance(to_glm(m_bind_positions[static_cast<std::size_t>(a)]),
                                     to_glm(m_bind_positions[static_cast<std::size_t>(b)]));
    const auto ia = static_cast<std::uint16_t>(a);
    const auto ib = static_cast<std::uint16_t>(b);
    if (length < 1.f)
        m_soft_links.push_back({ia, ib, rest, length});
    else
        m_rigid_links.push_back({ia, ib, rest});
}

// The particles move only at the next step() with a usable matrix. Clearing m_last_step makes that
// step count its substeps from time 0, up to the cap.
void physics_simulator::reset()
{
    m_reset = true;
    m_current = 0;
    m_last_step = 0;
}

void physics_simulator::step(const mat4& world_matrix, const quat& rotation, double t)
{
    const glm::mat4 world = to_glm(world_matrix);
    // A matrix with 0 in its last element seats nothing, and a pending reset then waits for a
    // later call.
    if (world_matrix[15] != 0.f) {
        for (std::size_t j = 0; j < m_bind_positions.size(); ++j)
            if (m_reset || m_inverse_masses[j] == 0.f) {
                const point seated = from_glm(glm::vec3(world * glm::vec4(to_glm(m_bind_positions[j]), 1.f)));
                // Writing both buffers leaves no difference between them, so a seated particle
                // starts without velocity.
                m_positions[0][j] = seated;
                m_positions[1][j] = seated;
            }
        m_reset = false;
    }

    const double ticks = t / k_step_seconds;
    const std::uint64_t steps = ticks > 0.0 ? static_cast<std::uint64_t>(ticks) : 0;
    // At t = 0.05 after a reset, ticks is just under 3, so two substeps run. At t = 1 there are 59
    // steps due, but the cap allows 8 and the other 51 are dropped, since m_last_step still
    // becomes 59. Time that stands still or runs back gives one substep.
    const std::uint64_t substeps = steps > m_last_step ? std::min(steps - m_last_step, k_max_substeps) : 1;

    // Gravity taken into the rotated frame: the rotation's inverse.
    const glm::vec3 q(rotation[0], rotation[1], rotation[2]);
    const float w = rotation[3];
    const glm::vec3 g = to_glm(m_gravity);
    const glm::vec3 qg = glm::cross(q, g);
    // The vector form of rotating by the conjugate of a unit quaternion stored x, y, z, w; the
    // minus before the w term is what makes it the inverse.
    const glm::vec3 acc = (g - 2.f * w * qg + 2.f * glm::cross(q, qg)) * k_step_squared;

    for (std::uint64_t s = 0; s < substeps; ++s) {
        // Taken anew in each substep because m_current flips below.
        std::vector<point>& cur = m_positions[m_current];
        std::vector<point>& prev = m_positions[1 - m_current];
        for (std::size_t j = 0; j < cur.size(); ++j) {
            const glm::vec3 c = to_glm(cur[j]);
            // Verlet integration: velocity is the difference between the two buffers. The new
            // position overwrites the older one after it has been read, and the flip then makes it
            // current. With inverse mass 0 and equal buffers the particle stays put.
            prev[j] = from_glm(c + m_damping * (c - to_glm(prev[j])) + m_inverse_masses[j] * acc);
        }
        m_current = 1 - m_current;
        for (int pass = 0; pass < k_projection_passes; ++pass)
            project_links(world_matrix);
    }
    m_last_step = steps;
    orient_bones(world_matrix);
}

namespace {

// Moves both ends of a link towards its rest length in proportion to their
// inverse masses; a link of length 0 has no direction to correct along.
void correct(std::vector<physics_simulator::point>& p, const std::vector<float>& inverse_masses, std::uint16_t a,
             std::uint16_t b, float rest, float stiffness)
{
    const float wa = inverse_masses[a];
    const float wb = inverse_masses[b];
    const float total = wa + wb;
    if (total == 0.f)
        return;
    // Reading both ends before writing keeps the correction symmetric. For a rest length of 2, a
    // length of 3, equal masses and stiffness 0.5, g is 1/6 and each end moves 0.25, leaving 2.5.
    // If one end is pinned, the other takes the whole correction.
    const glm::vec3 pa = to_glm(p[a]);
    const glm::vec3 pb = to_glm(p[b]);
    const glm::vec3 d = pa - pb;
    const float length = glm::length(d);
    if (!(length > 0.f))
        return;
    const float g = (length - rest) / length * stiffness;
    p[a] = from_glm(pa - (wa / total) * g * d);
    p[b] = from_glm(pb + (wb / total) * g * d);
}

} // namespace

// Each correction sees the results of those before it, so order matters: rigid links, soft links,
// then spheres, which have the last word in a pass. Satisfying one link can disturb another, hence
// the repeated passes.
void physics_simulator::project_links(const mat4& world_matrix)
{
    std::vector<point>& p = m_positions[m_current];
    for (const rigid_link& link : m_rigid_links)
        correct(p, m_inverse_masses, link.a, link.b, link.rest, 1.f);
    for (const soft_link& link : m_soft_links)
        correct(p, m_inverse_masses, link.a, link.b, link.rest, link.stiffness);
    const glm::mat4 world = to_glm(world_matrix);
    for (const sphere& s : m_spheres) {
        // Centres are given in the entity's space and follow its matrix, while the radius is used
        // unscaled against world positions.
        const glm::vec3 centre = glm::vec3(world * glm::vec4(to_glm(s.centre), 1.f));
        const float radius2 = s.radius * s.radius;
        for (point& particle : p) {
            const glm::vec3 offset = to_glm(particle) - centre;
            const float distance2 = glm::dot(offset, offset);
            // A particle at the very centre has no way out to choose.
            if (distance2 < radius2 && distance2 > 0.f)
                particle = from_glm(centre + offset * std::sqrt(radius2 / distance2));
        }
    }
}

void physics_simulator::orient_bones(const mat4& world_matrix)
{
    const glm::mat4 entity = to_glm(world_matrix);
    const std::vector<point>& p = m_positions[m_current];
    for (std::size_t i = 0; i < m_bone_count; ++i) {
        const std::size_t o = m_origin[i];
        // A child's origin is its parent's number, below i, so that matrix is already updated in
        // this pass. A root's origin is numbered after the bones, which selects the entity matrix.
        const glm::mat4 base = o < i ? to_glm(m_world[o]) : entity;
        glm::mat4 bone = base * to_glm(m_local_bind[i]);
        if (m_inverse_masses[i] != 0.f) {
            const glm::vec3 pivot = to_glm(p[o]);
            glm::vec3 a;
            glm::vec3 b;
            if (direction(glm::vec3(bone * glm::vec4(to_glm(m_local_tips[i]), 1.f)) - pivot, a) &&
                direction(to_glm(p[i]) - pivot, b)) {
                // a points from the pivot to where the parent's motion alone would carry the tip,
                // b to where the particle is. If either has no length, the bone keeps the pose
                // inherited from its parent.
                const glm::mat4 turn(rotation_between(a, b));
                glm::mat4 about = glm::mat4(1.f);
                about[3] = glm::vec4(pivot, 1.f);
                glm::mat4 back = glm::mat4(1.f);
                back[3] = glm::vec4(-pivot, 1.f);
                // Read from the right: move the pivot to the origin, turn, move it back. The pivot
                // particle's position thus stays fixed under the turn.
                bone = about * turn * back * bone;
            }
        }
        m_world[i] = from_glm(bone);
    }
}

// Without physics the matrices come from whatever wrote m_world last: the bind pose, a step or the
// landmarks. The returned reference is to a member that the next call overwrites.
const std::vector<physics_simulator::bone_rows>&
physics_simulator::evaluate(const mat4& world, const quat& rotation, bool bones_in_mv_space, bool physics, double t)
{
    if (physics)
        step(world, rotation, t);
    const glm::mat4 back = bones_in_mv_space ? glm::inverse(to_glm(world)) : glm::mat4(1.f);
    for (std::size_t i = 0; i < m_bone_count; ++i) {
        // The inverse bind matrix acts first, taking a vertex into the bone's space, and m_world
        // then places it.
        const glm::mat4 skin = to_glm(m_world[i]) * to_glm(m_inverse_binds[i]);
        bone_rows& out = m_output[i];
        for (int row = 0; row < 3; ++row) {
            glm::vec4 r(skin[0][row], skin[1][row], skin[2][row], skin[3][row]);
            if (bones_in_mv_space)
                r = back * r;
            for (int k = 0; k < 4; ++k)
                out[static_cast<std::size_t>(row * 4 + k)] = r[k];
        }
    }
    return m_output;
}

void physics_simulator::set_pose_landmarks(const point* points, std::size_t count)
{
    // The root frame needs the legs, the neck and the root.
    if (points == nullptr || count < landmark_count)
        return;
    // Stored before the directions are checked, so degenerate points replace the old landmarks yet
    // leave m_world as it was.
    m_landmarks.assign(points, points + count);
    const glm::vec3 root = to_glm(m_landmarks[k_root]);
    glm::vec3 up;
    glm::vec3 forward;
    if (!direction(to_glm(m_landmarks[k_neck]) - root, up) ||
        !direction(glm::cross(to_glm(m_landmarks[k_left_up_leg]) - to_glm(m_landmarks[k_right_up_leg]), up), forward))
        return;
    // up and forward are perpendicular unit vectors, so their cross product needs no normalising
    // and the frame is a pure rotation plus the root's position.
    const glm::vec3 right = glm::cross(up, forward);
    const glm::mat4 frame(glm::vec4(right, 0.f), glm::vec4(up, 0.f), glm::vec4(forward, 0.f), glm::vec4(root, 1.f));

    for (std::size_t k = 0; k < m_bone_count; ++k) {
        const std::size_t parent = m_parents[k];
        if (is_root(m_parents[k], k)) {
            m_world[k] = from_glm(frame * to_glm(m_local_bind[k]));
            continue;
        }
        // A bone whose landmark number lies beyond the stored list keeps this bind offset from its
        // parent.
        glm::mat4 bone = to_glm(m_world[parent]) * to_glm(m_local_bind[k]);
        const std::uint8_t landmark = m_landmark_index[k];
        if (landmark < m_landmarks.size()) {
            glm::mat4 parent_world = to_glm(m_world[parent]);
            const glm::vec3 pivot = translation(parent_world);
            const glm::vec3 target = to_glm(m_landmarks[landmark]);
            const glm::vec3 old = translation(bone);
            // The bone is moved onto its landmark but keeps the orientation it got from the parent
            // before the turn below.
            bone[3] = glm::vec4(target, 1.f);
            glm::vec3 a;
            glm::vec3 b;
            if (direction(old - pivot, a) && direction(target - pivot, b)) {
                const glm::mat3 turn = rotation_between(a, b);
                // Turns the parent's three axes and leaves its position, so that it points at the
                // landmark. Children handled later start from the turned matrix; those already
                // placed are not revisited.
                for (int axis = 0; axis < 3; ++axis)
                    parent_world[axis] = glm::vec4(turn * glm::vec3(parent_world[axis]), parent_world[axis][3]);
                m_world[parent] = from_glm(parent_world);
            }
        }
        m_world[k] = from_glm(bone);
    }
}

} // namespace zvl
