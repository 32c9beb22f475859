// The composer's passes on Mesa: the picture each camera layout gives.
#include "builtin_assets_support.hpp"
#include "gl_engine_test.hpp"

#include <zvl/scene/internal/assets/images/procedural_textures/camera_composer.hpp>
#include <zvl/scene/fxr_render_engine.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/types/event_manager.hpp>
#include <zvl/test_support/gl_context.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp>

namespace {

using namespace zvl;
using test::camera_frames;
using bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t k_size = 4;

class camera_composer_gl : public test::gl_engine_test {
protected:
    camera_composer_gl() : gl_engine_test(k_size, k_size) {}

    void SetUp() override
    {
        test::gl_engine_test::SetUp();
        if (HasFatalFailure())
            return;
        resources.add_url_scheme_handler("file");
        resources.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
        resources.set_use_cache(false);
    }

    void TearDown() override
    {
        composer.reset();
        engine.reset();
        test::gl_engine_test::TearDown();
    }

    // An effect of k_size x k_size unless told.
    void build(extent size = {k_size, k_size})
    {
        effect_size = size;
        engine =
            std::make_unique<fxr_render_engine>(size, size, interfaces::render_backend_type::opengl, nullptr, true);
        composer = std::make_shared<assets::camera_composer>("camera", *engine, &effect,
                                                             test::unreached_reference<video_player>());
        engine->build({}, test::empty_scene());
        ASSERT_TRUE(engine->is_built());
    }

    // The composer's output after one frame, top row first; `edit` may
    // change the encoded commands before they run.
    bytes draw(full_image_t image, const std::function<void(::zvl::fxr::render_commands&)>& edit = {})
    {
        composer->update(camera_frames::frame_of(std::move(image)));
        ::zvl::fxr::render_commands commands;
        composer->get_commands_encoder(engine->get_assets_builder().get_resources_manager())
            ->encode_commands(test::empty_scene(), commands);
        if (edit)
            edit(commands);
        bytes pixels(std::size_t{effect_size.width} * effect_size.height * 4);
        EXPECT_TRUE(engine->backend()->render_and_read(commands, pixels));
        expect_no_gl_errors();
        return pixels;
    }

