/*
 * Feeds hand-made tracking results through the scene's update and checks what they do to the
 * tracked entities, their meshes and the camera. A test builds entities with tracker components,
 * fills a frame with a camera image and results, runs one update and then reads placements,
 * projections or the recorded vertex uploads. The surface and the camera image are both 1280 x
 * 720, which keeps the mapping from pixels to the surface simple enough to work out by hand. The
 * body test calls its updater directly, so that mesh animation cannot disturb the simulators.
 */
#include "scene_test_support.hpp"
#include "skinned_test_data.hpp"

#include <zvl/interfaces/body_tracker.hpp>
#include <zvl/interfaces/hand_tracker.hpp>
#include <zvl/scene/internal/animation/physics_simulator.hpp>
#include <zvl/scene/internal/assets/hand.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/assets/meshes/tracked_meshes.hpp>
#include <zvl/scene/internal/components/body_tracker.hpp>
#include <zvl/scene/internal/components/hand_tracker.hpp>
#include <zvl/scene/internal/components/mesh_instance.hpp>
#include <zvl/scene/internal/components/transformation.hpp>
#include <zvl/scene/internal/parameter.hpp>
#include <zvl/scene/internal/updaters/updaters.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

using namespace zvl;
using interfaces::component_type;

// Values for the hand tracker's set_type; the type decides which result in the frame an entity
// follows.
constexpr std::int32_t k_skeleton = 0;
constexpr std::int32_t k_ring = 1;
constexpr std::int32_t k_nails = 2;
constexpr std::int32_t k_watch = 3;

// Matrices are stored column by column, so the translation sits in elements 12 to 14, where later
// checks read it.
mat4 translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// A perspective projection with these depth planes and cot(fov / 2) = p5.
mat4 perspective(float near_plane, float far_plane, float p5)
{
    mat4 p{};
    p[0] = p5;
    p[5] = p5;
    // Depth runs from -1 to 1 here. For planes 10 and 100 this element is 110 / -90 = -1.2222 and
    // p[14] is 2000 / -90 = -22.222.
    p[10] = (near_plane + far_plane) / (near_plane - far_plane);
    p[11] = -1.f;
    p[14] = 2.f * far_plane * near_plane / (near_plane - far_plane);
    return p;
}

// Undoes the depth terms of perspective: with planes 10 and 100, -22.222 / -2.2222 gives 10, and
// far_of gets -22.222 / -0.2222 = 100. Both hold only for a depth range of -1 to 1, so they do not
// fit a Metal projection. The far divisor is a small difference, which costs precision and
// explains the looser tolerance used for it.
float near_of(const mat4& p) { return p[14] / (p[10] - 1.f); }
float far_of(const mat4& p) { return p[14] / (p[10] + 1.f); }

