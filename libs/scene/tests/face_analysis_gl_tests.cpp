// Face-analysis results reaching shaders on Mesa: the action units an
// effect names, through "zvl_AU", and the braces bones through
// "zvl_BRACES_BONES".

#include "config_objects_support.hpp"
#include "gl_engine_test.hpp"
#include "scene_test_components.hpp"
#include "scene_test_support.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/scene/internal/animation/pma_braces.hpp>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zvl;

class action_units_gl : public test::gl_engine_test {
protected:
    action_units_gl() : gl_engine_test(k_side, k_side) {}
    static constexpr int k_side = 64;
};

// The effect names a single unit, so its weight lands in slot 0 of the list, which the shader
// reads as zvl_AU[0].x and writes to red. The path under test runs from the config through the
// scene update to a native draw.
TEST_F(action_units_gl, a_material_reads_the_named_unit_from_the_first_vector)
{
    test::config_objects_case effect;
    effect.write(effect.effect_folder() / "shaders/units.vert",
                 "layout(location = 0) in vec2 attrib_pos;\n"
                 "void main() { gl_Position = vec4(attrib_pos, 0.0, 1.0); }\n");
    effect.write(effect.effect_folder() / "shaders/units.frag",
                 "layout(location = 0) out vec4 frag_color;\n"
                 "void main() { frag_color = vec4(zvl_AU[0].x, 0.0, 0.0, 1.0); }\n");
    // The target clears to blue and the triangle writes blue 0. A draw that does not reach the
    // centre pixel therefore leaves blue at 255 and red at 0, and both pixel checks below fail.
    effect.read(R"({"scene": "units", "action_units": ["JawOpen"],
    "assets": {"attachments": {"c": {"type": "color", "clear": [0, 0, 1, 1]}},
               "materials": {"units": {"path": "shaders/units",
                                       "state": {"blend": "off", "zwrite": false, "ztest": false,
                                                 "colorwrite": true, "backfaces": true}}}},
    "render_targets": {"rt": ["c"]},
    "render_list": {"main": [{"layer": "l0", "render_target": "rt"}]},
    "entities": {"tri": {"layer": "l0", "components": {"mesh_instance": {"mesh": "$builtin$meshes/fs_tri",
                                                                         "materials": ["units"]}}}},
    "hierarchy": {"root": ["tri"]}})");
    effect.engine().build(render_surface{}, *effect.scene);
    ASSERT_TRUE(effect.engine().is_built());

    // JawOpen is action unit 11.
    std::vector<float> weights(51, 0.f);
    // The other 50 weights stay 0, so reading a wrong index would give red 0 instead of about 128.
    weights[11] = 0.5f;
    frame_data data;
    data.add_event(make_event<action_units_data>(std::vector<interfaces::action_units>{{0.f, 0.f, 0.f, weights}}));
    effect.scene->update(data, 0, {0.f, 0.f, 0.f, 1.f});
    effect.scene->draw();
    EXPECT_EQ(context().take_errors(), std::vector<std::string>{});

    // 0xAABBGGRR.
    const std::uint32_t pixel = m_host->pixel(k_side / 2, k_side / 2);
    // 0.5 * 255 is 127.5, which may be stored as 127 or 128, hence the tolerance of 1.
    EXPECT_NEAR(static_cast<int>(pixel & 0xFFu), 128, 1) << std::hex << pixel;
    EXPECT_EQ(pixel & 0x00FFFF00u, 0u) << std::hex << pixel;
}

// A 200 x 200 frame: a rest face with identity camera matrices whose mouth
// runs up x = 60 from y = 150 to 50, two lips around rows 60..80 and
// 120..140, and a grey camera image.
void braces_frame(frame_data& frame)
{
    constexpr int side = 200;
    // The 160000 bytes come from new[] and are released by the delete[] in the callback given to
    // create_bpc8. The two must stay paired, and this function must not free the buffer itself.
    auto* pixels = new std::uint8_t[side * side * 4];
    std::fill_n(pixels, side * side * 4, std::uint8_t{90});
    frame.add_event(make_event<full_image_t>(
        full_image_t::create_bpc8(pixels, side * 4, side, side, pixel_buffer_format::bpc8_rgba,
                                  camera_orientation::deg_0, false, [](std::uint8_t* p) { delete[] p; })));

    face_data face;
    face.detected = 1;
    face.vertices.assign(features::base_shape.begin(), features::base_shape.end());
    // 136 floats are 68 points stored as x, y pairs. Point 39 goes to places 78 and 79, and point
    // 66, the highest one set, to 132 and 133. Points not in marks stay at (0, 0).
    face.landmarks.assign(136, 0.f);
    const std::pair<std::size_t, std::array<float, 2>> marks[] = {
        {39, {80.f, 100.f}}, {42, {40.f, 100.f}}, {62, {60.f, 50.f}}, {66, {60.f, 150.f}}};
    for (const auto& [i, p] : marks) {
        face.landmarks[2 * i] = p[0];
        face.landmarks[2 * i + 1] = p[1];
    }
    face.camera_position.projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    face.camera_position.model_view = face.camera_position.projection;
    auto result = make_event<zor_recognition_result>();
    result->faces = {face};
    result->full_roi = {0, 0, side, side};
    frame.add_event(std::move(result));

    auto teeth = make_event<teeth_mask_event>();
    teeth->width = side;
    teeth->height = side;
    teeth->mask.assign(side * side, 0);
    // The square runs from -100 to 100 on both axes and the mask rectangle from 0 to 200. They
    // have the same size, so they differ only by a shift of 100.
    const pixel_rect roi{-side / 2, -side / 2, side, side};
    teeth->transformation = transformation(roi, pixel_rect{0, 0, side, side}, transformation::deg_0, false, false);
    // The row bound is inclusive, so each lip is 21 rows high. The fill covers columns 40 to 80,
    // centred on x = 60 like the mouth points; row 60 starts at 60 * 200 + 40 = 12040.
    for (int y : {60, 120})
        for (int row = y; row <= y + 20; ++row)
            std::fill_n(teeth->mask.begin() + row * side + 40, 41, std::uint8_t{255});
    frame.add_event(std::move(teeth));
}

