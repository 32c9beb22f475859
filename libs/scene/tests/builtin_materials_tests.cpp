/*
 * Checks the parameters, pipeline states and shaders that the built-in materials start with, and
 * how a camera frame changes the camera material. The tests create materials on the fixture's
 * engine, pass in frames made in memory and read the resulting vectors back by name. The picture's
 * scale depends on the image size, its orientation and the engine's effect size, so setting the
 * effect size affects the later updates of the same test. The last two tests create materials by
 * built-in name and show that construction fails without shader files.
 */
#include "builtin_assets_support.hpp"

#include <zvl/scene/internal/assets/images/texture.hpp>
#include <zvl/scene/internal/assets/materials/builtin_materials.hpp>
#include <zvl/scene/internal/assets/materials/camera_material.hpp>
#include <zvl/scene/internal/assets/materials/vbg_material.hpp>
#include <zvl/scene/internal/parameter.hpp>

#include <gtest/gtest.h>

namespace {

using namespace zvl;
using interfaces::vec4;
using test::camera_frames;

// A missing parameter is reported and then read as a default vector, so the test goes on to its
// other checks instead of dereferencing null.
vec4 value_of(const interfaces::material& material, const std::string& name)
{
    auto found = material.find_parameter(name);
    EXPECT_NE(found, nullptr) << name;
    return found ? found->get_vector4() : vec4{};
}

class builtin_materials : public test::builtin_assets_fixture {
protected:
    // Every call makes a new material, so values set by one frame cannot leak into the next case.
    std::shared_ptr<assets::camera_material> camera(bool mask = false)
    {
        return std::make_shared<assets::camera_material>("cam", r.engine, mask);
    }
};

TEST_F(builtin_materials, camera_parameters_follow_the_camera_image)
{
    struct frame_case {
        const char* name;
        full_image_t image;
        vec4 rgba_camera;
        vec4 scale_i420;
    };
    const std::vector<std::uint8_t> four(4 * 4, 7);
    const std::vector<std::uint8_t> one(1, 1), two(2, 2);
    // In rgba_camera, x is 1 for packed pixels and 0 for the yuv kinds, y is the camera alpha, z
    // is 1 for the two orders that begin with blue, and w is 1 for argb. In scale_i420, x is the
    // aspect factor and y is 1 for i420 alone, which tells it from nv12.
    frame_case cases[] = {
        {"bgra", camera_frames::bpc8(1, 4, pixel_buffer_format::bpc8_bgra, four), {1, 1, 1, 0}, {4, 0, 0, 0}},
        {"argb", camera_frames::bpc8(1, 4, pixel_buffer_format::bpc8_argb, four), {1, 1, 0, 1}, {4, 0, 0, 0}},
        {"rgba", camera_frames::bpc8(1, 4, pixel_buffer_format::bpc8_rgba, four), {1, 1, 0, 0}, {4, 0, 0, 0}},
        {"bgr",
         camera_frames::bpc8(1, 4, pixel_buffer_format::bpc8_bgr, std::vector<std::uint8_t>(12)),
         {1, 1, 1, 0},
         {4, 0, 0, 0}},
        {"nv12", camera_frames::nv12(1, 1, one, two), {0, 1, 0, 0}, {1, 0, 0, 0}},
        {"i420", camera_frames::i420(1, 1, one, one, one), {0, 1, 0, 0}, {1, 1, 0, 0}},
    };
    // The loop variable is not const because the image is moved out of its case.
    for (auto& c : cases) {
        auto material = camera();
        material->update(camera_frames::frame_of(std::move(c.image)));
        EXPECT_EQ(value_of(*material, "zvl_rgba_camera"), c.rgba_camera) << c.name;
        // The engine's effect is 4 x 4: a 1 x 4 picture shows a quarter of
        // its width... s = (4 x 4 / 4) / 1.
        EXPECT_EQ(value_of(*material, "zvl_camera_scale_i420"), c.scale_i420) << c.name;
    }

    // The camera alpha the composer sets reaches the next update.
    auto material = camera();
    // Setting the alpha before update is what matters here: the following update writes it as y of
    // zvl_rgba_camera.
    material->set_camera_alpha(0.25f);
    material->update(camera_frames::frame_of(camera_frames::nv12(1, 1, one, two)));
    EXPECT_EQ(value_of(*material, "zvl_rgba_camera"), (vec4{0, 0.25f, 0, 0}));
    // The nv12 frame names no colour standard, and the expected matrix shows that bt601 with full
    // range applies to it.
    const color_matrix expected = yuv_image_t::get_yuv_to_rgb_matrix(color_std::bt601, color_range::full);
    const interfaces::mat4x4 sent = material->find_parameter("zvl_conversion_matrix")->get_mat4x4();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sent.m));
}

