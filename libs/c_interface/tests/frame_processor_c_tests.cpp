// The effect player's frame processor as the C interface hands it out.
#include "player_test_support.hpp"

#include "zvl/c_interface/internal/player_handles.hpp"

namespace {

using zvl::test::c_error;

using c_frame_processor = zvl::test::c_player_test;

TEST_F(c_frame_processor, every_call_gives_a_new_record_of_the_attached_processor)
{
    c_error error;
    zvl_frame_processor* first = zvl_effect_player_frame_processor(player, &error);
    zvl_frame_processor* second = zvl_effect_player_frame_processor(player, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Nothing is attached to a new player.
    EXPECT_EQ(first->processor, nullptr);
    EXPECT_EQ(second->processor, nullptr);

    // Attaching an empty record detaches; the handle may go at once.
    zvl_effect_player_set_frame_processor(player, first, &error);
    EXPECT_EQ(error.error, nullptr) << error.message();
    zvl_frame_processor_destroy(first);
    zvl_frame_processor_destroy(second);
    zvl_frame_processor* third = zvl_effect_player_frame_processor(player, &error);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->processor, nullptr);
    zvl_frame_processor_destroy(third);
    zvl_frame_processor_destroy(nullptr);
}

} // namespace
