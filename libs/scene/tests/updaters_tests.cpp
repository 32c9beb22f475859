/*
 * Drives whole scene updates with hand-made frames and checks what the updaters leave behind in
 * the camera, the entities' transformations, trackers and active flags, and the recorded GPU
 * calls. A test builds entities in the harness, fills a frame with a camera image and face, hand
 * or body results, and passes it to the scene owner's update. Sentinel placements, saved
 * projections and flags set to the wrong value beforehand tell an updater that wrote from one that
 * kept away. Where uploads or uniforms are checked, the scene is built before the update.
 */
#include "scene_test_support.hpp"
#include "thrown_text.hpp"

#include <zvl/interfaces/body_tracker.hpp>
#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/hand_tracker.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/components/body_tracker.hpp>
#include <zvl/scene/internal/components/face_tracker.hpp>
#include <zvl/scene/internal/components/hand_tracker.hpp>
#include <zvl/scene/internal/components/transformation.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace zvl;
using interfaces::component_type;

constexpr float k_pi = 3.14159265f;

// A face slot as the face asset will be: an index and an optional mesh.
class test_face final : public interfaces::face {
public:
    explicit test_face(std::int32_t index, std::shared_ptr<interfaces::mesh> mesh = nullptr)
        : m_index(index), m_mesh(std::move(mesh))
    {}
    std::string get_name() const override { return "face"; }
    std::int32_t get_index() const override
    {
        // Lets a test make an updater fail from inside, at the moment it asks which face an entity
        // follows.
        if (throws)
            throw std::runtime_error("face lookup failed");
        return m_index;
    }
    void set_index(std::int32_t index) override { m_index = index; }
    void set_face_mesh(const std::shared_ptr<interfaces::mesh>& mesh) override { m_mesh = mesh; }
    std::shared_ptr<interfaces::mesh> get_face_mesh() const override { return m_mesh; }

    // Public so that a test can switch the failure on after the scene is set up.
    bool throws = false;

private:
    std::int32_t m_index;
    std::shared_ptr<interfaces::mesh> m_mesh;
};

// A projection whose near and far planes (P[14] / (P[10] -+ 1)) are the
// given ones, with cot(fov / 2) = p5.
mat4 face_projection(float near_plane, float far_plane, float p5)
{
    mat4 p{};
    p[0] = p5 * 0.75f;
    p[5] = p5;
    // For planes 10 and 200 this is 210 / -190 = -1.10526, and p[14] becomes 10 * -2.10526 =
    // -21.0526. Dividing back, -21.0526 / -2.10526 gives 10 and -21.0526 / -0.10526 gives 200.
    p[10] = (near_plane + far_plane) / (near_plane - far_plane);
    p[11] = -1.f;
    p[14] = near_plane * (p[10] - 1.f);
    return p;
}

// These two undo face_projection and hold for OpenGL depth, from -1 to 1. A projection already
// mapped to the range from 0 to 1 would give wrong planes here.
float near_of(const mat4& p) { return p[14] / (p[10] - 1.f); }
float far_of(const mat4& p) { return p[14] / (p[10] + 1.f); }

mat4 rotation_z(float degrees, float z)
{
    const float r = degrees * k_pi / 180.f;
    // The matrix is stored column by column, so the translation sits in elements 12 to 14 and z is
    // element 14.
    return {std::cos(r), std::sin(r), 0, 0, -std::sin(r), std::cos(r), 0, 0, 0, 0, 1, 0, 0, 0, z, 1};
}

// A detected face 50 units down the negative z axis, without rotation. A default face_data stands
// for an untracked one in these tests.
face_data tracked(float near_plane, float far_plane, float p5 = 2.f)
{
    face_data face;
    face.detected = 1;
    face.camera_position.projection = face_projection(near_plane, far_plane, p5);
    face.camera_position.model_view = rotation_z(0, -50);
    return face;
}

// A frame with an 8 x 8 camera image (the surface's size) and a face
// result over the same pixels.
void add_faces(frame_data& frame, std::vector<face_data> faces, bool with_image = true)
{
    // Leaving the image out gives a frame that has a face result but no camera picture to go with
    // it.
    if (with_image)
        frame.add_event(make_event<full_image_t>(test::camera_image(8, 8)));
    auto result = make_event<zor_recognition_result>();
    result->faces = std::move(faces);
    result->full_roi = {0, 0, 8, 8};
    frame.add_event(std::move(result));
}

