/*
 * Checks how a render target keeps two records of its attachments in step: its own table of four
 * places, and the pass description that the engine's back end is given. Adding, removing or
 * updating an attachment goes through the target, and the tests then compare the table from
 * get_attachments with the pass found through the target's handle. Until the engine is built,
 * attachment changes reach both records; after that they reach the table alone, while size changes
 * still reach the pass. Place 3 is shared between a depth attachment and a fourth colour, which is
 * where the two records can differ.
 */
#include "assets_test_support.hpp"

#include <zvl/scene/internal/assets/gpu_limits.hpp>
#include <zvl/scene/internal/assets/images/attachment.hpp>
#include <zvl/scene/internal/assets/render_target.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace zvl;
using interfaces::attachment_type;
using test::thrown_text;

// Supplies targets, attachments and views of the pass that belong to one engine, the fixture's
// own, so that their handles can be looked up in the same resources.
class render_target_asset : public test::assets_fixture {
protected:
    std::shared_ptr<assets::render_target> target(const char* name = "rt")
    {
        return assets::make_render_target(name, &r.engine, {}, {640, 480}, {640, 480}, 1.0f);
    }

    std::shared_ptr<assets::attachment> attachment(const std::string& name,
                                                   attachment_type type = attachment_type::color)
    {
        // The type is set before the attachment is handed out, because a target picks its place by
        // type and refuses an update once the type has changed.
        auto made = std::make_shared<assets::attachment>(name, &r.engine);
        made->set_type(type);
        return made;
    }

    ::zvl::fxr::pass_info& pass_of(const assets::render_target& t)
    {
        // Two look-ups are needed: the target's handle leads to a pass view in the resources
        // manager, and the number in that view is the key of the pass in the frame's resources.
        // The result is a reference, so callers see the live record and not a snapshot.
        const pass_view& view =
            r.engine.get_assets_builder().get_resources_manager().get_pass(static_cast<std::uint64_t>(t.pass_handle()));
        return frame().passes.at(view.pass);
    }

    // The textures of the pass's colour attachments in order.
    std::vector<std::uint32_t> pass_colors(const assets::render_target& t)
    {
        std::vector<std::uint32_t> textures;
        for (const auto& a : pass_of(t).color_attachments_)
            textures.push_back(a.texture);
        return textures;
    }

    static std::uint32_t texture(const std::shared_ptr<assets::attachment>& a)
    {
        return static_cast<std::uint32_t>(a->get_texture_handle());
    }

    // Builds the expected table as interface pointers, the form get_attachments is compared with.
    // A nullptr stands for an empty place, and shared pointers compare by object, so a different
    // attachment with the same name would not match.
    static std::vector<std::shared_ptr<interfaces::image>>
    places(std::initializer_list<std::shared_ptr<assets::attachment>> list)
    {
        std::vector<std::shared_ptr<interfaces::image>> out;
        for (const auto& a : list)
            out.push_back(a);
        return out;
    }
};

TEST_F(render_target_asset, a_new_target_has_its_pass_and_four_empty_places)
{
    test::log_recorder log;
    auto t = target("fresh");
    EXPECT_EQ(t->get_attachments(), places({nullptr, nullptr, nullptr, nullptr}));
    // The size starts at 0 by 0 in the target and in its pass, although the helper passes 640 by
    // 480 when it makes the target. Only set_extent changes it in these tests.
    EXPECT_EQ(t->get_width(), 0);
    EXPECT_EQ(t->get_height(), 0);
    EXPECT_EQ(t->get_samples_count(), 1);
    EXPECT_EQ(t->get_scale(), 1.0f);
    EXPECT_EQ(t->get_name(), "fresh");
    const ::zvl::fxr::pass_info& pass = pass_of(*t);
    EXPECT_EQ(pass.width_, 0u);
    EXPECT_EQ(pass.height_, 0u);
    EXPECT_EQ(pass.samples_count_, 1u);
    EXPECT_TRUE(pass.color_attachments_.empty());
    EXPECT_FALSE(pass.depth_attachment_);
    EXPECT_EQ(log.with_tag("assets::render_target fresh").size(), 1u);
}

