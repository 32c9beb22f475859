/*
 * Checks how cubemap and lookup-table images turn effect files and resources into engine textures.
 * The fixtures write files into the effect folder, create an asset through the manager and then
 * look at the result in one of two places: the texture record in the engine's pool, or the uploads
 * noted by r.gpu once r.build() has run. Cubemaps pass their KTX bytes through unchanged, so those
 * tests centre on filters, repeated paths and failures. Lookup tables are computed from a tiled
 * image and a weight, so those tests build the expected table entry by entry and compare whole
 * records.
 */
#include "assets_test_support.hpp"
#include "image_kinds_support.hpp"
#include "thrown_text.hpp"

#include <zvl/interfaces/cubemap.hpp>
#include <zvl/interfaces/weighted_lut.hpp>
#include <zvl/scene/internal/assets/images/cubemap.hpp>
#include <zvl/scene/internal/assets/images/weighted_lut.hpp>
#include <zvl/scene/internal/io/effect_file.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace zvl;
using test::byte_vector;
using test::thrown_text;

class image_kind_fixture : public test::assets_fixture {
protected:
    void write_bytes(const std::string& name, const byte_vector& bytes)
    {
        // The iterator pair keeps zero bytes, which a conversion from a C string would cut off.
        write(effect_folder() / name, std::string(bytes.begin(), bytes.end()));
    }
    const fxr::texture_info& record(const assets::image& i)
    {
        // Looks the handle up on each call, so a test sees the texture as it is after the latest
        // load or weight change. Tests that compare across a change copy the data first.
        return textures().pool().get(static_cast<std::uint32_t>(i.get_texture_handle()));
    }
};

class cubemap_asset : public image_kind_fixture {
protected:
    std::shared_ptr<assets::cubemap> make()
    {
        // The cast gives null if the manager returns another kind of image, which is why tests
        // check the pointer before using it.
        return std::dynamic_pointer_cast<assets::cubemap>(manager.create_image("sky", interfaces::image_type::cubemap));
    }
};

TEST_F(cubemap_asset, the_ktx_file_goes_to_the_engine_unread_and_trilinear)
{
    const byte_vector file = test::cube_ktx(2, test::k_six_colours);
    write_bytes("sky.ktx", file);
    auto cube = make();
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->as_cubemap().get(), cube.get());
    EXPECT_EQ(cube->as_image().get(), static_cast<interfaces::image*>(cube.get()));
    EXPECT_EQ(cube->get_filtering(), interfaces::texture_filtering_mode::trilinear);
    cube->load("sky.ktx");
    EXPECT_EQ(record(*cube).data, file);
    EXPECT_EQ(record(*cube).min_filter, 1u);
    EXPECT_EQ(record(*cube).mip_filter, 1u);
    EXPECT_EQ(cube->get_file_name(), "sky.ktx");

    // The filtering the reader writes shows in the next load.
    cube->set_filtering(interfaces::texture_filtering_mode::point);
    // A new name is needed here: loading sky.ktx again would be skipped, and the record would keep
    // its old filters.
    write_bytes("other.ktx", test::cube_ktx(1, test::k_six_colours));
    cube->load("other.ktx");
    EXPECT_EQ(record(*cube).min_filter, 0u);
    EXPECT_EQ(record(*cube).mag_filter, 0u);
}

TEST_F(cubemap_asset, a_path_is_read_once_and_a_failed_one_is_tried_again)
{
    write_bytes("sky.ktx", test::cube_ktx(1, test::k_six_colours));
    auto cube = make();
    r.build();
    cube->load("sky.ktx");
    cube->load("sky.ktx");
    // Two calls with the same path give one upload.
    EXPECT_EQ(r.gpu->ktx_loads.size(), 1u);
    EXPECT_TRUE(r.gpu->textures.empty()) << "the file goes whole to the back end, never as raw faces";

    EXPECT_ANY_THROW(cube->load("later.ktx"));
    // The failed load leaves the old name in place. That lets the next call with later.ktx count
    // as a new path and read the file that exists by then.
    EXPECT_EQ(cube->get_file_name(), "sky.ktx");
    write_bytes("later.ktx", test::cube_ktx(2, test::k_six_colours));
    cube->load("later.ktx");
    ASSERT_EQ(r.gpu->ktx_loads.size(), 2u);
    EXPECT_EQ(r.gpu->ktx_loads[1], test::cube_ktx(2, test::k_six_colours));

    // The expected text comes from the lookup itself, so this checks that load passes the lookup's
    // error on unchanged without fixing its wording here.
    const std::string lookup = test::failure_text([&] { io::find_effect_file(context, "../x.ktx"); });
    EXPECT_EQ(thrown_text<std::invalid_argument>([&] { cube->load("../x.ktx"); }), lookup);
    EXPECT_EQ(cube->get_file_name(), "later.ktx");
}

