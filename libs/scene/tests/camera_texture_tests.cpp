/*
 * Feeds camera images to a camera_texture through frame events and compares what reaches the
 * texture pool with an expected KTX container. The texture's format picks the plane, and the
 * image's layout decides whether that plane exists: a missing one gives either no data or a single
 * zero RGBA pixel, depending on the format asked for. Synthetic planes hold a different value in
 * each neighbouring row, so a wrong plane, stride or row order shows up in the comparison. The
 * last test covers pictures that already live in a GPU texture, which are bound instead of
 * uploaded.
 */
#include "assets_test_support.hpp"

#include <zvl/scene/internal/assets/images/camera_texture.hpp>
#include <zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using zvl::full_image_t;
using zvl::interfaces::camera_texture_format;
using zvl::interfaces::image_type;
using bytes = std::vector<std::uint8_t>;

// A buffer the camera image owns, filled with `value` + row.
std::uint8_t* plane(std::size_t row_bytes, std::size_t rows, std::uint8_t value)
{
    auto* p = new std::uint8_t[row_bytes * rows];
    // memset keeps the low byte, so long planes wrap: starting from 100, row 156 holds 0. The
    // rows() helper wraps the same way, which keeps expected and actual data equal for tall
    // pictures.
    for (std::size_t r = 0; r < rows; ++r)
        std::memset(p + r * row_bytes, value + static_cast<int>(r), row_bytes);
    return p;
}
void drop(std::uint8_t* p) { delete[] p; }

full_image_t i420(std::uint32_t w, std::uint32_t h)
{
    const std::uint32_t cw = zvl::chroma_width(w), ch = zvl::chroma_height(h);
    // The planes start at 10, 100 and 200 so that a mix-up shows. At 8 x 4, Y rows hold 10 to 13,
    // U rows 100 and 101, and V rows 200 and 201.
    return full_image_t::create_i420(plane(w, h, 10), static_cast<std::int32_t>(w), plane(cw, ch, 100),
                                     static_cast<std::int32_t>(cw), plane(cw, ch, 200), static_cast<std::int32_t>(cw),
                                     w, h, zvl::color_std::bt601, zvl::color_range::full,
                                     zvl::camera_orientation::deg_0, false, drop, drop, drop);
}

full_image_t nv12(std::uint32_t w, std::uint32_t h)
{
    const std::uint32_t cw = zvl::chroma_width(w), ch = zvl::chroma_height(h);
    // Each chroma sample is a two-byte pair, so a row takes 2 * cw bytes: a width of 5 gives cw =
    // 3 and a stride of 6.
    return full_image_t::create_nv12(plane(w, h, 10), static_cast<std::int32_t>(w), plane(2 * cw, ch, 50),
                                     static_cast<std::int32_t>(2 * cw), w, h, zvl::color_std::bt601,
                                     zvl::color_range::full, zvl::camera_orientation::deg_0, false, drop, drop);
}

full_image_t bpc8(std::uint32_t w, std::uint32_t h, zvl::pixel_buffer_format format, std::uint32_t bpp,
                  std::uint32_t padding = 0)
{
    // The padding is filled with the row's value like the pixels, so a bad unpacking is seen from
    // the length or from where the next row starts.
    const std::uint32_t stride = w * bpp + padding;
    return full_image_t::create_bpc8(plane(stride, h, 30), static_cast<std::int32_t>(stride), w, h, format,
                                     zvl::camera_orientation::deg_0, false, drop);
}

class camera_texture_asset : public zvl::test::assets_fixture {
protected:
    std::shared_ptr<zvl::assets::camera_texture> make(camera_texture_format format, const std::string& name = "camera")
    {
        auto made = std::dynamic_pointer_cast<zvl::assets::camera_texture>(
            manager.create_image(name, image_type::camera_texture));
        made->set_format(format);
        return made;
    }

