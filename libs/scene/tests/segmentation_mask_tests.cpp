/*
 * Feeds segmentation masks with hand-built frames and checks the texture bytes and shader
 * parameters they leave behind. The asset tests share a fixture: its manager creates the mask,
 * events go into a frame_data, update() reads that frame, and the result is read back from the
 * texture pool. A frame without a camera image leaves the mask as it was, so a frame meant to
 * change it needs that image as well as the mask event. The transform tests need no fixture,
 * because compute_nn_transform is called directly on an image.
 */
#include "assets_test_support.hpp"
#include "thrown_text.hpp"

#include <zvl/scene/internal/assets/images/segmentation_masks/lips_shine_mask.hpp>
#include <zvl/scene/internal/assets/images/segmentation_masks/segmentation_mask.hpp>
#include <zvl/scene/internal/parameter.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp>
#include <zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zvl::full_image_t;
using zvl::assets::segmentation_mask;
using zvl::interfaces::segmentation_mask_type;
using bytes = std::vector<std::uint8_t>;

// Handed to the image together with its pixels. It must use delete[] because camera() allocates
// them with new[].
void drop(std::uint8_t* p) { delete[] p; }

// A w x h RGBA camera image whose rectangle is (0, 0, w, h).
full_image_t camera(std::uint32_t w, std::uint32_t h)
{
    // The trailing parentheses zero the buffer, so the image content is the same on each run. The
    // size is four bytes per pixel, which makes a row w * 4 bytes, the stride passed below.
    auto* pixels = new std::uint8_t[w * h * 4]();
    full_image_t image =
        full_image_t::create_bpc8(pixels, static_cast<std::int32_t>(w * 4), w, h, zvl::pixel_buffer_format::bpc8_rgba,
                                  zvl::camera_orientation::deg_0, false, drop);
    image.full_roi = {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
    image.camera_transform = zvl::transformation();
    return image;
}

// Works on whole events and on the halves of a two-sided event alike, as both convert to
// transformed_mask. M is deduced from the mask and from the payload, and the two must agree
// exactly: bytes for masks in memory, an unsigned texture number for GPU masks.
template <class M>
void fill(zvl::transformed_mask<M>& mask, std::uint32_t w, std::uint32_t h, M payload)
{
    mask.width = w;
    mask.height = h;
    mask.mask = std::move(payload);
}

// Only Event is named by the caller. M comes from the payload, which is why the GPU tests write
// 77u: a plain 77 would deduce int and no longer match the event's mask type inside fill().
template <class Event, class M>
zvl::event_ptr mask_event(std::uint32_t w, std::uint32_t h, M payload)
{
    auto event = zvl::make_event<Event>();
    fill(*event, w, h, std::move(payload));
    return event;
}

class segmentation_mask_asset : public zvl::test::assets_fixture {
protected:
    // Gives null when the manager returns null or an image of another class.
    std::shared_ptr<segmentation_mask> make(segmentation_mask_type type, const std::string& name = "mask")
    {
        return std::dynamic_pointer_cast<segmentation_mask>(manager.create_segmentation_mask(name, type));
    }

    // Returns what the pool stores for the mask's handle. That is a whole KTX file and not bare
    // pixels, so results are compared with r8() output.
    bytes contents(const segmentation_mask& mask)
    {
        return textures().pool().get(static_cast<std::uint32_t>(mask.get_texture_handle())).data;
    }

    // Builds the expected texture with the library's own KTX conversion, so a comparison covers
    // the dimensions as well as the pixels. With one byte per pixel, px has to hold w * h bytes:
    // six for a 3 x 2 mask.
    static bytes r8(std::uint32_t w, std::uint32_t h, const bytes& px)
    {
        return zvl::convert_to_ktx(
            {static_cast<std::uint32_t>(zvl::interfaces::pixel_format_type::r8), w, h, 1, 1, 1, 1}, px.data(),
            px.size());
    }
};

TEST_F(segmentation_mask_asset, fresh_mask_has_identity_transform_and_zero_meta)
{
    const auto mask = make(segmentation_mask_type::hair_strand);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->get_type(), zvl::interfaces::image_type::segmentation_mask);
    EXPECT_EQ(mask->get_mask_type(), segmentation_mask_type::hair_strand);
    EXPECT_FALSE(mask->is_active());
    mask->set_active(true);
    EXPECT_TRUE(mask->is_active());
    EXPECT_EQ(mask->as_segmentation_mask().get(), static_cast<zvl::interfaces::segmentation_mask*>(mask.get()));

    // The parameters take their prefix from the mask type, while the block holding them takes it
    // from the asset name, here "mask".
    EXPECT_EQ(mask->nn_transform()->get_name(), "hair_strand_nn_transform");
    EXPECT_EQ(mask->nn_meta()->get_name(), "hair_strand_nn_meta");
    EXPECT_EQ(mask->parameters()->name(), "mask_nn_parameters");
    zvl::interfaces::mat4x4 identity;
    identity.m[0] = identity.m[5] = identity.m[10] = identity.m[15] = 1.f;
    EXPECT_EQ(mask->nn_transform()->get_mat4x4(), identity);
    EXPECT_EQ(mask->nn_meta()->get_vector4(), (zvl::interfaces::vec4{0.f, 0.f, 0.f, 0.f}));
    // Asking again for the name gives the same mask.
    EXPECT_EQ(manager.create_segmentation_mask("mask", segmentation_mask_type::hair), mask);
}

