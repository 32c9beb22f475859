/*
 * Checks physics_simulator on a small chain of three bones. The first valid step seats the
 * particles at the bind pose moved by the entity's matrix; later ticks apply gravity, restore link
 * lengths and push particles out of spheres, and evaluate turns the result into skinning rows.
 * Pose landmarks are a second source for the bones. Runs that must take the same substeps are
 * compared exactly, other results within a small tolerance, and degenerate input is checked for
 * finite output.
 */
#include "thrown_text.hpp"

#include <zvl/scene/internal/animation/physics_simulator.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace zvl;
using point = physics_simulator::point;
using zvl::test::thrown_text;

constexpr mat4 k_identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// The scalar part comes last, so this is the identity rotation.
constexpr quat k_no_rotation{0, 0, 0, 1};
// Length of one simulation substep in seconds; the timing tests below are written in multiples of
// it.
constexpr double k_tick = 1.0 / 60.0;

// The translation sits in elements 12 to 14, the last column of a column-major matrix. The
// row-major frame matrices below carry it in elements 3, 7 and 11 instead.
mat4 translated(float x, float y, float z)
{
    mat4 m = k_identity;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// A 3x4 row-major frame matrix that only translates.
std::array<float, 12> frame_translation(float x, float y, float z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}; }

// Hips at the origin, Spine one unit above it, Neck one unit above Spine;
// the inverse binds undo those positions.
physics_simulator spine_rig()
{
    std::vector<skinned_mesh_animation> tracks{{"bind", 0, 1, {}, 1}};
    // One frame holds one matrix per bone, each relative to its parent. Spine and Neck both carry
    // (0, 1, 0), which puts Neck at height 2, hence the -2 in its inverse bind.
    tracks[0].frames = {frame_translation(0, 0, 0), frame_translation(0, 1, 0), frame_translation(0, 1, 0)};
    std::vector<std::array<float, 16>> inverse_binds = {translated(0, 0, 0), translated(0, -1, 0),
                                                        translated(0, -2, 0)};
    // The third argument gives each bone's parent. Hips names itself, which marks it as the root.
    return physics_simulator(3, tracks, {0, 0, 1}, inverse_binds, {"Hips", "Spine", "Neck"});
}

void expect_near(const point& got, const point& expected, const std::string& what, float eps = 1e-5f)
{
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], expected[k], eps) << what << " component " << k;
}

// Rejects NaN as well as infinity, which a comparison with a tolerance would report less clearly.
bool finite(const std::vector<physics_simulator::bone_rows>& rows)
{
    for (const auto& r : rows)
        for (float v : r)
            if (!std::isfinite(v))
                return false;
    return true;
}

TEST(physics_simulator, construction_makes_particles_links_and_tips)
{
    const physics_simulator s = spine_rig();
    // A bone's particle lies at its tip, which is where its child starts: Hips' at height 1,
    // Spine's at 2. Neck has no child, so its tip lies half a unit further on, at 2.5. The fourth
    // particle, ~Hips, is the origin of the root.
    EXPECT_EQ(s.bind_positions(), (std::vector<point>{{0, 1, 0}, {0, 2, 0}, {0, 2.5f, 0}, {0, 0, 0}}));
    EXPECT_EQ(s.particle_names(), (std::vector<std::string>{"Hips", "Spine", "Neck", "~Hips"}));
    // An inverse mass of 0 pins a particle, so the root follows the entity and the rest hang from
    // it.
    EXPECT_EQ(s.inverse_masses(), (std::vector<float>{1, 1, 1, 0}));
    // Index of the particle at each bone's origin: Hips starts at ~Hips (3), Spine at Hips' tip
    // (0), Neck at Spine's tip (1). ~Hips refers to itself.
    EXPECT_EQ(s.origin_particles(), (std::vector<std::uint16_t>{3, 0, 1, 3}));
    ASSERT_EQ(s.rigid_links().size(), 3u);
    // Each row is a, b and rest length. The last link runs from Neck's tip at 2.5 to Spine's at 2,
    // hence 0.5.
    const std::array<std::array<float, 3>, 3> links = {{{0, 3, 1}, {1, 0, 1}, {2, 1, 0.5f}}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.rigid_links()[i].a, links[i][0]) << i;
        EXPECT_EQ(s.rigid_links()[i].b, links[i][1]) << i;
        EXPECT_FLOAT_EQ(s.rigid_links()[i].rest, links[i][2]) << i;
    }
    EXPECT_EQ(s.local_tips(), (std::vector<point>{{0, 1, 0}, {0, 1, 0}, {0, 0.5f, 0}}));
    // One landmark slot per bone. The landmarks helper further down fills the same slots: 33 stays
    // at the origin, 34 is Spine's and 36 the neck's.
    EXPECT_EQ(s.landmark_indices(), (std::vector<std::uint8_t>{33, 34, 36}));
    EXPECT_TRUE(s.reset_requested());
    EXPECT_EQ(s.gravity(), (point{0, -1, 0}));
    EXPECT_FLOAT_EQ(s.damping(), 0.99f);
    EXPECT_EQ(s.sim_type, physics_simulator::physics_type);
    EXPECT_FALSE(s.bones_in_mv_space());
}

