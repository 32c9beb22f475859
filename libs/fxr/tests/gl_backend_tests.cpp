/*
 * Draws small scenes through the OpenGL back end and compares the pixels, OpenGL state and error
 * texts that come out. A test fills a scene with passes, textures, shaders and drawables, and its
 * render commands name them by the indices the add calls return. make_gpu turns the scene into
 * OpenGL objects, render runs a command list and reads the last pass back, and at picks one pixel.
 * Tests of single objects use gl_device directly and call the creation steps themselves, textures
 * before framebuffers and buffers before drawables.
 */
#include "fxr_gl_test.hpp"
#include "gl_scene.hpp"

#include <zvl/fxr/fxr_gl/fx_gpu_gl_impl.hpp>
#include <zvl/fxr/fxr_gl/gl_device.hpp>
#include <zvl/fxr/fxr_gl/gl_pass.hpp>
#include <zvl/fxr/gl/gl_loader.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace gl = zvl::gl;
namespace test = zvl::test;
using rgba = std::array<std::uint8_t, 4>;

// Turns the outcome of an action into text, so one comparison covers both a wrong message and no
// exception at all. An exception not derived from std::exception passes through to the test
// framework.
std::string error_text(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

class gl_backend_test : public test::fxr_gl_test {
protected:
    // An exception from create_resources destroys the back end through its unique_ptr and goes on
    // to the caller, which is how error_text gets its message.
    std::unique_ptr<zvl::fxr::fx_gpu_gl_impl> make_gpu(std::uint32_t width, std::uint32_t height,
                                                       const test::gl_scene& scene)
    {
        auto gpu = std::make_unique<zvl::fxr::fx_gpu_gl_impl>(width, height, scene.resources);
        gpu->create_resources(scene.resources);
        return gpu;
    }

    // Renders and reads back an output of width x height; pixels top row first.
    std::vector<std::uint8_t> render(zvl::fxr::fx_gpu& gpu, const ::zvl::fxr::render_commands& commands,
                                     std::uint32_t width, std::uint32_t height)
    {
        // Four bytes for each pixel of the last pass in the list, so width and height are that
        // pass's size and not the output's.
        std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
        // A non-fatal check, since the ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(gpu.render_and_read(commands, pixels));
        expect_no_gl_errors();
        return pixels;
    }

    static rgba at(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x, std::uint32_t y)
    {
        // In an image 4 pixels wide, x 1 and y 1 give byte (1 * 4 + 1) * 4 = 20. Nothing is
        // range-checked, so x must stay below width and y below the number of rows.
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
};

// The output is 1280 x 720. With one side zero, the other fixes it through the output's aspect:
// 640 gives 640 * 720 / 1280 = 360. With both zero the scale applies, so 0.25 gives 320 x 180.
// With both given the scale is ignored and 100 x 50 stays.
TEST(gl_pass_size, follows_the_output_as_requested)
{
    struct size_case {
        std::uint32_t width, height;
        float scale;
        std::pair<std::uint32_t, std::uint32_t> expected;
    };
    // Two cases come to less than one pixel and must still give a side of 1: 1280 * 0.0001 is
    // 0.128, and 1 * 720 / 1280 is 0.5625.
    const size_case cases[] = {
        {640, 0, 1.0f, {640, 360}}, {0, 360, 1.0f, {640, 360}}, {0, 0, 0.25f, {320, 180}}, {0, 0, 0.0001f, {1, 1}},
        {100, 50, 0.5f, {100, 50}}, {1, 0, 1.0f, {1, 1}},       {0, 0, 1.0f, {1280, 720}},
    };
    for (const size_case& c : cases)
        EXPECT_EQ(zvl::fxr::gl_pass_size(c.width, c.height, c.scale, 1280, 720, 16384), c.expected)
            << c.width << "x" << c.height << " scale " << c.scale;
}

// Each side is cut to 2048 on its own, so the aspect can be lost: a scale of 4 asks for 5120 x
// 2880 and gives 2048 x 2048, and a height of 2000 asks for a width of about 3556 and gives 2048 x
// 2000.
TEST(gl_pass_size, derived_sides_stay_within_the_largest_texture)
{
    struct size_case {
        std::uint32_t width, height;
        float scale;
        std::pair<std::uint32_t, std::uint32_t> expected;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Converting a float outside the integer's range is undefined in C++, so infinite, NaN and
    // huge scales have to be caught before the cast and end at 1 or at the limit.
    const size_case cases[] = {
        {0, 0, 4.0f, {2048, 2048}},    {0, 0, 1e30f, {2048, 2048}},   {0, 0, infinity, {2048, 2048}},
        {0, 0, nan, {1, 1}},           {0, 0, -infinity, {1, 1}},     {0, 0, -2.0f, {1, 1}},
        {2048, 0, 1.0f, {2048, 1152}}, {0, 2000, 1.0f, {2048, 2000}}, {1, 2048, 1.0f, {1, 2048}},
    };
    for (const size_case& c : cases)
        EXPECT_EQ(zvl::fxr::gl_pass_size(c.width, c.height, c.scale, 1280, 720, 2048), c.expected)
            << c.width << "x" << c.height << " scale " << c.scale;
}

TEST_F(gl_backend_test, a_pass_takes_at_most_four_color_attachments_of_known_formats)
{
    // These attachments have no texture behind them, so the number of them is the only thing that
    // differs between the scene that builds and the one that is refused.
    test::gl_scene four;
    four.add_pass(8, 8, std::vector<::zvl::fxr::attachment_info>(4, test::color_attachment(::zvl::fxr::no_handler)));
    EXPECT_NO_THROW(make_gpu(8, 8, four));

    test::gl_scene five;
    five.add_pass(8, 8, std::vector<::zvl::fxr::attachment_info>(5, test::color_attachment(::zvl::fxr::no_handler)));
    EXPECT_EQ(error_text([&] { make_gpu(8, 8, five); }), "Too many color attachments for render pass");

    test::gl_scene bad_format;
    bad_format.add_pass(
        8, 8, {test::color_attachment(::zvl::fxr::no_handler, {}, 1, static_cast<::zvl::fxr::attachment_format>(7))});
    // The location prefix is compared as well, so a change to that text in the back end has to be
    // made here too.
    EXPECT_EQ(error_text([&] { make_gpu(8, 8, bad_format); }),
              "At libs/fxr/fxr/fxr_gl/texture:28. unknown attachment_format");
}

TEST_F(gl_backend_test, multisampled_passes_need_textures_for_every_color_attachment_and_none_for_depth)
{
    test::gl_scene mixed;
    const std::uint32_t texture = mixed.add_texture();
    // Four samples per pixel, with a texture for the first attachment only. Multisampled colour
    // has to be resolved into a texture, and the second attachment has none.
    mixed.add_pass(8, 8, {test::color_attachment(texture), test::color_attachment(::zvl::fxr::no_handler)}, 1.0f, 4);
    EXPECT_EQ(error_text([&] { make_gpu(8, 8, mixed); }), "Not all MSAA attachments have associated resolve textures");

    test::gl_scene depth;
    const std::uint32_t color = depth.add_texture();
    const std::uint32_t depth_texture = depth.add_texture();
    depth.add_pass(8, 8, {test::color_attachment(color)}, 1.0f, 4);
    // The colour attachment is valid here, so only the depth texture can cause the refusal.
    // add_pass is given colour attachments, and the depth one is set on the record before make_gpu
    // reads it.
    depth.resources.passes[0].depth_attachment_ =
        test::color_attachment(depth_texture, {1, 0, 0, 0}, 1, ::zvl::fxr::attachment_format::DEPTH24);
    EXPECT_EQ(error_text([&] { make_gpu(8, 8, depth); }), "MSAA not supported for depth texture attachments");

    // The draw framebuffer binding survives the failure.
    GLint draw = -1;
    // Building a pass means binding its framebuffer, and the exception cuts that short. The host's
    // binding must be back all the same, or its next draw would go to the wrong target.
    gl::glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    EXPECT_EQ(static_cast<GLuint>(draw), host_target->framebuffer());
}

TEST_F(gl_backend_test, blending_alpha_over_the_clear_colour_and_off_replaces_it)
{
    struct blend_case {
        std::uint32_t mode;
        rgba expected;
    };
    // Mode 1 over blue with a source alpha of 128/255: red is 128 and blue 255 * 127 / 255 = 127.
    // Alpha comes to 128 + 127 = 255, so the source alpha is added unscaled; scaled by itself it
    // would give about 191. Mode 0 stores the shader's output as it is.
    const blend_case cases[] = {{1, {128, 0, 127, 255}}, {0, {255, 0, 0, 128}}};
    for (const blend_case& c : cases) {
        test::gl_scene scene;
        const std::uint32_t pass = scene.add_target(4, 4, {0, 0, 1, 1});
        const std::uint32_t shader =
            scene.add_shader("red", "frag_color = vec4(1.0, 0.0, 0.0, 128.0 / 255.0);", c.mode);
        const std::uint32_t drawable = scene.add_fullscreen_drawable();
        auto gpu = make_gpu(4, 4, scene);
        // A command is its type and four fields. Type 0 begins the pass in the third field, and
        // type 1 draws with a pipeline, a drawable, a draw id and an instance count.
        const auto pixels = render(*gpu, {{0, 0, pass, 0xFFFFFFFF, 0}, {1, shader, drawable, 0, 0}}, 4, 4);
        EXPECT_EQ(at(pixels, 4, 1, 1), c.expected) << "blend mode " << c.mode;
    }
}

TEST_F(gl_backend_test, read_pixels_gives_the_top_row_first_and_read_pixel_counts_from_the_bottom)
{
    test::gl_scene scene;
    const std::uint32_t pass = scene.add_target(4, 100);
    // Bottom half red, top half green.
    const std::uint32_t shader =
        scene.add_shader("halves", "frag_color = gl_FragCoord.y < 50.0 ? vec4(1, 0, 0, 1) : vec4(0, 1, 0, 1);");
    const std::uint32_t drawable = scene.add_fullscreen_drawable();
    auto gpu = make_gpu(4, 100, scene);
    const auto pixels = render(*gpu, {{0, 0, pass, 0xFFFFFFFF, 0}, {1, shader, drawable, 0, 0}}, 4, 100);
    // gl_FragCoord.y counts from the bottom, so green is on top. The rows read back are flipped
    // against that, while read_pixel keeps OpenGL's direction and finds red at y 0.
    EXPECT_EQ(at(pixels, 4, 0, 0), (rgba{0, 255, 0, 255}));
    EXPECT_EQ(at(pixels, 4, 3, 99), (rgba{255, 0, 0, 255}));
    // read_pixel packs red into the lowest byte and alpha into the highest, so opaque red is
    // 0xFF0000FF.
    EXPECT_EQ(gpu->read_pixel(pass, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(gpu->read_pixel(pass, 3, 99), 0xFF00FF00u);
}

TEST_F(gl_backend_test, read_back_checks_its_buffer_and_coordinates)
{
    test::gl_scene scene;
    const std::uint32_t pass = scene.add_target(4, 4, {1, 1, 1, 1});
    auto gpu = make_gpu(4, 4, scene);

    // Before the first render nothing is read.
    std::vector<std::uint8_t> untouched(64, 7);
    // A result of true does not mean that bytes were written: with no pass rendered yet, the call
    // succeeds and leaves the buffer as it was.
    EXPECT_TRUE(gpu->read_pixels(untouched));
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(64, 7));

    // The 4 x 4 pass needs 4 * 4 * 4 = 64 bytes. One byte fewer is refused without a partial fill,
    // and the same list works with a full buffer straight afterwards.
    std::vector<std::uint8_t> short_buffer(63, 7);
    EXPECT_FALSE(gpu->render_and_read({{0, 0, pass, 0xFFFFFFFF, 0}}, short_buffer));
    EXPECT_EQ(short_buffer, std::vector<std::uint8_t>(63, 7));
    EXPECT_EQ(render(*gpu, {{0, 0, pass, 0xFFFFFFFF, 0}}, 4, 4), std::vector<std::uint8_t>(64, 255));

    // Both coordinates run from 0 to 3 and the scene has pass 0 alone, so each of these is one
    // past the end. The last valid corner still reads after the exceptions.
    EXPECT_THROW(gpu->read_pixel(pass, 4, 0), std::runtime_error);
    EXPECT_THROW(gpu->read_pixel(pass, 0, 4), std::runtime_error);
    EXPECT_THROW(gpu->read_pixel(1, 0, 0), std::runtime_error);
    EXPECT_EQ(gpu->read_pixel(pass, 3, 3), 0xFFFFFFFFu);
}

TEST_F(gl_backend_test, the_last_pass_fills_the_target_centred_keeping_its_aspect)
{
    struct copy_case {
        std::uint32_t pass_width, pass_height;
        const char* body; // red before 438, green up to 842, blue after, along one axis
        GLsizei target_width, target_height;
    };
    // A 720 x 1280 pass filling 1280 x 720 is scaled by 1280 / 720, so 720 * 720 / 1280 = 405 of
    // its rows fit. Centred, they run from (1280 - 405) / 2 = 437.5 to 842.5, which is the green
    // band. The second case is the same cut along x. Bars, stretching or an off-centre cut would
    // leave pixels that are not green.
    const copy_case cases[] = {
        {720, 1280,
         "float v = gl_FragCoord.y; frag_color = v < 438.0 ? vec4(1,0,0,1) : v < 843.0 ? vec4(0,1,0,1) : "
         "vec4(0,0,1,1);",
         1280, 720},
        {1280, 720,
         "float v = gl_FragCoord.x; frag_color = v < 438.0 ? vec4(1,0,0,1) : v < 843.0 ? vec4(0,1,0,1) : "
         "vec4(0,0,1,1);",
         720, 1280},
    };
    for (const copy_case& c : cases) {
        test::gl_scene scene;
        const std::uint32_t pass = scene.add_target(c.pass_width, c.pass_height);
        const std::uint32_t shader = scene.add_shader("bands", c.body);
        const std::uint32_t drawable = scene.add_fullscreen_drawable();
        auto gpu = make_gpu(c.pass_width, c.pass_height, scene);
        test::gl_offscreen_target target(context(), c.target_width, c.target_height);
        target.bind_draw();
        gpu->render_to_framebuffer(c.target_width, c.target_height,
                                   {{0, 0, pass, 0xFFFFFFFF, 0}, {1, shader, drawable, 0, 0}});
        // The target was bound before the call and must still be the draw framebuffer after it,
        // since a host goes on drawing there.
        GLint draw = 0;
        gl::glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        EXPECT_EQ(static_cast<GLuint>(draw), target.framebuffer());
        // Takes the draw binding off target, which goes out of scope at the end of this round.
        host_target->bind_draw();
        expect_no_gl_errors();

        // Only the green band (source rows or columns 438 to 843) reaches
        // the target; its edges may blend with the next source line.
        const std::vector<std::uint8_t> pixels = target.read_rgba();
        int not_green = 0;
        // The outermost rows and columns are left out of the exact comparison because of that
        // blending; the two corner checks below ask only for a green value above 128.
        for (GLsizei y = 1; y + 1 < c.target_height; ++y)
            for (GLsizei x = 1; x + 1 < c.target_width; ++x)
                if (at(pixels, c.target_width, x, y) != rgba{0, 255, 0, 255})
                    ++not_green;
        EXPECT_EQ(not_green, 0) << c.pass_width << "x" << c.pass_height;
        EXPECT_GT(at(pixels, c.target_width, 0, 0)[1], 128);
        EXPECT_GT(at(pixels, c.target_width, c.target_width - 1, c.target_height - 1)[1], 128);
    }
}

TEST_F(gl_backend_test, a_last_pass_of_the_target_size_is_copied_one_to_one)
{
    test::gl_scene scene;
    const std::uint32_t pass = scene.add_target(16, 8);
    // Each pixel stores its own position: gl_FragCoord.x is x + 0.5, floor gives x, and dividing
    // by 255 makes the stored byte x again. Pixel (5, 3) reads back as 0xFF000305, so a shift or a
    // flip shows.
    const std::uint32_t shader =
        scene.add_shader("coordinates", "frag_color = vec4(floor(gl_FragCoord.xy) / 255.0, 0, 1);");
    const std::uint32_t drawable = scene.add_fullscreen_drawable();
    auto gpu = make_gpu(16, 8, scene);
    test::gl_offscreen_target target(context(), 16, 8);
    target.bind_draw();
    gpu->render_to_framebuffer(16, 8, {{0, 0, pass, 0xFFFFFFFF, 0}, {1, shader, drawable, 0, 0}});
    // blit_to_framebuffer repeats the copy without rendering.
    test::gl_offscreen_target again(context(), 16, 8);
    // The framebuffer is named in the call, so the test does not bind it for drawing. The source
    // is the last rendered pass, which has to outlast the frame.
    gpu->blit_to_framebuffer(again.framebuffer(), 16, 8);
    host_target->bind_draw();
    for (const test::gl_offscreen_target* t : {&target, &again})
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(t->pixel(x, y), 0xFF000000u | static_cast<std::uint32_t>(y << 8 | x)) << x << "," << y;
}

TEST_F(gl_backend_test, instance_counts_zero_and_one_draw_the_same)
{
    test::gl_scene scene;
    const std::uint32_t pass = scene.add_target(8, 8, {0, 0, 0, 1});
    // Adding over black makes a repeated draw visible: a red of 0.5 gives 128 once and 255 twice.
    // The expected 128 shows that counts of 0 and 1 both draw the triangle once.
    const std::uint32_t shader = scene.add_shader("half", "frag_color = vec4(0.5, 0.25, 1.0, 1.0);", 5); // ADD
    const std::uint32_t source = scene.add_fullscreen_source();
    const std::uint32_t plain = scene.add_drawable(source, 3);
    ::zvl::fxr::index_source indices;
    const std::uint16_t index_values[] = {0, 1, 2};
    // Index data is held as raw bytes, six for three 16-bit indices. This is index source 0, the
    // number the indexed drawable is given below.
    indices.data.assign(reinterpret_cast<const std::uint8_t*>(index_values),
                        reinterpret_cast<const std::uint8_t*>(index_values) + sizeof index_values);
    scene.resources.index_sources.push_back(indices);
    const std::uint32_t indexed = scene.add_drawable(source, 3, 0);
    auto gpu = make_gpu(8, 8, scene);
    for (std::uint32_t drawable : {plain, indexed}) {
        const auto once = render(*gpu, {{0, 0, pass, 0xFFFFFFFF, 0}, {1, shader, drawable, 0, 0}}, 8, 8);
        const auto instanced = render(*gpu, {{0, 0, pass, 0xFFFFFFFF, 0}, {1, shader, drawable, 0, 1}}, 8, 8);
        EXPECT_EQ(once, instanced);
        EXPECT_EQ(at(once, 8, 4, 4), (rgba{128, 64, 255, 255}));
    }
}

TEST_F(gl_backend_test, uniforms_and_draw_ids_reach_the_shaders)
{
    test::gl_scene scene;
    const std::uint32_t pass = scene.add_target(4, 4);
    const std::uint32_t shader = scene.add_shader("values", "frag_color = u_values[fxr_DrawID];");
    const std::uint32_t drawable = scene.add_fullscreen_drawable();
    // The shader reads the four uniforms as one array, u_values, so the slot given to
    // update_uniform is also the array element. That holds because the slots lie next to each
    // other in the order they were added.
    for (const char* name : {"a", "b", "c", "d"})
        scene.add_uniform(name);
    auto gpu = make_gpu(4, 4, scene);
    const float values[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    for (std::uint32_t i = 0; i < 4; ++i)
        gpu->update_uniform(i, values[i]);
    const rgba expected[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    // The uniforms are set once, before the loop, and only the draw id changes, so the later
    // rounds also show that the values outlast a frame.
    for (std::uint32_t id = 0; id < 4; ++id) {
        const auto pixels = render(*gpu, {{0, 0, pass, 0xFFFFFFFF, 0}, {1, shader, drawable, id, 0}}, 4, 4);
        EXPECT_EQ(at(pixels, 4, 2, 2), expected[id]) << id;
    }
}

TEST_F(gl_backend_test, uniform_slots_are_packed_and_the_buffer_rounded_to_the_offset_alignment)
{
    GLint alignment = 0;
    gl::glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    zvl::fxr::device_account account(std::numeric_limits<std::uint64_t>::max());
    zvl::fxr::gl_uniform_storage storage({{"a", 0}, {"b", 3}, {"c", 1}, {"d", 9}}, account);
    // Types 0, 3, 1 and 9 take 16, 64, 32 and 0 bytes, and each slot starts where the one before
    // it ends: 0, 16, 16 + 64 = 80 and 80 + 32 = 112. Type 9 takes no bytes but keeps its slot, so
    // slot numbers match positions in the list.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> slots = {{0, 16}, {16, 64}, {80, 32}, {112, 0}};
    EXPECT_EQ(storage.slots, slots);
    // The 112 bytes are rounded up to a multiple of the alignment: with 256 that is (112 + 255) /
    // 256 * 256 = 256, and with 16 it stays 112.
    EXPECT_EQ(storage.cpu_copy.size(), (112u + alignment - 1) / alignment * alignment);
    // The buffer is charged as it is made.
    EXPECT_EQ(account.charge_of(zvl::fxr::device_use::uniforms, 0), storage.cpu_copy.size());
    storage.update(3, nullptr); // a slot of no bytes copies nothing

    zvl::fxr::gl_uniform_storage empty({}, account);
    // Without uniforms the buffer still has one alignment step, as OpenGL refuses to bind a buffer
    // range of zero bytes.
    EXPECT_EQ(empty.cpu_copy.size(), static_cast<std::size_t>(alignment));
}

TEST_F(gl_backend_test, copy_commands_and_mipmapped_targets)
{
    test::gl_scene scene;
    const std::uint32_t first = scene.add_target(8, 8, {0, 0, 1, 1});
    const std::uint32_t mip_texture = scene.add_texture(true);
    // The 2 marks the attachment as loaded, so beginning the pass keeps what it holds. The clear
    // colour of zeros cannot be mistaken for the copied blue.
    const std::uint32_t second = scene.add_pass(4, 4, {test::color_attachment(mip_texture, {0, 0, 0, 0}, 2)});
    auto gpu = make_gpu(4, 4, scene);
    // Copy the blue first pass into the second (scaled), which stays loaded.
    const auto pixels = render(
        *gpu, {{0, 0, first, 0xFFFFFFFF, 0}, {2, 0, second, 0xFFFFFFFF, 0}, {0, 0, second, 0xFFFFFFFF, 0}}, 4, 4);
    // The copy goes from the current pass, 8 x 8, into the 4 x 4 one. Beginning that pass
    // afterwards makes it the last, so its pixels are the ones read.
    EXPECT_EQ(at(pixels, 4, 0, 0), (rgba{0, 0, 255, 255}));
}

TEST_F(gl_backend_test, commands_naming_records_the_device_lacks_are_skipped_and_reported_once_per_type)
{
    test::gl_scene scene;
    const std::uint32_t pass = scene.add_target(4, 4, {0, 0, 1, 1});
    const std::uint32_t shader = scene.add_shader("red", "frag_color = vec4(1.0, 0.0, 0.0, 1.0);");
    const std::uint32_t drawable = scene.add_fullscreen_drawable();
    auto gpu = make_gpu(4, 4, scene);
    // The one valid command, the second, clears the pass to blue, and that colour has to survive
    // the bad draws, copy and sampler commands after it.
    const ::zvl::fxr::render_commands bad = {
        {0, 0, 7, 0xFFFFFFFF, 0},          // begin a pass that does not exist
        {0, 0, pass, 0xFFFFFFFF, 0},       //
        {1, 9, drawable, 0, 0},            // draw with a pipeline that does not exist
        {1, shader, 9, 0, 0},              // draw a drawable that does not exist
        {1, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, //
        {2, 0, 8, 0xFFFFFFFF, 0},          // copy into a pass that does not exist
        {3, 9, 0, 0, 0},                   // set a texture of a pipeline that does not exist
        {4, 9, 0, 1, 0},                   // choose the filter of such a pipeline
    };
    // The recorder spans both frames. Three bad draws in each make six, yet a single message of
    // type 1 is expected, naming the first one met. The limit is for each command type, not for
    // each frame or bad index.
    test::log_recorder log(zvl::severity_level::error);
    for (int frame = 0; frame < 2; ++frame) {
        const auto pixels = render(*gpu, bad, 4, 4);
        EXPECT_EQ(at(pixels, 4, 1, 1), (rgba{0, 0, 255, 255})) << "frame " << frame;
    }
    std::vector<std::string> messages;
    for (const auto& record : log.records())
        messages.push_back(record.tag + ": " + record.message);
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "gl_device: render command of type 0 skipped: pass 7 of 1",
                            "gl_device: render command of type 1 skipped: pipeline 9 of 1",
                            "gl_device: render command of type 2 skipped: pass 8 of 1",
                            "gl_device: render command of type 3 skipped: pipeline 9 of 1",
                            "gl_device: render command of type 4 skipped: pipeline 9 of 1",
                        }));
    // The commands in range still draw.
    const auto pixels = render(*gpu, {{0, 0, pass, 0xFFFFFFFF, 0}, {1, shader, drawable, 0, 0}}, 4, 4);
    EXPECT_EQ(at(pixels, 4, 1, 1), (rgba{255, 0, 0, 255}));
}

TEST_F(gl_backend_test, an_empty_list_renders_nothing_and_leaves_no_last_pass)
{
    test::gl_scene scene;
    scene.add_target(4, 4, {1, 1, 1, 1});
    auto gpu = make_gpu(4, 4, scene);
    std::vector<std::uint8_t> pixels(64, 3);
    // The call succeeds without touching the bytes of 3, although the scene has a pass that would
    // clear to white.
    EXPECT_TRUE(gpu->render_and_read({}, pixels));
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(64, 3));
    // No pass was rendered, so the copy has no source and the call must return without one.
    gpu->blit_to_framebuffer(host_target->framebuffer(), 4, 4);
}

TEST_F(gl_backend_test, multisampled_passes_resolve_before_reading)
{
    test::gl_scene scene;
    // The last argument asks for four samples per pixel. glReadPixels cannot read multisampled
    // storage, so the samples must be resolved before either way of reading below can work.
    const std::uint32_t pass = scene.add_target(8, 8, {0, 0, 0, 1}, 4);
    const std::uint32_t shader = scene.add_shader("green", "frag_color = vec4(0, 1, 0, 1);");
    const std::uint32_t drawable = scene.add_fullscreen_drawable();
    auto gpu = make_gpu(8, 8, scene);
    const auto pixels = render(*gpu, {{0, 0, pass, 0xFFFFFFFF, 0}, {1, shader, drawable, 0, 0}}, 8, 8);
    EXPECT_EQ(at(pixels, 8, 3, 3), (rgba{0, 255, 0, 255}));
    EXPECT_EQ(gpu->read_pixel(pass, 7, 7), 0xFF00FF00u);
}

TEST_F(gl_backend_test, a_shader_that_does_not_compile_names_itself_and_the_log)
{
    test::gl_scene scene;
    scene.add_shader("broken", "frag_color = undefined_name;");
    // create_resources is left out so that create_pipelines runs by itself and its exception is
    // the one caught.
    auto gpu = std::make_unique<zvl::fxr::fx_gpu_gl_impl>(4, 4, scene.resources);
    const std::string text = error_text([&] { gpu->create_pipelines(scene.resources); });
    // rfind at position 0 tests for a prefix, the shader's name. The compiler's log differs
    // between drivers, so only the undeclared identifier is looked for in it.
    EXPECT_EQ(text.rfind("broken: ", 0), 0u) << text;
    EXPECT_NE(text.find("undefined_name"), std::string::npos) << text;

    test::gl_scene crowded;
    crowded.add_shader("crowded", "frag_color = vec4(1);");
    // The shader body samples nothing; the 17 entries in the record are enough for the refusal,
    // which has a text of its own.
    crowded.resources.shaders[0].samplers.resize(17);
    gpu = std::make_unique<zvl::fxr::fx_gpu_gl_impl>(4, 4, crowded.resources);
    EXPECT_EQ(error_text([&] { gpu->create_pipelines(crowded.resources); }),
              "Too many samplers in shader named 'crowded'");
}

TEST_F(gl_backend_test, after_a_render_no_vertex_array_stays_bound_for_index_updates)
{
    test::gl_scene scene;
    const std::uint32_t pass = scene.add_target(4, 4);
    const std::uint32_t shader = scene.add_shader("white", "frag_color = vec4(1);");
    const std::uint32_t source = scene.add_fullscreen_source();
    // The bytes are the indices 0, 1 and 2 with the low byte first, and false marks them as
    // 16-bit.
    scene.resources.index_sources.push_back({{0, 0, 1, 0, 2, 0}, false, {}});
    const std::uint32_t drawable = scene.add_drawable(source, 3, 0);
    auto gpu = make_gpu(4, 4, scene);
    render(*gpu, {{0, 0, pass, 0xFFFFFFFF, 0}, {1, shader, drawable, 0, 0}}, 4, 4);
    // The element buffer binding belongs to the bound vertex array. If the drawable's array stayed
    // bound, the next index buffer the host binds would replace the drawable's own.
    GLint vertex_array = -1;
    gl::glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
    EXPECT_EQ(vertex_array, 0);

    // A host vertex array bound during an index update keeps its own buffer.
    GLuint host_array = 0;
    GLuint host_buffer = 0;
    gl::glGenVertexArrays(1, &host_array);
    gl::glGenBuffers(1, &host_buffer);
    gl::glBindVertexArray(host_array);
    gl::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, host_buffer);
    const std::uint16_t reversed[] = {2, 1, 0};
    // The host's array is bound here, so an update that simply bound its buffer as the element
    // buffer would change the host's array. The reversed triangle covers the same pixels, so the
    // last draw still gives white.
    gpu->upload_mesh(source, nullptr, 0, 0, reversed, sizeof reversed, 2);
    // The query below reads the binding of whichever array is current, so the host's is bound
    // again in case the update left another.
    gl::glBindVertexArray(host_array);
    GLint element_buffer = 0;
    gl::glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element_buffer);
    EXPECT_EQ(static_cast<GLuint>(element_buffer), host_buffer);
    gl::glBindVertexArray(0);
    gl::glDeleteVertexArrays(1, &host_array);
    gl::glDeleteBuffers(1, &host_buffer);

    const auto pixels = render(*gpu, {{0, 0, pass, 0xFFFFFFFF, 0}, {1, shader, drawable, 0, 0}}, 4, 4);
    EXPECT_EQ(at(pixels, 4, 1, 1), (rgba{255, 255, 255, 255}));
}

TEST_F(gl_backend_test, resize_rebuilds_passes_that_follow_the_output_only)
{
    test::gl_scene scene;
    // Half of the output: 64 x 32 gives 32 x 16, and 128 x 64 gives 64 x 32. The texture is the
    // first one added and so is device.textures[0] below.
    const std::uint32_t derived = scene.add_pass(0, 0, {test::color_attachment(scene.add_texture())}, 0.5f);
    const std::uint32_t fixed = scene.add_target(16, 16);
    zvl::fxr::gl_device device(64, 32, scene.resources);
    device.create_textures(scene.resources);
    device.create_framebuffers(scene.resources);
    const GLuint derived_framebuffer = device.passes[derived].framebuffer;
    const GLuint fixed_framebuffer = device.passes[fixed].framebuffer;
    EXPECT_EQ(device.passes[derived].width, 32u);

    device.resize(64, 32); // same derived size: nothing changes
    EXPECT_EQ(device.passes[derived].framebuffer, derived_framebuffer);

    device.resize(128, 64);
    EXPECT_EQ(device.passes[derived].width, 64u);
    EXPECT_EQ(device.passes[derived].height, 32u);
    // The texture record has to name the rebuilt pass's texture, or shaders sampling the pass
    // would read a deleted one. The new framebuffer name is not compared, because OpenGL may give
    // out a freed name again.
    EXPECT_EQ(device.textures[0].own_name, device.passes[derived].color_textures[0]);
    EXPECT_NE(device.textures[0].own_name, 0u);
    EXPECT_EQ(device.passes[fixed].framebuffer, fixed_framebuffer);
    EXPECT_EQ(device.passes[fixed].width, 16u);
}

TEST_F(gl_backend_test, attachment_textures_get_mip_chains_and_depth_textures_compare)
{
    test::gl_scene scene;
    const std::uint32_t color = scene.add_texture(true);
    const std::uint32_t depth = scene.add_texture();
    scene.add_pass(1024, 512, {test::color_attachment(color, {}, 2)});
    scene.resources.passes[0].depth_attachment_ =
        test::color_attachment(depth, {1, 0, 0, 0}, 1, ::zvl::fxr::attachment_format::DEPTH24);
    zvl::fxr::gl_device device(8, 8, scene.resources);
    device.create_textures(scene.resources);
    device.create_framebuffers(scene.resources);
    expect_no_gl_errors();

    gl::glBindTexture(GL_TEXTURE_2D, device.textures[color].own_name);
    // A full chain halves the longer side down to 1: 1024 is 2 to the power 10, so there are 10 +
    // 1 = 11 levels. The 1000 is OpenGL's initial maximum level, left as it was.
    EXPECT_EQ(texture_parameter(GL_TEXTURE_2D, GL_TEXTURE_IMMUTABLE_LEVELS), 11);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 1000);
    gl::glBindTexture(GL_TEXTURE_2D, device.textures[depth].own_name);
    // With this mode a shadow sampler returns whether the reference is at most the stored depth,
    // instead of the depth itself.
    EXPECT_EQ(texture_parameter(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE), GL_COMPARE_REF_TO_TEXTURE);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC), GL_LEQUAL);
    gl::glBindTexture(GL_TEXTURE_2D, 0);
    // A load attachment is cleared once at creation and not when its pass begins.
    EXPECT_EQ(device.passes[0].flags & zvl::fxr::gl_pass::color_clear_flag(0), 0u);
    // The depth attachment was given 1 where the colour one has 2, so depth is cleared when the
    // pass begins. The mipmap flag follows from add_texture(true).
    EXPECT_NE(device.passes[0].flags & zvl::fxr::gl_pass::depth_clear_flag, 0u);
    EXPECT_NE(device.passes[0].flags & zvl::fxr::gl_pass::color_mipmap_flag(0), 0u);
}