TEST_F(render_target_asset, colour_attachments_fill_places_in_order_and_depth_takes_the_last)
{
    auto t = target();
    auto c0 = attachment("c0"), c1 = attachment("c1"), c2 = attachment("c2");
    auto depth = attachment("d", attachment_type::depth);
    // Depth is added before the last colour on purpose: c2 must still get place 2, and depth must
    // sit in place 3 whatever the order of the calls.
    for (const auto& a : {c0, c1, depth, c2})
        t->add_attachment(a);
    t->add_attachment(c1); // already there: nothing changes

    EXPECT_EQ(t->get_attachments(), places({c0, c1, c2, depth}));
    EXPECT_EQ(pass_colors(*t), (std::vector<std::uint32_t>{texture(c0), texture(c1), texture(c2)}));
    ASSERT_TRUE(pass_of(*t).depth_attachment_);
    // The depth entry is compared with a fixed value that has all bits set, not with the texture
    // handle of the attachment as the colour entries are.
    EXPECT_EQ(pass_of(*t).depth_attachment_->texture, 0xFFFFFFFFu);
    EXPECT_EQ(depth->get_width(), 1);
    EXPECT_EQ(depth->get_height(), 1);
}

TEST_F(render_target_asset, removing_a_colour_attachment_closes_the_gap_in_table_and_pass)
{
    auto t = target();
    auto c0 = attachment("c0"), c1 = attachment("c1"), c2 = attachment("c2"), c3 = attachment("c3");
    for (const auto& a : {c0, c1, c2})
        t->add_attachment(a);
    // Removal shifts the later colours down instead of leaving a hole: c1 moves from place 1 to 0
    // and c2 from 2 to 1, and the pass list shrinks from three entries to two.
    t->remove_attachment(c0);
    EXPECT_EQ(t->get_attachments(), places({c1, c2, nullptr, nullptr}));
    EXPECT_EQ(pass_colors(*t), (std::vector<std::uint32_t>{texture(c1), texture(c2)}));

    // The next colour goes into the first empty place, here 2, and to the end of the pass list, so
    // positions in both records still agree.
    t->add_attachment(c3);
    EXPECT_EQ(t->get_attachments(), places({c1, c2, c3, nullptr}));
    EXPECT_EQ(pass_colors(*t), (std::vector<std::uint32_t>{texture(c1), texture(c2), texture(c3)}));

    t->remove_attachment(c0); // not held: nothing changes
    EXPECT_EQ(pass_colors(*t).size(), 3u);
}

TEST_F(render_target_asset, a_fourth_colour_attachment_leaves_place_three_in_step)
{
    auto t = target();
    auto c0 = attachment("c0"), c1 = attachment("c1"), c2 = attachment("c2"), c3 = attachment("c3");
    auto c4 = attachment("c4");
    // With no depth attachment, the fourth colour may use place 3, the place a depth attachment
    // would take.
    for (const auto& a : {c0, c1, c2, c3})
        t->add_attachment(a);
    // Place 3 must count as a colour here: c3 has to leave the pass as well as the table, or the
    // pass would keep four colours against three.
    t->remove_attachment(c3);
    EXPECT_EQ(t->get_attachments(), places({c0, c1, c2, nullptr}));
    EXPECT_EQ(pass_colors(*t).size(), 3u);

    t->add_attachment(c4);
    EXPECT_EQ(t->get_attachments(), places({c0, c1, c2, c4}));
    // Removing an earlier one moves the fourth down with the pass.
    t->remove_attachment(c1);
    EXPECT_EQ(t->get_attachments(), places({c0, c2, c4, nullptr}));
    EXPECT_EQ(pass_colors(*t), (std::vector<std::uint32_t>{texture(c0), texture(c2), texture(c4)}));
}