TEST(physics_simulator, without_gravity_the_particles_keep_the_seated_bind_pose)
{
    physics_simulator s = spine_rig();
    s.set_gravity({0, 0, 0});
    const mat4 moved = translated(3, -1, 2);
    // The first frame seats the particles. After that the links are at rest length and nothing
    // accelerates, so twenty frames must not add any drift.
    for (int frame = 0; frame < 20; ++frame)
        s.step(moved, k_no_rotation, frame * k_tick);
    for (std::size_t j = 0; j < 4; ++j) {
        const point& b = s.bind_positions()[j];
        expect_near(s.positions()[j], {b[0] + 3, b[1] - 1, b[2] + 2}, "particle " + std::to_string(j));
    }
}

TEST(physics_simulator, a_zero_m33_seats_nothing_and_keeps_the_reset_pending)
{
    physics_simulator s = spine_rig();
    s.set_gravity({0, 0, 0});
    mat4 degenerate = translated(5, 5, 5);
    // Element 15 is the m33 of the test's name. With it at zero the step leaves the bind positions
    // alone, and the reset waits for the next matrix that can be used.
    degenerate[15] = 0;
    s.step(degenerate, k_no_rotation, 0.5);
    EXPECT_TRUE(s.reset_requested());
    EXPECT_EQ(s.positions(), s.bind_positions());
    s.step(k_identity, k_no_rotation, 0.6);
    EXPECT_FALSE(s.reset_requested());
}

// Positions after frames at the given times, gravity sideways so every
// substep moves the free particles.
std::vector<point> after(const std::vector<double>& times)
{
    physics_simulator s = spine_rig();
    s.set_gravity({600, 0, 0});
    for (double t : times)
        s.step(k_identity, k_no_rotation, t);
    return s.positions();
}

TEST(physics_simulator, substeps_catch_up_at_most_eight_ticks)
{
    // Two frames within one tick run one substep each, as two frames a
    // tick apart do.
    EXPECT_EQ(after({0.001, 0.002}), after({0.001, 1.5 * k_tick}));
    // A second's gap runs eight substeps.
    std::vector<double> eight;
    std::vector<double> seven;
    // Frames lie in the middle of a tick, at 1.5, 2.5 and so on, so rounding cannot push one
    // across a boundary and each runs exactly one substep.
    for (int k = 1; k <= 8; ++k) {
        eight.push_back((k + 0.5) * k_tick);
        if (k < 8)
            seven.push_back((k + 0.5) * k_tick);
    }
    // One second spans sixty ticks but only eight are run, and the others are dropped. The
    // comparison with seven frames shows that a single substep more or less changes the positions.
    EXPECT_EQ(after({1.0}), after(eight));
    EXPECT_NE(after({1.0}), after(seven));
}

TEST(physics_simulator, frames_a_tick_apart_step_once_each)
{
    // Frame times in whole nanoseconds a tick apart, against frames in the
    // middle of each tick.
    std::vector<double> exact;
    std::vector<double> centred;
    for (int k = 1; k <= 30; ++k) {
        // A tick is 16666666.67 ns, so frame k lies about k/3 ns past a tick boundary, 10 ns at k
        // = 30. Frames this close to the boundary must neither skip a substep nor run two.
        exact.push_back(static_cast<double>(k * 16'666'667LL) / 1e9);
        centred.push_back((k + 0.5) * k_tick);
    }
    EXPECT_EQ(after(exact), after(centred));
}

