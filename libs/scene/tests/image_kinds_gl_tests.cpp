// A text texture, a cube map and a lookup table of an effect folder drawn
// by the OpenGL back end: what a material samples is what each asset made.

#include "gl_engine_test.hpp"
#include "image_kinds_support.hpp"
#include "render_test_support.hpp"

#include <zvl/interfaces/cubemap.hpp>
#include <zvl/interfaces/text_texture.hpp>
#include <zvl/interfaces/weighted_lut.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/internal/assets/images/image.hpp>
#include <zvl/scene/internal/assets/images/text/text_rendering.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

using namespace zvl;
using test::byte_vector;

// The passes, the fixture's surface and the engine's extents share this side. The shaders and the
// test body repeat it as literals (63 for the last row, bands of 8 pixels, a text of 64 x 64), so
// a change here has to be carried into them.
constexpr std::uint32_t k_side = 64;

// A triangle covering a 64 x 64 pass of its own, drawn with the fragment
// source and the image as its one sampler.
struct image_draw : test::covering_draw {
    // The draw takes the texture handle by value. The test builds its draws before the images are
    // loaded, so it relies on each image keeping one handle from creation through load and build.
    image_draw(fxr_render_engine& engine, const char* fragment, const char* sampler, std::uint32_t texture)
        : covering_draw(engine, sampler, fragment, {{sampler, texture}}, k_side)
    {}

    // RGBA bytes of the pass, rows from the bottom.
    byte_vector draw(fxr_render_engine& engine) const
    {
        // Four bytes a pixel, 16,384 in all. A failed read is recorded with EXPECT, because ASSERT
        // cannot be used in a function that returns a value, so the caller's comparisons still
        // run.
        byte_vector pixels(k_side * k_side * 4);
        EXPECT_TRUE(engine.backend()->render_and_read(commands(engine), pixels));
        return pixels;
    }
};

// Fragment (x, y) shows texel (x, 63 - y) of the text's red channel, so
// the pass read top row first is the texture's rows in upload order.
const char* k_text_fragment = "uniform sampler2D u_text;\n"
                              "layout(location = 0) out vec4 frag_color;\n"
                              "void main() {\n"
                              "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
                              "    frag_color = vec4(texelFetch(u_text, ivec2(p.x, 63 - p.y), 0).r, 0.0, 0.0, 1.0);\n"
                              "}\n";
// Column band i of 8 pixels samples the cube along direction i: +x, -x,
// +y, -y, +z, -z.
const char* k_cube_fragment = "uniform samplerCube u_cube;\n"
                              "layout(location = 0) out vec4 frag_color;\n"
                              "void main() {\n"
                              "    int i = int(gl_FragCoord.x) / 8;\n"
                              "    vec3 d = i == 0 ? vec3(1, 0, 0) : i == 1 ? vec3(-1, 0, 0) : i == 2 ? vec3(0, 1, 0)\n"
                              "           : i == 3 ? vec3(0, -1, 0) : i == 4 ? vec3(0, 0, 1) : vec3(0, 0, -1);\n"
                              "    frag_color = texture(u_cube, d);\n"
                              "}\n";
// Fragment (x, y) samples the centre of entry (x % 8, y % 8, x / 8).
const char* k_lut_fragment = "uniform sampler3D u_lut;\n"
                             "layout(location = 0) out vec4 frag_color;\n"
                             "void main() {\n"
                             "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
                             "    vec3 entry = vec3(p.x % 8, p.y % 8, p.x / 8);\n"
                             "    frag_color = texture(u_lut, (entry + 0.5) / 8.0);\n"
                             "}\n";