    extent effect_size{k_size, k_size};
    resource_manager resources;
    resource_context effect;
    std::unique_ptr<fxr_render_engine> engine;
    std::shared_ptr<assets::camera_composer> composer;
};

// 4 x 4 RGBA pixels, each different.
bytes rgba_pattern()
{
    bytes out;
    for (std::uint32_t i = 0; i < k_size * k_size; ++i)
        out.insert(out.end(), {static_cast<std::uint8_t>(16 * i), static_cast<std::uint8_t>(255 - 9 * i),
                               static_cast<std::uint8_t>(40 + 7 * i), 255});
    return out;
}

TEST_F(camera_composer_gl, interleaved_frames_come_back_exactly)
{
    build();
    const bytes rgba = rgba_pattern();
    EXPECT_EQ(draw(camera_frames::bpc8(k_size, k_size, pixel_buffer_format::bpc8_rgba, rgba)), rgba);

    bytes bgra = rgba;
    for (std::size_t p = 0; p < bgra.size(); p += 4)
        std::swap(bgra[p], bgra[p + 2]);
    EXPECT_EQ(draw(camera_frames::bpc8(k_size, k_size, pixel_buffer_format::bpc8_bgra, bgra)), rgba);
}

// Output pixel (column, row from the top) to the stored pixel it shows,
// by the orientation entry: the output position p (-1..1, y up) goes to
// the stored position (a p.x + b p.y, c p.x + d p.y), y down.
std::pair<int, int> stored_pixel(int column, int row, const float entry[4])
{
    const float px = 2.0f * (static_cast<float>(column) + 0.5f) / k_size - 1.0f;
    const float py = 1.0f - 2.0f * (static_cast<float>(row) + 0.5f) / k_size;
    const float tx = entry[0] * px + entry[1] * py;
    const float ty = entry[2] * px + entry[3] * py;
    return {static_cast<int>(std::floor((tx * 0.5f + 0.5f) * k_size)),
            static_cast<int>(std::floor((ty * 0.5f + 0.5f) * k_size))};
}

TEST_F(camera_composer_gl, orientation_and_mirroring_follow_the_table)
{
    struct orientation_case {
        camera_orientation orientation;
        bool mirrored;
        float entry[4];
    };
    const orientation_case cases[] = {
        {camera_orientation::deg_90, false, {0, -1, -1, 0}},
        {camera_orientation::deg_0, true, {-1, 0, 0, -1}},
        {camera_orientation::deg_90, true, {0, 1, -1, 0}},
    };
    build();
    const bytes rgba = rgba_pattern();
    for (const auto& c : cases) {
        const bytes shown =
            draw(camera_frames::bpc8(k_size, k_size, pixel_buffer_format::bpc8_rgba, rgba, c.orientation, c.mirrored));
        for (int row = 0; row < static_cast<int>(k_size); ++row) {
            for (int column = 0; column < static_cast<int>(k_size); ++column) {
                const auto [sx, sy] = stored_pixel(column, row, c.entry);
                const std::size_t out = (static_cast<std::size_t>(row) * k_size + column) * 4;
                const std::size_t in = (static_cast<std::size_t>(sy) * k_size + sx) * 4;
                EXPECT_EQ(bytes(shown.begin() + out, shown.begin() + out + 4),
                          bytes(rgba.begin() + in, rgba.begin() + in + 4))
                    << static_cast<int>(c.orientation) << (c.mirrored ? " mirrored" : "") << " at " << column << ","
                    << row;
            }
        }
    }
}

// The textbook conversions, with 8-bit Y, U, V.
std::array<double, 3> reference_rgb(double y, double u, double v, color_std standard, color_range range)
{
    const bool bt709 = standard == color_std::bt709;
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double kg = 1.0 - kr - kb;
    double luma = y / 255.0;
    double cb = (u - 128.0) / 255.0;
    double cr = (v - 128.0) / 255.0;
    if (range == color_range::video) {
        luma = (y - 16.0) / 219.0;
        cb = (u - 128.0) / 224.0;
        cr = (v - 128.0) / 224.0;
    }
    const double r = luma + 2.0 * (1.0 - kr) * cr;
    const double b = luma + 2.0 * (1.0 - kb) * cb;
    const double g = (luma - kr * r - kb * b) / kg;
    auto to_byte = [](double x) { return std::clamp(x, 0.0, 1.0) * 255.0; };
    return {to_byte(r), to_byte(g), to_byte(b)};
}

TEST_F(camera_composer_gl, yuv_frames_match_the_reference_conversion)
{
    struct yuv_case {
        color_std standard;
        color_range range;
        std::uint8_t u, v;
        bool i420;
    };
    const yuv_case cases[] = {
        {color_std::bt601, color_range::full, 90, 200, false},
        {color_std::bt601, color_range::video, 160, 100, true},
        {color_std::bt709, color_range::full, 128, 128, true},
        {color_std::bt709, color_range::video, 60, 180, false},
    };
    build();
    bytes y(k_size * k_size);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = static_cast<std::uint8_t>(20 + 13 * i);
    // One chroma pair for the whole frame: the chroma planes are half the
    // size, and a uniform plane reads the same wherever it is filtered.
    for (const auto& c : cases) {
        const std::size_t chroma = (k_size / 2) * (k_size / 2);
        bytes uv;
        for (std::size_t i = 0; i < chroma; ++i)
            uv.insert(uv.end(), {c.u, c.v});
        const bytes shown = c.i420 ? draw(camera_frames::i420(k_size, k_size, y, bytes(chroma, c.u), bytes(chroma, c.v),
                                                              c.standard, c.range))
                                   : draw(camera_frames::nv12(k_size, k_size, y, uv, c.standard, c.range));
        for (std::size_t i = 0; i < y.size(); ++i) {
            const auto expected = reference_rgb(y[i], c.u, c.v, c.standard, c.range);
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(shown[i * 4 + k], expected[k], 2.0)
                    << "case " << static_cast<int>(c.standard) << "/" << static_cast<int>(c.range) << " pixel " << i
                    << " channel " << k;
            EXPECT_EQ(shown[i * 4 + 3], 255);
        }
    }
}

// The see-through background (mode 1) draws with the program that reads
// the mask; without a mask event all of the picture is background.
TEST_F(camera_composer_gl, a_see_through_background_keeps_the_colours_and_takes_the_camera_alpha)
{
    build();
    bytes y(k_size * k_size), uv(k_size * k_size / 2);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = static_cast<std::uint8_t>(20 + 13 * i);
    for (std::size_t i = 0; i < uv.size(); ++i)
        uv[i] = static_cast<std::uint8_t>(60 + 17 * i);
    auto nv12 = [&] { return camera_frames::nv12(k_size, k_size, y, uv); };
    const bytes opaque = draw(nv12());
    const bytes rgba = rgba_pattern();

    composer->set_bg_transparency_factor(0.6f);
    ASSERT_EQ(composer->background_mode(), 1);
    for (const auto& [name, shown, expected] :
         {std::tuple{"nv12", draw(nv12()), opaque},
          std::tuple{"rgba", draw(camera_frames::bpc8(k_size, k_size, pixel_buffer_format::bpc8_rgba, rgba)), rgba}}) {
        for (std::size_t p = 0; p < k_size * k_size; ++p) {
            EXPECT_EQ(bytes(shown.begin() + p * 4, shown.begin() + p * 4 + 3),
                      bytes(expected.begin() + p * 4, expected.begin() + p * 4 + 3))
                << name << " " << p;
            EXPECT_EQ(shown[p * 4 + 3], 102) << name << " " << p;
        }
    }

    composer->set_bg_transparency_factor(1.0f);
    EXPECT_EQ(draw(nv12()), opaque);
}

TEST_F(camera_composer_gl, a_colour_background_without_a_mask_covers_everything)
{
    build();
    composer->set_background_color(0.2f, 0.4f, 0.6f, 1.0f);
    const bytes shown = draw(camera_frames::bpc8(k_size, k_size, pixel_buffer_format::bpc8_rgba, rgba_pattern()));
    for (std::size_t i = 0; i < k_size * k_size; ++i)
        EXPECT_EQ(bytes(shown.begin() + i * 4, shown.begin() + i * 4 + 4), (bytes{51, 102, 153, 255})) << i;
}

// The effect a host sees when the effect draws nothing itself: the
// composer's pass through the scene's own update and draw.
TEST_F(camera_composer_gl, a_scene_with_only_a_composer_shows_the_camera)
{
    struct fixed_surface final : asset_manager_delegate {
        std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {k_size, k_size}; }
    };
    event_manager events;
    fixed_surface surface;
    auto assets = std::make_shared<asset_manager>(surface, test::unreached_reference<video_player>(),
                                                  test::unreached_reference<audio_manager>(), effect);
    // The scene alone owns its assets: they go before its render engine.
    auto owner = std::make_shared<scene>("effect", events, std::move(assets), effect, extent{k_size, k_size},
                                         extent{k_size, k_size}, interfaces::render_backend_type::opengl, true);
    owner->assets()->create_procedural_texture("camera", interfaces::procedural_algorithm_type::camera_composer);
    owner->set_render_list(interfaces::render_list::create("list"));
    owner->render_engine().build({}, *owner);
    ASSERT_TRUE(owner->render_engine().is_built());