TEST_F(render_target_asset, a_refused_attachment_changes_nothing_and_leaves_room_after_a_removal)
{
    auto t = target();
    std::vector<std::shared_ptr<assets::attachment>> colors;
    for (int i = 0; i < 6; ++i)
        colors.push_back(attachment("c" + std::to_string(i)));
    for (int i = 0; i < 4; ++i)
        t->add_attachment(colors[i]);
    // With four colours held there is no place for a fifth. The call is made twice to show that
    // the first failure leaves nothing behind that would alter the second, and the pass still
    // lists four.
    EXPECT_EQ(thrown_text<std::out_of_range>([&] { t->add_attachment(colors[4]); }), "array::at");
    EXPECT_EQ(thrown_text<std::out_of_range>([&] { t->add_attachment(colors[4]); }), "array::at");
    EXPECT_EQ(pass_colors(*t).size(), 4u);

    t->remove_attachment(colors[0]);
    // One removal frees exactly one place. Had the refused attempts been counted, this call would
    // fail or the pass would list more than four colours.
    t->add_attachment(colors[5]);
    EXPECT_EQ(t->get_attachments(), places({colors[1], colors[2], colors[3], colors[5]}));
    EXPECT_EQ(pass_colors(*t).size(), 4u);

    auto d1 = attachment("d1", attachment_type::depth), d2 = attachment("d2", attachment_type::depth);
    auto u = target("depth");
    u->add_attachment(d1);
    // A second depth attachment is refused even though places 0 to 2 are empty, since depth may
    // only go into the last place.
    EXPECT_EQ(thrown_text<std::out_of_range>([&] { u->add_attachment(d2); }), "array::at");
    // Clearing the pass's depth merely because the argument is of depth type would drop d1, so the
    // target has to check that it holds this very attachment.
    u->remove_attachment(d2); // not held: the pass keeps d1
    EXPECT_TRUE(pass_of(*u).depth_attachment_);
    u->remove_attachment(d1);
    EXPECT_FALSE(pass_of(*u).depth_attachment_);
    u->add_attachment(d2);
    EXPECT_EQ(u->get_attachments()[3], d2);
    EXPECT_TRUE(pass_of(*u).depth_attachment_);
}

TEST_F(render_target_asset, four_colours_then_depth_keep_four_pass_colours_and_the_depth)
{
    auto t = target();
    std::vector<std::shared_ptr<assets::attachment>> colors;
    for (int i = 0; i < 4; ++i) {
        colors.push_back(attachment("c" + std::to_string(i)));
        t->add_attachment(colors.back());
    }
    auto depth = attachment("d", attachment_type::depth);
    t->add_attachment(depth);
    // Depth takes place 3 from the fourth colour in the table, while the pass keeps all four
    // colours and gains the depth entry. The two records differ from here on.
    EXPECT_EQ(t->get_attachments()[3], depth);
    EXPECT_EQ(pass_colors(*t).size(), 4u);
    EXPECT_TRUE(pass_of(*t).depth_attachment_);
}

TEST_F(render_target_asset, a_colour_attachment_added_after_the_depth_one_can_leave_again)
{
    auto t = target();
    auto c0 = attachment("c0"), c1 = attachment("c1"), c2 = attachment("c2"), c3 = attachment("c3");
    auto c4 = attachment("c4");
    auto depth = attachment("d", attachment_type::depth);
    for (const auto& a : {c0, c1, c2})
        t->add_attachment(a);
    t->add_attachment(depth);
    t->add_attachment(c3); // takes place 3 from the depth attachment
    EXPECT_EQ(t->get_attachments(), places({c0, c1, c2, c3}));
    // Removing c3 leaves place 3 empty; the depth attachment it displaced does not come back into
    // the table. The pass drops c3 too and is left with three colours.
    t->remove_attachment(c3);
    EXPECT_EQ(t->get_attachments(), places({c0, c1, c2, nullptr}));
    EXPECT_EQ(pass_colors(*t).size(), 3u);
    t->add_attachment(c4);
    EXPECT_EQ(t->get_attachments(), places({c0, c1, c2, c4}));
    EXPECT_EQ(pass_colors(*t).size(), 4u);
}

