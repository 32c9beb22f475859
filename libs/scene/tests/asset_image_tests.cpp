/*
 * Checks image assets against a recording render engine: which interface casts an image grants,
 * when it owns a texture handle, and how attachment settings reach the texture record or the back
 * end. Handles come from the engine's textures builder, so the tests compare an image's handle
 * with the builder's list and pool. The call to r.build() divides the behaviour: before it, a
 * destroyed image gives its handle back and a sampler change lands in the record; after it, the
 * handle stays listed and the change is sent to the recorded GPU.
 */
#include "assets_test_support.hpp"

#include <zvl/scene/internal/assets/images/attachment.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace zvl;
using test::thrown_text;

// Common start of a refused cast's message. The tests append the throwing line and the reason, so
// moving a cast in the image source changes the expected text.
constexpr const char* k_bad_cast = "At libs/scene/zvl/scene/internal/assets/images/image:";

// True when the builder lists the handle exactly once, so a duplicate entry fails the check just
// as a missing one does. The handle is narrowed to the builder's 32-bit ids, which would turn the
// -1 of an image without texture into 4294967295.
bool has_texture(textures_builder& builder, std::int64_t handle)
{
    const auto& all = builder.all_textures();
    return std::count(all.begin(), all.end(), static_cast<std::uint32_t>(handle)) == 1;
}

class asset_image : public test::assets_fixture {};

TEST_F(asset_image, an_image_without_texture_has_none_to_release)
{
    // The count is taken outside the inner scope so that the last check runs after the image's
    // destructor, which must not release a texture it never had.
    const std::size_t before = textures().all_textures().size();
    {
        test::plain_image plain(&r.engine);
        EXPECT_EQ(plain.get_texture_handle(), -1);
        EXPECT_EQ(textures().all_textures().size(), before);
    }
    EXPECT_EQ(textures().all_textures().size(), before);
}

TEST_F(asset_image, conversions_other_than_the_kind_own_are_refused)
{
    auto attachment = std::make_shared<assets::attachment>("a", &r.engine);
    // Both sides are converted to the same interface type before they are compared, since base
    // subobjects of one image may sit at different addresses.
    EXPECT_EQ(attachment->as_attachment().get(), static_cast<interfaces::attachment*>(attachment.get()));
    EXPECT_EQ(attachment->as_image().get(), static_cast<interfaces::image*>(attachment.get()));
    // The pointers returned above were temporaries that shared ownership and died with their
    // statements, so the count is back to the single owner.
    EXPECT_EQ(attachment.use_count(), 1);

    // Each conversion reports from its own line.
    const std::pair<std::function<void()>, const char*> refused[] = {
        {[&] { attachment->as_cubemap(); }, "64"},       {[&] { attachment->as_segmentation_mask(); }, "70"},
        {[&] { attachment->as_texture(); }, "76"},       {[&] { attachment->as_video(); }, "82"},
        {[&] { attachment->as_weighted_lut(); }, "88"},  {[&] { attachment->as_camera_texture(); }, "94"},
        {[&] { attachment->as_text_texture(); }, "100"}, {[&] { attachment->as_procedural_texture(); }, "106"},
    };
    for (const auto& [convert, line] : refused)
        EXPECT_EQ(thrown_text<std::logic_error>(convert), std::string(k_bad_cast) + line + ". Bad asset cast");

    // The cast is refused before shared ownership is asked for, so this image on the stack reports
    // a bad cast and not bad_weak_ptr.
    test::plain_image plain(&r.engine);
    EXPECT_EQ(thrown_text<std::logic_error>([&] { plain.as_attachment(); }),
              std::string(k_bad_cast) + "58. Bad asset cast");

    // A granted cast returns an owning pointer, which needs a shared_ptr that already owns the
    // image; a stack object has none.
    assets::attachment unowned("u", &r.engine);
    EXPECT_THROW(unowned.as_image(), std::bad_weak_ptr);
}

TEST_F(asset_image, texture_handles_are_per_image_and_freed_only_before_the_build)
{
    test::log_recorder log;
    auto first = std::make_shared<assets::attachment>("same", &r.engine);
    auto second = std::make_shared<assets::attachment>("same", &r.engine);
    // The name is no key for textures: two images called "same" get a record each, and each
    // creation is logged with its own id.
    EXPECT_NE(first->get_texture_handle(), second->get_texture_handle());
    EXPECT_EQ(log.count(severity_level::info, "textures_builder",
                        "texture same created. id: " + std::to_string(first->get_texture_handle())),
              1u);
    EXPECT_EQ(log.count(severity_level::info, "textures_builder",
                        "texture same created. id: " + std::to_string(second->get_texture_handle())),
              1u);

    // Destroyed before the hand-over: the handle is free and reused.
    const std::int64_t freed = first->get_texture_handle();
    first.reset();
    EXPECT_FALSE(has_texture(textures(), freed));
    auto reuser = std::make_shared<assets::attachment>("next", &r.engine);
    EXPECT_EQ(reuser->get_texture_handle(), freed);

    r.build();
    // The handle is read before the reset because the image that knows it is about to go.
    const std::int64_t kept = second->get_texture_handle();
    second.reset();
    EXPECT_TRUE(has_texture(textures(), kept));
}