    const bytes rgba = rgba_pattern();
    frame_data frame =
        camera_frames::frame_of(camera_frames::bpc8(k_size, k_size, pixel_buffer_format::bpc8_rgba, rgba));
    owner->update(frame, 0, {0, 0, 0, 1});
    bytes pixels(k_size * k_size * 4);
    ASSERT_EQ(owner->render_engine().draw(*owner, pixels), 1u);
    EXPECT_EQ(pixels, rgba);
}

// The camera pass's choice of filter for the full-size plane, from the
// encoded commands: 1 nearest, 0 the texture's own, -1 no choice sent.
int full_plane_filter(const ::zvl::fxr::render_commands& commands)
{
    for (const auto& command : commands)
        if (command.type == ::zvl::fxr::sampler_filter)
            return static_cast<int>(command.c);
    return -1;
}

// Sends the texture's own filter instead: the pass as it was drawn before
// the choice existed.
void filter_as_the_texture(::zvl::fxr::render_commands& commands)
{
    for (auto& command : commands)
        if (command.type == ::zvl::fxr::sampler_filter)
            command.c = 0;
}

// Random bytes, the same for every run.
bytes noise(std::size_t size, std::uint32_t seed)
{
    bytes out(size);
    for (std::uint8_t& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

// A 1280 x 720 picture on an effect of its oriented size reads the Y (or
// the interleaved) plane texel for texel: the nearest texel gives the very
// picture that filtering gave, in every orientation.
TEST_F(camera_composer_gl, one_to_one_pictures_read_the_nearest_texel_and_look_as_filtered)
{
    constexpr std::uint32_t width = 1280, height = 720;
    struct one_to_one_case {
        camera_orientation orientation;
        bool mirrored;
    };
    const one_to_one_case cases[] = {
        {camera_orientation::deg_0, false},  {camera_orientation::deg_180, false}, {camera_orientation::deg_0, true},
        {camera_orientation::deg_180, true}, {camera_orientation::deg_90, false},  {camera_orientation::deg_270, false},
        {camera_orientation::deg_90, true},  {camera_orientation::deg_270, true},
    };
    const bytes y = noise(width * height, 1), uv = noise(width * height / 2, 2);
    // The pass writes the camera alpha (1 here) whatever the picture's is.
    bytes rgba = noise(width * height * 4, 3);
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    for (const auto& c : cases) {
        const bool sideways =
            c.orientation == camera_orientation::deg_90 || c.orientation == camera_orientation::deg_270;
        const extent size = sideways ? extent{height, width} : extent{width, height};
        if (!engine || size.width != effect_size.width) {
            composer.reset();
            engine.reset();
            build(size);
        }
        const auto label = testing::Message() << static_cast<int>(c.orientation) << (c.mirrored ? " mirrored" : "");
        auto nv12 = [&] {
            return camera_frames::nv12(width, height, y, uv, color_std::bt601, color_range::video, c.orientation,
                                       c.mirrored);
        };
        auto interleaved = [&] {
            return camera_frames::bpc8(width, height, pixel_buffer_format::bpc8_rgba, rgba, c.orientation, c.mirrored);
        };
        int filter = -1;
        const bytes nearest = draw(nv12(), [&](auto& commands) { filter = full_plane_filter(commands); });
        EXPECT_EQ(filter, 1) << label;
        EXPECT_TRUE(nearest == draw(nv12(), filter_as_the_texture)) << label;
        const bytes nearest_rgba = draw(interleaved(), [&](auto& commands) { filter = full_plane_filter(commands); });
        EXPECT_EQ(filter, 1) << label;
        EXPECT_TRUE(nearest_rgba == draw(interleaved(), filter_as_the_texture)) << label;
        // Upright and unmirrored, the output is the stored picture itself.
        if (c.orientation == camera_orientation::deg_0 && !c.mirrored) {
            EXPECT_TRUE(nearest_rgba == rgba);
        }
    }
}

// Bilinear filtering of an RGBA picture at texel coordinates (s, t), edges
// clamped.
std::array<double, 4> filtered(const bytes& rgba, int width, int height, double s, double t)
{
    const int x0 = static_cast<int>(std::floor(s)), y0 = static_cast<int>(std::floor(t));
    const double fx = s - x0, fy = t - y0;
    auto texel = [&](int x, int y, int k) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return static_cast<double>(rgba[(static_cast<std::size_t>(y) * width + x) * 4 + k]);
    };
    std::array<double, 4> out{};
    for (int k = 0; k < 4; ++k)
        out[k] = (1 - fy) * ((1 - fx) * texel(x0, y0, k) + fx * texel(x0 + 1, y0, k)) +
                 fy * ((1 - fx) * texel(x0, y0 + 1, k) + fx * texel(x0 + 1, y0 + 1, k));
    return out;
}

// A picture that does not cover the effect texel for texel (smaller, or
// zoomed by the camera transformation) stays filtered: each output pixel
// blends the texels around its sample. Texel values are multiples of 16,
// so the blends at quarter texels are whole numbers.
TEST_F(camera_composer_gl, scaled_and_transformed_pictures_stay_filtered)
{
    struct scaled_case {
        const char* name;
        std::uint32_t width, height;
        float scale;
    };
    const scaled_case cases[] = {{"half size", 2, 2, 1.0f}, {"zoomed twice", 4, 4, 0.5f}};
    build();
    for (const auto& c : cases) {
        bytes rgba(std::size_t{c.width} * c.height * 4);
        for (std::size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : (i * 80 + 16 * (i / 4)) % 256 / 16 * 16);
        full_image_t picture = camera_frames::bpc8(c.width, c.height, pixel_buffer_format::bpc8_rgba, rgba);
        picture.set_camera_transform(0.0f, 0.0f, c.scale, c.scale);
        int filter = -1;
        const bytes shown = draw(std::move(picture), [&](auto& commands) { filter = full_plane_filter(commands); });
        EXPECT_EQ(filter, 0) << c.name;
        for (std::uint32_t row = 0; row < k_size; ++row) {
            for (std::uint32_t column = 0; column < k_size; ++column) {
                // The output position, zoomed about the centre, in texels
                // of the stored picture (the top output row shows row 0).
                const double px = (2.0 * (column + 0.5) / k_size - 1.0) * c.scale;
                const double py = (1.0 - 2.0 * (row + 0.5) / k_size) * c.scale;
                const auto expected = filtered(rgba, static_cast<int>(c.width), static_cast<int>(c.height),
                                               (px * 0.5 + 0.5) * c.width - 0.5, (-py * 0.5 + 0.5) * c.height - 0.5);
                for (std::size_t k = 0; k < 4; ++k)
                    EXPECT_EQ(shown[(row * k_size + column) * 4 + k], expected[k])
                        << c.name << " at " << column << "," << row << " channel " << k;
            }
        }
    }
}

} // namespace