TEST_F(segmentation_mask_asset, factory_covers_every_type)
{
    for (int value = 0; value <= 21; ++value) {
        const auto type = static_cast<segmentation_mask_type>(value);
        // Calls the factory directly, without the manager, so a type it fails to handle shows up
        // as null here.
        const auto made = zvl::assets::make_segmentation_mask("m" + std::to_string(value), type, &r.engine);
        ASSERT_NE(made, nullptr) << value;
        EXPECT_EQ(made->get_mask_type(), type);
    }
    EXPECT_EQ(zvl::assets::make_segmentation_mask("m", static_cast<segmentation_mask_type>(22), &r.engine), nullptr);
    EXPECT_EQ(zvl::assets::make_segmentation_mask("m", static_cast<segmentation_mask_type>(-1), &r.engine), nullptr);
    // The manager makes nothing for an unknown type and keeps the name free.
    for (int value : {22, -1, 30})
        EXPECT_EQ(manager.create_segmentation_mask("bad", static_cast<segmentation_mask_type>(value)), nullptr)
            << value;
    // A failed creation must not leave an entry behind, or the next request for "bad" would find
    // it instead of making a mask.
    EXPECT_EQ(manager.find_image("bad"), nullptr);
    EXPECT_EQ(manager.create_segmentation_mask("bad", segmentation_mask_type::hair)->get_name(), "bad");
}

TEST_F(segmentation_mask_asset, frame_shows_mask_bytes_placeholder_or_keeps_last)
{
    const auto mask = make(segmentation_mask_type::background);
    const bytes px{1, 2, 3, 4, 5, 6};

    zvl::frame_data with_mask;
    with_mask.add_event(zvl::make_event<full_image_t>(camera(4, 4)));
    auto event = zvl::make_event<zvl::background_mask_event>();
    fill(*event, 3, 2, px);
    event->aux_value = 7;
    event->aux_flag = true;
    with_mask.add_event(std::move(event));
    mask->update(with_mask);
    EXPECT_EQ(contents(*mask), r8(3, 2, px));
    // The vector packs width, height, aux_value and aux_flag in that order, with the flag as 0 or
    // 1: a 3 x 2 mask with 7 and true gives (3, 2, 7, 1).
    EXPECT_EQ(mask->nn_meta()->get_vector4(), (zvl::interfaces::vec4{3.f, 2.f, 7.f, 1.f}));

    // No camera image: nothing changes.
    zvl::frame_data empty;
    mask->update(empty);
    EXPECT_EQ(contents(*mask), r8(3, 2, px));

    // The camera image without the mask: one zero byte; parameters kept.
    zvl::frame_data no_mask;
    no_mask.add_event(zvl::make_event<full_image_t>(camera(4, 4)));
    mask->update(no_mask);
    EXPECT_EQ(contents(*mask), r8(1, 1, {0}));
    // The parameters still describe the 3 x 2 mask although the texture is now 1 x 1, so nn_meta
    // can't be used to tell the size of the placeholder.
    EXPECT_EQ(mask->nn_meta()->get_vector4(), (zvl::interfaces::vec4{3.f, 2.f, 7.f, 1.f}));
}

