// Face morphs drawn by the OpenGL back end: a layer's warp field moves the
// picture its target holds.
#include "scene_gl_test.hpp"

#include <zvl/interfaces/face_morphing.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/morphing.hpp>
#include <zvl/interfaces/transformation_3d.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/scene/camera.hpp>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zvl;

// The fragment shader below divides by a literal 128.0, so the two must change together.
constexpr int k_side = 128;

// A horizontal ramp of red and a vertical one of green over the whole
// target, placed without matrices.
const char* k_ramp_vertex = "layout(location = 0) in vec2 attrib_pos;\n"
                            "void main() { gl_Position = vec4(attrib_pos, 0.0, 1.0); }\n";
// gl_FragCoord lies at pixel centres, which is where the half in ramp_red comes from: column 64
// gives 64.5 / 128 * 255, about 128.5.
const char* k_ramp_fragment = "layout(location = 0) out vec4 frag_color;\n"
                              "void main() { frag_color = vec4(gl_FragCoord.xy / 128.0, 0.0, 1.0); }\n";

// The red of the ramp at column x, or its green at row x.
float ramp_red(float x) { return (x + 0.5f) / k_side * 255.f; }

// Draws a known ramp into a layer with morphing enabled, so a displaced pixel can be recognised by
// its colour. SetUp makes the layer and the ramp. A test then adds a morph, builds the engine,
// draws, and compares pixels with ramp_red.
class morphing_gl : public test::scene_gl_test {
protected:
    morphing_gl() : scene_gl_test(k_side) {}

    void SetUp() override
    {
        // The resource paths are registered before the base class sets up the scene, so the
        // built-in meshes can already be found by anything loaded from then on.
        files.add_url_scheme_handler("file");
        files.set_use_cache(false);
        files.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
        scene_gl_test::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the code below would go on with a scene that may not exist.
        if (HasFatalFailure())
            return;
        layer = blue_target_task();
        layer->enable_morphing(true);
        add_ramp();
    }

    void add_ramp()
    {
        auto material =
            std::make_shared<assets::material>("ramp", owner->render_engine(), k_ramp_vertex, k_ramp_fragment);
        interfaces::state writes_colour;
        writes_colour.color_write = true;
        // With no depth written, the ramp leaves the depth buffer as it was for the morph, and
        // with back faces drawn the winding of the triangle does not matter.
        writes_colour.z_write = false;
        writes_colour.back_faces = true;
        material->set_state(writes_colour);
        auto triangle = assets->create_static_mesh("triangle");
        assets->upload_mesh_data(triangle, "$builtin$meshes/fs_tri");
        auto instance = interfaces::mesh_instance::create();
        instance->set_mesh(triangle);
        // The material has to follow the mesh, because an instance without a mesh ignores it.
        instance->set_sub_geometry_material(triangle->get_sub_geometries().at(0), material);
        // A new instance is hidden, so without this the target would keep its plain background.
        instance->set_visible(true);
        auto e = std::static_pointer_cast<entity>(owner->create_entity("ramp"));
        e->add_component(instance->as_component());
        e->add_into_layer(layer);
        owner->get_root()->add_child(e);
    }

    // An entity of the layer below `parent` whose component holds a new
    // morph of the type drawing the warp mesh.
    std::shared_ptr<interfaces::face_morphing> add_morph(const std::shared_ptr<interfaces::entity>& parent,
                                                         interfaces::morphing_type type,
                                                         const std::shared_ptr<interfaces::mesh>& warp)
    {
        auto morph = assets->create_morph("morph", type);
        morph->set_warp_mesh(warp);
        auto component = interfaces::face_morphing::create(type);
        component->set_morphing(morph);
        auto e = std::static_pointer_cast<entity>(owner->create_entity("morphed"));
        e->add_component(component->as_component());
        e->add_into_layer(layer);
        parent->add_child(e);
        // Remembers the newest morph entity so that a test can move it. A further call replaces
        // it.
        placed = e;
        return component;
    }

