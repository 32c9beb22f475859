/*
 * Checks how sounds of a running effect are captured, muted, paused and resumed through the effect
 * context. The fixture loads two tracks, one looped and one not, and the tests drive them through
 * their media interface while the context controls them as a group. Capture depends on the
 * render-task drain: a play shows up in the records only after run_render_tasks, stamped with the
 * frame time set before it.
 */
#include "effect_context_fixture.hpp"

#include <zvl/interfaces/audio_track.hpp>
#include <zvl/interfaces/media.hpp>
#include <zvl/test_support/sound_files.hpp>

#include <gmock/gmock.h>

namespace zvl {
namespace {

class effect_context_audio : public test::effect_context_test {
protected:
    effect_context_audio()
    {
        // 800 mono samples at 8000 Hz make a sound of 100 ms.
        const auto wav = test::pcm16_wav(std::vector<std::int16_t>(800, 1000), 1, 8000);
        for (const char* name : {"loop.wav", "shot.wav"})
            write(name, std::string(wav.begin(), wav.end()));
        context = running(R"({"scene": "sounds"})");
        auto& assets = *scene_of(*context).assets();
        looped = assets.create_audio_track("loop");
        looped->load("loop.wav");
        looped->as_media()->set_looped(true);
        shot = assets.create_audio_track("shot");
        shot->load("shot.wav");
    }

    std::string path_of(const char* name) const { return (effect_folder() / name).string(); }

    std::unique_ptr<scene_effect_context> context;
    std::shared_ptr<interfaces::audio_track> looped;
    std::shared_ptr<interfaces::audio_track> shot;
};

TEST_F(effect_context_audio, capture_records_looped_sounds_at_start_and_later_starts_at_the_drain)
{
    // Record times count from the start of the capture: it begins at 1000 ms, so the loop gets 0
    // and a sound drained at 1250 ms gets 250.
    context->set_frame_time(1'000'000'000);
    looped->as_media()->play();
    context->run_render_tasks(); // the play before the capture is not recorded
    context->start_audio_capture(true, true);
    auto records = context->get_captured_audio();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].file, path_of("loop.wav"));
    EXPECT_TRUE(records[0].is_start);
    EXPECT_TRUE(records[0].looped);
    EXPECT_EQ(records[0].start_offset, 0.0);
    EXPECT_EQ(records[0].end_offset, 0.0);
    EXPECT_EQ(records[0].time_ms, 0);

    shot->as_media()->set_start_position(0.5f);
    shot->as_media()->play();
    // The play is still queued, so only the loop's record is there.
    EXPECT_EQ(context->get_captured_audio().size(), 1u);
    context->set_frame_time(1'250'000'000);
    context->run_render_tasks();
    records = context->get_captured_audio();
    ASSERT_GE(records.size(), 2u);
    // One play may leave more than one record, so each one after the loop's is checked.
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_EQ(records[i].file, path_of("shot.wav"));
        EXPECT_FALSE(records[i].looped);
        EXPECT_EQ(records[i].start_offset, 500.0);
        EXPECT_EQ(records[i].time_ms, 250);
    }

    context->stop_audio_capture();
    shot->as_media()->play();
    context->run_render_tasks();
    // Stopping keeps the records already made and adds none for later plays.
    EXPECT_EQ(context->get_captured_audio().size(), records.size());
}

TEST_F(effect_context_audio, an_inaudible_capture_mutes_every_track_until_it_stops)
{
    context->set_volume(0.4f);
    // The second argument decides whether the capture stays audible.
    context->start_audio_capture(true, false);
    EXPECT_EQ(looped->get_volume(), 0.f);
    EXPECT_EQ(shot->get_volume(), 0.f);
    context->stop_audio_capture();
    EXPECT_FLOAT_EQ(looped->get_volume(), 0.4f);
    EXPECT_FLOAT_EQ(shot->get_volume(), 0.4f);
    EXPECT_FLOAT_EQ(scene_of(*context).assets()->volume(), 0.4f);
}

TEST_F(effect_context_audio, pause_and_play_reach_every_track)
{
    looped->as_media()->play();
    context->pause();
    EXPECT_FALSE(looped->as_media()->is_playing());
    context->play();
    EXPECT_TRUE(looped->as_media()->is_playing());
    context->stop();
    EXPECT_FALSE(looped->as_media()->is_playing());
}

} // namespace
} // namespace zvl