TEST_F(asset_image, get_name_returns_a_copy)
{
    assets::attachment a("name", &r.engine);
    std::string copy = a.get_name();
    copy += "x";
    EXPECT_EQ(a.get_name(), "name");
}

class attachment_asset : public test::assets_fixture {};

TEST_F(attachment_asset, starts_as_a_linear_rgba8_colour_target_cleared_to_opaque_black)
{
    assets::attachment a("a", &r.engine);
    EXPECT_EQ(a.get_type(), interfaces::image_type::attachment);
    EXPECT_EQ(a.get_attachment_type(), interfaces::attachment_type::color);
    EXPECT_EQ(a.get_width(), 0);
    EXPECT_EQ(a.get_height(), 0);
    EXPECT_EQ(a.get_format(), interfaces::pixel_format_type::rgba8);
    const interfaces::attachment_info info = a.get_info();
    EXPECT_EQ(info.load_behaviour, interfaces::attachment_load_op::clear);
    EXPECT_EQ(info.stored_behaviour, interfaces::attachment_store_op::save);
    // The extra parentheses keep the macro from splitting the braced value at its commas.
    EXPECT_EQ(a.get_clear_color(), (interfaces::vec4{0, 0, 0, 1}));
    EXPECT_FALSE(info.generate_mipmaps);
    EXPECT_EQ(a.get_filtering_mode(), interfaces::texture_filtering_mode::linear);
    // The first sampler state reached the texture record.
    const ::zvl::fxr::texture_info& record = textures().pool().get(static_cast<std::uint32_t>(a.get_texture_handle()));
    // Linear is stored as 1 in both filter fields; point is stored as 0, as the next test shows.
    EXPECT_EQ(record.min_filter, 1u);
    EXPECT_EQ(record.mag_filter, 1u);
}

TEST_F(attachment_asset, filtering_changes_send_one_sampler_only_upload)
{
    auto a = std::make_shared<assets::attachment>("a", &r.engine);
    a->set_filtering_mode(interfaces::texture_filtering_mode::point);
    EXPECT_EQ(textures().pool().get(static_cast<std::uint32_t>(a->get_texture_handle())).min_filter, 0u);

    r.build();
    // Uploads recorded up to here are dropped, so the size of one below counts the filtering
    // change alone.
    r.gpu->textures.clear();
    a->set_filtering_mode(interfaces::texture_filtering_mode::trilinear);
    ASSERT_EQ(r.gpu->textures.size(), 1u);
    const auto& upload = r.gpu->textures[0];
    EXPECT_EQ(upload.texture, static_cast<std::uint32_t>(a->get_texture_handle()));
    // Zero size, zero format and no pixels mark an upload that carries sampler state and leaves
    // the texture's contents alone.
    EXPECT_EQ(upload.width, 0u);
    EXPECT_EQ(upload.height, 0u);
    EXPECT_EQ(upload.format, 0u);
    EXPECT_TRUE(upload.pixels.empty());
    EXPECT_EQ(a->get_filtering_mode(), interfaces::texture_filtering_mode::trilinear);
}

TEST_F(attachment_asset, set_info_replaces_format_and_clear_colour)
{
    assets::attachment a("a", &r.engine);
    const interfaces::attachment_info info{interfaces::attachment_load_op::load,
                                           interfaces::attachment_store_op::discard,
                                           interfaces::pixel_format_type::rgba16f,
                                           {0.25f, 0.5f, 0.75f, 0.f},
                                           true};
    a.set_info(info);
    EXPECT_EQ(a.get_format(), interfaces::pixel_format_type::rgba16f);
    EXPECT_EQ(a.get_clear_color(), (interfaces::vec4{0.25f, 0.5f, 0.75f, 0.f}));
    EXPECT_EQ(a.get_info(), info);

    // The single setters write to the same info that set_info replaced, so get_info shows them.
    // Width, height and attachment type are not fields of that info and are read back through
    // their own getters.
    a.set_format(interfaces::pixel_format_type::r8);
    a.set_clear_color({1, 1, 1, 1});
    a.set_width(12);
    a.set_height(34);
    a.set_type(interfaces::attachment_type::depth);
    EXPECT_EQ(a.get_info().format, interfaces::pixel_format_type::r8);
    EXPECT_EQ(a.get_info().clear_color, (interfaces::vec4{1, 1, 1, 1}));
    EXPECT_EQ(a.get_width(), 12);
    EXPECT_EQ(a.get_height(), 34);
    EXPECT_EQ(a.get_attachment_type(), interfaces::attachment_type::depth);
}

} // namespace