TEST_F(cubemap_asset, resources_name_the_file_before_their_bytes_are_taken)
{
    auto cube = make();
    EXPECT_TRUE(thrown_text<std::invalid_argument>([&] {
                    cube->load_resource(nullptr);
                }).ends_with(". no resource to load the cubemap from"));
    EXPECT_TRUE(thrown_text<std::invalid_argument>([&] {
                    cube->load_resource(manager.create_resource("sky.png"));
                }).ends_with(". cubemap needs a byte resource: sky.png"));
    // The null and the wrong-kind resource are both turned down before a name is stored.
    EXPECT_EQ(cube->get_file_name(), "");

    EXPECT_ANY_THROW(cube->load_resource(manager.create_resource("missing.ktx")));
    // Unlike load, load_resource stores the name first and keeps it when reading fails. The second
    // call with missing.ktx therefore matches the stored name and returns without an error,
    // although nothing was loaded.
    EXPECT_EQ(cube->get_file_name(), "missing.ktx");
    EXPECT_NO_THROW(cube->load_resource(manager.create_resource("missing.ktx"))) << "the same name is not read again";

    const byte_vector file = test::cube_ktx(1, test::k_six_colours);
    write_bytes("sky.ktx", file);
    cube->load_resource(manager.create_resource("sky.ktx"));
    EXPECT_EQ(record(*cube).data, file);
}

// A 3D RGBA8 table of side n as the engine keeps it.
byte_vector table_record(std::uint32_t n, const byte_vector& entries)
{
    const ktx_meta meta{3, n, n, n, 1, 1, 1};
    // Expected tables take the same conversion as the engine's, so a comparison covers the side as
    // well as the entries. The entries must fill n x n x n x 4 bytes, which is 32 for side 2 and
    // 2048 for side 8.
    return convert_to_ktx(meta, entries.data(), entries.size());
}

class weighted_lut_asset : public image_kind_fixture {
protected:
    std::shared_ptr<assets::weighted_lut> make(const std::string& name = "lut")
    {
        return std::dynamic_pointer_cast<assets::weighted_lut>(manager.create_image(name, interfaces::image_type::lut));
    }

    // A w x h table image whose tile t holds blue t, its column red x 4
    // and its row green x 4.
    void write_table(const std::string& name, int width, int height, int side)
    {
        write_bytes(name,
                    test::png_bytes(width, height, 4, test::rgba_image(width, height, [&](int x, int y) {
                                        // Tiles are counted along a row first, then downwards. In
                                        // a 512 x 512 image of side 64, pixel (130, 70) lies in
                                        // tile 1 * 8 + 2 = 10, with red 2 * 4 = 8 and green 6 * 4
                                        // = 24. The largest column gives 63 * 4 = 252, which still
                                        // fits a byte. Alpha is 200 so that an opaque result can't
                                        // be a plain copy.
                                        const int tile = y / side * (width / side) + x / side;
                                        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x % side * 4),
                                                                           static_cast<std::uint8_t>(y % side * 4),
                                                                           static_cast<std::uint8_t>(tile), 200};
                                    })));
    }
    void write_black(const std::string& name, int width, int height)
    {
        // With black as the source, a blended entry is just the identity's share, which keeps the
        // expected values simple.
        write_bytes(name, test::png_bytes(width, height, 4, test::rgba_image(width, height, [](int, int) {
                                              return std::array<std::uint8_t, 4>{0, 0, 0, 255};
                                          })));
    }

    // Entry (r, g, b) of an uploaded table of side n.
    static std::array<std::uint8_t, 4> entry(const byte_vector& table, int n, int r, int g, int b)
    {
        // Red runs fastest, then green, then blue. For n = 8, entry (7, 2, 5) is number (5 * 8 +
        // 2) * 8 + 7 = 343 and starts at byte 1372. A wrong index throws through at() instead of
        // reading past the table.
        const std::size_t at = (static_cast<std::size_t>(b * n + g) * static_cast<std::size_t>(n) + r) * 4;
        return {table.at(at), table.at(at + 1), table.at(at + 2), table.at(at + 3)};
    }
};

TEST_F(weighted_lut_asset, a_fresh_table_is_the_linear_identity_of_side_two)
{
    auto lut = make();
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->as_weighted_lut().get(), lut.get());
    EXPECT_FLOAT_EQ(lut->get_weight(), 1.f);
    EXPECT_EQ(lut->get_side(), 2u);
    EXPECT_EQ(record(*lut).data, table_record(2, test::k_identity_table));
    EXPECT_EQ(record(*lut).min_filter, 1u);
    EXPECT_EQ(record(*lut).mag_filter, 1u);
    // The table is filtered linearly within its one level, so the mip filter stays 0 where a
    // trilinear cubemap has 1.
    EXPECT_EQ(record(*lut).mip_filter, 0u);
}