// Holds the scene harness and the helpers that the tests below share. The parameterised suites
// derive from it too, so each case starts with a scene of its own.
class updaters : public testing::Test {
protected:
    // An entity under the root following a face slot.
    std::shared_ptr<entity> face_tracked(std::shared_ptr<test_face> face,
                                         std::shared_ptr<interfaces::entity> parent = {})
    {
        // The tracker shares the face slot with the caller, so a test can still change the slot
        // after the entity is in the tree. Without a parent the entity goes under the root.
        auto e = h.create_entity("tracked");
        auto tracker = interfaces::face_tracker::create();
        tracker->set_face(std::move(face));
        e->add_component(tracker->as_component());
        (parent ? parent : h.owner->get_root())->add_child(e);
        return e;
    }
    static components::face_tracker& tracker_of(const entity& e)
    {
        // The component must be there, since the pointer is dereferenced unchecked. A component of
        // another class makes the reference cast throw std::bad_cast.
        return dynamic_cast<components::face_tracker&>(*e.component(component_type::face_tracker));
    }
    static components::transformation& placement_of(const entity& e)
    {
        return dynamic_cast<components::transformation&>(*e.component(component_type::transformation));
    }
    void update(frame_data& frame) { h.owner->update(frame, 0, {0, 0, 0, 1}); }

    test::scene_harness h;
};

// One set of tracked faces with the camera's adjustments and the planes the camera should end up
// with.
struct planes_case {
    const char* name;
    // The third number sets the field of view: 2 gives 2 * atan(1 / 2), about 53.13 degrees.
    std::vector<std::array<float, 3>> faces; // near, far, cot(fov / 2)
    float near_adjustment, far_adjustment;
    float expected_near, expected_far;
};

class extractor_planes : public updaters, public testing::WithParamInterface<planes_case> {};

TEST_P(extractor_planes, take_the_nearest_near_and_farthest_far_of_the_tracked_faces)
{
    const planes_case& c = GetParam();
    // The adjustments have to be in place before the update, which is when the planes are worked
    // out.
    h.owner->camera().set_z_near_adjustment(c.near_adjustment);
    h.owner->camera().set_z_far_adjustment(c.far_adjustment);
    std::vector<face_data> faces;
    for (const auto& [n, f, p5] : c.faces)
        faces.push_back(tracked(n, f, p5));
    // Inserting at the second place needs at least one tracked face in the case. With a single
    // face the untracked one comes last instead of between two.
    faces.insert(faces.begin() + 1, face_data{}); // an untracked face between them counts for nothing
    frame_data frame;
    add_faces(frame, faces);
    update(frame);

    const camera& cam = h.owner->camera();
    EXPECT_NEAR(near_of(cam.get_projection()), c.expected_near, 1e-3);
    // The far plane gets a wider tolerance because p[10] + 1 is close to zero, about -0.105 for
    // planes 10 and 200, so rounding in p[10] is magnified by the division.
    EXPECT_NEAR(far_of(cam.get_projection()), c.expected_far, 1e-2);
    // The field of view is the first tracked face's.
    EXPECT_NEAR(cam.get_fov(), 2.f * std::atan(1.f / c.faces[0][2]) * 57.29578f, 1e-4);
    EXPECT_EQ(cam.get_frame_width(), 8u);
    EXPECT_EQ(cam.get_frame_height(), 8u);
    // The aspect is that of the 8 x 8 frame, although p[0] of the face's projection is only 0.75
    // of p[5].
    EXPECT_EQ(cam.get_aspect(), 1.f);
    EXPECT_EQ(cam.get_z_near_adjustment(), c.near_adjustment);
}