    // The texture's contents after one frame with the camera image.
    bytes after_frame(zvl::assets::camera_texture& texture, full_image_t image)
    {
        zvl::frame_data frame;
        // The image is moved into the event, so every call needs a fresh one.
        frame.add_event(zvl::make_event<full_image_t>(std::move(image)));
        texture.update(frame);
        // Returned by value, so the result stays as it was when a later frame updates the same
        // texture.
        return textures().pool().get(static_cast<std::uint32_t>(texture.get_texture_handle())).data;
    }

    static bytes wrapped(zvl::interfaces::pixel_format_type format, std::uint32_t w, std::uint32_t h, const bytes& px)
    {
        // Running the expected pixels through the KTX conversion makes the comparison cover format
        // and size as well as the bytes.
        return zvl::convert_to_ktx({static_cast<std::uint32_t>(format), w, h, 1, 1, 1, 1}, px.data(), px.size());
    }

    // Rows of `width` bytes, each filled with value + row.
    static bytes rows(std::uint32_t width, std::uint32_t height, std::uint8_t value)
    {
        // The width is in bytes, not pixels: a row of 4 RG8 pixels needs a width of 8.
        bytes out;
        for (std::uint32_t r = 0; r < height; ++r)
            out.insert(out.end(), width, static_cast<std::uint8_t>(value + r));
        return out;
    }
};

using zvl::interfaces::pixel_format_type;

TEST_F(camera_texture_asset, is_made_by_the_asset_manager_and_casts_to_itself)
{
    auto texture = make(camera_texture_format::u);
    EXPECT_EQ(texture->get_type(), image_type::camera_texture);
    EXPECT_EQ(texture->as_camera_texture().get(), texture.get());
    EXPECT_THROW(texture->as_texture(), std::logic_error);
    EXPECT_EQ(texture->get_format(), camera_texture_format::u);
}

TEST_F(camera_texture_asset, yuv_planes_go_up_by_format_and_layout)
{
    struct row {
        const char* name;
        bool is_i420;
        camera_texture_format format;
        bytes expected; // empty: nothing uploaded
    };
    // For an 8 x 4 picture the chroma planes are 4 x 2. Asking NV12 for U or V, or I420 for UV,
    // leaves the data empty, whereas asking for RGBA yields one zero pixel.
    const row rows_table[] = {
        {"I420 Y", true, camera_texture_format::y, wrapped(pixel_format_type::r8, 8, 4, rows(8, 4, 10))},
        {"I420 U", true, camera_texture_format::u, wrapped(pixel_format_type::r8, 4, 2, rows(4, 2, 100))},
        {"I420 V", true, camera_texture_format::v, wrapped(pixel_format_type::r8, 4, 2, rows(4, 2, 200))},
        {"I420 UV", true, camera_texture_format::uv, {}},
        {"NV12 Y", false, camera_texture_format::y, wrapped(pixel_format_type::r8, 8, 4, rows(8, 4, 10))},
        {"NV12 U", false, camera_texture_format::u, {}},
        {"NV12 V", false, camera_texture_format::v, {}},
        {"NV12 UV", false, camera_texture_format::uv, wrapped(pixel_format_type::rg8, 4, 2, rows(8, 2, 50))},
        {"NV12 RGBA", false, camera_texture_format::rgba, wrapped(pixel_format_type::rgba8, 1, 1, {0, 0, 0, 0})},
    };
    for (const row& r : rows_table) {
        // A new texture for each row keeps an expected empty result from being confused with data
        // left by the row before.
        auto texture = make(r.format, r.name);
        EXPECT_EQ(after_frame(*texture, r.is_i420 ? i420(8, 4) : nv12(8, 4)), r.expected) << r.name;
    }
}

TEST_F(camera_texture_asset, chroma_planes_are_half_size_rounded_up)
{
    auto texture = make(camera_texture_format::u);
    EXPECT_EQ(after_frame(*texture, i420(640, 480)), wrapped(pixel_format_type::r8, 320, 240, rows(320, 240, 100)));
    // Odd sizes round up: 641 x 481 gives 321 x 241. Reusing the texture also checks that its data
    // follows a change of picture size.
    EXPECT_EQ(after_frame(*texture, i420(641, 481)), wrapped(pixel_format_type::r8, 321, 241, rows(321, 241, 100)));
    texture->set_format(camera_texture_format::uv);
    EXPECT_EQ(after_frame(*texture, nv12(5, 3)), wrapped(pixel_format_type::rg8, 3, 2, rows(6, 2, 50)));
}

