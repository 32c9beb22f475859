// Built-in meshes that follow tracking results: landmarks, face boxes, body
// landmarks, nails and lashes, over a back end that keeps what each vertex
// stream receives.
#include "null_gpu.hpp"
#include "scene_test_support.hpp"

#include <zvl/interfaces/body_tracker.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/scene/internal/assets/face.hpp>
#include <zvl/scene/internal/assets/meshes/lashes_mesh.hpp>
#include <zvl/scene/internal/assets/meshes/tracked_meshes.hpp>
#include <zvl/scene/internal/parameter.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/lash_tables.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace zvl;

// Keeps a copy of every vertex stream write, as many bytes as the stream
// holds.
class stream_gpu final : public test::null_gpu {
public:
    // The resources are kept by reference and must outlive this object.
    explicit stream_gpu(const fxr::frame_resources& resources) : m_resources(resources) {}

    // One recorded call: the index of the vertex source and a copy of what it received.
    struct write {
        std::uint32_t source;
        std::vector<std::uint8_t> bytes;
    };
    // In order of arrival. The tests use the size as the count of updates that reached the back
    // end, so a skipped frame shows as an unchanged size.
    std::vector<write> writes;

    // The call brings no length, so the size declared for the source decides how much is read. An
    // index without a source throws from at(). The bytes are copied because the pointer is not
    // relied on after the call.
    void update_vertex_source(std::uint32_t source, const void* bytes) override
    {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        writes.push_back({source, {p, p + m_resources.vertex_sources.at(source).dynamic_data_size}});
    }

private:
    const fxr::frame_resources& m_resources;
};