TEST(physics_simulator, constraints_are_rigid_from_one_and_soft_below)
{
    physics_simulator s = spine_rig();
    // Stiffness 1 adds a rigid link after the three built at construction; 0.999 already goes to
    // the soft list. Rest lengths come from the bind positions: 2.5 - 2 = 0.5 for Spine to Neck,
    // and 2.5 - 0 for ~Hips to Neck.
    s.set_constraint("Spine", "Neck", 1.0f);
    s.set_constraint("~Hips", "Neck", 0.999f);
    s.set_constraint("Spine", "Tail", 1.0f); // no such particle
    ASSERT_EQ(s.rigid_links().size(), 4u);
    EXPECT_EQ(s.rigid_links()[3].a, 1);
    EXPECT_EQ(s.rigid_links()[3].b, 2);
    EXPECT_FLOAT_EQ(s.rigid_links()[3].rest, 0.5f);
    ASSERT_EQ(s.soft_links().size(), 1u);
    EXPECT_EQ(s.soft_links()[0].a, 3);
    EXPECT_EQ(s.soft_links()[0].b, 2);
    EXPECT_FLOAT_EQ(s.soft_links()[0].rest, 2.5f);
    EXPECT_FLOAT_EQ(s.soft_links()[0].stiffness, 0.999f);
}

TEST(physics_simulator, inverse_masses_by_bone_and_root_names)
{
    physics_simulator s = spine_rig();
    // Names select particles, so Neck is index 2 and ~Hips index 3; a nonzero value even releases
    // the root. The unknown Tail is ignored.
    s.set_inv_mass("Neck", 0.5f);
    s.set_inv_mass("~Hips", 2.f);
    s.set_inv_mass("Tail", 7.f);
    EXPECT_EQ(s.inverse_masses(), (std::vector<float>{1, 1, 0.5f, 2}));
}