TEST_F(segmentation_mask_asset, lips_shining_hands_its_shine_range_to_shaders)
{
    const auto mask = make(segmentation_mask_type::lips_shining, "lips");
    // This is the asset class. The event created further down has the same name but lives directly
    // in namespace zvl.
    auto* shining = dynamic_cast<zvl::assets::lips_shine_mask*>(mask.get());
    ASSERT_NE(shining, nullptr);
    const auto& shine = shining->shine_params();
    EXPECT_EQ(shine->get_name(), "lips_shining_shine_params");
    EXPECT_EQ(shine->get_vector4(), (zvl::interfaces::vec4{0.f, 0.f, 0.f, 0.f}));
    // The block must hold the very same parameter object, so that a value written by update() is
    // also seen through the block.
    EXPECT_EQ(shining->parameters()->find_parameter("lips_shining_shine_params"), shine);

    const bytes px{9, 8, 7, 6};
    zvl::frame_data with_mask;
    with_mask.add_event(zvl::make_event<full_image_t>(camera(4, 4)));
    auto event = zvl::make_event<zvl::lips_shine_mask>();
    fill(*event, 2, 2, px);
    event->aux_value = 3;
    event->brightness_range = {0.25f, 0.75f};
    with_mask.add_event(std::move(event));
    mask->update(with_mask);
    EXPECT_EQ(contents(*mask), r8(2, 2, px));
    // The two ends of brightness_range land in x and y, while z and w stay zero.
    EXPECT_EQ(shine->get_vector4(), (zvl::interfaces::vec4{0.25f, 0.75f, 0.f, 0.f}));
    // aux_flag was not set on the event, so the last component remains 0.
    EXPECT_EQ(mask->nn_meta()->get_vector4(), (zvl::interfaces::vec4{2.f, 2.f, 3.f, 0.f}));

    // No camera image: nothing changes; the image without the event: the
    // placeholder, every parameter kept.
    zvl::frame_data empty;
    mask->update(empty);
    EXPECT_EQ(contents(*mask), r8(2, 2, px));
    zvl::frame_data no_mask;
    no_mask.add_event(zvl::make_event<full_image_t>(camera(4, 4)));
    mask->update(no_mask);
    EXPECT_EQ(contents(*mask), r8(1, 1, {0}));
    EXPECT_EQ(shine->get_vector4(), (zvl::interfaces::vec4{0.25f, 0.75f, 0.f, 0.f}));
    EXPECT_EQ(mask->nn_meta()->get_vector4(), (zvl::interfaces::vec4{2.f, 2.f, 3.f, 0.f}));
}

TEST_F(segmentation_mask_asset, two_sided_masks_read_their_own_half)
{
    struct row {
        segmentation_mask_type type;
        bytes expected;
    };
    // The halves differ in width and in content, so a mask reading the wrong side fails on both
    // counts.
    const row rows[] = {{segmentation_mask_type::left_eye_pupil, {10, 11}},
                        {segmentation_mask_type::right_eye_pupil, {20, 21, 22}}};
    for (const row& c : rows) {
        const auto mask = make(c.type, "side" + std::to_string(static_cast<int>(c.type)));
        zvl::frame_data frame;
        frame.add_event(zvl::make_event<full_image_t>(camera(4, 4)));
        auto pupils = zvl::make_event<zvl::eyes_pupil_mask>();
        fill(pupils->left, 2, 1, bytes{10, 11});
        fill(pupils->right, 3, 1, bytes{20, 21, 22});
        frame.add_event(std::move(pupils));
        mask->update(frame);
        // The masks are one row high, so the number of expected bytes is also the width.
        EXPECT_EQ(contents(*mask), r8(static_cast<std::uint32_t>(c.expected.size()), 1, c.expected));
    }
}