TEST_F(gl_backend_test, drawables_start_at_their_first_element_with_attribute_locations_in_order)
{
    test::gl_scene scene;
    ::zvl::fxr::vertex_source source;
    // A vertex has 24 bytes of dynamic data, 16 for attribute type 3 and 8 for type 1, and 8 bytes
    // of static data for its single attribute.
    source.dynamic_data_size = 24 * 3;
    source.dynamic_attributes = {3, 1};
    source.static_attributes = {1};
    source.static_data.resize(8 * 3);
    scene.resources.vertex_sources.push_back(source);
    // Forty bytes are ten 32-bit indices, enough for three from element 5 onwards.
    scene.resources.index_sources.push_back({std::vector<std::uint8_t>(40, 0), true, {}});
    scene.add_drawable(0, 3, 0, 5);
    scene.add_drawable(0, 3, ::zvl::fxr::no_handler, 5);
    zvl::fxr::gl_device device(8, 8, scene.resources);
    // Buffers come first because the drawables' vertex arrays record the buffer names.
    device.create_buffers(scene.resources, true);
    device.create_drawables(scene.resources);
    // The start is in the unit the draw call takes: bytes for an indexed draw, 5 * 4 = 20, and
    // vertices for a plain one, 5. An index type of 0 marks a drawable without indices.
    EXPECT_EQ(device.drawables[0].start, 20u);
    EXPECT_EQ(device.drawables[0].index_type, static_cast<GLenum>(GL_UNSIGNED_INT));
    EXPECT_EQ(device.drawables[1].start, 5u);
    EXPECT_EQ(device.drawables[1].index_type, 0u);

    gl::glBindVertexArray(device.drawables[0].vertex_array);
    struct attribute_case {
        GLuint location;
        GLint stride;
        std::uintptr_t offset;
        GLuint buffer;
    };
    // Locations run on across the buffers: the dynamic attributes take 0 and 1 and the static one
    // goes on with 2. Within a buffer an offset is the sum of the sizes before it, so location 1
    // starts at 16.
    const attribute_case cases[] = {{0, 24, 0, device.vertex_buffers[0].dynamic_buffer},
                                    {1, 24, 16, device.vertex_buffers[0].dynamic_buffer},
                                    {2, 8, 0, device.vertex_buffers[0].static_buffer}};
    for (const attribute_case& c : cases) {
        GLint stride = 0, buffer = 0;
        void* pointer = nullptr;
        gl::glGetVertexAttribiv(c.location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        gl::glGetVertexAttribiv(c.location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
        // For an attribute fed from a buffer, the pointer OpenGL returns is a byte offset into
        // that buffer.
        gl::glGetVertexAttribPointerv(c.location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        EXPECT_EQ(stride, c.stride) << c.location;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pointer), c.offset) << c.location;
        EXPECT_EQ(static_cast<GLuint>(buffer), c.buffer) << c.location;
    }
    gl::glBindVertexArray(0);
}

// Counts the calls of two entry points and forwards them to OpenGL.
PFNGLUSEPROGRAMPROC g_real_use_program = nullptr;
// OpenGL entry points are plain function pointers with no object attached, so the counters and the
// real addresses have to be globals.
PFNGLBINDVERTEXARRAYPROC g_real_bind_vertex_array = nullptr;
int g_use_program_calls = 0;
int g_bind_vertex_array_calls = 0;

// The signature and APIENTRY must match the entry point's type, because callers reach this
// function through a pointer of that type.
void APIENTRY counting_use_program(GLuint program)
{
    ++g_use_program_calls;
    g_real_use_program(program);
}

void APIENTRY counting_bind_vertex_array(GLuint array)
{
    ++g_bind_vertex_array_calls;
    g_real_bind_vertex_array(array);
}

// Wraps the system library and passes lookups on to it, except that two names get a counting
// function instead of the real address.
class counting_library : public gl::gl_library {
public:
    bool open() override { return m_system->open(); }
    void* find(const char* name) override
    {
        const std::string n = name;
        // The real address is looked up and stored first, since the counting function forwards to
        // it.
        if (n == "glUseProgram") {
            g_real_use_program = reinterpret_cast<PFNGLUSEPROGRAMPROC>(m_system->find(name));
            return reinterpret_cast<void*>(&counting_use_program);
        }
        if (n == "glBindVertexArray") {
            g_real_bind_vertex_array = reinterpret_cast<PFNGLBINDVERTEXARRAYPROC>(m_system->find(name));
            return reinterpret_cast<void*>(&counting_bind_vertex_array);
        }
        return m_system->find(name);
    }

private:
    std::shared_ptr<gl::gl_library> m_system = gl::make_system_gl_library();
};

TEST_F(gl_backend_test, consecutive_draws_skip_the_state_that_did_not_change)
{
    // SetUp has already loaded the entry points, so they are loaded again to go through the
    // counting library.
    gl::set_gl_library(std::make_shared<counting_library>());
    ASSERT_EQ(gl::load_functions(), 1);

    test::gl_scene scene;
    const std::uint32_t pass = scene.add_target(4, 4, {0, 0, 1, 1});
    const std::uint32_t alpha = scene.add_shader("alpha", "frag_color = vec4(1, 0, 0, 0.5);", 1);
    const std::uint32_t off = scene.add_shader("off", "frag_color = vec4(0, 1, 0, 0.5);", 0);
    const std::uint32_t drawable = scene.add_fullscreen_drawable();
    auto gpu = make_gpu(4, 4, scene);

    // Building the scene may use programs and vertex arrays too, so counting starts after it.
    g_use_program_calls = 0;
    g_bind_vertex_array_calls = 0;
    const auto same =
        render(*gpu, {{0, 0, pass, 0xFFFFFFFF, 0}, {1, alpha, drawable, 0, 0}, {1, alpha, drawable, 1, 0}}, 4, 4);
    EXPECT_EQ(g_use_program_calls, 1);
    EXPECT_EQ(g_bind_vertex_array_calls, 2); // the drawable's, then 0 at the end
    // Red at half opacity twice over blue: red goes from 0 through about 128 to 192, and blue from
    // 255 through about 127 to 63. Both draws therefore took place although the state was set
    // once.
    EXPECT_EQ(at(same, 4, 0, 0), (rgba{192, 0, 63, 255}));

    // ALPHA then OFF: the second draw replaces the pixels, blending is off.
    const auto replaced =
        render(*gpu, {{0, 0, pass, 0xFFFFFFFF, 0}, {1, alpha, drawable, 0, 0}, {1, off, drawable, 0, 0}}, 4, 4);
    // With blending still on, some red and blue would remain under the green and alpha would be
    // 255 instead of the shader's 0.5, stored as 128.
    EXPECT_EQ(at(replaced, 4, 0, 0), (rgba{0, 255, 0, 128}));

    // Takes the counting library out, and loading once more replaces the pointers to the counting
    // functions.
    gl::set_gl_library(nullptr);
    ASSERT_EQ(gl::load_functions(), 1);
}

// A 4x4 pass and a full-screen draw whose shader samples the middle of
// u_image, bound to the first of two nearest-filtered textures.
struct sampled_pair {
    // Indices into the scene's records, not OpenGL names.
    std::uint32_t pass, first, second, shader, drawable;
};

sampled_pair add_sampled_pair(test::gl_scene& scene)
{
    sampled_pair p{};
    p.pass = scene.add_target(4, 4);
    p.first = scene.add_texture();
    p.second = scene.add_texture();
    scene.resources.textures[p.first].min_filter = 0;
    scene.resources.textures[p.second].min_filter = 0;
    p.shader = scene.add_shader("sampled", "frag_color = texture(u_image, vec2(0.5));");
    scene.resources.shaders[p.shader].samplers = {{"u_image", p.first}};
    p.drawable = scene.add_fullscreen_drawable();
    return p;
}

// The back end of the pair's scene, the first texture red, the second green.
std::unique_ptr<zvl::fxr::fx_gpu_gl_impl> red_and_green(const test::gl_scene& scene, const sampled_pair& p)
{
    auto gpu = std::make_unique<zvl::fxr::fx_gpu_gl_impl>(4, 4, scene.resources);
    gpu->create_resources(scene.resources);
    const std::uint8_t red[] = {255, 0, 0, 255};
    const std::uint8_t green[] = {0, 255, 0, 255};
    gpu->update_texture(p.first, 3, 1, 1, 1, 0, red, {});
    gpu->update_texture(p.second, 3, 1, 1, 1, 0, green, {});
    return gpu;
}

TEST_F(gl_backend_test, samplers_read_their_textures_and_external_textures_stay_the_owners)
{
    test::gl_scene scene;
    const auto [pass, first, second, shader, drawable] = add_sampled_pair(scene);
    // One list serves three frames. Only the texture behind the sampler changes between them, so
    // each change has to reach an unchanged draw.
    const ::zvl::fxr::render_commands frame = {{0, 0, pass, 0xFFFFFFFF, 0}, {1, shader, drawable, 0, 0}};

    GLuint external = 0;
    gl::glGenTextures(1, &external);
    gl::glBindTexture(GL_TEXTURE_2D, external);
    const std::uint8_t blue[] = {0, 0, 255, 255};
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue);
    // OpenGL's initial minifying filter uses mipmaps, and with it a texture that has only level 0
    // would be incomplete and could not be sampled properly.
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    {
        // The back end lives in this block only, so the glIsTexture check after it shows whether
        // its destruction took the host's texture along.
        auto gpu = make_gpu(4, 4, scene);
        const std::uint8_t red[] = {255, 0, 0, 255};
        const std::uint8_t green[] = {0, 255, 0, 255};
        gpu->update_texture(first, 3, 1, 1, 1, 0, red, {});
        gpu->update_texture(second, 3, 1, 1, 1, 0, green, {});
        EXPECT_EQ(at(render(*gpu, frame, 4, 4), 4, 1, 1), (rgba{255, 0, 0, 255}));
        gpu->set_sampler_texture(shader, 0, second);
        EXPECT_EQ(at(render(*gpu, frame, 4, 4), 4, 1, 1), (rgba{0, 255, 0, 255}));
        gpu->set_external_texture(second, external);
        EXPECT_EQ(at(render(*gpu, frame, 4, 4), 4, 1, 1), (rgba{0, 0, 255, 255}));
    }
    EXPECT_EQ(gl::glIsTexture(external), GL_TRUE);
    gl::glDeleteTextures(1, &external);
}

} // namespace