class braces_gl : public test::gl_engine_test {
protected:
    braces_gl() : gl_engine_test(k_side, k_side) {}
    static constexpr int k_side = 64;
};

// The scene runs the braces animation during update, and the shader turns the first bone's
// translation into a colour. The expected colour is not written out here: a second animation
// object computes it from the same entity and frame.
TEST_F(braces_gl, a_material_reads_the_first_bone_the_animation_wrote)
{
    test::config_objects_case effect;
    effect.write(effect.effect_folder() / "shaders/bones.vert",
                 "layout(location = 0) in vec2 attrib_pos;\n"
                 "void main() { gl_Position = vec4(attrib_pos, 0.0, 1.0); }\n");
    // Rows are written as the matrix's columns: the translation is the
    // fourth entry of each.
    effect.write(effect.effect_folder() / "shaders/bones.frag",
                 "layout(location = 0) out vec4 frag_color;\n"
                 "void main() {\n"
                 "    mat4 b = zvl_BRACES_BONES[0];\n"
                 "    frag_color = vec4(vec3(b[0][3], b[1][3], b[2][3]) / 200.0 + 0.5, 1.0);\n"
                 "}\n");
    effect.read(R"({"scene": "braces",
    "assets": {"attachments": {"c": {"type": "color", "clear": [0, 0, 1, 1]}},
               "materials": {"bones": {"path": "shaders/bones",
                                       "state": {"blend": "off", "zwrite": false, "ztest": false,
                                                 "colorwrite": true, "backfaces": true}}}},
    "render_targets": {"rt": ["c"]},
    "render_list": {"main": [{"layer": "l0", "render_target": "rt"}]},
    "entities": {"braces": {"layer": "l0", "components": {"mesh_instance": {"mesh": "$builtin$meshes/fs_tri",
                                                                             "materials": ["bones"],
                                                                             "procedural_animation": "braces"}}}},
    "hierarchy": {"root": ["braces"]}})");
    // The reader has no face trackers yet: the head is added in code.
    const auto braces = effect.entity("braces");
    const auto root = effect.scene->get_root();
    auto head = effect.scene->create_entity("head");
    auto tracker = interfaces::face_tracker::create();
    tracker->set_face(std::make_shared<test::indexed_face>(0));
    head->add_component(tracker->as_component());
    // The entity is taken off the root before it goes under head, and the tree is final before the
    // build below.
    root->remove_child(braces);
    root->add_child(head);
    head->add_child(braces);
    effect.engine().build(render_surface{}, *effect.scene);
    ASSERT_TRUE(effect.engine().is_built());

    frame_data data;
    braces_frame(data);
    effect.scene->update(data, 0, {0.f, 0.f, 0.f, 1.f});
    effect.scene->draw();
    EXPECT_EQ(context().take_errors(), std::vector<std::string>{});

    // The same step over a recording back end gives the native values.
    test::scene_harness h;
    // The twin is constructed on the harness scene before that scene is built, and animated after
    // it. It gets the real braces entity, which has the tracker above it, while its uniform writes
    // go to the recorder.
    pma_braces twin(*h.owner);
    h.build_drawing_nothing();
    twin.animate(*braces, *h.owner, data, 0);
    const auto& entries = h.lists().get_params_list(twin.list()).entries;
    const std::vector<float> bone = test::last_uniform(*h.gpu, entries.at(0).uniform, 16);
    ASSERT_EQ(bone.size(), 16u);

    const std::uint32_t pixel = m_host->pixel(k_side / 2, k_side / 2);
    for (int c = 0; c < 3; ++c) {
        // This repeats the shader's sum on the CPU: b[c][3] is place 4 * c + 3 of the 16 floats.
        // Dividing by 200 and adding 0.5 fits -100 to 100 into the colour range. A translation of
        // -50 would give 0.25 and so 63.75, and one of 150 would be clamped to 255, as happens in
        // the colour buffer.
        const float expected = std::clamp(bone[4 * c + 3] / 200.f + 0.5f, 0.f, 1.f) * 255.f;
        EXPECT_NEAR(static_cast<float>((pixel >> (8 * c)) & 0xFFu), expected, 1.f) << c << std::hex << " " << pixel;
    }
}

} // namespace