void expect_near(const interfaces::vec3& actual, const interfaces::vec3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

void expect_matrix_near(const mat4& actual, const mat4& expected, const char* what)
{
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " [" << i << "]";
}

using zvl::test::spine_rig;

// 39 landmarks, x, y, z each: the root at the origin, the neck above it,
// the legs along x and the spine's landmark at (1, 0, 0).
std::vector<float> body_landmarks()
{
    // Landmarks that are not set below stay at the origin. Landmark i starts at float 3i, so 36
    // fills floats 108 to 110 of the 117.
    std::vector<float> floats(39 * 3, 0.f);
    auto set = [&](std::size_t i, float x, float y, float z) {
        floats[3 * i] = x;
        floats[3 * i + 1] = y;
        floats[3 * i + 2] = z;
    };
    set(36, 0, 1, 0);
    set(23, 1, 0, 0);
    set(24, -1, 0, 0);
    set(34, 1, 0, 0);
    return floats;
}

// Holds one scene and the helpers that add tracked entities to it or events to a frame. The back
// end is a constructor argument so that a derived fixture can run the same helpers on another one.
class hands_and_body : public testing::Test {
protected:
    explicit hands_and_body(interfaces::render_backend_type type = interfaces::render_backend_type::opengl)
        : h(type, {4, 4}, {1280, 720})
    {}

    // The hand is optional because an entity may be tracked without one, and some tests rely on
    // that. The entity goes directly under the root, so its local matrix is not combined with a
    // moved parent.
    std::shared_ptr<entity> hand_tracked(std::int32_t type, std::shared_ptr<assets::hand> hand = nullptr)
    {
        auto e = h.create_entity("hand");
        auto tracker = interfaces::hand_tracker::create();
        tracker->set_type(type);
        if (hand)
            tracker->set_hand(hand);
        e->add_component(tracker->as_component());
        h.owner->get_root()->add_child(e);
        return e;
    }
    // The index picks an entry of the pose event's bodies. It may point past the end, which stands
    // for a body that was not found.
    std::shared_ptr<entity> body_tracked(std::int32_t index, const std::shared_ptr<entity>& parent)
    {
        auto e = h.create_entity("body");
        auto tracker = interfaces::body_tracker::create();
        tracker->set_body_index(index);
        e->add_component(tracker->as_component());
        parent->add_child(e);
        return e;
    }
    // An entity under `parent` whose instance simulates the spine rig.
    std::shared_ptr<physics_simulator> simulated(const std::shared_ptr<entity>& parent, std::int32_t sim_type)
    {
        // The parent's child count keeps the mesh names apart: in the body test the three calls
        // see 0, 1 and 2 children and make rig0, rig1 and rig2. Two calls under different parents
        // with equal counts would ask for the same name.
        auto rig = std::dynamic_pointer_cast<assets::mesh>(
            h.assets->create_static_mesh("rig" + std::to_string(parent->get_children().size())));
        skinned_mesh_data data = spine_rig();
        rig->upload_data("rig.zskm", data);
        auto e = h.create_entity("rigged");
        auto instance = std::make_shared<components::mesh_instance>();
        instance->set_mesh(rig);
        e->add_component(instance->as_component());
        parent->add_child(e);
        // The simulator is reached through the instance, so the mesh with its skinned data has to
        // be set first.
        instance->simulator()->sim_type = sim_type;
        return instance->simulator();
    }
    // Casting to a reference makes a component of the wrong type throw std::bad_cast instead of
    // giving a null pointer.
    static components::transformation& placement_of(const entity& e)
    {
        return dynamic_cast<components::transformation&>(*e.component(component_type::transformation));
    }
    // A frame with the 1280 x 720 camera image, its rectangle counted from
    // the corner as the results' pixels are.
    static frame_data camera_frame()
    {
        frame_data frame;
        auto image = make_event<full_image_t>(test::camera_image(1280, 720));
        image->full_roi = {0, 0, 1280, 720};
        frame.add_event(std::move(image));
        return frame;
    }
    // Float i holds the value i, so the content is easy to recognise. The event is moved into the
    // frame, so the returned reference is looked up there again; it is valid only while that frame
    // lives.
    static const hand_skelet_result& add_skeleton(frame_data& frame)
    {
        auto skeleton = make_event<hand_skelet_result>();
        for (std::size_t i = 0; i < skeleton->joints.size(); ++i)
            skeleton->joints[i] = static_cast<float>(i);
        frame.add_event(std::move(skeleton));
        return *frame.find_event<hand_skelet_result>();
    }
    void update(frame_data& frame) { h.owner->update(frame, 0, {0, 0, 0, 1}); }

    test::scene_harness h;
};

// Camera-image pixels onto the 1280 x 720 surface: x / 640 - 1, 1 - y / 360.
constexpr float k_x_scale = 1.f / 640.f;
// Rows count downwards in the image and upwards on the surface, hence the minus sign: row 0 lands
// at 1, row 360 at 0 and row 720 at -1.
constexpr float k_y_scale = -1.f / 360.f;

struct gesture_case {
    const char* name;
    // Empty means that the frame carries no gesture event at all, which is different from
    // publishing 0.
    std::optional<std::int32_t> published;
    std::int32_t expected;
};

class gestures : public hands_and_body, public testing::WithParamInterface<gesture_case> {};

TEST_P(gestures, reach_every_hand_tracked_entitys_hand)
{
    std::vector<std::shared_ptr<assets::hand>> hands;
    for (std::int32_t type : {k_skeleton, k_ring, k_nails, k_watch}) {
        hands.push_back(std::make_shared<assets::hand>("hand"));
        hand_tracked(type, hands.back());
        // A value that neither case expects, so a hand the updater skips is noticed. In the case
        // without an event it must be reset to 0 and not merely left alone.
        hands.back()->set_gesture(7);
    }
    hand_tracked(k_skeleton); // without a hand: nothing to write into

    frame_data frame = camera_frame();
    if (GetParam().published)
        frame.add_event(make_event<hand_gestures_event>(static_cast<gestures_t>(*GetParam().published)));
    update(frame);
    for (const auto& hand : hands)
        EXPECT_EQ(hand->get_gesture(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(cases, gestures,
                         testing::Values(gesture_case{"none", std::nullopt, 0}, gesture_case{"three", 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(hands_and_body, skeleton_uploads_the_joints_and_places_the_entity_on_the_surface)
{
    auto mesh = h.assets->create_static_mesh("hand mesh");
    h.assets->upload_mesh_data(mesh, "$builtin$meshes/hand_skelet");
    // 21 joints of two floats take 21 * 2 * 4 = 168 bytes, the size the joints must match to be
    // uploaded.
    ASSERT_EQ(std::dynamic_pointer_cast<assets::mesh>(mesh)->dynamic_stream_size(), 168u);
    auto hand = std::make_shared<assets::hand>("hand");
    hand->set_mesh(mesh);
    auto e = hand_tracked(k_skeleton, hand);
    auto without_hand = hand_tracked(k_skeleton);
    h.build_drawing_nothing();
    // Building may upload vertex data of its own. Clearing the records here leaves only what the
    // coming frame writes, which the count of one below depends on.
    h.gpu->vertex_source_updates.clear();
    h.gpu->vertex_source_data.clear();

    frame_data frame = camera_frame();
    const hand_skelet_result& skeleton = add_skeleton(frame);
    update(frame);
    // One write, read from the start of the block: the mesh's 168 bytes are
    // its first 42 floats.
    ASSERT_EQ(h.gpu->vertex_source_data.size(), 1u);
    // Comparing addresses, not contents, shows that the joints are passed on straight from the
    // event without a copy in between.
    EXPECT_EQ(h.gpu->vertex_source_data[0], static_cast<const void*>(skeleton.joints.data()));

    // Scale on the diagonal, shift in the last column: the image's middle pixel (640, 360) goes to
    // (1 - 1, -1 + 1) = (0, 0). The entity without a hand gets the same matrix, so placement does
    // not depend on having a mesh to fill.
    const mat4 expected{k_x_scale, 0, 0, 0, 0, k_y_scale, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    expect_matrix_near(placement_of(*e).get_local_matrix(), expected, "with hand");
    expect_matrix_near(placement_of(*without_hand).get_local_matrix(), expected, "without hand");
}

TEST_F(hands_and_body, skeleton_joints_go_only_into_a_stream_of_their_size)
{
    auto mesh = std::dynamic_pointer_cast<assets::mesh>(h.assets->create_static_mesh("short stream"));
    vertex_layout positions;
    positions.add(attribute_type::f32, 3, "attrib_pos");
    vertex_layout moving;
    moving.add(attribute_type::f32, 3, "attrib_moving");
    // One vertex with three moving floats gives a dynamic stream of 12 bytes, far too small for
    // the joints. Writing them anyway would run past its end.
    mesh->set_data({vertex_data(positions, moving, 1), {}, {"hand"}, "short"});
    ASSERT_EQ(mesh->dynamic_stream_size(), 12u);
    auto hand = std::make_shared<assets::hand>("left");
    hand->set_mesh(mesh);
    auto e = hand_tracked(k_skeleton, hand);
    h.build_drawing_nothing();
    h.gpu->vertex_source_updates.clear();

    test::log_recorder log(severity_level::warning);
    // Two frames meet the same mismatch, yet one warning is expected, so the log is not flooded at
    // frame rate.
    for (int i = 0; i < 2; ++i) {
        frame_data frame = camera_frame();
        add_skeleton(frame);
        update(frame);
    }
    EXPECT_TRUE(h.gpu->vertex_source_updates.empty());
    const auto warnings = log.with_tag("hands_updater");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message,
              "hand `left`: its mesh's dynamic stream holds 12 bytes, the joints take 168; joints not uploaded");
    // The entity is placed all the same.
    EXPECT_NEAR(placement_of(*e).get_local_matrix()[0], k_x_scale, 1e-7f);
}

TEST_F(hands_and_body, hand_entities_keep_their_placement_without_their_result)
{
    std::vector<std::shared_ptr<entity>> entities;
    for (std::int32_t type : {k_skeleton, k_ring, k_nails, k_watch}) {
        entities.push_back(hand_tracked(type, std::make_shared<assets::hand>("hand")));
        placement_of(*entities.back()).set_translation({1, 2, 3});
    }
    // Taken as a copy, not a reference; otherwise the comparison at the end would set the camera's
    // matrix against itself.
    const mat4 projection = h.owner->camera().get_projection();

    frame_data frame = camera_frame(); // no hand result at all
    update(frame);
    frame_data skeleton_only = camera_frame(); // ring, nails and watch lack theirs
    add_skeleton(skeleton_only);
    update(skeleton_only);
    // Pixel results can be placed only relative to the camera image, so even a ring result must
    // change nothing in this frame.
    frame_data no_image; // results without the camera image
    add_skeleton(no_image);
    no_image.add_event(make_event<ring_result>());
    update(no_image);

    // The second frame had both an image and a skeleton and moved this entity to (-1, 1, 0). The
    // third, lacking the image, must leave it there. The other three never had a usable result and
    // keep their first translation.
    expect_near(placement_of(*entities[0]).get_translation(), {-1, 1, 0}, "skeleton"); // placed once
    for (std::size_t i = 1; i < entities.size(); ++i)
        EXPECT_EQ(placement_of(*entities[i]).get_translation(), (interfaces::vec3{1, 2, 3})) << i;
    EXPECT_EQ(h.owner->camera().get_projection(), projection);
}

TEST_F(hands_and_body, body_is_placed_flat_from_its_pose_and_feeds_pose_simulators_below_it)
{
    // The tree matters here: group holds both bodies and the rig elsewhere, while the rig below
    // hangs two levels under the tracked body. That shows that the search for simulators goes
    // deeper than direct children but does not reach siblings.
    auto group = h.create_entity("group");
    h.owner->get_root()->add_child(group);
    auto body = body_tracked(0, group);
    auto missing = body_tracked(1, group);
    placement_of(*missing).set_translation({1, 2, 3});
    auto between = h.create_entity("between");
    body->add_child(between);
    auto below = simulated(between, physics_simulator::pose_type);
    auto physics_below = simulated(body, physics_simulator::physics_type);
    auto elsewhere = simulated(group, physics_simulator::pose_type);
    // A copy of the pose before the update. The three simulators are made from the same rig, so it
    // serves as the reference for the other two as well.
    const auto bind = below->bone_world_matrices();

    frame_data frame = camera_frame();
    auto poses = make_event<pose_estimation_event>();
    // Only one body is added, so index 1 finds no pose and the entity tracking it has to keep its
    // translation.
    poses->bodies.emplace_back();
    poses->bodies[0].landmarks = body_landmarks();
    frame.add_event(std::move(poses));
    // Alone: the mesh animation of a full update would move the simulators
    // by itself.
    body_updater{}.update(*h.owner, frame, 0, {0, 0, 0, 1});

    // The x and y terms are those of the hand skeleton. Depth is scaled by 0.01, which squeezes
    // the body almost flat while keeping its front to back order.
    const mat4 expected{k_x_scale, 0, 0, 0, 0, k_y_scale, 0, 0, 0, 0, 0.01f, 0, -1, 1, 0, 1};
    expect_matrix_near(placement_of(*body).get_local_matrix(), expected, "body");
    EXPECT_EQ(placement_of(*missing).get_translation(), (interfaces::vec3{1, 2, 3}));
    // The spine bone follows its landmark only in the pose simulator below.
    const mat4& spine = below->bone_world_matrices()[1];
    // (1, 0, 0) is landmark 34 from body_landmarks. The other two simulators must still equal the
    // bind pose: one has the physics type, the other is not below the tracked body.
    EXPECT_EQ((std::array<float, 3>{spine[12], spine[13], spine[14]}), (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(physics_below->bone_world_matrices(), bind);
    EXPECT_EQ(elsewhere->bone_world_matrices(), bind);
}

TEST_F(hands_and_body, ring_sets_its_own_perspective_without_camera_adjustments)
{
    auto e = hand_tracked(k_ring, std::make_shared<assets::hand>("hand"));
    // Values that differ from the ring's own planes, 10 and 100. Had the adjustments been applied,
    // the planes read back below would not match.
    h.owner->camera().set_z_near_adjustment(5.f);
    h.owner->camera().set_z_far_adjustment(50.f);
    frame_data frame = camera_frame();
    add_skeleton(frame);
    auto ring = make_event<ring_result>();
    ring->projection = perspective(10.f, 100.f, 1.f);
    ring->model_view = translation(0, 0, -20);
    // The result's rectangle equals the camera image's, so no crop or scale comes between the
    // ring's projection and the surface.
    ring->full_roi = {0, 0, 1280, 720};
    frame.add_event(std::move(ring));
    update(frame);

    const camera& cam = h.owner->camera();
    // p5 = 1 is the cotangent of half the angle, so half the angle is 45 degrees and the whole is
    // 90.
    EXPECT_NEAR(cam.get_fov(), 90.f, 1e-4f);
    EXPECT_NEAR(near_of(cam.get_projection()), 10.f, 1e-3f);
    EXPECT_NEAR(far_of(cam.get_projection()), 100.f, 1e-2f);
    EXPECT_EQ(cam.get_projection()[11], -1.f);
    EXPECT_NEAR(placement_of(*e).get_translation().z, -20.f, 1e-5f);
}

// The same fixture on the Metal back end, whose clip space takes depth from 0 to 1 where OpenGL's
// takes -1 to 1.
class hands_and_body_metal : public hands_and_body {
protected:
    hands_and_body_metal() : hands_and_body(interfaces::render_backend_type::metal) {}
};

TEST_F(hands_and_body_metal, ring_projection_maps_depth_to_zero_one)
{
    // Shared by both scenes so that the back end is the only difference between the two
    // projections.
    auto ring_frame = [](frame_data& frame) {
        add_skeleton(frame);
        auto ring = make_event<ring_result>();
        ring->projection = perspective(10.f, 100.f, 1.f);
        ring->full_roi = {0, 0, 1280, 720};
        frame.add_event(std::move(ring));
    };
    hand_tracked(k_ring, std::make_shared<assets::hand>("hand"));
    frame_data frame = camera_frame();
    ring_frame(frame);
    update(frame);
    // The Metal result is compared with that of a second, OpenGL scene given equal events, so the
    // test needs no matrix written out by hand.
    const mat4 metal = h.owner->camera().get_projection();

    test::scene_harness gl_scene(interfaces::render_backend_type::opengl, {4, 4}, {1280, 720});
    auto e = gl_scene.create_entity("hand");
    auto tracker = interfaces::hand_tracker::create();
    tracker->set_type(k_ring);
    e->add_component(tracker->as_component());
    gl_scene.owner->get_root()->add_child(e);
    frame_data same = camera_frame();
    ring_frame(same);
    gl_scene.owner->update(same, 0, {0, 0, 0, 1});
    const mat4& gl = gl_scene.owner->camera().get_projection();

    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            // Only the depth row changes, to z' = 0.5z + 0.5w. For planes 10 and 100, element 10
            // goes from -1.2222 to -1.1111 and element 14 from -22.222 to -11.111. A point at z =
            // -10 then gets 11.111 - 11.111 = 0, and one at z = -100 gets 100 / 100 = 1.
            const float expected = row == 2 ? 0.5f * gl[col * 4 + 2] + 0.5f * gl[col * 4 + 3] : gl[col * 4 + row];
            EXPECT_FLOAT_EQ(metal[col * 4 + row], expected) << col << "," << row;
        }
}

TEST_F(hands_and_body, watch_makes_the_camera_orthographic_and_places_the_entity_through_k)
{
    auto e = hand_tracked(k_watch, std::make_shared<assets::hand>("hand"));
    frame_data frame = camera_frame();
    auto watch = make_event<watch_result>();
    // In result pixels. The surface centre is (640, 360), so the expected translation is x = 100 -
    // 640 = -540 and, with y turned upwards, 360 - 200 = 160; the depth of -5 passes through
    // unchanged.
    watch->pose = translation(100, 200, -5);
    watch->full_roi = {0, 0, 1280, 720};
    frame.add_event(std::move(watch));
    update(frame);

    interfaces::camera_parameters expected_camera;
    expected_camera.type = interfaces::projection_type::orthographic;
    expected_camera.z_near = 1.f;
    expected_camera.z_far = 1000.f;
    expected_camera.fov = 0.f;
    expected_camera.frame_width = 1280;
    expected_camera.frame_height = 720;
    EXPECT_EQ(h.owner->camera().get_parameters(), expected_camera);
    // Result pixels about the surface centre, y up.
    expect_matrix_near(placement_of(*e).get_local_matrix(), {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, -540, 160, -5, 1},
                       "watch");
}

TEST_F(hands_and_body, nails_show_one_child_per_nail_and_set_the_orthographic_camera)
{
    auto e = hand_tracked(k_nails, std::make_shared<assets::hand>("hand"));
    std::vector<std::shared_ptr<entity>> children;
    std::vector<std::shared_ptr<assets::nail_mesh>> meshes;
    // Three children for two nails: nails are matched to children by order, and the third is left
    // over to be switched off.
    for (int i = 0; i < 3; ++i) {
        const std::string name = "nail" + std::to_string(i);
        auto mesh = h.assets->create_dynamic_mesh(name, "$builtin$meshes/tex_nails");
        meshes.push_back(std::dynamic_pointer_cast<assets::nail_mesh>(mesh));
        auto instance = std::make_shared<components::mesh_instance>();
        instance->set_mesh(mesh);
        children.push_back(h.create_entity(name));
        children.back()->add_component(instance->as_component());
        e->add_child(children.back());
    }
    // Checks that switching a child off reaches the entities below it too.
    auto grandchild = h.create_entity("deeper");
    children[2]->add_child(grandchild);

    frame_data frame = camera_frame();
    add_skeleton(frame);
    auto nails = make_event<textured_nails_result>();
    nails->nails = {translation(0.1f, 0.2f, -1), translation(-0.5f, 0.5f, -2)};
    // Entry i of tex_s and tex_t belongs to nail i; the two are paired into the first two
    // components of that nail mesh's tex_st.
    nails->tex_s = {0.25f, 0.5f};
    nails->tex_t = {0.75f, 1.f};
    // Sixteen different values, so a swapped row or column or a scale on the wrong axis shows in
    // the comparison.
    for (int i = 0; i < 16; ++i)
        nails->projection[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    // Result x is half the camera image's x: across the result's rectangle
    // the surface's x runs twice as fast.
    nails->basis_transform = transformation(0.5f, 1.f, 0.f, 0.f, transformation::deg_0, false, false);
    // Result pixel r is image pixel 2r, which lands at 2r / 640 - 1. Over this 1280 pixel
    // rectangle r = 640(n + 1) for result coordinate n, so the surface gets 2n + 1.
    nails->full_roi = {0, 0, 1280, 720};
    frame.add_event(std::move(nails));
    update(frame);

    EXPECT_TRUE(children[0]->is_active());
    EXPECT_TRUE(children[1]->is_active());
    EXPECT_FALSE(children[2]->is_active());
    EXPECT_FALSE(grandchild->is_active());
    EXPECT_EQ(meshes[0]->tex_st()->get_vector4(), (interfaces::vec4{0.25f, 0.75f, 0, 0}));
    EXPECT_EQ(meshes[1]->tex_st()->get_vector4(), (interfaces::vec4{0.5f, 1.f, 0, 0}));
    // The unused child's parameter stays at zero, since there is no third nail to write into it.
    EXPECT_EQ(meshes[2]->tex_st()->get_vector4(), (interfaces::vec4{0, 0, 0, 0}));
    // G maps the result's NDC to x' = 2x + 1, y' = y: s0 = 2, s1 = 1, and a
    // column (x, y, z, w) becomes (x + w, y, z, w).
    expect_near(placement_of(*children[0]).get_translation(), {1.1f, 0.2f, -1}, "nail 0");
    expect_near(placement_of(*children[1]).get_translation(), {0.5f, 0.5f, -2}, "nail 1");

    const camera& cam = h.owner->camera();
    // The mapping is split in two. Its scale goes into the projection, where the first column (1,
    // 2, 3, 4) doubles and the rest stays. Its shift goes into the placements checked above, 0.1 +
    // 1 = 1.1 and -0.5 + 1 = 0.5, so applying it in the projection as well would count it twice.
    expect_matrix_near(cam.get_projection(), {2, 4, 6, 8, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "projection");
    EXPECT_EQ(cam.get_fov(), 0.f);
    EXPECT_EQ(cam.get_parameters().type, interfaces::projection_type::orthographic);

    // Without nails in the next frame every child goes off.
    frame_data none = camera_frame();
    add_skeleton(none);
    // The skeleton and the camera image are still present, so the missing nails alone must switch
    // the children off.
    update(none);
    EXPECT_FALSE(children[0]->is_active());
    EXPECT_FALSE(children[1]->is_active());
}

TEST_F(hands_and_body, nails_beyond_the_children_and_children_without_nail_meshes_are_handled)
{
    auto e = hand_tracked(k_nails, std::make_shared<assets::hand>("hand"));
    auto plain = h.create_entity("plain"); // no mesh instance
    e->add_child(plain);
    frame_data frame = camera_frame();
    add_skeleton(frame);
    auto nails = make_event<textured_nails_result>();
    // Three nails meet one child, so the second and third have nowhere to go and must be passed
    // over without reading beyond the children.
    nails->nails = {translation(0.1f, 0.2f, -1), translation(1, 1, -1), translation(2, 2, -2)};
    // tex_t is not filled at all, so neither list can be indexed by the number of nails.
    nails->tex_s = {0.25f}; // shorter than the nails
    nails->full_roi = {0, 0, 1280, 720};
    frame.add_event(std::move(nails));
    update(frame);
    EXPECT_TRUE(plain->is_active());
    // Placement does not need a mesh: the plain child still follows nail 0. With the basis
    // transform left at its default the translation arrives unchanged.
    expect_near(placement_of(*plain).get_translation(), {0.1f, 0.2f, -1}, "plain");
}

} // namespace