namespace {

// Records appended after the device was made get objects of their own,
// past the existing ones, which keep their contents.
TEST_F(gl_backend_test, records_added_after_creation_get_new_objects_and_leave_the_others_alone)
{
    test::gl_scene scene;
    const sampled_pair pair = add_sampled_pair(scene);
    const auto [pass, first, second, shader, drawable] = pair;
    auto gpu = red_and_green(scene, pair);
    const std::uint8_t blue[] = {0, 0, 255, 255};

    // The new records go at the end, so the indices taken earlier still name the same things.
    const std::uint32_t added = scene.add_texture();
    scene.resources.textures[added].min_filter = 0;
    // An indexed full-screen triangle: vertex source, index source, drawable.
    const std::uint32_t source = scene.add_fullscreen_source();
    ::zvl::fxr::index_source indices;
    const std::uint16_t order[] = {0, 1, 2};
    indices.data.resize(sizeof order);
    std::memcpy(indices.data.data(), order, sizeof order);
    scene.resources.index_sources.push_back(indices);
    const std::uint32_t indexed =
        scene.add_drawable(source, 3, static_cast<std::uint32_t>(scene.resources.index_sources.size() - 1));
    // The whole scene is passed, old records included. Making the old ones again would lose the
    // red and green uploaded before, which the cases for first and second below would show.
    gpu->create_added_resources(scene.resources);
    // Again with nothing new: nothing changes.
    gpu->create_added_resources(scene.resources);
    expect_no_gl_errors();
    gpu->update_texture(added, 3, 1, 1, 1, 0, blue, {});

    using zvl::fxr::render_command;
    const render_command begin{zvl::fxr::begin_pass, 0, pass, 0xFFFFFFFF, 0};
    // The cases pair old and added textures with old and added drawables, so a wrong index on
    // either side gives a wrong colour or no picture.
    const struct {
        std::uint32_t texture, drawable;
        rgba expected;
    } cases[] = {
        {added, indexed, {0, 0, 255, 255}},
        {added, drawable, {0, 0, 255, 255}},
        {first, indexed, {255, 0, 0, 255}},
        {second, drawable, {0, 255, 0, 255}},
    };
    for (const auto& c : cases) {
        const ::zvl::fxr::render_commands frame = {
            begin, {zvl::fxr::set_texture, shader, 0, c.texture, 0}, {zvl::fxr::draw, shader, c.drawable, 0, 0}};
        EXPECT_EQ(at(render(*gpu, frame, 4, 4), 4, 1, 1), c.expected) << c.texture << " " << c.drawable;
    }
}

TEST_F(gl_backend_test, set_texture_commands_switch_a_sampler_between_draws)
{
    test::gl_scene scene;
    const sampled_pair pair = add_sampled_pair(scene);
    const auto [pass, first, second, shader, drawable] = pair;
    auto gpu = red_and_green(scene, pair);

    using zvl::fxr::render_command;
    const render_command begin{zvl::fxr::begin_pass, 0, pass, 0xFFFFFFFF, 0};
    const render_command draw{zvl::fxr::draw, shader, drawable, 0, 0};
    // The draw after the command samples the new texture, and the texture
    // stays for the rest of the frame.
    EXPECT_EQ(at(render(*gpu, {begin, draw, {zvl::fxr::set_texture, shader, 0, second, 0}}, 4, 4), 4, 1, 1),
              (rgba{255, 0, 0, 255}));
    // The frames share one back end, and the command at the end of the frame before left the
    // second texture in place, so this one has to choose the first again.
    EXPECT_EQ(at(render(*gpu, {begin, {zvl::fxr::set_texture, shader, 0, first, 0}, draw}, 4, 4), 4, 1, 1),
              (rgba{255, 0, 0, 255}));
    // The second texture stays set after this frame too, which is why the last frame, whose own
    // commands are skipped, is green.
    EXPECT_EQ(at(render(*gpu, {begin, {zvl::fxr::set_texture, shader, 0, second, 0}, draw, draw}, 4, 4), 4, 1, 1),
              (rgba{0, 255, 0, 255}));
    // Samplers and shaders the build does not have are skipped.
    EXPECT_EQ(at(render(*gpu,
                        {begin,
                         {zvl::fxr::set_texture, shader, 1, first, 0},
                         {zvl::fxr::set_texture, shader + 7, 0, first, 0},
                         draw},
                        4, 4),
                 4, 1, 1),
              (rgba{0, 255, 0, 255}));
}

} // namespace