TEST_F(weighted_lut_asset, tiles_become_blue_levels_row_by_row)
{
    // The side is the cube root of the pixel count: 512 * 512 = 64 * 64 * 64, 64 * 8 = 8 * 8 * 8,
    // 64 * 64 = 16 * 16 * 16 and 4 * 2 = 2 * 2 * 2. The layouts cover one row of tiles as well as
    // square grids.
    const struct {
        int width, height, side, tile_row, tile_column;
    } rows[] = {{512, 512, 64, 1, 2}, {64, 8, 8, 0, 5}, {64, 64, 16, 2, 3}, {4, 2, 2, 0, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.side);
        const std::string name = "t" + std::to_string(row.side) + ".png";
        write_table(name, row.width, row.height, row.side);
        auto lut = make("lut" + std::to_string(row.side));
        lut->load(name);
        EXPECT_EQ(lut->get_side(), static_cast<std::uint32_t>(row.side));
        // Weight 1: entry (r, g, b) is the source's, alpha made opaque.
        byte_vector expected;
        // Blue is the outer loop and red the inner one, the order that entry() reads.
        for (int b = 0; b < row.side; ++b)
            for (int g = 0; g < row.side; ++g)
                for (int r_ = 0; r_ < row.side; ++r_)
                    expected.insert(expected.end(),
                                    {static_cast<std::uint8_t>(r_ * 4), static_cast<std::uint8_t>(g * 4),
                                     static_cast<std::uint8_t>(b), 255});
        // The sampled tile ties the layout to the blue level: for side 16, row 2 and column 3 give
        // 2 * 4 + 3 = 11. This checks the expected table itself before the record is compared with
        // it.
        const std::uint8_t blue = static_cast<std::uint8_t>(row.tile_row * (row.width / row.side) + row.tile_column);
        EXPECT_EQ(entry(expected, row.side, 3 % row.side, 1, blue)[2], blue);
        EXPECT_EQ(record(*lut).data, table_record(static_cast<std::uint32_t>(row.side), expected));
    }
}

TEST_F(weighted_lut_asset, the_weight_blends_with_the_identity_rounding_halves_down)
{
    for (const auto& [width, height, side] : {std::tuple{64, 8, 8}, std::tuple{4, 2, 2}, std::tuple{512, 512, 64}}) {
        SCOPED_TRACE(side);
        const std::string name = "black" + std::to_string(side) + ".png";
        write_black(name, width, height);
        auto lut = make("lut" + std::to_string(side));
        lut->load(name);
        // The weight changes after the load, so the table has to be rebuilt from the source
        // already named, without another load call.
        lut->set_weight(0.5f);
        EXPECT_FLOAT_EQ(lut->get_weight(), 0.5f);
        // Half of identity level v is v * 127.5 / side. The top level of side 8 gives 7 * 127.5 /
        // 8 = 111.5625, and ceil(111.0625) is 112. Taking ceil(x - 0.5) rounds to the nearest
        // value but sends an exact half down, so 127.5 would become 127.
        const double exact = (side - 1) * 127.5 / side;
        const auto nearest = static_cast<std::uint8_t>(std::ceil(exact - 0.5));
        byte_vector expected;
        for (int b = 0; b < side; ++b)
            for (int g = 0; g < side; ++g)
                for (int r_ = 0; r_ < side; ++r_)
                    expected.insert(expected.end(),
                                    {static_cast<std::uint8_t>(std::ceil(r_ * 127.5 / side - 0.5)),
                                     static_cast<std::uint8_t>(std::ceil(g * 127.5 / side - 0.5)),
                                     static_cast<std::uint8_t>(std::ceil(b * 127.5 / side - 0.5)), 255});
        EXPECT_EQ(entry(expected, side, side - 1, 0, 0)[0], nearest);
        EXPECT_EQ(record(*lut).data, table_record(static_cast<std::uint32_t>(side), expected));
    }
}