TEST_F(builtin_materials, orientation_table_and_aspect_factor)
{
    // Indexed by the orientation's quarter turns, plus 4 when mirrored. Mirroring negates the
    // first two numbers and keeps the last two: entry 1 is (0, -1, -1, 0) and entry 5 is (0, 1,
    // -1, 0).
    const vec4 table[8] = {{1, 0, 0, -1},  {0, -1, -1, 0}, {-1, 0, 0, 1}, {0, 1, 1, 0},
                           {-1, 0, 0, -1}, {0, 1, -1, 0},  {1, 0, 0, 1},  {0, -1, 1, 0}};
    const std::vector<std::uint8_t> pixels(4 * 2 * 4, 0);
    for (std::uint32_t index = 0; index < 8; ++index) {
        auto material = camera();
        material->update(camera_frames::frame_of(camera_frames::bpc8(
            4, 2, pixel_buffer_format::bpc8_rgba, pixels, static_cast<camera_orientation>(index % 4), index >= 4)));
        EXPECT_EQ(value_of(*material, "zvl_camera_orientation"), table[index]) << index;
    }

    EXPECT_EQ(assets::camera_material::aspect_factor(720, 1280, 720, 1280), 1.0f);
    // The factor is effect width times image height, divided by effect height and by image width:
    // 720 * 720 / 1280 / 1280 = 405 / 1280. The zero-height case below gives 5 * 3 / 1 / 2 = 7.5.
    EXPECT_EQ(assets::camera_material::aspect_factor(1280, 720, 720, 1280), 405.0f / 1280.0f);
    // An effect without height divides by 1, not by zero.
    EXPECT_EQ(assets::camera_material::aspect_factor(2, 3, 5, 0), 7.5f);

    // The same through a frame: 720 x 1280 stored, turned 90 degrees.
    r.engine.set_effect_size({720, 1280});
    auto material = camera();
    const std::vector<std::uint8_t> big(720 * 1280 * 4, 0);
    material->update(camera_frames::frame_of(camera_frames::bpc8(720, 1280, pixel_buffer_format::bpc8_rgba, big)));
    EXPECT_EQ(value_of(*material, "zvl_camera_scale_i420").x, 1.0f);
    // A quarter turn swaps the stored sides, so this picture counts as 1280 x 720 and gets the
    // factor of the second direct call above.
    material->update(camera_frames::frame_of(
        camera_frames::bpc8(720, 1280, pixel_buffer_format::bpc8_rgba, big, camera_orientation::deg_90)));
    EXPECT_EQ(value_of(*material, "zvl_camera_scale_i420").x, 405.0f / 1280.0f);
    // An effect size of zero must not make update throw; the resulting scale is not checked.
    r.engine.set_effect_size({0, 0});
    EXPECT_NO_THROW(
        material->update(camera_frames::frame_of(camera_frames::bpc8(720, 1280, pixel_buffer_format::bpc8_rgba, big))));
}

TEST_F(builtin_materials, camera_update_without_image_or_with_a_bad_format)
{
    auto material = camera();
    const std::vector<vec4> before = {
        value_of(*material, "zvl_camera_orientation"), value_of(*material, "zvl_camera_scale_i420"),
        value_of(*material, "zvl_rgba_camera"), value_of(*material, "zvl_camera_origin_scale")};
    EXPECT_EQ(before, (std::vector<vec4>{{1, 0, 0, 1}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 1}}));
    // A frame without a camera image leaves the parameters at the values they were created with.
    material->update(frame_data{});
    EXPECT_EQ(value_of(*material, "zvl_rgba_camera"), before[2]);
    EXPECT_EQ(value_of(*material, "zvl_camera_scale_i420"), before[1]);

    // Images are checked when they are made: the bad order comes later.
    full_image_t bad = camera_frames::bpc8(1, 1, pixel_buffer_format::bpc8_rgba, {1, 2, 3, 4});
    bad.image = bpc8_image_t(make_color_plane(4), static_cast<interfaces::pixel_format>(5), image_format(1, 1));
    const std::string text =
        test::thrown_text<std::runtime_error>([&] { material->update(camera_frames::frame_of(bad)); });
    // Only the end of the message is compared, which leaves room for a prefix.
    EXPECT_TRUE(text.ends_with("Unexpected pixel format")) << text;
    // An upright image would have set (1, 0, 0, -1). The old value shows that the exception comes
    // before the orientation is written.
    EXPECT_EQ(value_of(*material, "zvl_camera_orientation"), before[0]);
}