namespace {

// ---- passes allocated on first use ------------------------------------------

// A pass allocated on first use shows the same pixels as one made with the
// resources, whatever first touches it. Pass `later` (4 x 4, derived at
// half the output when resized) clears to green; the output pass samples
// it.
struct first_use_case {
    const char* name;
    // The commands of the frame, given the passes and pipelines.
    std::function<::zvl::fxr::render_commands(std::uint32_t later, std::uint32_t output, std::uint32_t blue,
                                              std::uint32_t sample, std::uint32_t masked, std::uint32_t drawable)>
        frame;
    // Read from pass `later` after the frame (pass read) or from the output.
    bool read_later;
    rgba expected;
};

TEST_F(gl_backend_test, passes_allocated_on_first_use_show_what_passes_made_at_once_show)
{
    using commands = ::zvl::fxr::render_commands;
    const first_use_case cases[] = {
        {"sampled before it is drawn, after a draw that writes no colour",
         [](auto, auto output, auto, auto sample, auto masked, auto drawable) {
             // The masked draw turns colour writes off, and clears obey the colour mask.
             // Allocating the sampled pass in the middle of this one must turn writes on for its
             // green clear and then return to the output pass.
             return commands{{0, 0, output, 0xFFFFFFFF, 0}, {1, masked, drawable, 0, 0}, {1, sample, drawable, 0, 0}};
         },
         false, rgba{0, 255, 0, 255}},
        {"read before it is drawn",
         [](auto, auto output, auto, auto, auto, auto) {
             // No command names the later pass, so the read itself has to allocate it and clear it
             // to green.
             return commands{{0, 0, output, 0xFFFFFFFF, 0}};
         },
         true, rgba{0, 255, 0, 255}},
        {"copied into before it is drawn",
         [](auto later, auto output, auto blue, auto, auto, auto drawable) {
             // The type 2 command copies the blue output into the later pass, where blue has to
             // replace the clear colour.
             return commands{{0, 0, output, 0xFFFFFFFF, 0}, {1, blue, drawable, 0, 0}, {2, 0, later, 0xFFFFFFFF, 0}};
         },
         true, rgba{0, 0, 255, 255}},
        {"drawn",
         [](auto later, auto, auto blue, auto, auto, auto drawable) {
             return commands{{0, 0, later, 0xFFFFFFFF, 0}, {1, blue, drawable, 0, 0}};
         },
         true, rgba{0, 0, 255, 255}},
    };
    for (const first_use_case& c : cases) {
        // The run with the pass made at once is the reference: both runs of a case expect the same
        // colour.
        for (const bool on_first_use : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (on_first_use ? ", allocated on first use" : ", made at once"));
            test::gl_scene scene;
            const std::uint32_t later_texture = scene.add_texture();
            // With both sides 0 the pass follows the 8 x 8 output, so (7, 7) below is its far
            // corner.
            const std::uint32_t later = scene.add_pass(0, 0, {test::color_attachment(later_texture, {0, 1, 0, 1})});
            scene.resources.passes[later].allocated_on_first_use_ = on_first_use;
            const std::uint32_t output = scene.add_target(4, 4, {1, 0, 0, 1});
            const std::uint32_t blue = scene.add_shader("blue", "frag_color = vec4(0, 0, 1, 1);");
            const std::uint32_t sample = scene.add_shader("sample", "frag_color = texture(u_image, vec2(0.5));");
            scene.resources.shaders[sample].samplers = {{"u_image", later_texture}};
            const std::uint32_t masked = scene.add_shader("masked", "frag_color = vec4(1, 1, 1, 1);");
            scene.resources.shaders[masked].color_write = false;
            const std::uint32_t drawable = scene.add_fullscreen_drawable();

            zvl::fxr::fx_gpu_gl_impl gpu(8, 8, scene.resources);
            gpu.create_resources(scene.resources);
            gpu.resize(8, 8);
            const commands frame = c.frame(later, output, blue, sample, masked, drawable);
            if (c.read_later) {
                // These frames begin last with either the 4 x 4 output or the 8 x 8 pass, so no
                // read-back buffer is used and one pixel is read by pass index.
                gpu.render_to_framebuffer(4, 4, frame);
                const std::uint32_t value = gpu.read_pixel(later, 7, 7);
                expect_no_gl_errors();
                EXPECT_EQ((rgba{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}),
                          c.expected);
            } else {
                EXPECT_EQ(at(render(gpu, frame, 4, 4), 4, 1, 1), c.expected);
            }
        }
    }
}

