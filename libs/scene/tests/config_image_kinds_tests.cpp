/*
 * Loads small configurations of text textures, weighted LUTs and cubemaps, then compares what
 * reached the render engine with bytes built in the test. images() wraps the items in a minimal
 * scene, load() runs the reader on it, and record() follows an image's texture handle into the
 * backend's pool, so the checks see the uploaded data as well as the getters. The last test builds
 * a new config_case for each row and reads from the images' state which deferred file loads ran
 * before a failure.
 */
#include "config_test_support.hpp"
#include "image_kinds_support.hpp"

#include <zvl/interfaces/cubemap.hpp>
#include <zvl/interfaces/text_texture.hpp>
#include <zvl/interfaces/texture.hpp>
#include <zvl/interfaces/weighted_lut.hpp>
#include <zvl/scene/internal/assets/images/cubemap.hpp>
#include <zvl/scene/internal/assets/images/text/text_rendering.hpp>
#include <zvl/scene/internal/assets/images/weighted_lut.hpp>

#include <gtest/gtest.h>

namespace {

using namespace zvl;
using test::byte_vector;

constexpr const char* k_prefix = "At libs/scene/zvl/scene/internal/scene_json_deserializer_1:";

// The items must be a complete JSON object, braces included, since they become the value of
// "images" unchanged.
std::string images(const std::string& items) { return R"({"scene": "s", "assets": {"images": )" + items + "}}"; }

class config_image_kinds : public test::config_fixture {
protected:
    void write_bytes(const std::string& name, const byte_vector& bytes)
    {
        write(effect_folder() / name, std::string(bytes.begin(), bytes.end()));
    }
    // The handle belongs to the concrete asset, not to the interface that the reader stores, hence
    // the cast. A name the reader has not registered throws from at().
    const fxr::texture_info& record(const std::string& image)
    {
        auto concrete = std::dynamic_pointer_cast<assets::image>(reader.images().at(image));
        return engine().get_assets_builder().get_backend_context().get_textures_builder().pool().get(
            static_cast<std::uint32_t>(concrete->get_texture_handle()));
    }
};

TEST_F(config_image_kinds, text_textures_take_their_size_and_text_and_load_the_font_last)
{
    write_bytes("fonts/DejaVuSans.ttf", test::file_bytes(test::k_dejavu_sans));
    load(images(R"({"bare": {"type": "text_texture", "width": 8, "height": 8, "text": "I"},
                   "drawn": {"type": "text_texture", "font": "fonts/DejaVuSans.ttf", "width": 6, "height": 8,
                             "text": "I"}})"));
    auto bare = reader.images().at("bare")->as_text_texture();
    EXPECT_EQ(bare->get_width(), 8);
    EXPECT_EQ(bare->get_text(), "I");
    EXPECT_EQ(bare->get_font(), "");
    EXPECT_TRUE(record("bare").data.empty()) << "without a font nothing is drawn";

    // The width declared as 6 comes back as 8, and the expected pixels are drawn at 8 by 8, so the
    // text must be rendered at the adjusted width and not at the declared one.
    auto drawn = reader.images().at("drawn")->as_text_texture();
    EXPECT_EQ(drawn->get_width(), 8);
    EXPECT_EQ(drawn->get_font(), "fonts/DejaVuSans.ttf");
    byte_vector pixels(8 * 8);
    text::render_text(test::file_bytes(test::k_dejavu_sans), "I", pixels, 8, 8, 0);
    const ktx_meta meta{0, 8, 8, 1, 1, 1, 1};
    EXPECT_EQ(record("drawn").data, convert_to_ktx(meta, pixels.data(), pixels.size()));
}

TEST_F(config_image_kinds, a_lut_without_a_file_still_takes_its_weight)
{
    load(images(R"({"l": {"type": "lut", "weight": 0.5}})"));
    auto lut = reader.images().at("l")->as_weighted_lut();
    EXPECT_FLOAT_EQ(lut->get_weight(), 0.5f);
    // With no file_name the pool still holds the 2x2x2 identity table, so the image has valid data
    // without any load.
    const ktx_meta meta{3, 2, 2, 2, 1, 1, 1};
    EXPECT_EQ(record("l").data, convert_to_ktx(meta, test::k_identity_table.data(), test::k_identity_table.size()));
}

TEST_F(config_image_kinds, cubemaps_need_a_file_and_take_their_filter)
{
    EXPECT_EQ(load_failure<std::runtime_error>(images(R"({"c": {"type": "cubemap", "filter": "point"}})")),
              std::string(k_prefix) + "534. Uspecified ktx file name in cubemap c");

    const byte_vector file = test::cube_ktx(1, test::k_six_colours);
    write_bytes("sky.ktx", file);
    // Two names on one file show that the filter belongs to the image: "point" gives 0 for both
    // filters, while "smooth" gives 1 for both.
    load(images(R"({"point": {"type": "cubemap", "file_name": "sky.ktx", "filter": "point"},
                   "plain": {"type": "cubemap", "file_name": "sky.ktx", "filter": "smooth"}})"));
    EXPECT_EQ(record("point").data, file);
    EXPECT_EQ(record("point").min_filter, 0u);
    EXPECT_EQ(record("point").mip_filter, 0u);
    EXPECT_EQ(record("plain").min_filter, 1u);
    EXPECT_EQ(record("plain").mip_filter, 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<assets::cubemap>(reader.images().at("plain"))->get_file_name(), "sky.ktx");
}

// Deferred loads run last declared first: a failing one stops those
// declared before it.
TEST(config_image_kinds_order, files_load_last_declared_first)
{
    // The flags say which loads finished. With "missing.ktx" nothing does, because "c" is declared
    // last and goes first. With "missing.png" only "c" does. "a" is loaded last, so its flag also
    // tells whether the whole load succeeds.
    const struct {
        const char* lut;
        const char* cube;
        bool cube_loaded, lut_loaded, texture_loaded;
    } rows[] = {
        {"b.png", "missing.ktx", false, false, false},
        {"missing.png", "c.ktx", true, false, false},
        {"b.png", "c.ktx", true, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.lut) + " " + row.cube);
        test::config_case f;
        const auto put = [&](const std::string& name, const byte_vector& bytes) {
            f.write(f.effect_folder() / name, std::string(bytes.begin(), bytes.end()));
        };
        put("a.png", test::png_bytes(2, 2, 4, byte_vector(16, 1)));
        // A strip of 64 by 8 pixels holds 8 slices of 8 by 8, which gives a side of 8. That
        // differs from the 2x2x2 table of a LUT without a file, so get_side() shows whether this
        // file was read.
        put("b.png", test::png_bytes(64, 8, 4, byte_vector(64 * 8 * 4, 90)));
        put("c.ktx", test::cube_ktx(1, test::k_six_colours));
        const std::string text =
            images(std::string(R"({"a": {"type": "texture", "file_name": "a.png"},
                                                        "b": {"type": "lut", "file_name": ")") +
                   row.lut + R"("}, "c": {"type": "cubemap", "file_name": ")" + row.cube + R"("}})");
        if (row.texture_loaded)
            f.load(text);
        else
            EXPECT_ANY_THROW(f.load(text));
        // The images are registered before the deferred loads run, so at() finds them even after a
        // load that threw.
        auto cube = std::dynamic_pointer_cast<assets::cubemap>(f.reader.images().at("c"));
        auto lut = std::dynamic_pointer_cast<assets::weighted_lut>(f.reader.images().at("b"));
        EXPECT_EQ(cube->get_file_name() == "c.ktx", row.cube_loaded);
        EXPECT_EQ(lut->get_side() == 8, row.lut_loaded);
        EXPECT_EQ(f.reader.images().at("a")->as_texture()->get_width() == 2, row.texture_loaded);
    }
}

} // namespace