TEST_F(weighted_lut_asset, only_changes_rebuild_and_every_upload_is_a_whole_table)
{
    write_table("t.png", 64, 8, 8);
    auto lut = make();
    // The back end is built after the asset, so the table made at creation is not among the
    // uploads counted below.
    r.build();
    auto& uploads = r.gpu->textures;

    // Without a source the last table goes again, never an empty one.
    r.gpu->texture_pixel_bytes = test::k_identity_table.size();
    lut->set_weight(0.5f);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].pixels, test::k_identity_table);
    EXPECT_EQ(uploads[0].depth, 2u);
    lut->set_weight(0.5f);
    EXPECT_EQ(uploads.size(), 1u);
    // NaN differs from the stored 0.5, and then from itself, so both calls upload.
    lut->set_weight(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(uploads.size(), 2u);
    lut->set_weight(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(uploads.size(), 3u) << "NaN never equals the stored weight";

    // Back to weight 1 so that the file's colours arrive unblended. This is the fourth upload and
    // still the small identity table, so the byte count for side 8 may only be set after it.
    lut->set_weight(1.f);
    r.gpu->texture_pixel_bytes = 8 * 8 * 8 * 4;
    lut->load("t.png");
    lut->load("t.png");
    // The first load of t.png is the fifth upload, and the repeated path adds none.
    ASSERT_EQ(uploads.size(), 5u);
    EXPECT_EQ(uploads[4].width, 8u);
    EXPECT_EQ(uploads[4].height, 8u);
    EXPECT_EQ(uploads[4].depth, 8u);
    EXPECT_EQ(uploads[4].format, uploads[0].format);
    // Column 7 and row 2 of tile 5 give red 28, green 8 and blue 5, with alpha raised from 200 to
    // 255.
    EXPECT_EQ(entry(uploads.back().pixels, 8, 7, 2, 5), (std::array<std::uint8_t, 4>{28, 8, 5, 255}));
}

TEST_F(weighted_lut_asset, a_live_resource_stays_the_source_whatever_load_names)
{
    write_table("a.png", 64, 8, 8);
    write_black("b.png", 64, 8);
    auto lut = make();
    EXPECT_TRUE(thrown_text<std::invalid_argument>([&] {
                    lut->load_resource(nullptr);
                }).ends_with(". no resource to load the lookup table from"));
    EXPECT_TRUE(thrown_text<std::invalid_argument>([&] {
                    lut->load_resource(manager.create_resource("a.cube"));
                }).ends_with(". weighted lut needs a decoded image resource: a.cube"));
    // Neither refused resource disturbs the table already in the engine.
    EXPECT_EQ(record(*lut).data, table_record(2, test::k_identity_table));

    // The test holds the resource in a variable because the table uses it only while someone keeps
    // it alive.
    auto resource = manager.create_resource("a.png");
    lut->load_resource(resource);
    const byte_vector from_a = record(*lut).data;
    ASSERT_NE(from_a, table_record(2, test::k_identity_table));
    lut->load("b.png");
    // The load raises no error, yet the table still comes from a.png. The name b.png takes effect
    // once the resource is gone.
    EXPECT_EQ(record(*lut).data, from_a);

    resource.reset();
    // Dropping the last reference uploads nothing by itself; the weight change triggers the
    // rebuild that turns to the file.
    lut->set_weight(0.f); // the file now: black blended away is the identity of side 8
    byte_vector identity;
    // Levels are rounded in single precision, where 127.5 + 0.49999997 is
    // already 128.
    const auto level = [](int v) { return static_cast<std::uint8_t>(static_cast<float>(v) * 31.875f + 0.49999997f); };
    for (int b = 0; b < 8; ++b)
        for (int g = 0; g < 8; ++g)
            for (int r_ = 0; r_ < 8; ++r_)
                identity.insert(identity.end(), {level(r_), level(g), level(b), 255});
    EXPECT_EQ(record(*lut).data, table_record(8, identity));
}

TEST_F(weighted_lut_asset, sources_that_are_no_table_are_refused_with_one_warning)
{
    write_table("t.png", 64, 8, 8);
    auto lut = make();
    lut->load("t.png");
    const byte_vector table = record(*lut).data;
    // The first two files have one and two channels instead of colour. The third is 8 x 65, and
    // 520 pixels are no cube number. The last has 512 = 8 * 8 * 8 pixels, but at a height of 4 it
    // can't hold a tile of side 8.
    const struct {
        const char* name;
        byte_vector file;
    } rows[] = {
        {"grey.png", test::png_bytes(64, 8, 1, byte_vector(64 * 8, 9))},
        {"grey_alpha.png", test::png_bytes(64, 8, 2, byte_vector(64 * 8 * 2, 9))},
        {"odd.png", test::png_bytes(8, 64 / 8 * 8 + 1, 4, byte_vector(8 * 65 * 4, 9))},
        {"not_tiled.png", test::png_bytes(128, 4, 4, byte_vector(128 * 4 * 4, 9))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write_bytes(row.name, row.file);
        // A fresh recorder for each row keeps the count of one warning from adding up over the
        // loop.
        test::log_recorder log;
        lut->load(row.name);
        // A refused source leaves the earlier table and its side in use, so the image remains
        // usable after a bad file.
        EXPECT_EQ(record(*lut).data, table);
        EXPECT_EQ(lut->get_side(), 8u);
        const auto warnings = log.with_tag("assets::weighted_lut");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].level, severity_level::warning);
        EXPECT_NE(warnings[0].message.find("`lut`"), std::string::npos) << warnings[0].message;
    }
}

} // namespace
