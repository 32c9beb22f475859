/*
 * Checks how passes_builder turns pass descriptors into pass_info records in the frame resources,
 * with a view in the manager that leads from a pass id to its record. Load and store operations
 * and formats are converted on the way, and later calls add, replace or remove attachments in the
 * same record. Failed preconditions and unknown passes surface as logic_error, unsupported formats
 * as runtime_error, and the tests compare the message text as well as the type.
 */
#include "render_test_support.hpp"

#include <zvl/scene/internal/render/fxr_renderer/builders/passes/passes_builder.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

namespace {

using namespace zvl;
using test::thrown_text;

// Start of the precondition messages. The tests append a number and the text of the failed
// condition and compare the whole string, so rewording a condition in the builder breaks them.
constexpr const char* k_unit = "At libs/scene/zvl/scene/internal/render/fxr_renderer/builders/passes/passes_builder:";

// The defaults describe a colour target that is kept: store 0 converts to store_op 1, and store 1
// to store_op 0. The load value passes through unchanged.
attachment_descriptor color(std::uint32_t texture, std::uint32_t store = 0, std::uint32_t load = 1,
                            std::uint32_t format = 3)
{
    attachment_descriptor a;
    a.format = format;
    a.load_op = load;
    a.store_op = store;
    a.clear_color = {0.1f, 0.2f, 0.3f, 0.4f};
    a.texture = texture;
    return a;
}

// A fresh fixture is made for each test, so pass ids start at 0 again.
struct passes_fixture : ::testing::Test {
    ::zvl::fxr::frame_resources resources;
    fxr_resources_manager manager;
    // Initialised from the two members above, so it has to stay declared after them.
    passes_builder builder{resources, manager};
};

TEST_F(passes_fixture, creates_passes_in_order_with_converted_attachments)
{
    test::log_recorder log;
    EXPECT_EQ(builder.create_pass({"empty", 0, 0, 0.5f, 1, {}, {}}), 0u);
    pass_descriptor target{"rt", 64, 32, 1.0f, 4, {color(5, 0, 2), color(6, 1, 0, 9)}, color(7, 1, 1, 11)};
    EXPECT_EQ(builder.create_pass(target), 1u);
    EXPECT_EQ(log.count(severity_level::info, "passes_builder", "pass empty fxr resources created. pass id: 0"), 1u);
    EXPECT_EQ(log.count(severity_level::info, "passes_builder", "pass rt fxr resources created. pass id: 1"), 1u);

    EXPECT_TRUE(resources.passes[0].color_attachments_.empty());
    EXPECT_FALSE(resources.passes[0].depth_attachment_);
    EXPECT_EQ(resources.passes[0].scale_, 0.5f);
    // Goes through the manager's view to find the record, instead of assuming that the id is also
    // the index in resources.passes.
    const ::zvl::fxr::pass_info& pass = resources.passes[manager.get_pass(1).pass];
    EXPECT_EQ(pass.width_, 64u);
    EXPECT_EQ(pass.samples_count_, 4u);
    ASSERT_EQ(pass.color_attachments_.size(), 2u);
    EXPECT_EQ(pass.color_attachments_[0].store_op, 1u); // SAVE keeps
    EXPECT_EQ(pass.color_attachments_[0].load_op, 2u);
    EXPECT_EQ(pass.color_attachments_[0].texture, 5u);
    EXPECT_EQ(pass.color_attachments_[0].clear_color[2], 0.3f);
    EXPECT_EQ(pass.color_attachments_[1].store_op, 0u); // DISCARD drops
    EXPECT_EQ(pass.color_attachments_[1].format, 8u);   // RGBA32F renders as RGBA16F
    ASSERT_TRUE(pass.depth_attachment_);
    // The descriptor's 11 becomes 10 here, and 12 becomes 11 in the next test: the two format
    // numberings are not the same.
    EXPECT_EQ(pass.depth_attachment_->format, 10u);
    EXPECT_EQ(manager.get_pass(1).name, "rt");
}

TEST_F(passes_fixture, adds_replaces_and_removes_attachments)
{
    const std::uint32_t pass = builder.create_pass({"rt", 0, 0, 1.0f, 1, {color(1), color(2), color(3)}, {}});
    // Later attachments move down, so indexes change after a removal: {1, 2, 3} becomes {2, 3},
    // index 1 then names texture 3 and is replaced by 9, and 4 goes to the end.
    builder.remove_attachment(pass, 0, true);
    const auto textures = [&] {
        std::vector<std::uint32_t> out;
        for (const auto& a : resources.passes[0].color_attachments_)
            out.push_back(a.texture);
        return out;
    };
    EXPECT_EQ(textures(), (std::vector<std::uint32_t>{2, 3}));
    builder.set_attachment(pass, 1, true, color(9));
    builder.add_attachment(pass, true, color(4));
    EXPECT_EQ(textures(), (std::vector<std::uint32_t>{2, 9, 4}));

    // The false selects the depth attachment, of which a pass holds at most one. A second is
    // refused until the first is removed.
    builder.add_attachment(pass, false, color(0xFFFFFFFFu, 0, 1, 11));
    EXPECT_EQ(thrown_text<std::logic_error>([&] { builder.add_attachment(pass, false, color(0, 0, 1, 11)); }),
              std::string(k_unit) + "49. !fxr_pass.depth_attachment_");
    builder.remove_attachment(pass, 0, false);
    EXPECT_NO_THROW(builder.add_attachment(pass, false, color(0, 0, 1, 12)));
    EXPECT_EQ(resources.passes[0].depth_attachment_->format, 11u);
}

TEST_F(passes_fixture, refuses_missing_attachments_unknown_passes_and_unsupported_formats)
{
    const std::uint32_t pass = builder.create_pass({"rt", 0, 0, 1.0f, 1, {color(1)}, {}});
    struct refusal {
        std::function<void()> action;
        std::string text;
    };
    // The pass has one colour attachment and no depth, so index 1 is just past the end and each
    // depth call finds nothing to change.
    const refusal refusals[] = {
        {[&] { builder.set_attachment(pass, 1, true, color(2)); },
         std::string(k_unit) + "60. attachment_index < fxr_pass.color_attachments_.size()"},
        {[&] { builder.set_attachment(pass, 0, false, color(2)); },
         std::string(k_unit) + "63. fxr_pass.depth_attachment_"},
        {[&] { builder.remove_attachment(pass, 1, true); },
         std::string(k_unit) + "74. attachment_index < fxr_pass.color_attachments_.size()"},
        {[&] { builder.remove_attachment(pass, 0, false); }, std::string(k_unit) + "77. fxr_pass.depth_attachment_"},
    };
    for (const refusal& r : refusals)
        EXPECT_EQ(thrown_text<std::logic_error>(r.action), r.text);
    // The refused calls left the sole colour attachment in place.
    EXPECT_EQ(resources.passes[0].color_attachments_.size(), 1u);

    EXPECT_NE(
        thrown_text<std::logic_error>([&] { builder.add_attachment(7, true, color(1)); }).find("cannot find pass."),
        std::string::npos);
    for (std::uint32_t format : {8u, 13u})
        EXPECT_NE(thrown_text<std::runtime_error>([&] {
                      builder.add_attachment(pass, true, color(1, 0, 1, format));
                  }).find("unsupported attachment format."),
                  std::string::npos);
    // A pass whose attachment fails is appended without a view.
    EXPECT_THROW(builder.create_pass({"bad", 0, 0, 1.0f, 1, {color(1, 0, 1, 8)}, {}}), std::runtime_error);
    // Two records but one view: from here on the vectors no longer line up, so a record's index
    // has to be taken from a view.
    EXPECT_EQ(resources.passes.size(), 2u);
    EXPECT_EQ(manager.passes.size(), 1u);
}

} // namespace
