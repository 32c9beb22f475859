// The effect player's frame processor as the C interface hands it out.
#include "player_test_support.hpp"

#include "zvl/c_interface/internal/player_handles.hpp"

#include <zvl/test_support/log_recorder.hpp>

#include <functional>
#include <string>

namespace {

using zvl::severity_level;
using zvl::test::c_error;
using zvl::test::log_recorder;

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

TEST_F(c_frame_processor, null_arguments_name_themselves)
{
    zvl_frame_processor* record = zvl_effect_player_frame_processor(player, nullptr);
    ASSERT_NE(record, nullptr);
    struct row {
        const char* function;
        const char* message;
        std::function<void(zvl_error**)> call;
    };
    const row rows[] = {
        {"zvl_effect_player_frame_processor", "ep is NULL",
         [](zvl_error** e) { EXPECT_EQ(zvl_effect_player_frame_processor(nullptr, e), nullptr); }},
        {"zvl_effect_player_set_frame_processor", "ep is NULL",
         [&](zvl_error** e) { zvl_effect_player_set_frame_processor(nullptr, record, e); }},
        {"zvl_effect_player_set_frame_processor", "processor is NULL",
         [&](zvl_error** e) { zvl_effect_player_set_frame_processor(player, nullptr, e); }},
    };
    for (const row& r : rows) {
        log_recorder recorder;
        c_error error;
        r.call(&error);
        EXPECT_EQ(error.message(), r.message) << r.function;
        EXPECT_EQ(error.type(), "invalid_argument") << r.function;
        const std::string line = std::string("effect_player: ") + r.function + "() " + r.message;
        EXPECT_EQ(recorder.count(severity_level::error, "effect_player_wrap", line), 1u) << line;
    }
    zvl_frame_processor_destroy(record);
}

} // namespace