    // A centred square of 64 pixels whose morphed corners are `shift`
    // pixels to the right, in the pixels of the orthographic camera.
    std::shared_ptr<interfaces::mesh> shifted_square(float shift)
    {
        // Each vertex carries its original place and its morphed place. The difference between the
        // two, `shift` in x and nothing in y, is the displacement the warp describes.
        auto mesh = std::dynamic_pointer_cast<assets::mesh>(assets->create_static_mesh("square"));
        vertex_layout layout;
        layout.add(attribute_type::f32, 3, "attrib_original");
        layout.add(attribute_type::f32, 3, "attrib_morph");
        mesh_data data{vertex_data(layout, {}, 6), {}, {"square"}, "square"};
        const float h = 32.f;
        // Two triangles written out as six corners, since the mesh has no indices.
        const float corners[6][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, -h}, {h, h}, {-h, h}};
        std::vector<float> floats;
        for (const auto& c : corners)
            floats.insert(floats.end(), {c[0], c[1], 0.f, c[0] + shift, c[1], 0.f});
        // The 36 floats make 144 bytes, which is six vertices of two three-float attributes. The
        // layout, the vertex count and this list have to agree, or the copy would run past the
        // buffer.
        std::memcpy(data.vertices.bytes.data(), floats.data(), floats.size() * sizeof(float));
        mesh->set_data(data);
        return mesh;
    }

    // Red is in the lowest byte of the packed pixel, followed by green and blue.
    std::array<int, 3> rgb(int x, int y) const
    {
        const std::uint32_t p = m_host->pixel(x, y);
        return {static_cast<int>(p & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>((p >> 16) & 0xFF)};
    }

    // Checks that each pixel of row y in [from, to) shows the ramp moved by
    // `shift` columns, within one column.
    void expect_ramp_moved(int y, int from, int to, float shift) const
    {
        // A picture moved right by 6 shows at column 64 what the ramp has at column 58: 58.5 / 128
        // * 255, about 116.5. One column is a step of about 2, so the tolerance of about 3 allows
        // a slip of one column but not a missing shift of 6.
        for (int x = from; x < to; ++x)
            EXPECT_NEAR(rgb(x, y)[0], ramp_red(static_cast<float>(x) - shift), 255.f / k_side + 1.f)
                << "at " << x << ", " << y << " shift " << shift;
    }

    resource_manager files;
    std::shared_ptr<interfaces::layer> layer;
    std::shared_ptr<entity> placed;
};

class lips_warp_gl : public morphing_gl, public testing::WithParamInterface<float> {};

TEST_P(lips_warp_gl, moves_the_picture_inside_its_mesh_only)
{
    const float shift = GetParam();
    add_morph(owner->get_root(), interfaces::morphing_type::lips, shifted_square(shift));
    // The view is as many units wide as the target has pixels, so one unit is one pixel and the
    // 64-unit square covers columns and rows 32 to 96.
    owner->get_camera()->set_parameters({interfaces::projection_type::orthographic, 0, 0, 0, k_side, k_side});
    // add_morph must have run before this, as it sets `placed`. The entity is moved 10 units down
    // the negative z axis, in front of the camera.
    placed->get_component(interfaces::component_type::transformation)
        ->as_transformation()
        ->set_translation({0.f, 0.f, -10.f});
    owner->render_engine().build(render_surface{}, *owner);
    ASSERT_TRUE(owner->render_engine().is_built());
    frame();
    EXPECT_EQ(context().take_errors(), std::vector<std::string>{});
    // More than 20 pixels inside the square, which spans 32..96.
    for (int y : {53, 64, 75})
        expect_ramp_moved(y, 53, 76, shift);
    // Far from it nothing moves.
    for (int y : {2, 125})
        expect_ramp_moved(y, 0, k_side, 0.f);
    // This row crosses the square, but both ranges stay at least 20 pixels away from its sides, so
    // the shift must not leak sideways.
    expect_ramp_moved(64, 0, 12, 0.f);
    expect_ramp_moved(64, 116, k_side, 0.f);
}

// The run with a shift of 0 shows that a morph without displacement leaves the picture where it
// was.
INSTANTIATE_TEST_SUITE_P(shifts, lips_warp_gl, testing::Values(6.f, 0.f),
                         [](const auto& info) { return info.param == 0.f ? "unmoved" : "moved"; });

