// The face static-position pass and the lips-shining mask as an effect
// folder uses them, and a tracked face's mesh and morph passes, drawn by the
// OpenGL back end.
#include "config_objects_support.hpp"
#include "gl_engine_test.hpp"
#include "scene_gl_test.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/scene/internal/components/transformation.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/scene/camera.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <zvl/test_support/gl_context.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/head_model_tables.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace {

using namespace zvl;

constexpr std::size_t k_nose_tip = 1666;

// One full-screen triangle drawn with material "m" into a target the host
// shows; `material` adds the material's samplers, `images` the images.
std::string probe_effect(const std::string& samplers, const std::string& images)
{
    return R"({"scene": "probe",
    "assets": {"attachments": {"c": {"type": "color", "clear": [0, 0, 0, 1]}},
               "images": {)" +
           images + R"(},
               "materials": {"m": {"path": "shaders/m",
                                   "state": {"blend": "off", "zwrite": false, "ztest": false,
                                             "colorwrite": true, "backfaces": true},
                                   "samplers": [)" +
           samplers + R"(]}}},
    "render_targets": {"rt": ["c"]},
    "render_list": {"main": [{"layer": "l0", "render_target": "rt"}]},
    "entities": {"tri": {"layer": "l0", "components": {"mesh_instance": {"mesh": "$builtin$meshes/fs_tri",
                                                                         "materials": ["m"]}}}},
    "hierarchy": {"root": ["tri"]}})";
}

constexpr const char* k_vertex = "layout(location = 0) in vec2 attrib_pos;\n"
                                 "void main() { gl_Position = vec4(attrib_pos, 0.0, 1.0); }\n";

std::array<int, 3> rgb(std::uint32_t pixel)
{
    return {static_cast<int>(pixel & 0xff), static_cast<int>((pixel >> 8) & 0xff),
            static_cast<int>((pixel >> 16) & 0xff)};
}

class face_passes_gl : public test::gl_engine_test {
protected:
    face_passes_gl() : gl_engine_test(k_size, k_size) {}

    // The colour of the middle pixel after one frame of the effect.
    std::array<int, 3> draw(const std::string& configuration, const std::string& fragment, frame_data& frame)
    {
        test::config_objects_case effect;
        effect.write(effect.effect_folder() / "shaders/m.vert", k_vertex);
        effect.write(effect.effect_folder() / "shaders/m.frag", fragment);
        effect.read(configuration);
        effect.engine().build(render_surface{}, *effect.scene);
        EXPECT_TRUE(effect.engine().is_built());
        effect.scene->update(frame, 0, {0.f, 0.f, 0.f, 1.f});
        effect.scene->draw();
        EXPECT_EQ(context().take_errors(), std::vector<std::string>{});
        return rgb(m_host->pixel(k_size / 2, k_size / 2));
    }

    static constexpr int k_size = 16;
};

TEST_F(face_passes_gl, a_static_position_sampler_reads_the_rest_position_at_its_face_point)
{
    const float u = features::face_tex_coords[2 * k_nose_tip] / 65535.f;
    const float v = features::face_tex_coords[2 * k_nose_tip + 1] / 65535.f;
    const std::string fragment = "layout(location = 0) out vec4 frag_color;\n"
                                 "uniform sampler2D zvl_STATICPOS;\n"
                                 "void main() {\n"
                                 "    vec3 p = texture(zvl_STATICPOS, vec2(" +
                                 std::to_string(u) + ", " + std::to_string(v) +
                                 ")).xyz;\n"
                                 "    frag_color = vec4(p / 256.0 + 0.5, 1.0);\n"
                                 "}\n";
    frame_data frame;
    const auto got = draw(probe_effect(R"({"name": "zvl_STATICPOS"})", ""), fragment, frame);
    for (int c = 0; c < 3; ++c) {
        const float expected = (features::base_shape[3 * k_nose_tip + c] / 256.f + 0.5f) * 255.f;
        EXPECT_NEAR(got[c], expected, 2.0) << c;
    }
}

TEST_F(face_passes_gl, a_lips_shining_mask_hands_its_bytes_and_shine_range_to_the_material)
{
    const std::string fragment = "layout(location = 0) out vec4 frag_color;\n"
                                 "uniform sampler2D s_mask;\n"
                                 "void main() {\n"
                                 "    float mask = texture(s_mask, vec2(0.5)).r;\n"
                                 "    frag_color = vec4(mask, lips_shining_shine_params.xy, 1.0);\n"
                                 "}\n";
    frame_data frame;
    auto* pixels = new std::uint8_t[4 * 4 * 4]();
    auto camera = make_event<full_image_t>(full_image_t::create_bpc8(pixels, 16, 4, 4, pixel_buffer_format::bpc8_rgba,
                                                                     camera_orientation::deg_0, false,
                                                                     [](std::uint8_t* p) { delete[] p; }));
    camera->full_roi = {0, 0, 4, 4};
    frame.add_event(std::move(camera));
    auto shine = make_event<lips_shine_mask>();
    shine->width = 1;
    shine->height = 1;
    shine->mask = {255};
    shine->brightness_range = {0.25f, 0.75f};
    frame.add_event(std::move(shine));
    const auto got = draw(probe_effect(R"({"name": "s_mask", "image": "shine"})",
                                       R"("shine": {"type": "segmentation_mask",
                                                    "recognizer_feature_name": "lips_shining"})"),
                          fragment, frame);
    EXPECT_NEAR(got[0], 255, 1);
    EXPECT_NEAR(got[1], 64, 1);
    EXPECT_NEAR(got[2], 191, 1);
}