// Copies instead of casting the pointer, which avoids alignment and aliasing trouble. Bytes that
// do not fill a whole float are dropped by the division.
std::vector<float> as_floats(const std::vector<std::uint8_t>& bytes)
{
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// Shared scene for the mesh tests. A test first fills its mesh and arranges the entities, then
// calls build_drawing_nothing, and only then updates the mesh and looks at gpu->writes.
class tracked_meshes : public ::testing::Test {
protected:
    tracked_meshes() : h(interfaces::render_backend_type::opengl, {1280, 720}, {1280, 720})
    {
        // The factory captures this fixture and notes the raw pointer before ownership leaves with
        // the return value.
        h.engine().set_gpu_factory([this](const fxr_render_engine::gpu_request& request) {
            auto made = std::make_unique<stream_gpu>(request.resources);
            gpu = made.get();
            return made;
        });
        face = std::make_shared<assets::empty_face>("face");
    }

    template <class Mesh>
    std::shared_ptr<Mesh> filled(const std::string& name, const char* builtin)
    {
        auto made = h.assets->create_dynamic_mesh(name, std::string("$builtin$") + builtin);
        h.assets->upload_mesh_data(made, std::string("$builtin$") + builtin);
        // The cast gives null when the built-in name produces another mesh type, so a wrong name
        // shows up as a null mesh. The name is passed both when creating and when uploading, and
        // the two must agree.
        return std::dynamic_pointer_cast<Mesh>(made);
    }

    // head (face tracker) -> child, the mesh's entity. Children hold their
    // parent weakly: the fixture keeps the head.
    std::shared_ptr<entity> under_face_tracker()
    {
        head = h.create_entity("head");
        auto tracker = interfaces::face_tracker::create();
        tracker->set_face(face);
        head->add_component(tracker->as_component());
        auto child = h.create_entity("child");
        head->add_child(child);
        return child;
    }

    static event_ptr camera(std::uint32_t w = 1280, std::uint32_t h = 720)
    {
        auto image = make_event<full_image_t>(test::camera_image(w, h));
        // The region covers the whole image, so the transforms expected below depend on the width
        // and height alone.
        image->full_roi = {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
        return image;
    }

    // Each inner vector becomes one face, in order, so its position is the face index that the
    // tracked face selects. The list is taken by value and its points are moved into the result.
    static event_ptr faces(std::vector<std::vector<float>> landmarks)
    {
        auto result = make_event<zor_recognition_result>();
        result->faces.clear(); // a new result holds one empty face
        for (auto& points : landmarks) {
            face_data one;
            one.landmarks = std::move(points);
            result->faces.push_back(std::move(one));
        }
        return result;
    }

    // Declared first and so destroyed last, after the face and the head entity below.
    test::scene_harness h;
    // Not owned. It is null until the engine asks the factory for a back end, so it may be read
    // only after the build.
    stream_gpu* gpu = nullptr;
    std::shared_ptr<assets::empty_face> face;
    std::shared_ptr<entity> head;
};

// 136 floats are 68 landmarks of x and y. Each value differs from its neighbours, so a shifted or
// swapped write cannot pass the comparison.
std::vector<float> landmark_points(float offset)
{
    std::vector<float> points(136);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = offset + static_cast<float>(i);
    return points;
}

TEST_F(tracked_meshes, landmarks_follow_the_tracked_face_with_their_transform)
{
    auto mesh = filled<assets::face_lms_mesh>("m", "meshes/landmarks");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->transform()->get_mat4x4(), interfaces::mat4x4{});
    // The lookup by name gives the very object that update changes, not a copy of it.
    EXPECT_EQ(mesh->parameters()->find_parameter("zvl_landmarks_transform"), mesh->transform());
    auto child = under_face_tracker();
    h.build_drawing_nothing();

    frame_data frame;
    frame.add_event(camera());
    frame.add_event(faces({landmark_points(0.f)}));
    mesh->update(*h.owner, frame, child);
    // Read as columns, this maps an image pixel (x, y, 1) to (2x/1280 - 1, 1 - 2y/720, 1). Pixel
    // (0, 0) goes to (-1, 1), the top left corner, and (640, 360) goes to (0, 0). The negative y
    // factor turns the downward image axis up.
    const interfaces::mat4x4 expected{{2.f / 1280.f, 0, 0, 0, 0, -2.f / 720.f, 0, 0, -1, 1, 1, 0, 0, 0, 0, 0}};
    const auto got = mesh->transform()->get_mat4x4();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got.m[i], expected.m[i], 1e-6f) << i;
    ASSERT_EQ(gpu->writes.size(), 1u);
    // The landmarks are written as they came, in pixels; the mapping is left to the transform.
    EXPECT_EQ(as_floats(gpu->writes[0].bytes), landmark_points(0.f));

    // Face index 1 of one face, 67 landmarks, no camera image: nothing written.
    face->set_index(1);
    mesh->update(*h.owner, frame, child);
    // Back to the valid index, so that the next skips have only their own cause.
    face->set_index(0);
    test::log_recorder log;
    frame_data short_list;
    short_list.add_event(camera());
    short_list.add_event(faces({std::vector<float>(134, 1.f)}));
    mesh->update(*h.owner, short_list, child);
    // The same short list again: the second update must not repeat the warning.
    mesh->update(*h.owner, short_list, child);
    frame_data no_camera;
    no_camera.add_event(faces({landmark_points(5.f)}));
    mesh->update(*h.owner, no_camera, child);
    EXPECT_EQ(gpu->writes.size(), 1u);
    EXPECT_EQ(log.with_tag("assets::mesh m").size(), 1u); // one warning for the mesh
}