TEST_F(gl_backend_test, a_pass_allocated_on_first_use_has_no_storage_until_then_and_takes_resizes)
{
    test::gl_scene scene;
    const std::uint32_t waiting = scene.add_pass(0, 0, {test::color_attachment(scene.add_texture())}, 0.5f);
    scene.resources.passes[waiting].allocated_on_first_use_ = true;
    // A pass that shares its texture is made at once, and so is the texture's
    // other pass.
    const std::uint32_t shared_texture = scene.add_texture();
    const std::uint32_t sharing = scene.add_pass(4, 4, {test::color_attachment(shared_texture)});
    const std::uint32_t sharer = scene.add_pass(4, 4, {test::color_attachment(shared_texture)});
    scene.resources.passes[sharing].allocated_on_first_use_ = true;
    const std::uint32_t drawable = scene.add_fullscreen_drawable();
    const std::uint32_t shader = scene.add_shader("white", "frag_color = vec4(1);");

    zvl::fxr::gl_device device(64, 32, scene.resources);
    device.create_textures(scene.resources);
    device.create_framebuffers(scene.resources);
    EXPECT_EQ(device.passes[waiting].framebuffer, 0u);
    EXPECT_EQ(device.textures[0].own_name, 0u);
    EXPECT_EQ(device.textures[0].bound_name, 0u);
    EXPECT_NE(device.passes[sharing].framebuffer, 0u);
    EXPECT_NE(device.passes[sharer].framebuffer, 0u);

    // The waiting pass takes the resize as a size alone, half of 128 x 64, and still gets no
    // framebuffer.
    device.resize(128, 64);
    EXPECT_EQ(device.passes[waiting].framebuffer, 0u);
    EXPECT_EQ(device.passes[waiting].width, 64u);
    EXPECT_EQ(device.passes[waiting].height, 32u);

    device.create_pipelines(scene.resources);
    device.create_buffers(scene.resources, false);
    device.create_drawables(scene.resources);
    // Beginning the pass is its first use, which makes its framebuffer and texture at the size
    // stored by the resize.
    device.execute({0, 0, 4, 4}, {{0, 0, waiting, 0xFFFFFFFF, 0}, {1, shader, drawable, 0, 0}});
    expect_no_gl_errors();
    EXPECT_NE(device.passes[waiting].framebuffer, 0u);
    EXPECT_EQ(device.passes[waiting].color_textures[0], device.textures[0].own_name);
    // The storage has the size after the resize: its far corner was drawn.
    EXPECT_EQ(device.read_pixel(waiting, 63, 31), 0xFFFFFFFFu);
}