TEST_F(morphing_gl, a_tracked_beauty_morph_changes_the_face_and_not_the_corners)
{
    auto face = assets->create_face("face");
    auto head = std::static_pointer_cast<entity>(owner->create_entity("head"));
    auto tracker = interfaces::face_tracker::create();
    tracker->set_face(face);
    head->add_component(tracker->as_component());
    owner->get_root()->add_child(head);
    auto warp = assets->create_static_mesh("beauty warp");
    assets->upload_mesh_data(warp, "$builtin$meshes/beauty");
    // The morph hangs below the head entity, so the face tracker there is its ancestor and can
    // supply the tracked face.
    auto component = add_morph(head, interfaces::morphing_type::beauty, warp);
    component->as_beauty_morphing()->set_face_weight(1.f);
    owner->render_engine().build(render_surface{}, *owner);
    ASSERT_TRUE(owner->render_engine().is_built());

    // A frontal face 400 units in front of the camera.
    frame_data frame;
    // The trailing parentheses zero the buffer, so the camera picture is black. The image takes
    // over the pointer and frees it through the callback, which must use delete[] to match.
    auto* pixels = new std::uint8_t[k_side * k_side * 4]();
    auto camera = make_event<full_image_t>(
        full_image_t::create_bpc8(pixels, k_side * 4, k_side, k_side, pixel_buffer_format::bpc8_rgba,
                                  camera_orientation::deg_0, false, [](std::uint8_t* p) { delete[] p; }));
    camera->full_roi = {0, 0, k_side, k_side};
    frame.add_event(std::move(camera));
    auto result = make_event<zor_recognition_result>();
    result->full_roi = {0, 0, k_side, k_side};
    // Makes sure that the face pushed below is the only one, whatever the event held before.
    result->faces.clear();
    face_data tracked;
    tracked.detected = 1;
    // The matrix is stored by columns, so the last four numbers are the translation, 400 units
    // along negative z.
    tracked.camera_position.model_view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -400, 1};
    // With this projection w equals the distance, 400. A point 100 units to the right ends at 2 *
    // 100 / 400 = 0.5, which is column 96 of 128.
    tracked.camera_position.projection = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.002f, -1, 0, 0, -2.002f, 0};
    // The face takes the model's base shape unchanged, so the changes in the picture come from the
    // morph and not from an expression.
    tracked.vertices.assign(features::base_shape.begin(), features::base_shape.end());
    result->faces.push_back(std::move(tracked));
    frame.add_event(std::move(result));
    // The update has to come before the draw, because it is what hands the frame's camera image
    // and tracked face to the scene.
    owner->update(frame, 0, {0.f, 0.f, 0.f, 1.f});
    owner->draw();
    EXPECT_EQ(context().take_errors(), std::vector<std::string>{});

    // Neighbouring ramp pixels differ by about 2, so a pixel counts as changed once red or green
    // is off by more than one such step. The count has no expected value, just that it is above
    // zero.
    int changed = 0;
    for (int y = 0; y < k_side; ++y)
        for (int x = 0; x < k_side; ++x)
            if (std::abs(rgb(x, y)[0] - ramp_red(static_cast<float>(x))) > 3.f ||
                std::abs(rgb(x, y)[1] - ramp_red(static_cast<float>(y))) > 3.f)
                ++changed;
    EXPECT_GT(changed, 0);
    // The corners lie outside the area the face's warp should reach, so both channels must still
    // match the ramp there.
    for (const auto& [cx, cy] : {std::pair{0, 0}, {k_side - 1, 0}, {0, k_side - 1}, {k_side - 1, k_side - 1}}) {
        EXPECT_NEAR(rgb(cx, cy)[0], ramp_red(static_cast<float>(cx)), 2.f) << cx << ", " << cy;
        EXPECT_NEAR(rgb(cx, cy)[1], ramp_red(static_cast<float>(cy)), 2.f) << cx << ", " << cy;
    }
}

} // namespace