TEST_F(tracked_meshes, landmarks_need_a_face_tracker_above_their_entity)
{
    auto mesh = filled<assets::face_lms_mesh>("m", "meshes/landmarks");
    h.build_drawing_nothing();
    auto alone = h.create_entity("alone");
    auto own = h.create_entity("own");
    auto tracker = interfaces::face_tracker::create();
    tracker->set_face(face);
    own->add_component(tracker->as_component());
    frame_data frame;
    frame.add_event(camera());
    frame.add_event(faces({landmark_points(0.f)}));

    test::log_recorder log;
    // The first entity has no parent, and the second carries the tracker itself instead of having
    // it above. Neither counts as a child of a tracker. Coming back to the first shows that this
    // error is logged on every update, unlike the single warning for a short list.
    for (const auto& entity : {alone, own, alone})
        mesh->update(*h.owner, frame, entity);
    EXPECT_EQ(log.count(severity_level::error, "assets::mesh m",
                        "Landmarks mesh `m` must be the child of face_tracker entity "),
              3u);
    EXPECT_TRUE(gpu->writes.empty());

    // A tracker without a face skips the frame quietly.
    auto faceless_head = h.create_entity("faceless");
    faceless_head->add_component(interfaces::face_tracker::create()->as_component());
    auto below = h.create_entity("below");
    faceless_head->add_child(below);
    // The frame holds a camera image and a full landmark list, so the missing face alone stops the
    // write.
    mesh->update(*h.owner, frame, below);
    EXPECT_TRUE(gpu->writes.empty());
}

TEST_F(tracked_meshes, face_boxes_write_the_sides_of_up_to_four_rectangles)
{
    auto mesh = filled<assets::face_box_mesh>("b", "meshes/face_box");
    h.build_drawing_nothing();
    auto entity = h.create_entity("e");

    frame_data no_camera;
    // Without a camera image nothing is written at all, not even zeros.
    mesh->update(*h.owner, no_camera, entity);
    EXPECT_TRUE(gpu->writes.empty());

    auto boxes = make_event<face_box_list>();
    // Bases 0 and 100 keep the numbers of the two boxes apart, so a mix-up between them is
    // visible.
    for (float base : {0.f, 100.f}) {
        face_box box;
        box.corners = {{{base + 0, base + 1}, {base + 2, base + 3}, {base + 4, base + 5}, {base + 6, base + 7}}};
        boxes->boxes.push_back(box);
    }
    frame_data frame;
    frame.add_event(camera());
    frame.add_event(std::move(boxes));
    mesh->update(*h.owner, frame, entity);
    ASSERT_EQ(gpu->writes.size(), 1u);
    // Four boxes of 16 floats, 4 bytes each, make 256 whatever the number of boxes found.
    ASSERT_EQ(gpu->writes[0].bytes.size(), 256u);
    // The slots of the two absent boxes must stay zero.
    std::vector<float> expected(64, 0.f);
    for (int k = 0; k < 2; ++k) {
        const float b = 100.f * k;
        // Each side is a pair of corners, four floats, beginning with the closing side: corner 3
        // to 0, then 0 to 1, 1 to 2 and 2 to 3. For base 0 the first side is 6, 7, 0, 1.
        const float sides[16] = {b + 6, b + 7, b + 0, b + 1, b + 0, b + 1, b + 2, b + 3,
                                 b + 2, b + 3, b + 4, b + 5, b + 4, b + 5, b + 6, b + 7};
        std::copy(std::begin(sides), std::end(sides), expected.begin() + 16 * k);
    }
    EXPECT_EQ(as_floats(gpu->writes[0].bytes), expected);
    EXPECT_NEAR(mesh->transform()->get_mat4x4().m[0], 2.f / 1280.f, 1e-7f);

    // A camera image without rectangles: four zero matrices.
    frame_data empty;
    empty.add_event(camera());
    // Here zeros are written instead of skipping the frame, because a skip would leave the two
    // earlier boxes in the stream.
    mesh->update(*h.owner, empty, entity);
    ASSERT_EQ(gpu->writes.size(), 2u);
    EXPECT_EQ(as_floats(gpu->writes[1].bytes), std::vector<float>(64, 0.f));
}