TEST_F(builtin_materials, shapes_of_the_other_built_ins)
{
    // Shared by the camera, retouch and vbg materials. copy_pixels keeps a default state and has
    // no parameters.
    const interfaces::state fullscreen{interfaces::blending_mode::off, false, false, true, true, false};
    auto retouch = std::make_shared<assets::retouch_material>("retouch", r.engine);
    auto vbg = std::make_shared<assets::vbg_material>("bg", r.engine);
    auto copy = std::make_shared<assets::copy_pixels_material>("copy", r.engine);
    EXPECT_EQ(camera()->get_state(), fullscreen);
    EXPECT_EQ(retouch->get_state(), fullscreen);
    EXPECT_EQ(vbg->get_state(), fullscreen);
    EXPECT_EQ(copy->get_state(), interfaces::state{});
    EXPECT_TRUE(copy->get_parameters().empty());
    // The state reached the pipeline before the build.
    const ::zvl::fxr::shader_info& pipeline = frame().shaders.at(static_cast<std::size_t>(vbg->pipeline_handle()));
    EXPECT_FALSE(pipeline.depth_write);
    EXPECT_TRUE(pipeline.color_write);
    EXPECT_FALSE(pipeline.cull_back_faces);

    // Compared by position below, so the order here has to be the order in which the material
    // lists its parameters.
    const std::pair<const char*, vec4> strengths[] = {
        {"teeth_whitening", {1, 0, 0, 1}},  {"eyes_whitening", {0.5f, 0, 0, 1}}, {"skin_soft", {0.7f, 0, 0, 1}},
        {"teeth_sharpen", {0.2f, 0, 0, 1}}, {"eyes_sharpen", {0.3f, 0, 0, 1}},   {"psi", {0.1f, 0, 0, 1}},
    };
    const auto retouch_parameters = retouch->get_parameters();
    ASSERT_EQ(retouch_parameters.size(), std::size(strengths));
    for (std::size_t i = 0; i < std::size(strengths); ++i) {
        EXPECT_EQ(retouch_parameters[i]->get_name(), strengths[i].first);
        EXPECT_EQ(retouch_parameters[i]->get_vector4(), strengths[i].second) << strengths[i].first;
    }

    EXPECT_EQ(vbg->get_samplers(), std::vector<std::string>{"s_bg_texture"});
    EXPECT_EQ(vbg->get_images().at(0)->get_name(), "bg_bg_tex");
    // These are looked up by name, so their order does not matter.
    const std::pair<const char*, vec4> placement[] = {
        {"vbg_tex_size_a", {0, 0, 0, 1}},
        {"vbg_scale_rot_mode", {1, 1, 0, 1}},
        {"vbg_clear_color", {0, 0, 0, 1}},
        {"vbg_use_clear_color_and_guided", {0, 1, 0, 0}},
    };
    for (const auto& [name, value] : placement)
        EXPECT_EQ(value_of(*vbg, name), value) << name;
    // A setter sends the whole vector with its field changed.
    vbg->set_rotation(30.0f);
    vbg->set_guided_filter(false);
    EXPECT_EQ(value_of(*vbg, "vbg_scale_rot_mode"), (vec4{1, 1, 30, 1}));
    EXPECT_EQ(value_of(*vbg, "vbg_use_clear_color_and_guided"), (vec4{0, 0, 0, 0}));
}

TEST_F(builtin_materials, built_in_names_build_the_built_in_classes)
{
    // Each predicate uses a dynamic_cast, because create_material returns the base type and the
    // test needs the concrete class.
    const std::pair<const char*, std::function<bool(interfaces::material*)>> cases[] = {
        {"$builtin$materials/camera",
         [](interfaces::material* m) { return dynamic_cast<assets::camera_material*>(m) != nullptr; }},
        {"$builtin$materials/copy_pixels",
         [](interfaces::material* m) { return dynamic_cast<assets::copy_pixels_material*>(m) != nullptr; }},
        {"$builtin$materials/retouch",
         [](interfaces::material* m) { return dynamic_cast<assets::retouch_material*>(m) != nullptr; }},
    };
    for (const auto& [name, is_kind] : cases) {
        // The second argument has no effect on the name: the material keeps the built-in one, by
        // which it is found again below.
        auto made = manager.create_material(name, "ignored");
        ASSERT_NE(made, nullptr) << name;
        EXPECT_TRUE(is_kind(made.get())) << name;
        EXPECT_EQ(made->get_name(), name);
        EXPECT_FALSE(made->get_shader_sources().first.empty()) << name;
    }
    // The camera material of a built-in name has no background mask.
    auto camera_made = manager.find_material("$builtin$materials/camera");
    EXPECT_EQ(camera_made->get_shader_sources().second.find("tex_bg_mask"), std::string::npos);
}

// Uses a plain TEST because the fixture would add the library's resource folder. Here only the
// file scheme is registered, so the shader cannot be found.
TEST(builtin_materials_without_resources, a_missing_shader_fails_the_construction)
{
    test::recording_engine r;
    resource_manager resources;
    resources.add_url_scheme_handler("file");
    EXPECT_THROW(assets::retouch_material("retouch", r.engine), std::runtime_error);
    // The failed construction must not leave a half-made shader registered with the engine.
    EXPECT_TRUE(r.engine.get_assets_builder().get_resources().shaders.empty());
}

} // namespace