// The fragment shader of a material that reads a face texture at the nose
// tip's texture coordinates and shows the position there, scaled into
// colour.
std::string position_probe(const char* sampler, bool fisheye)
{
    float u = features::face_tex_coords[2 * k_nose_tip] / 65535.f;
    float v = features::face_tex_coords[2 * k_nose_tip + 1] / 65535.f;
    if (fisheye) {
        // Where the fisheye pass put the texel: p = 2u - 1 at sign(p) sqrt|p|.
        const auto spread = [](float t) {
            const float p = 2.f * t - 1.f;
            return (std::copysign(std::sqrt(std::fabs(p)), p) + 1.f) / 2.f;
        };
        u = spread(u);
        v = spread(v);
    }
    return std::string("layout(location = 0) out vec4 frag_color;\n"
                       "uniform sampler2D ") +
           sampler + ";\nvoid main() {\n    vec3 p = texture(" + sampler + ", vec2(" + std::to_string(u) + ", " +
           std::to_string(v) + ")).xyz;\n    frag_color = vec4(p / 256.0 + 0.5, 1.0);\n}\n";
}

class face_morph_gl : public test::scene_gl_test {
protected:
    face_morph_gl() : scene_gl_test(k_side) {}

    static constexpr int k_side = 16;

    void SetUp() override
    {
        files.add_url_scheme_handler("file");
        files.set_use_cache(false);
        files.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
        scene_gl_test::SetUp();
    }