TEST_F(tracked_meshes, body_landmarks_follow_the_tracked_body_and_skip_bad_lists)
{
    auto mesh = filled<assets::body_lms_mesh>("body", "meshes/body_lms");
    h.build_drawing_nothing();
    auto torso = h.create_entity("torso");
    auto tracker = interfaces::body_tracker::create();
    tracker->set_body_index(0);
    torso->add_component(tracker->as_component());
    auto child = h.create_entity("child");
    torso->add_child(child);

    // Each inner list becomes one body, and its position is the index the tracker selects. The
    // camera image is always added, so the tests vary only the bodies.
    const auto frame_with = [](std::vector<std::vector<float>> bodies) {
        frame_data frame;
        frame.add_event(camera());
        auto poses = make_event<pose_estimation_event>();
        for (auto& points : bodies) {
            pose_estimation_data_t body;
            body.landmarks = std::move(points);
            poses->bodies.push_back(std::move(body));
        }
        frame.add_event(std::move(poses));
        return frame;
    };
    // 117 floats is the length the mesh accepts; the list of 116 further down is one short and is
    // skipped whole.
    std::vector<float> points(117);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = static_cast<float>(i) * 0.5f;
    frame_data good = frame_with({points});
    mesh->update(*h.owner, good, child);
    ASSERT_EQ(gpu->writes.size(), 1u);
    EXPECT_EQ(as_floats(gpu->writes[0].bytes), points);

    tracker->set_body_index(1); // one body only
    mesh->update(*h.owner, good, child);
    // Restored so that the short list is the only reason for the next skip.
    tracker->set_body_index(0);
    frame_data short_list = frame_with({std::vector<float>(116, 1.f)});
    mesh->update(*h.owner, short_list, child);
    EXPECT_EQ(gpu->writes.size(), 1u);

    test::log_recorder log;
    // The search starts at the parent, so a tracker on the mesh's own entity does not count, even
    // with a frame that was written before.
    mesh->update(*h.owner, good, torso); // the tracker on the entity itself
    EXPECT_EQ(log.count(severity_level::error, "assets::mesh body",
                        "body_lms_mesh `body` must be the child of body_tracker entity "),
              1u);
}

TEST_F(tracked_meshes, each_nail_mesh_has_its_own_parameter)
{
    auto a = filled<assets::nail_mesh>("a", "meshes/tex_nails");
    auto b = filled<assets::nail_mesh>("b", "meshes/tex_nails");
    // The parameter name contains the mesh name. Two meshes made from the same built-in would
    // otherwise share one name and could not be told apart by it.
    EXPECT_EQ(a->tex_st()->get_name(), "zvl_a_tex_st");
    EXPECT_EQ(b->tex_st()->get_name(), "zvl_b_tex_st");
    EXPECT_EQ(a->tex_st()->get_vector4(), (interfaces::vec4{0.f, 0.f, 0.f, 0.f}));
    EXPECT_EQ(a->parameters()->find_parameter("zvl_a_tex_st"), a->tex_st());
}

// A fitted face symmetric in x: vertex k and vertex 3307 - k mirror images.
std::vector<float> symmetric_face()
{
    std::vector<float> v(features::base_shape.begin(), features::base_shape.end());
    for (std::size_t k = 0; k < features::head_vertex_count; ++k) {
        const std::size_t m = features::head_vertex_count - 1 - k;
        // Every pair is visited twice. Step 0 writes vertex 3307 from vertex 0, and step 3307
        // writes vertex 0 back from it, where the double negation restores x. The lower half
        // therefore decides the shape. With 3308 vertices no vertex is its own mirror image, so
        // none has to lie at x = 0.
        v[3 * m] = -v[3 * k];
        v[3 * m + 1] = v[3 * k + 1];
        v[3 * m + 2] = v[3 * k + 2];
    }
    return v;
}

// The same scene with frames that carry fitted face vertices instead of landmarks.
class lashes : public tracked_meshes {
protected:
    frame_data fitted(std::vector<float> vertices)
    {
        // No camera image is added: the lashes are written without one, unlike the landmark and
        // box meshes.
        frame_data frame;
        auto result = make_event<zor_recognition_result>();
        result->faces.clear(); // a new result holds one empty face
        face_data one;
        one.vertices = std::move(vertices);
        result->faces.push_back(std::move(one));
        frame.add_event(std::move(result));
        return frame;
    }
};

