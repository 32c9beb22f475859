/*
 * Checks how a textures_builder turns uploads into texture records that end up in a
 * frame_resources. Creating a texture gives a handler, which is the index used to update, release
 * and read the record in the pool. Pixel data and sampler state can be updated separately, and a
 * refused upload must leave the records as they were. The hand-over comes last: it moves the
 * records to the frame resources, after which releasing has no effect.
 */
#include "render_test_support.hpp"

#include <zvl/scene/internal/render/fxr_renderer/builders/textures/textures_builder.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zvl;
using test::thrown_text;

// The upload refers to the vector's bytes without owning them, so the vector must outlive the
// upload and must not be resized before it is used. The non-const reference also keeps temporaries
// out.
texture_upload upload_of(std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height,
                         std::uint32_t format = 3)
{
    texture_upload upload;
    upload.name = "tex";
    upload.width = width;
    upload.height = height;
    upload.format = format;
    upload.data = data_t::create_non_owning(pixels.data(), pixels.size());
    return upload;
}

TEST(textures_builder, applies_the_sampler_state_of_each_upload)
{
    ::zvl::fxr::frame_resources resources;
    textures_builder builder(resources);
    struct state_case {
        std::int32_t filtering;
        std::uint32_t min, mag, mip;
    };
    // Starting from linear-with-mipmaps, an unknown filtering keeps it.
    const state_case cases[] = {{0, 0, 0, 0}, {1, 1, 1, 0}, {2, 1, 1, 1}, {5, 1, 1, 1}, {-1, 1, 1, 1}};
    for (const state_case& c : cases) {
        // Filtering 2 sets min, mag and mip to 1. The ones expected for 5 and -1 therefore prove
        // that the old state was kept, since a reset to filtering 0 would give zeros.
        texture_upload first;
        first.filtering = 2;
        const std::uint32_t handler = builder.create_texture(first);
        texture_upload update;
        update.filtering = c.filtering;
        // One tiling value has to reach all three wrap directions.
        update.tiling = 1;
        update.mips = true;
        builder.update_texture(handler, update);
        const ::zvl::fxr::texture_info& record = builder.pool().get(handler);
        EXPECT_EQ(record.min_filter, c.min) << c.filtering;
        EXPECT_EQ(record.mag_filter, c.mag) << c.filtering;
        EXPECT_EQ(record.mip_filter, c.mip) << c.filtering;
        EXPECT_EQ(record.wrap_s, 1u);
        EXPECT_EQ(record.wrap_t, 1u);
        EXPECT_EQ(record.wrap_r, 1u);
        EXPECT_TRUE(record.mipmaps);
    }
}

TEST(textures_builder, stores_raw_pixels_as_ktx_and_containers_unchanged)
{
    test::log_recorder log;
    ::zvl::fxr::frame_resources resources;
    textures_builder builder(resources);
    std::vector<std::uint8_t> pixel = {1, 2, 3, 4};
    const std::uint32_t raw = builder.create_texture(upload_of(pixel, 1, 1));
    // 64 bytes of KTX header, 4 bytes of image size and the 4 pixel bytes make 72.
    EXPECT_EQ(builder.pool().get(raw).data.size(), 72u);
    EXPECT_EQ(log.count(severity_level::info, "textures_builder", "texture tex created. id: 0"), 1u);

    // A copy keeps the source bytes and the expected value independent of the pool while a second
    // record is added to it.
    std::vector<std::uint8_t> file = builder.pool().get(raw).data;
    texture_upload container = upload_of(file, 0, 0);
    container.is_container = true;
    const std::uint32_t packed = builder.create_texture(container);
    EXPECT_EQ(builder.pool().get(packed).data, file);
    // A container is read for the bytes it will hold before it is kept:
    // one the reader refuses is refused here, and nothing is made.
    std::vector<std::uint8_t> broken = {9, 8, 7};
    texture_upload unreadable = upload_of(broken, 0, 0);
    unreadable.is_container = true;
    EXPECT_THROW(builder.create_texture(unreadable), std::runtime_error);
    EXPECT_EQ(builder.all_textures(), (std::vector<std::uint32_t>{raw, packed}));

    // No data: only the sampler state changes.
    texture_upload sampler_only;
    sampler_only.filtering = 1;
    builder.update_texture(packed, sampler_only);
    EXPECT_EQ(builder.pool().get(packed).data, file);
    EXPECT_EQ(builder.pool().get(packed).min_filter, 1u);

    // A failing conversion keeps the previous contents.
    std::vector<std::uint8_t> short_data = {1, 2};
    // One pixel of this format takes four bytes and only two are given.
    EXPECT_THROW(builder.update_texture(raw, upload_of(short_data, 1, 1)), std::logic_error);
    EXPECT_EQ(builder.pool().get(raw).data.size(), 72u);

    texture_upload cube_array = upload_of(pixel, 1, 1);
    cube_array.texture_type = 2;
    cube_array.layers = 2;
    EXPECT_NE(
        thrown_text<std::logic_error>([&] { builder.create_texture(cube_array); }).find("Array cubemaps unavailable."),
        std::string::npos);
}

// A handler above the number of live textures is valid once a lower one
// was released.
TEST(textures_builder, updates_any_live_handler_after_a_release_and_reuses_released_ones)
{
    ::zvl::fxr::frame_resources resources;
    textures_builder builder(resources);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(builder.create_texture({}), static_cast<std::uint32_t>(i));
    builder.release_texture(0);
    EXPECT_EQ(builder.all_textures(), (std::vector<std::uint32_t>{1, 2}));

    std::vector<std::uint8_t> pixel = {1, 2, 3, 4};
    EXPECT_NO_THROW(builder.update_texture(2, upload_of(pixel, 1, 1)));
    EXPECT_EQ(builder.pool().get(2).data.size(), 72u);
    // The two refusals differ: slot 0 exists but is free, while 3 lies past the three slots ever
    // made.
    EXPECT_NE(thrown_text<std::logic_error>([&] {
                  builder.update_texture(0, {});
              }).find("!m_resource_is_free_flags[handler]"),
              std::string::npos);
    EXPECT_NE(
        thrown_text<std::logic_error>([&] { builder.update_texture(3, {}); }).find("handler < m_resources.size()"),
        std::string::npos);

    // The freed slot 0 is used again before a slot 3 is added.
    EXPECT_EQ(builder.create_texture({}), 0u);
}

TEST(textures_builder, hands_every_record_over_and_then_keeps_its_handlers)
{
    ::zvl::fxr::frame_resources resources;
    textures_builder builder(resources);
    std::vector<std::uint8_t> pixel = {1, 2, 3, 4};
    builder.create_texture(upload_of(pixel, 1, 1));
    texture_upload linear;
    // Gives the second record a min filter of 1, so that the 0 read after the hand-over shows the
    // released slot was reset.
    linear.filtering = 1;
    builder.create_texture(linear);
    builder.release_texture(1);
    builder.move_to_frame_resources();

    // The released slot is handed over too, so each handler stays the index of its texture.
    ASSERT_EQ(resources.textures.size(), 2u);
    EXPECT_EQ(resources.textures[0].data.size(), 72u);
    EXPECT_TRUE(resources.textures[1].data.empty());
    EXPECT_EQ(resources.textures[1].min_filter, 0u); // the released placeholder
    EXPECT_TRUE(builder.handed_over());
    builder.release_texture(0); // after the hand-over nothing is released
    // Handler 0 is still listed despite the release above; 1 is absent because it was released
    // before the hand-over.
    EXPECT_EQ(builder.all_textures(), (std::vector<std::uint32_t>{0}));
}

} // namespace