// Gives each test a temporary effect folder, an OpenGL engine and an asset manager bound to that
// engine. Tests put files in the folder, create and load images through the manager, build the
// engine, then draw.
class image_kinds_gl : public test::gl_engine_test {
protected:
    struct fixed_surface final : asset_manager_delegate {
        std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {k_side, k_side}; }
    };

    void SetUp() override
    {
        gl_engine_test::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before an engine is made. TearDown still runs afterwards and then resets null pointers,
        // which does nothing.
        if (HasFatalFailure())
            return;
        resources.add_url_scheme_handler("file");
        resources.add_resource_path("file:///");
        resources.set_use_cache(false);
        effect.prefixes.insert("file://" + folder.path().string());
        engine = std::make_unique<fxr_render_engine>(extent{k_side, k_side}, extent{k_side, k_side},
                                                     interfaces::render_backend_type::opengl, nullptr, true);
        manager = std::make_unique<asset_manager>(surface, test::unreached_reference<video_player>(),
                                                  test::unreached_reference<audio_manager>(), effect);
        // The manager gets a raw pointer and the fixture keeps ownership, so the engine has to
        // outlive the manager's use of it.
        manager->set_render_engine(engine.get());
    }

    void TearDown() override
    {
        // The reverse of SetUp: the manager goes before the engine it points to, and the engine
        // before the base fixture is torn down.
        manager.reset();
        engine.reset();
        gl_engine_test::TearDown();
    }

    void put(const std::string& name, const byte_vector& bytes)
    {
        // The stream is a temporary, so the file is flushed and closed when this statement ends
        // and can be read straight after.
        std::ofstream(folder.path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static std::uint32_t handle(const std::shared_ptr<interfaces::image>& image)
    {
        // The image must be an assets::image: the cast gives null for anything else, and the
        // result is dereferenced unchecked.
        return static_cast<std::uint32_t>(std::dynamic_pointer_cast<assets::image>(image)->get_texture_handle());
    }

    test::temp_folder folder;
    resource_manager resources;
    resource_context effect;
    fixed_surface surface;
    std::unique_ptr<fxr_render_engine> engine;
    std::unique_ptr<asset_manager> manager;
};

TEST_F(image_kinds_gl, materials_sample_what_the_text_the_cube_map_and_the_table_hold)
{
    const byte_vector font = test::file_bytes(test::k_dejavu_sans);
    put("DejaVuSans.ttf", font);
    put("sky.ktx", test::cube_ktx(1, test::k_six_colours));
    // Entry (r, g, b) of the side-8 table: (r x 32, g x 32, b x 32 + 3).
    put("grade.png", test::png_bytes(64, 8, 4, test::rgba_image(64, 8, [](int x, int y) {
                                         // The image is eight 8 x 8 tiles side by side, one for
                                         // each blue level. Pixel (19, 2) lies in tile 2 at column
                                         // 3 and holds (96, 64, 67). The largest value, 7 x 32 + 3
                                         // = 227, still fits a byte.
                                         return std::array<std::uint8_t, 4>{
                                             static_cast<std::uint8_t>(x % 8 * 32), static_cast<std::uint8_t>(y * 32),
                                             static_cast<std::uint8_t>(x / 8 * 32 + 3), 255};
                                     })));

    auto text = manager->create_image("text", interfaces::image_type::text_texture);
    auto cube = manager->create_image("sky", interfaces::image_type::cubemap);
    auto lut = manager->create_image("grade", interfaces::image_type::lut);
    const image_draw text_draw(*engine, k_text_fragment, "u_text", handle(text));
    const image_draw cube_draw(*engine, k_cube_fragment, "u_cube", handle(cube));
    const image_draw lut_draw(*engine, k_lut_fragment, "u_lut", handle(lut));

    auto t = text->as_text_texture();
    t->set_width(64);
    t->set_height(64);
    t->set_text("I");
    t->load_resource(manager->create_resource("DejaVuSans.ttf"));
    cube->as_cubemap()->load_resource(manager->create_resource("sky.ktx"));
    auto table = lut->as_weighted_lut();
    table->load_resource(manager->create_resource("grade.png"));
    table->set_weight(1.f);

    engine->build({}, test::empty_scene());
    ASSERT_TRUE(engine->is_built());

    byte_vector coverage(k_side * k_side);
    // The reference comes from calling the text renderer directly with the same font bytes, text
    // and size, one coverage byte a pixel.
    text::render_text(font, "I", coverage, 64, 64, 0);
    const byte_vector text_pixels = text_draw.draw(*engine);
    int mismatches = 0;
    // No flip is needed: p = 130 is row 2, column 2 of the read, which is fragment row 61, and the
    // shader fetched texel row 63 - 61 = 2 for it.
    for (std::size_t p = 0; p < coverage.size(); ++p)
        mismatches += text_pixels[p * 4] != coverage[p] ? 1 : 0;
    EXPECT_EQ(mismatches, 0);
    // Two blank images would also match, so the reference must hold more than 50 fully covered
    // pixels.
    EXPECT_GT(std::count_if(coverage.begin(), coverage.end(), [](std::uint8_t c) { return c == 255; }), 50);

    const byte_vector cube_pixels = cube_draw.draw(*engine);
    for (std::size_t face = 0; face < 6; ++face) {
        // The middle column of the face's band, in row 32; any row would do, as the shader looks
        // only at x. Face 2 reads column 20, byte (2048 + 20) x 4 = 8272.
        const std::size_t at = (32 * k_side + face * 8 + 4) * 4;
        EXPECT_EQ(test::bytes_of(cube_pixels.data() + at, 4),
                  std::vector<std::uint8_t>(test::k_six_colours[face].begin(), test::k_six_colours[face].end()))
            << face;
    }

    const byte_vector lut_pixels = lut_draw.draw(*engine);
    // Row `row` of the read pass is fragment row 63 - row.
    int off = 0;
    for (std::uint32_t row = 0; row < k_side; ++row)
        for (std::uint32_t x = 0; x < k_side; ++x) {
            // For row 0 and x = 19, y is 63 and the entry is (3, 7, 2), so (96, 224, 67) is
            // expected. Sampling at entry centres keeps linear filtering from mixing neighbours,
            // and a difference of 1 is allowed for rounding.
            const std::uint32_t y = k_side - 1 - row;
            const int expected[3] = {static_cast<int>(x % 8 * 32), static_cast<int>(y % 8 * 32),
                                     static_cast<int>(x / 8 * 32 + 3)};
            for (std::uint32_t c = 0; c < 3; ++c)
                off += std::abs(lut_pixels[(row * k_side + x) * 4 + c] - expected[c]) > 1 ? 1 : 0;
        }
    EXPECT_EQ(off, 0) << "channels further than 1 from their entry";
    // Checked last, so that errors raised while loading, building or drawing fail the test even
    // when the pixels match.
    EXPECT_EQ(context().take_errors(), std::vector<std::string>{});
}

} // namespace