TEST_F(lashes, strips_of_the_two_eyes_mirror_each_other_on_a_symmetric_face)
{
    auto mesh = filled<assets::lashes_mesh>("l", "meshes/lashes");
    ASSERT_NE(mesh, nullptr);
    auto child = under_face_tracker();
    h.build_drawing_nothing();
    frame_data frame = fitted(symmetric_face());
    mesh->update(*h.owner, frame, child);
    ASSERT_EQ(gpu->writes.size(), 1u);
    // 700 vertices of 8 floats, 4 bytes each, make 22400.
    ASSERT_EQ(gpu->writes[0].bytes.size(), 22400u);
    const std::vector<float> v = as_floats(gpu->writes[0].bytes);
    // Components 0 to 2 are the position, 3 and 4 the texture coordinates, 5 to 7 the length
    // vector.
    const auto at = [&](std::size_t vertex, std::size_t component) { return v[8 * vertex + component]; };
    // Two index lists into the written vertices, where entry i of one is the mirror image of entry
    // i of the other.
    struct pair_of_strips {
        const std::array<std::uint16_t, 175>& negative;
        const std::array<std::uint16_t, 175>& positive;
    };
    for (const auto& strips : {pair_of_strips{features::lash_output_1, features::lash_output_2},
                               pair_of_strips{features::lash_output_3, features::lash_output_4}}) {
        for (std::size_t i = 0; i < 175; ++i) {
            const std::size_t a = strips.negative[i], b = strips.positive[i];
            // Mirroring in x negates the x components of position and length vector and leaves y
            // and z alone. The tolerance allows for rounding, as the two sides are computed
            // separately.
            EXPECT_NEAR(at(a, 0), -at(b, 0), 1e-3f) << i;
            EXPECT_NEAR(at(a, 1), at(b, 1), 1e-3f) << i;
            EXPECT_NEAR(at(a, 2), at(b, 2), 1e-3f) << i;
            EXPECT_NEAR(at(a, 5), -at(b, 5), 1e-3f) << i; // length vector
            EXPECT_NEAR(at(a, 6), at(b, 6), 1e-3f) << i;
            EXPECT_NEAR(at(a, 7), at(b, 7), 1e-3f) << i;
        }
    }
    for (std::size_t g = 0; g < 700; ++g) {
        // Compared exactly: the texture coordinates come straight from the table and do not depend
        // on the face.
        EXPECT_EQ(at(g, 3), features::lash_tex_coords[2 * g]);
        EXPECT_EQ(at(g, 4), features::lash_tex_coords[2 * g + 1]);
        for (int c = 0; c < 8; ++c)
            ASSERT_TRUE(std::isfinite(at(g, c))) << g;
    }
}

TEST_F(lashes, keep_their_vertices_outside_a_tracked_face_and_on_bad_input)
{
    auto mesh = filled<assets::lashes_mesh>("l", "meshes/lashes");
    auto child = under_face_tracker();
    auto outside = h.create_entity("outside");
    h.build_drawing_nothing();
    test::log_recorder log;
    frame_data frame = fitted(symmetric_face());
    // An entity without a tracker above it is passed over silently here, where the landmark mesh
    // logs an error.
    mesh->update(*h.owner, frame, outside);
    EXPECT_TRUE(gpu->writes.empty());
    EXPECT_TRUE(log.with_tag("assets::mesh l").empty());

    // Short vertex lists and a collapsed face: nothing written, no NaN.
    std::vector<float> short_face = symmetric_face();
    // 3307 vertices, one fewer than the full head.
    short_face.resize(3307 * 3);
    frame_data truncated = fitted(short_face);
    mesh->update(*h.owner, truncated, child);
    // The length is right, but all vertices coincide, so every distance between them is zero and
    // dividing by one would give NaN.
    frame_data collapsed = fitted(std::vector<float>(3308 * 3, 0.f));
    mesh->update(*h.owner, collapsed, child);
    // The frame is the good one again and holds a single face, so only the index stops this write.
    face->set_index(1);
    mesh->update(*h.owner, frame, child);
    EXPECT_TRUE(gpu->writes.empty());
}

} // namespace