TEST_F(render_target_asset, force_flags_override_load_and_store)
{
    // Each case pairs the operations set on the attachment with the numbers expected in the pass.
    // Forcing load turns clear, 1, into load, 2, and leaves store at 0; forcing save turns
    // discard, 0, into store, 1, and leaves load at 0.
    struct flag_case {
        bool force_load, force_save;
        interfaces::attachment_load_op load;
        interfaces::attachment_store_op store;
        std::uint32_t expected_load, expected_store;
    };
    // Pass numbering: load 0 don't care, 1 clear, 2 load; store 0
    // discard, 1 store.
    const flag_case cases[] = {
        {false, false, interfaces::attachment_load_op::clear, interfaces::attachment_store_op::discard, 1, 0},
        {true, false, interfaces::attachment_load_op::clear, interfaces::attachment_store_op::discard, 2, 0},
        {false, true, interfaces::attachment_load_op::dont_care, interfaces::attachment_store_op::discard, 0, 1},
    };
    for (const flag_case& c : cases) {
        // A new target for each case keeps the flags and attachments of one case out of the next.
        auto t = target();
        t->set_force_load(c.force_load);
        t->set_force_save(c.force_save);
        auto a = attachment("a");
        // The info is a local copy, so the edits take effect only through set_info, which must
        // come before add_attachment for the pass to be described with them.
        interfaces::attachment_info info = a->get_info();
        info.load_behaviour = c.load;
        info.stored_behaviour = c.store;
        a->set_info(info);
        t->add_attachment(a);
        ASSERT_EQ(pass_of(*t).color_attachments_.size(), 1u);
        EXPECT_EQ(pass_of(*t).color_attachments_[0].load_op, c.expected_load) << c.force_load;
        EXPECT_EQ(pass_of(*t).color_attachments_[0].store_op, c.expected_store) << c.force_save;
    }
}

TEST_F(render_target_asset, only_attachments_can_be_added_or_removed)
{
    auto t = target();
    auto plain = std::make_shared<test::plain_image>(&r.engine);
    // A plain image fits the interface's parameter type, so the mistake shows only at run time,
    // when the cast fails. Only the end of the text is compared, as other text may come before it.
    EXPECT_TRUE(thrown_text<std::logic_error>([&] { t->add_attachment(plain); }).ends_with("Bad asset cast"));
    EXPECT_TRUE(thrown_text<std::logic_error>([&] { t->remove_attachment(plain); }).ends_with("Bad asset cast"));
    // Null has its own exception type, more specific than the logic_error expected for a wrong
    // kind of image.
    EXPECT_THROW(t->add_attachment(nullptr), std::invalid_argument);
    EXPECT_TRUE(pass_colors(*t).empty());
}