TEST_F(segmentation_mask_asset, bytes_win_over_gpu_texture_and_gpu_binds_only_after_build)
{
    const auto hair = make(segmentation_mask_type::hair, "hair");
    const auto skin = make(segmentation_mask_type::skin, "skin");
    zvl::frame_data gpu_only;
    gpu_only.add_event(zvl::make_event<full_image_t>(camera(4, 4)));
    gpu_only.add_event(mask_event<zvl::skin_mask_gpu_event>(5, 6, 77u));
    // This update runs before r.build(). The size and nn_meta are already taken from the GPU
    // event, but no texture is bound yet.
    skin->update(gpu_only);
    EXPECT_EQ(skin->mask_width(), 5u);
    EXPECT_EQ(skin->nn_meta()->get_vector4().y, 6.f);

    r.build();
    ASSERT_NE(r.gpu, nullptr);
    r.gpu->texture_pixel_bytes = 4;
    // The same frame is applied again after the build. Now the mask's own handle is paired with
    // texture 77 from the event.
    skin->update(gpu_only);
    ASSERT_EQ(r.gpu->external_textures.size(), 1u);
    EXPECT_EQ(r.gpu->external_textures[0],
              (std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(skin->get_texture_handle()), 77u}));

    zvl::frame_data both;
    both.add_event(zvl::make_event<full_image_t>(camera(4, 4)));
    both.add_event(mask_event<zvl::hair_mask_gpu_event>(5, 6, 78u));
    both.add_event(mask_event<zvl::hair_mask_event>(2, 2, bytes{9, 8, 7, 6}));
    // Counted before the update, so that the check below sees exactly one new upload.
    const std::size_t uploads = r.gpu->textures.size();
    hair->update(both);
    // Still only the skin texture from before: number 78 must not be bound when the frame also has
    // bytes. The width of 2 below likewise comes from the byte event, not from the 5 x 6 GPU
    // event.
    EXPECT_EQ(r.gpu->external_textures.size(), 1u);
    ASSERT_EQ(r.gpu->textures.size(), uploads + 1);
    EXPECT_EQ(r.gpu->textures.back().pixels, (bytes{9, 8, 7, 6}));
    EXPECT_EQ(hair->mask_width(), 2u);
}

// The matrix applied to a screen position (x, y).
zvl::point2d apply(const zvl::interfaces::mat4x4& m, float x, float y)
{
    // Reads the matrix row by row, with the offsets in m[2] and m[6]. The position is therefore
    // treated as (x, y, 1), and the other rows play no part.
    return {m.m[0] * x + m.m[1] * y + m.m[2], m.m[4] * x + m.m[5] * y + m.m[6]};
}

TEST(segmentation_mask_transform, identity_setup_maps_screen_corners_to_flipped_mask_corners)
{
    const full_image_t image = camera(4, 4);
    const zvl::interfaces::mat4x4 m =
        segmentation_mask::compute_nn_transform(image, zvl::transformation(), 4, 4, zvl::extent{4, 4});
    // Screen positions run from -1 to 1 and mask positions from 0 to 1 with y reversed, as x / 2 +
    // 0.5 and 0.5 - y / 2 would give: (-1, -1) goes to (0, 1) and (1, 1) to (1, 0).
    const zvl::point2d low = apply(m, -1.f, -1.f);
    const zvl::point2d high = apply(m, 1.f, 1.f);
    EXPECT_NEAR(low.x, 0.f, 1e-5f);
    EXPECT_NEAR(low.y, 1.f, 1e-5f);
    EXPECT_NEAR(high.x, 1.f, 1e-5f);
    EXPECT_NEAR(high.y, 0.f, 1e-5f);
}

TEST(segmentation_mask_transform, empty_effect_size_counts_as_one_pixel)
{
    const full_image_t image = camera(4, 4);
    // A zero width or height used as a divisor would put infinity or NaN into the matrix. Each
    // side is zeroed alone as well as together, so a guard on just one of them is not enough.
    for (const zvl::extent effect : {zvl::extent{0, 0}, zvl::extent{4, 0}, zvl::extent{0, 4}}) {
        const zvl::interfaces::mat4x4 m =
            segmentation_mask::compute_nn_transform(image, zvl::transformation(), 4, 4, effect);
        for (float v : m.m)
            EXPECT_TRUE(std::isfinite(v)) << effect.width << "x" << effect.height;
    }
}

} // namespace