using zvl::fxr::render_command;

// A pass of width x height and a full-screen draw whose shader samples
// u_image at a position interpolated from the corners (as full-screen
// passes over a picture do), moved by `shift` texture widths.
struct picture_draw {
    std::uint32_t pass, texture, shader, drawable;
};

picture_draw add_picture_draw(test::gl_scene& scene, std::uint32_t width, std::uint32_t height, float shift = 0.0f)
{
    picture_draw p{};
    p.pass = scene.add_target(width, height);
    p.texture = scene.add_texture();
    // std::to_string turns 1.0 into 1.000000, which GLSL reads as a float.
    p.shader =
        scene.add_shader("picture", "frag_color = texture(u_image, v_uv + vec2(" + std::to_string(shift) + ", 0.0));");
    // The scene's vertex shader is replaced to hand v_uv on. Clip positions from -1 to 1 become 0
    // to 1, so the visible area covers the texture once.
    scene.resources.shaders[p.shader].vertex_shader = "#version 410 core\n"
                                                      "layout(location = 0) in vec2 a_position;\n"
                                                      "out vec2 v_uv;\n"
                                                      "void main() {\n"
                                                      "    v_uv = a_position * 0.5 + 0.5;\n"
                                                      "    gl_Position = vec4(a_position, 0.0, 1.0);\n"
                                                      "}\n";
    std::string fragment = scene.resources.shaders[p.shader].fragment_shader.str();
    // The matching input goes in front of the output declaration. The source must contain "out
    // vec4": otherwise find returns npos and insert throws.
    fragment.insert(fragment.find("out vec4"), "in vec2 v_uv;\n");
    scene.resources.shaders[p.shader].fragment_shader = std::move(fragment);
    scene.resources.shaders[p.shader].samplers = {{"u_image", p.texture}};
    p.drawable = scene.add_fullscreen_drawable();
    return p;
}