TEST(physics_simulator, a_link_between_pinned_ends_is_inert)
{
    physics_simulator s = spine_rig();
    s.set_gravity({0, 0, 0});
    // The root is pinned already, so neither end of link {0, 3} can move to take up a correction.
    s.set_inv_mass("Hips", 0);
    // Twice the size: the link {0, 3} is stretched to 2 but corrects nothing.
    const mat4 doubled{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    s.step(doubled, k_no_rotation, 0.1);
    s.step(doubled, k_no_rotation, 0.2);
    // Seating doubled the height from 1 to 2, and the second step leaves it there although the
    // link's rest length is 1.
    EXPECT_EQ(s.positions()[0], (point{0, 2, 0}));
    EXPECT_EQ(s.positions()[3], (point{0, 0, 0}));
}

TEST(physics_simulator, sphere_colliders_grow_by_index_and_refuse_large_ones)
{
    physics_simulator s = spine_rig();
    // Setting index 3 in an empty list creates slots 0 to 2 as well, with radius 0.
    s.set_sphere_collider(3, {1, 2, 3}, 0.5f);
    ASSERT_EQ(s.spheres().size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(s.spheres()[i].radius, 0.f) << i;
    EXPECT_EQ(s.spheres()[3].centre, (point{1, 2, 3}));
    EXPECT_EQ(s.spheres()[3].radius, 0.5f);

    // 256 is the first index refused. 4294967295 would wrap to 0 if one were added in 32 bits, so
    // the check must come before the new size is computed.
    for (const std::uint32_t index : {256u, 4294967295u})
        EXPECT_EQ(thrown_text<std::out_of_range>([&] {
                      s.set_sphere_collider(index, {0, 0, 0}, 1);
                  }),
                  "sphere collider index out of range: " + std::to_string(index));
    EXPECT_EQ(s.spheres().size(), 4u);
    // The highest index accepted; it fills the list to its limit of 256.
    s.set_sphere_collider(255, {0, 0, 0}, 1);
    EXPECT_EQ(s.spheres().size(), 256u);
}

TEST(physics_simulator, a_particle_inside_a_sphere_lands_on_its_surface)
{
    // Spine's tip pinned: Neck's tip, 0.1 inside a sphere of radius 0.3,
    // is pushed out, pulled back in by its link and pushed out again.
    physics_simulator s = spine_rig();
    s.set_gravity({0, 0, 0});
    s.set_inv_mass("Spine", 0);
    // Neck's tip starts at 2.5, 0.1 below the centre at 2.6, so the nearest surface point is
    // straight down at 2.6 - 0.3 = 2.3. The link to the pinned tip at height 2 wants 2.5 again,
    // but the collision has the last word.
    s.set_sphere_collider(0, {0, 2.6f, 0}, 0.3f);
    const mat4 moved = translated(1, 0, 0); // the centre moves with the entity
    s.step(moved, k_no_rotation, 0.1);
    expect_near(s.positions()[2], {1, 2.3f, 0}, "Neck's tip");
    for (const point& p : s.positions()) {
        const float dx = p[0] - 1.f;
        const float dy = p[1] - 2.6f;
        EXPECT_GE(std::sqrt(dx * dx + dy * dy + p[2] * p[2]), 0.3f - 1e-5f);
    }
}

TEST(physics_simulator, gravity_turns_the_chain_and_the_rotation_orients_it)
{
    // Gravity along -x in the scene; rotated a quarter turn about z, the
    // same vector points along -y in the entity's frame: nothing turns.
    const float h = std::sqrt(0.5f);
    for (const auto& [rotation, swings] : {std::pair{k_no_rotation, true}, std::pair{quat{0, 0, h, h}, false}}) {
        physics_simulator s = spine_rig();
        s.set_gravity({-400, 0, 0});
        s.set_damping(0.5f);
        for (int k = 0; k < 200; ++k)
            s.step(k_identity, rotation, k * k_tick);
        const point neck = s.positions()[2];
        // The chain reaches 2.5 from the root, so passing -2 means it has swung most of the way
        // towards -x.
        if (swings)
            EXPECT_LT(neck[0], -2.f);
        else
            EXPECT_NEAR(neck[0], 0.f, 1e-4f);
        EXPECT_TRUE(finite(s.evaluate(k_identity, rotation, false, false, 0)));
    }
}

TEST(physics_simulator, collapsed_and_opposite_directions_give_no_nan)
{
    physics_simulator s = spine_rig();
    // Sends each point to the origin while element 15 stays 1, so seating does take place. The
    // links then have zero length and no direction to normalise.
    const mat4 collapsed{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(finite(s.evaluate(collapsed, k_no_rotation, false, true, k * k_tick))) << k;
    for (const point& p : s.positions())
        for (float v : p)
            EXPECT_TRUE(std::isfinite(v));
}

// 39 landmarks: the root at the origin, the neck above it, the left leg
// along +x, the right along -x; every other landmark at `rest`.
std::vector<point> landmarks(const point& spine)
{
    // 39 points is the smallest count the tests show as accepted; a list of 38 is ignored.
    std::vector<point> points(39, point{0, 0, 0});
    points[36] = {0, 1, 0};
    points[23] = {1, 0, 0};
    points[24] = {-1, 0, 0};
    points[34] = spine;
    return points;
}

TEST(physics_simulator, pose_landmarks_move_the_bones)
{
    physics_simulator s = spine_rig();
    s.sim_type = physics_simulator::pose_type;
    // Held by value, so later calls to evaluate cannot change the rows it is compared with.
    const auto bind = s.evaluate(k_identity, k_no_rotation, false, false, 1.0);
    // Too few points: ignored.
    const std::vector<point> short_list(38, point{5, 5, 5});
    s.set_pose_landmarks(short_list.data(), short_list.size());
    EXPECT_EQ(s.evaluate(k_identity, k_no_rotation, false, false, 2.0), bind);

    // Spine follows its landmark; Hips turns towards it.
    const std::vector<point> points = landmarks({1, 0, 0});
    s.set_pose_landmarks(points.data(), points.size());
    // Read without another evaluate: setting the landmarks updates the bone matrices at once.
    const mat4& spine = s.bone_world_matrices()[1];
    EXPECT_EQ((point{spine[12], spine[13], spine[14]}), (point{1, 0, 0}));
    const mat4& hips = s.bone_world_matrices()[0];
    // Elements 4 to 6 are the bone's y axis, which points along +y in the bind pose. With Spine's
    // landmark at (1, 0, 0), it has to turn to +x.
    expect_near({hips[4], hips[5], hips[6]}, {1, 0, 0}, "hips y axis");

    // Straight down from the hips: a half turn, still finite.
    const std::vector<point> opposite = landmarks({0, -1, 0});
    physics_simulator t = spine_rig();
    // t keeps the default physics_type, yet its bone matrices follow the landmarks too.
    t.set_pose_landmarks(opposite.data(), opposite.size());
    const mat4& turned = t.bone_world_matrices()[0];
    expect_near({turned[4], turned[5], turned[6]}, {0, -1, 0}, "hips y axis after a half turn");
    EXPECT_TRUE(finite(t.evaluate(k_identity, k_no_rotation, false, false, 0)));
}

TEST(physics_simulator, evaluation_publishes_skinning_rows)
{
    physics_simulator s = spine_rig();
    s.set_gravity({0, 0, 0});
    const physics_simulator::bone_rows identity_rows{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // In the bind pose each bone's world matrix cancels its inverse bind, which leaves identity
    // rows for all three bones.
    const auto& at_rest = s.evaluate(k_identity, k_no_rotation, false, true, 0.0);
    ASSERT_EQ(at_rest.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 12; ++k)
            EXPECT_NEAR(at_rest[i][k], identity_rows[k], 1e-5f) << i << ", " << k;

    // World-space rows r of a translated entity; taken back out of the
    // entity's frame they become r - t * r[3].
    physics_simulator fresh = spine_rig();
    fresh.set_gravity({0, 0, 0});
    const mat4 moved = translated(2, 3, 4);
    // Copied, because the second evaluate runs on the same simulator and its rows are compared
    // with these.
    const std::vector<physics_simulator::bone_rows> world_rows =
        fresh.evaluate(moved, k_no_rotation, false, true, 0.1);
    const auto& mv_rows = fresh.evaluate(moved, k_no_rotation, true, false, 0.1);
    const float t[3] = {2, 3, 4};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t row = 0; row < 3; ++row) {
            // For Hips, row 0 in world space is {1, 0, 0, 2}. With t = (2, 3, 4) the expected
            // entity-frame row is {1 - 4, 0 - 6, 0 - 8, 2} = {-3, -6, -8, 2}.
            const float* r = &world_rows[i][row * 4];
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(mv_rows[i][row * 4 + k], r[k] - t[k] * r[3], 1e-4f) << i << ", " << row;
            EXPECT_NEAR(mv_rows[i][row * 4 + 3], r[3], 1e-5f);
        }
    EXPECT_FLOAT_EQ(world_rows[0][3], 2.f);
    // Element 7 is the y translation. Neck shows 3 and not 5, because its inverse bind takes its
    // own height of 2 back out.
    EXPECT_FLOAT_EQ(world_rows[2][7], 3.f);
}

TEST(physics_simulator, unsupported_skeletons_are_named)
{
    const std::vector<std::string> names{"a", "b"};
    const std::vector<std::uint8_t> parents{0, 0};
    const std::vector<std::array<float, 16>> binds(2);
    // One frame matrix for two bones, so the track is too short until it is resized below.
    std::vector<skinned_mesh_animation> tracks{{"t", 0, 1, std::vector<std::array<float, 12>>(1), 1}};
    // A non-null result means the skeleton is refused: here for having no track, then for the
    // short track, and last for a single parent given for two bones. Null means it can be used.
    EXPECT_NE(physics_simulator::unsupported(2, {}, parents, binds, names), nullptr);
    EXPECT_NE(physics_simulator::unsupported(2, tracks, parents, binds, names), nullptr);
    tracks[0].frames.resize(2);
    EXPECT_EQ(physics_simulator::unsupported(2, tracks, parents, binds, names), nullptr);
    EXPECT_NE(physics_simulator::unsupported(2, tracks, {0}, binds, names), nullptr);
}

} // namespace