    // A frontal face: the rest shape moved by (5, 0, 0), in front of the
    // camera.
    static frame_data tracked_frame()
    {
        frame_data frame;
        auto* pixels = new std::uint8_t[16 * 16 * 4]();
        auto camera = make_event<full_image_t>(
            full_image_t::create_bpc8(pixels, 64, 16, 16, pixel_buffer_format::bpc8_rgba, camera_orientation::deg_0,
                                      false, [](std::uint8_t* p) { delete[] p; }));
        camera->full_roi = {0, 0, 16, 16};
        frame.add_event(std::move(camera));
        auto result = make_event<zor_recognition_result>();
        result->full_roi = {0, 0, 16, 16};
        result->faces.clear(); // a new result holds one empty face
        face_data face;
        face.detected = 1;
        face.camera_position.model_view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -400, 1};
        face.camera_position.projection = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.002f, -1, 0, 0, -2.002f, 0};
        face.vertices.assign(features::base_shape.begin(), features::base_shape.end());
        for (std::size_t k = 0; k < features::head_vertex_count; ++k)
            face.vertices[3 * k] += 5.f;
        result->faces.push_back(std::move(face));
        frame.add_event(std::move(result));
        return frame;
    }

    // A face tracker with the generated face mesh and, below it, a
    // full-screen triangle whose material samples the face's texture; the
    // nose tip's tracked position must show in the middle pixel after one
    // frame.
    void expect_tracked_nose_tip(const char* sampler, bool fisheye)
    {
        auto layer = blue_target_task();
        auto head = tracked_head();

        auto material = std::make_shared<assets::material>("probe", owner->render_engine(), k_vertex,
                                                           position_probe(sampler, fisheye));
        material->add_image(sampler, nullptr);
        interfaces::state writes_colour;
        writes_colour.color_write = true;
        writes_colour.z_write = false;
        writes_colour.back_faces = true;
        material->set_state(writes_colour);
        assets->register_builtin_material("probe",
                                          [material](const std::string&, const std::string&) { return material; });
        assets->create_material("$builtin$probe", "");
        auto triangle = assets->create_static_mesh("triangle");
        assets->upload_mesh_data(triangle, "$builtin$meshes/fs_tri");
        add_drawn(head, "probe", triangle, "built_in_triangle", material, layer);

        ASSERT_NO_FATAL_FAILURE(draw_tracked_frame());
        const auto got = rgb(m_host->pixel(8, 8));
        for (int k = 0; k < 3; ++k) {
            const float moved = features::base_shape[3 * k_nose_tip + k] + (k == 0 ? 5.f : 0.f);
            EXPECT_NEAR(got[k], (moved / 256.f + 0.5f) * 255.f, 2.0) << k;
        }
        EXPECT_EQ(context().take_errors(), std::vector<std::string>{});
    }

    // An entity under the root whose face tracker follows face 0, which
    // draws the generated face mesh.
    std::shared_ptr<entity> tracked_head()
    {
        auto face = assets->create_face("face");
        face_mesh = assets->create_static_mesh("face mesh");
        assets->upload_mesh_data(face_mesh, "$builtin$meshes/face");
        face->set_face_mesh(face_mesh);
        auto head = std::static_pointer_cast<entity>(owner->create_entity("head"));
        auto tracker = interfaces::face_tracker::create();
        tracker->set_face(face);
        head->add_component(tracker->as_component());
        owner->get_root()->add_child(head);
        return head;
    }

    // A visible entity below `parent` drawing one sub-geometry of the mesh
    // with the material into the layer.
    std::shared_ptr<entity> add_drawn(const std::shared_ptr<entity>& parent, const std::string& name,
                                      const std::shared_ptr<interfaces::mesh>& mesh, const std::string& sub_geometry,
                                      const std::shared_ptr<interfaces::material>& material,
                                      const std::shared_ptr<interfaces::layer>& layer)
    {
        auto instance = interfaces::mesh_instance::create();
        instance->set_mesh(mesh);
        instance->set_sub_geometry_material(sub_geometry, material);
        instance->set_visible(true);
        auto drawn = std::static_pointer_cast<entity>(owner->create_entity(name));
        drawn->add_component(instance->as_component());
        drawn->add_into_layer(layer);
        parent->add_child(drawn);
        return drawn;
    }

    // Builds the scene and draws one frame of tracked_frame().
    void draw_tracked_frame()
    {
        owner->render_engine().build(render_surface{}, *owner);
        ASSERT_TRUE(owner->render_engine().is_built());
        frame_data frame = tracked_frame();
        owner->update(frame, 0, {0.f, 0.f, 0.f, 1.f});
        owner->draw();
    }

    resource_manager files;
    std::shared_ptr<interfaces::mesh> face_mesh;
};