TEST_F(gl_backend_test, sampler_filter_commands_choose_the_nearest_texel_or_the_texture_filter)
{
    // Two texels, 0 and 200, drawn four pixels wide: the pixels sample at a
    // quarter and three quarters between the texel centres.
    struct filter_case {
        const char* name;
        bool repeat;
        float shift;
        std::vector<render_command> before_draw;
        std::array<std::uint8_t, 4> expected;
    };
    // The cases name the shader before a scene exists. It is the first one added, and the ASSERT
    // in the loop checks its index.
    const std::uint32_t shader = 0;
    // Pixel x samples u = (x + 0.5) / 4, or u * 2 - 0.5 in texel steps: pixel 1 gives 0.25 and 200
    // * 0.25 = 50, pixel 2 gives 0.75 and 150, and the outer two are clamped to 0 and 200. Nearest
    // takes texel floor(u * 2), so 0, 0, 1, 1. Shifted by one width, repeating finds the same
    // texels and clamping holds the last, 200.
    const filter_case cases[] = {
        {"filtered as the texture says", false, 0.0f, {}, {0, 50, 150, 200}},
        {"nearest", false, 0.0f, {{zvl::fxr::sampler_filter, shader, 0, 1, 0}}, {0, 0, 200, 200}},
        {"back to the texture's filter",
         false,
         0.0f,
         {{zvl::fxr::sampler_filter, shader, 0, 1, 0}, {zvl::fxr::sampler_filter, shader, 0, 0, 0}},
         {0, 50, 150, 200}},
        {"unknown samplers and shaders skipped",
         false,
         0.0f,
         {{zvl::fxr::sampler_filter, shader, 1, 1, 0}, {zvl::fxr::sampler_filter, shader + 7, 0, 1, 0}},
         {0, 50, 150, 200}},
        // The nearest texel still wraps as the texture does.
        {"nearest repeating", true, 1.0f, {{zvl::fxr::sampler_filter, shader, 0, 1, 0}}, {0, 0, 200, 200}},
        {"nearest clamped", false, 1.0f, {{zvl::fxr::sampler_filter, shader, 0, 1, 0}}, {200, 200, 200, 200}},
    };
    for (const filter_case& c : cases) {
        test::gl_scene scene;
        const picture_draw p = add_picture_draw(scene, 4, 1, c.shift);
        ASSERT_EQ(p.shader, shader);
        scene.resources.textures[p.texture].wrap_s = c.repeat ? 1 : 0;
        auto gpu = make_gpu(4, 1, scene);
        const std::uint8_t texels[] = {0, 0, 0, 255, 200, 200, 200, 255};
        gpu->update_texture(p.texture, 3, 2, 1, 1, 0, texels, {});
        ::zvl::fxr::render_commands commands = {{zvl::fxr::begin_pass, 0, p.pass, 0xFFFFFFFF, 0}};
        // The filter commands come before the draw in the order of the case, so the last valid one
        // for a sampler decides.
        commands.insert(commands.end(), c.before_draw.begin(), c.before_draw.end());
        commands.push_back({zvl::fxr::draw, p.shader, p.drawable, 0, 0});
        const auto pixels = render(*gpu, commands, 4, 1);
        for (std::uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(at(pixels, 4, x, 0), (rgba{c.expected[x], c.expected[x], c.expected[x], 255}))
                << c.name << " at " << x;
    }
}

TEST_F(gl_backend_test, the_choice_stays_with_the_pipeline_and_leaves_no_sampler_bound_after_the_frame)
{
    test::gl_scene scene;
    const picture_draw p = add_picture_draw(scene, 4, 1);
    auto gpu = make_gpu(4, 1, scene);
    const std::uint8_t texels[] = {0, 0, 0, 255, 200, 200, 200, 255};
    gpu->update_texture(p.texture, 3, 2, 1, 1, 0, texels, {});
    const render_command begin{zvl::fxr::begin_pass, 0, p.pass, 0xFFFFFFFF, 0};
    const render_command draw{zvl::fxr::draw, p.shader, p.drawable, 0, 0};
    // Pixel 1 tells the filters apart: nearest gives 0 and the texture's own filter 50.
    render(*gpu, {begin, {zvl::fxr::sampler_filter, p.shader, 0, 1, 0}, draw}, 4, 1);
    // A sampler object bound to a texture unit overrides the filter and wrap of the texture there,
    // so one left behind would change how the host's textures are sampled.
    GLint bound = -1;
    gl::glGetIntegerv(GL_SAMPLER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    // The next frame without the command still reads the nearest texels.
    EXPECT_EQ(at(render(*gpu, {begin, draw}, 4, 1), 4, 1, 0), (rgba{0, 0, 0, 255}));
}

// Random RGBA bytes, the same for every run.
std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    // A linear congruential generator whose 32-bit arithmetic wraps around. The top byte is used
    // because the low bits repeat after short cycles; with an odd multiplier and increment the
    // lowest bit just alternates.
    std::uint32_t state = seed;
    for (std::uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// Where every pixel's sample falls on a texel centre, the nearest texel and
// the filtered sample are the same picture: the texture itself.
TEST_F(gl_backend_test, nearest_and_filtered_one_to_one_draws_give_the_texture_itself)
{
    // At every size pixel x samples (x + 0.5) / width, the middle of texel x, where linear
    // filtering gives that texel the full weight.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1280, 720}, {720, 1280}, {1920, 1080}, {333, 197}};
    for (const auto& [width, height] : sizes) {
        test::gl_scene scene;
        const picture_draw p = add_picture_draw(scene, width, height);
        auto gpu = make_gpu(width, height, scene);
        // Rows are packed at width * 4 bytes, a multiple of four even for a width of 333 (1332),
        // so OpenGL's default row alignment adds no padding.
        const std::vector<std::uint8_t> texels = noise(std::size_t{width} * height * 4, width ^ height);
        gpu->update_texture(p.texture, 3, width, height, 1, 0, texels.data(), {});
        // Read back top row first: texture row 0 is the bottom one.
        std::vector<std::uint8_t> expected(texels.size());
        const std::size_t row = std::size_t{width} * 4;
        // Texture row y ends up in row height - 1 - y: with a height of 720, row 0 goes to row
        // 719.
        for (std::uint32_t y = 0; y < height; ++y)
            std::copy_n(texels.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                        expected.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * row));
        const render_command begin{zvl::fxr::begin_pass, 0, p.pass, 0xFFFFFFFF, 0};
        const render_command draw{zvl::fxr::draw, p.shader, p.drawable, 0, 0};
        // The filter is set in both rounds, since the choice stays with the pipeline from one
        // frame to the next.
        for (std::uint32_t nearest : {0u, 1u})
            EXPECT_TRUE(render(*gpu, {begin, {zvl::fxr::sampler_filter, p.shader, 0, nearest, 0}, draw}, width,
                               height) == expected)
                << width << "x" << height << (nearest ? " nearest" : " filtered");
    }
}

} // namespace