TEST_F(render_target_asset, sizes_from_content_are_held_to_the_gpu_limits)
{
    auto t = target();
    const std::int32_t max_side = assets::current_gpu_limits().max_texture_size;
    // Each side is clamped by itself: -5 rises to 0, and 1 << 30 falls to the largest texture side
    // allowed.
    t->set_extent(-5, 1 << 30);
    EXPECT_EQ(t->get_width(), 0);
    EXPECT_EQ(t->get_height(), max_side);
    t->set_extent(320, 200);
    t->set_scale(0.5f);
    // Three samples are not a supported count, so the request is rounded down to 2, and both the
    // target and the pass report the rounded value.
    t->set_samples_count(3);
    const ::zvl::fxr::pass_info& pass = pass_of(*t);
    EXPECT_EQ(pass.width_, 320u);
    EXPECT_EQ(pass.height_, 200u);
    EXPECT_EQ(pass.scale_, 0.5f);
    EXPECT_EQ(pass.samples_count_, 2u);
    EXPECT_EQ(t->get_samples_count(), 2);

    // A scale that is not a positive number is refused and changes nothing.
    const float infinity = std::numeric_limits<float>::infinity();
    // Infinity is positive and NaN fails every ordered comparison, so a plain test for values of
    // zero or less would let both through.
    for (float refused : {0.0f, -1.0f, infinity, -infinity, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_THROW(t->set_scale(refused), std::invalid_argument) << refused;
        EXPECT_EQ(t->get_scale(), 0.5f);
        EXPECT_EQ(pass_of(*t).scale_, 0.5f);
    }

    struct samples_case {
        std::int32_t requested, max_samples, expected;
    };
    // The result is the largest power of two that exceeds neither the request nor the maximum, and
    // at least 1. So 7 of 8 gives 4, 64 of 8 gives 8, 16 of 2 gives 2, and -3 gives 1.
    const samples_case cases[] = {{-3, 8, 1}, {0, 8, 1},  {1, 8, 1}, {3, 8, 2},  {4, 8, 4}, {7, 8, 4},
                                  {8, 8, 8},  {64, 8, 8}, {8, 4, 4}, {16, 2, 2}, {8, 1, 1}};
    for (const samples_case& c : cases)
        EXPECT_EQ(assets::supported_samples_count(c.requested, c.max_samples), c.expected)
            << c.requested << " of " << c.max_samples;
}

TEST_F(render_target_asset, after_the_build_attachments_change_the_table_only)
{
    auto t = target();
    auto c0 = attachment("c0"), c1 = attachment("c1");
    t->add_attachment(c0);
    // The build divides the test: c0 was added before it and is in the pass, while c1 comes after
    // it and reaches the table alone.
    r.build();
    t->add_attachment(c1);
    EXPECT_EQ(t->get_attachments(), places({c0, c1, nullptr, nullptr}));
    EXPECT_EQ(pass_colors(*t).size(), 1u);
    t->remove_attachment(c0);
    EXPECT_EQ(t->get_attachments(), places({c1, nullptr, nullptr, nullptr}));
    // The one colour still in the pass is the entry made for c0, although the table now holds only
    // c1.
    EXPECT_EQ(pass_colors(*t).size(), 1u);
    // Geometry still reaches the pass.
    t->set_extent(64, 32);
    EXPECT_EQ(pass_of(*t).width_, 64u);
}

TEST_F(render_target_asset, pixel_reads_take_non_negative_positions)
{
    auto t = target();
    EXPECT_THROW(t->request_read_pixel(-1, 0), std::invalid_argument);
    EXPECT_THROW(t->request_read_pixel(0, -1), std::invalid_argument);
    // The target still has its initial size of 0 by 0, so a position outside it is accepted; only
    // negative values are refused.
    EXPECT_NO_THROW(t->request_read_pixel(3, 4));
}

TEST_F(render_target_asset, a_changed_attachment_is_described_again_or_refused_when_its_type_moved)
{
    auto t = target();
    auto c0 = attachment("c0");
    t->add_attachment(c0);
    const std::uint32_t rgba8 = pass_of(*t).color_attachments_[0].format;
    c0->set_format(interfaces::pixel_format_type::r8);
    EXPECT_EQ(pass_of(*t).color_attachments_[0].format, rgba8); // the pass keeps what it was given
    // Changing the attachment does not touch the pass by itself. The owner has to call
    // update_attachment, which writes the description again in the same place.
    t->update_attachment(c0);
    EXPECT_NE(pass_of(*t).color_attachments_[0].format, rgba8);
    // The attachment sits in place 0, a colour place, but is no longer a colour. Neither half of
    // the check holds then: the first needs a colour, and the second needs an index past the
    // colour places.
    c0->set_type(attachment_type::depth);
    const std::string text = thrown_text<std::logic_error>([&] { t->update_attachment(c0); });
    EXPECT_TRUE(text.ends_with("change attachment type after attachment assignment is not allowed.: "
                               "attachment_index < zvl::max_color_attachments && is_color || attachment_index >= "
                               "zvl::max_color_attachments && !is_color"))
        << text;
}

} // namespace