TEST_F(camera_texture_asset, interleaved_pictures_go_up_whole_with_their_bytes_per_pixel)
{
    auto texture = make(camera_texture_format::rgba);
    // BGRA goes up under the rgba8 format with its bytes in their original order; the channels are
    // not swapped here.
    EXPECT_EQ(after_frame(*texture, bpc8(3, 2, zvl::pixel_buffer_format::bpc8_bgra, 4)),
              wrapped(pixel_format_type::rgba8, 3, 2, rows(12, 2, 30)));
    EXPECT_EQ(after_frame(*texture, bpc8(3, 2, zvl::pixel_buffer_format::bpc8_rgb, 3)),
              wrapped(pixel_format_type::rgb8, 3, 2, rows(9, 2, 30)));
    // Padded rows arrive packed.
    EXPECT_EQ(after_frame(*texture, bpc8(3, 2, zvl::pixel_buffer_format::bpc8_rgba, 4, 8)),
              wrapped(pixel_format_type::rgba8, 3, 2, rows(12, 2, 30)));

    // An interleaved picture has no Y plane. The single zero pixel has to replace the 3 x 2
    // picture the texture held until now.
    texture->set_format(camera_texture_format::y);
    EXPECT_EQ(after_frame(*texture, bpc8(3, 2, zvl::pixel_buffer_format::bpc8_rgba, 4)),
              wrapped(pixel_format_type::rgba8, 1, 1, {0, 0, 0, 0}));
}

TEST_F(camera_texture_asset, frames_without_a_camera_image_or_with_an_unknown_format_upload_nothing)
{
    auto texture = make(camera_texture_format::y);
    zvl::frame_data empty;
    texture->update(empty);
    const auto& record = textures().pool().get(static_cast<std::uint32_t>(texture->get_texture_handle()));
    EXPECT_TRUE(record.data.empty());
    // The value 5 is none of the formats the other tests use, and the frame does carry an image,
    // so the empty result comes from the format alone.
    texture->set_format(static_cast<camera_texture_format>(5));
    EXPECT_TRUE(after_frame(*texture, i420(4, 4)).empty());
}

} // namespace

TEST_F(camera_texture_asset, a_picture_in_a_gpu_texture_is_bound_after_the_build_and_never_uploaded)
{
    auto texture = make(camera_texture_format::rgba);
    auto in_gpu = [] {
        // The image has ordinary pixels too, so an upload would be possible; the texture id is
        // what must prevent it.
        full_image_t image = bpc8(3, 2, zvl::pixel_buffer_format::bpc8_rgba, 4);
        image.gpu_texture_id = 91;
        return image;
    };
    // This update runs before the build on purpose, and its result is checked at the end of the
    // test.
    const bytes before = after_frame(*texture, in_gpu());

    r.build();
    ASSERT_NE(r.gpu, nullptr);
    // Taken after the build, so textures created by the build itself don't count as uploads of the
    // picture.
    const std::size_t uploads = r.gpu->textures.size();
    zvl::frame_data frame;
    frame.add_event(zvl::make_event<full_image_t>(in_gpu()));
    texture->update(frame);
    EXPECT_EQ(r.gpu->textures.size(), uploads);
    // Stops the test here if nothing was bound, because the next check reads element 0.
    ASSERT_EQ(r.gpu->external_textures.size(), 1u);
    EXPECT_EQ(r.gpu->external_textures[0], (std::pair<std::uint32_t, std::uint32_t>{
                                               static_cast<std::uint32_t>(texture->get_texture_handle()), 91u}));
    EXPECT_TRUE(before.empty()) << "nothing goes up before the build";
}