// The face mesh drawn in flat red with the scene's matrices; its tracked
// stream is the first attribute.
constexpr const char* k_face_vertex = "layout(location = 0) in vec3 attrib_pos;\n"
                                      "void main() { gl_Position = zvl_MVP * vec4(attrib_pos, 1.0); }\n";
constexpr const char* k_red_fragment = "layout(location = 0) out vec4 frag_color;\n"
                                       "void main() { frag_color = vec4(1.0, 0.0, 0.0, 1.0); }\n";

TEST_F(face_morph_gl, the_tracked_face_mesh_covers_its_projected_nose_tip_and_leaves_the_corners)
{
    // Pixel values as the host target reads them (0xAABBGGRR).
    constexpr std::uint32_t k_blue = 0xFFFF0000u;
    constexpr std::uint32_t k_red = 0xFF0000FFu;

    auto layer = blue_target_task();
    auto head = tracked_head();
    auto material = std::make_shared<assets::material>("red", owner->render_engine(), k_face_vertex, k_red_fragment);
    interfaces::state writes_colour;
    writes_colour.color_write = true;
    writes_colour.z_write = false;
    // Back faces culled, as a face material draws: the fitted face turns
    // its front to the camera.
    writes_colour.back_faces = false;
    material->set_state(writes_colour);
    const auto drawn = add_drawn(head, "face", face_mesh, face_mesh->get_sub_geometries().at(0), material, layer);

    ASSERT_NO_FATAL_FAILURE(draw_tracked_frame());
    EXPECT_EQ(context().take_errors(), std::vector<std::string>{});

    // Where the nose tip lands through the matrices this frame handed the
    // shader: the face entity's world matrix (the tracker's pose) and the
    // camera's projection, the video placement left at the identity.
    auto placed = std::dynamic_pointer_cast<components::transformation>(
        drawn->get_component(interfaces::component_type::transformation));
    ASSERT_NE(placed, nullptr);
    const glm::mat4 world = glm::make_mat4(placed->get_world_matrix().data());
    const glm::mat4 projection = glm::make_mat4(owner->camera().get_projection().data());
    const glm::vec3 nose{features::base_shape[3 * k_nose_tip] + 5.f, features::base_shape[3 * k_nose_tip + 1],
                         features::base_shape[3 * k_nose_tip + 2]};
    const glm::vec4 clip = projection * world * glm::vec4(nose, 1.f);
    ASSERT_GT(clip.w, 0.f);
    // Pixels count from the bottom row, as the host target reads them.
    const auto to_pixel = [](float ndc) { return static_cast<int>(std::floor((ndc * 0.5f + 0.5f) * k_side)); };
    const int x = to_pixel(clip.x / clip.w);
    const int y = to_pixel(clip.y / clip.w);
    ASSERT_TRUE(x > 0 && x < k_side - 1 && y > 0 && y < k_side - 1) << x << ", " << y;
    EXPECT_EQ(m_host->pixel(x, y), k_red) << std::hex << m_host->pixel(x, y) << " at " << std::dec << x << ", " << y;
    for (const auto& [cx, cy] : {std::pair{0, 0}, {k_side - 1, 0}, {0, k_side - 1}, {k_side - 1, k_side - 1}})
        EXPECT_EQ(m_host->pixel(cx, cy), k_blue)
            << std::hex << m_host->pixel(cx, cy) << " at " << std::dec << cx << ", " << cy;
}

TEST_F(face_morph_gl, the_plain_morph_pass_holds_the_tracked_positions) { expect_tracked_nose_tip("zvl_MORPH", false); }

TEST_F(face_morph_gl, the_fisheye_morph_pass_holds_them_at_the_spread_coordinates)
{
    expect_tracked_nose_tip("zvl_UVMORPH_FISHEYE", true);
}

} // namespace