// The near adjustment moves the near plane towards the camera and the far one moves the far plane
// away: 10 - 2 = 8 and 300 + 5 = 305. The last case would give 1.5 - 1 = 0.5, which is raised to
// 1.
INSTANTIATE_TEST_SUITE_P(cases, extractor_planes,
                         testing::Values(planes_case{"two_faces", {{10, 200, 2}, {12, 300, 3}}, 0, 0, 10, 300},
                                         planes_case{"two_faces_adjusted", {{10, 200, 2}, {12, 300, 3}}, 2, 5, 8, 305},
                                         planes_case{"near_adjusted", {{5, 100, 2}}, 1, 0, 4, 100},
                                         planes_case{"near_clamped", {{1.5f, 100, 2}}, 1, 0, 1, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(updaters, extractor_places_face_tracked_entities_with_ears_gender_and_degrees)
{
    auto mesh = h.assets->create_static_mesh("face mesh");
    auto with_mesh = face_tracked(std::make_shared<test_face>(0, mesh));
    auto without_mesh = face_tracked(std::make_shared<test_face>(0));
    auto elsewhere = face_tracked(std::make_shared<test_face>(3));
    // A placement that no face in this test would produce, so an unwanted write shows.
    placement_of(*elsewhere).set_translation({1, 2, 3});

    face_data face = tracked(10, 200);
    face.camera_position.model_view = rotation_z(30, -50);
    // The first three numbers are the ear position. The first ear gets x negated, -0.3, and the
    // second keeps 0.3, with y and z the same for both.
    face.ears_latents = {0.3f, 0.1f, 0.2f, 0.7f};
    face.gender = 2;
    frame_data frame;
    add_faces(frame, {face});
    update(frame);

    const auto ears = tracker_of(*with_mesh).get_ears();
    ASSERT_EQ(ears.size(), 2u);
    EXPECT_EQ(ears[0], (interfaces::ear{{-0.3f, 0.1f, 0.2f}, true}));
    EXPECT_EQ(ears[1], (interfaces::ear{{0.3f, 0.1f, 0.2f}, true}));
    EXPECT_EQ(tracker_of(*with_mesh).get_gender(), interfaces::gender_type::female);
    // The rotation comes back in degrees about z, matching the 30 put into the model view matrix.
    EXPECT_NEAR(placement_of(*with_mesh).get_rotation().z, 30.f, 1e-3);
    // Only the sign is checked here: the face lies at z = -50, on the negative side.
    EXPECT_LT(placement_of(*with_mesh).get_translation().z, 0.f);

    // Without a face mesh the entity is placed, but ears and gender stay.
    EXPECT_NEAR(placement_of(*without_mesh).get_rotation().z, 30.f, 1e-3);
    EXPECT_TRUE(tracker_of(*without_mesh).get_ears().empty());
    EXPECT_EQ(tracker_of(*without_mesh).get_gender(), interfaces::gender_type::undefined);

    // A face index past the result's faces leaves the entity alone.
    EXPECT_EQ(placement_of(*elsewhere).get_translation(), (interfaces::vec3{1, 2, 3}));

    // An untracked face only carries its gender over; the placement stays.
    face_data lost;
    lost.gender = 1;
    frame_data next;
    add_faces(next, {lost});
    // Taken before the second update, because a result without a tracked face must leave the
    // camera's projection as the first frame set it.
    const mat4 projection = h.owner->camera().get_projection();
    update(next);
    EXPECT_EQ(tracker_of(*with_mesh).get_gender(), interfaces::gender_type::male);
    EXPECT_NEAR(placement_of(*with_mesh).get_rotation().z, 30.f, 1e-3);
    EXPECT_EQ(h.owner->camera().get_projection(), projection);
}

TEST_F(updaters, extractor_needs_both_the_camera_image_and_the_result)
{
    auto e = face_tracked(std::make_shared<test_face>(0));
    placement_of(*e).set_translation({1, 2, 3});
    const mat4 projection = h.owner->camera().get_projection();
    frame_data frame;
    // The face itself is tracked and would move both the entity and the camera; only the image is
    // missing.
    add_faces(frame, {tracked(10, 200)}, false);
    update(frame);
    EXPECT_EQ(placement_of(*e).get_translation(), (interfaces::vec3{1, 2, 3}));
    EXPECT_EQ(h.owner->camera().get_projection(), projection);
}

// Uses no fixture, because the backend is chosen when the harness is constructed and this test
// needs one harness for each backend.
TEST(updaters_metal, extractor_maps_depth_to_zero_one_on_metal)
{
    mat4 projections[2];
    const interfaces::render_backend_type types[] = {interfaces::render_backend_type::opengl,
                                                     interfaces::render_backend_type::metal};
    for (int i = 0; i < 2; ++i) {
        test::scene_harness h(types[i]);
        frame_data frame;
        add_faces(frame, {tracked(10, 200)});
        h.owner->update(frame, 0, {0, 0, 0, 1});
        projections[i] = h.owner->camera().get_projection();
    }
    const mat4& gl = projections[0];
    const mat4& metal = projections[1];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            // Row 2 makes clip z and row 3 makes w, so z becomes (z + w) / 2. A point at the near
            // plane with z = -w lands on 0, and one at the far plane with z = w stays at w. The
            // other rows must not change.
            const float expected = row == 2 ? 0.5f * gl[col * 4 + 2] + 0.5f * gl[col * 4 + 3] : gl[col * 4 + row];
            EXPECT_FLOAT_EQ(metal[col * 4 + row], expected) << col << "," << row;
        }
}

TEST_F(updaters, extractor_uploads_only_complete_face_vertex_arrays)
{
    auto mesh = std::dynamic_pointer_cast<assets::mesh>(h.assets->create_static_mesh("face mesh"));
    vertex_layout layout;
    layout.add(attribute_type::f32, 3, "attrib_pos");
    // 3308 vertices of three floats each, so a complete array from the face result has 3308 * 3 =
    // 9924 floats.
    mesh_data data{vertex_data(layout, {}, 3308), {}, {"face"}, "face"};
    data.indices.bytes.assign(6, 0);
    data.indices.ranges = {{0, 3}};
    mesh->set_data(data);
    auto face = std::make_shared<test_face>(0, mesh);
    // Two entities follow the same face slot. The checks below expect one warning in all for the
    // short array, but two uploads for the complete one.
    face_tracked(face);
    face_tracked(face);
    h.build_drawing_nothing();

    test::log_recorder log(severity_level::warning);
    face_data short_face = tracked(10, 200);
    // Nine floats are three whole vertices, so the array is well formed but far too short for the
    // mesh.
    short_face.vertices.assign(9, 1.f);
    frame_data frame;
    add_faces(frame, {short_face});
    update(frame);
    // A short array is dropped as a whole; not even its three vertices are uploaded.
    EXPECT_TRUE(h.gpu->vertex_source_updates.empty());
    const auto warnings = log.with_tag("xform_extractor");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "face 0: 9 vertex floats instead of 9924; face mesh not updated");

    face_data whole = tracked(10, 200);
    whole.vertices.assign(3308 * 3, 1.f);
    frame_data next;
    add_faces(next, {whole});
    update(next);
    EXPECT_EQ(h.gpu->vertex_source_updates.size(), 2u);
}

TEST_F(updaters, transform_updater_composes_world_matrices_and_writes_owned_draw_indices)
{
    auto parent = h.create_entity("parent");
    auto child = h.create_entity("child");
    auto sharing = h.create_entity("sharing");
    h.owner->get_root()->add_child(parent);
    parent->add_child(child);
    h.owner->get_root()->add_child(sharing);
    placement_of(*parent).set_translation({1, 0, 0});
    placement_of(*child).set_translation({0, 2, 0});
    placement_of(*sharing).set_translation({5, 5, 5});
    // Sharing now points at the child's element without owning it. If it wrote there, its 5, 5, 5
    // would replace the child's matrix, and as it comes later in the tree the check below would
    // read it as the last write.
    sharing->set_draw_index(*child->draw_index());
    sharing->set_owns_draw_index(false);
    h.build_drawing_nothing();
    // Created after the build: no element of its own to write.
    auto late = h.create_entity("late");
    h.owner->get_root()->add_child(late);

    frame_data frame;
    update(frame);
    // Reads the last 16 floats written to the child's element: one column-major matrix with its
    // translation in 12 to 14. Parent 1, 0, 0 and child 0, 2, 0 add up to 1, 2, 0.
    const auto world = test::last_uniform(*h.gpu, h.uniform_of("zvl_MV_", 1), 16);
    ASSERT_EQ(world.size(), 16u);
    EXPECT_EQ((std::vector<float>{world[12], world[13], world[14]}), (std::vector<float>{1, 2, 0}));
    // The late entity must not upset the update. It was never moved and hangs under the root, so
    // its world matrix is the identity.
    EXPECT_EQ(placement_of(*late).get_world_matrix(), components::identity_matrix);

    // A parent without a transformation passes the identity down.
    parent->remove_component(parent->get_component(component_type::transformation));
    update(frame);
    // With the parent's shift of 1 gone, the child's world translation drops from 1, 2, 0 to its
    // own 0, 2, 0.
    EXPECT_EQ(placement_of(*child).get_world_matrix(), placement_of(*child).get_local_matrix());
}

// One combination of face result, followed index and parent state, with the flag the entity itself
// should carry afterwards.
struct visibility_case {
    const char* name;
    bool with_result;
    std::int32_t face_index;
    bool parent_active;
    bool expected_active;
};

class visibility_faces : public updaters, public testing::WithParamInterface<visibility_case> {};

TEST_P(visibility_faces, follow_the_face_and_the_parent)
{
    const visibility_case& c = GetParam();
    auto parent = h.create_entity("parent");
    h.owner->get_root()->add_child(parent);
    parent->set_active(c.parent_active);
    auto e = face_tracked(std::make_shared<test_face>(c.face_index), parent);
    // Starts from the opposite of the expected flag, so the test passes only if the updater really
    // writes it.
    e->set_active(!c.expected_active);
    frame_data frame;
    if (c.with_result)
        add_faces(frame, {tracked(10, 200)});
    update(frame);
    // An entity counts as active only when its parent is active as well, hence the two flags
    // together.
    EXPECT_EQ(e->is_active(), c.expected_active && c.parent_active);
    // The entity's own flag, seen once the parent is on again.
    parent->set_active(true);
    EXPECT_EQ(e->is_active(), c.expected_active);
    // The result holds a single face, so only index 0 finds one. An inactive parent does not
    // change this: the tracker has its face even while the entity is switched off.
    EXPECT_EQ(tracker_of(*e).has_face(), c.with_result && c.face_index == 0);
}

// Under an inactive parent the entity's own flag is expected off too, although its face is
// present. Turning the parent on afterwards therefore does not show it until another update.
INSTANTIATE_TEST_SUITE_P(cases, visibility_faces,
                         testing::Values(visibility_case{"present", true, 0, true, true},
                                         visibility_case{"bound_to_missing_face", true, 1, true, false},
                                         visibility_case{"under_inactive_parent", true, 0, false, false},
                                         visibility_case{"no_result", false, 0, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(updaters, visibility_follows_hand_and_body_events_by_presence)
{
    auto hand = [&](std::int32_t type) {
        auto e = h.create_entity("hand");
        auto tracker = interfaces::hand_tracker::create();
        tracker->set_type(type);
        e->add_component(tracker->as_component());
        h.owner->get_root()->add_child(e);
        return e;
    };
    auto skeleton = hand(0);
    auto ring = hand(1);
    auto nails = hand(2);
    auto watch = hand(3);
    // Switched off by hand. It must stay off while the nails stay on, which shows that types 2 and
    // 3 are left alone when no hand event arrives.
    watch->set_active(false);
    auto body = h.create_entity("body");
    body->add_component(interfaces::body_tracker::create()->as_component());
    h.owner->get_root()->add_child(body);

    frame_data with_events;
    // Only the skeleton event is sent, so the ring, whose event is missing, goes off in the same
    // update.
    with_events.add_event(make_event<hand_skelet_result>());
    with_events.add_event(make_event<pose_estimation_event>()); // no bodies in it
    update(with_events);
    EXPECT_TRUE(skeleton->is_active());
    EXPECT_FALSE(ring->is_active());
    EXPECT_TRUE(body->is_active());

    // A frame without events turns off what the previous one had turned on; nothing is carried
    // over.
    frame_data empty;
    update(empty);
    EXPECT_FALSE(skeleton->is_active());
    EXPECT_FALSE(body->is_active());
    EXPECT_TRUE(nails->is_active());
    EXPECT_FALSE(watch->is_active());
}

TEST_F(updaters, a_failing_updater_stops_the_rest_of_the_update)
{
    auto face = std::make_shared<test_face>(0);
    auto e = face_tracked(face);
    h.build_drawing_nothing();
    // Counted after the build and before the failing update, so that only writes of that update
    // could change the number.
    const std::size_t uniforms_before = h.gpu->uniforms.size();
    // Set last, so that the exception comes from the update and not from setting up the scene.
    face->throws = true;

    frame_data frame;
    // The face is untracked, yet the update still asks the slot for its index and so reaches the
    // exception.
    add_faces(frame, {face_data{}});
    frame.add_event(make_event<eye_state>(true, true));
    EXPECT_THROW(update(frame), std::runtime_error);
    EXPECT_TRUE(e->is_active()); // the visibility updater did not run
    // No uniform was written, so the world matrices never got to the GPU in this update.
    EXPECT_EQ(h.gpu->uniforms.size(), uniforms_before);
    // The eye status is expected although the update threw, so triggers have to be handled ahead
    // of the updater that reads the face slot.
    EXPECT_EQ(h.owner->get_trigger_status(interfaces::trigger_type::left_eye_status),
              interfaces::trigger_status_type::closed);
}

} // namespace
