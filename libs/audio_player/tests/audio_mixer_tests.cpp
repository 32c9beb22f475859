/*
 * Checks audio_mixer::mix, which adds the sounds named by timed start and stop events into a base
 * track in place. Tests write sounds to a folder, mix them into a silent or patterned base and
 * compare chosen frames with values worked out beforehand. Event times and cut offsets are in
 * milliseconds; at the default base rate of 32000 Hz one millisecond is 32 frames. A mixed frame
 * holds the mean of the source samples from the previous source position through the present one,
 * both included, so constant sounds show levels and ramps show positions.
 */
#include "sound_folder.hpp"

#include "zvl/audio_player/audio_mixer.hpp"
#include "zvl/test_support/log_recorder.hpp"
#include "zvl/test_support/sound_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zvl {
namespace {

using samples = std::vector<std::int16_t>;

// The buffer holds whole frames: 0.1 s of stereo at 32000 Hz is 3200 frames, or 6400 samples.
audio_samples silent_base(double seconds, std::int32_t channels = 2, std::int32_t rate = 32000)
{
    audio_samples base;
    base.channels = channels;
    base.sample_rate = rate;
    base.buffer.assign(static_cast<std::size_t>(seconds * rate) * static_cast<std::size_t>(channels), 0);
    return base;
}

// Repeats one frame, whose length is the channel count: {1000, -600} makes a stereo sound.
samples constant(std::size_t frames, std::vector<std::int16_t> frame)
{
    samples out;
    for (std::size_t i = 0; i < frames; ++i)
        out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

// Frame i of channel c.
std::int16_t at(const audio_samples& track, std::size_t frame, std::size_t channel = 0)
{
    return track.buffer[frame * static_cast<std::size_t>(track.channels) + channel];
}

// The offsets from and to cut the sound, in milliseconds; a to of zero leaves its end uncut, as
// the offset cases below show.
audio_capture_event start(const std::string& file, std::int64_t time_ms, bool looped = false, double from = 0,
                          double to = 0)
{
    return {file, true, looped, from, to, time_ms};
}

// A stop has no offsets of its own: a pause is marked by 1.0 in the field where a start keeps its
// end offset.
audio_capture_event stop(const std::string& file, std::int64_t time_ms, bool pause = false)
{
    return {file, false, false, 0, pause ? 1.0 : 0.0, time_ms};
}

class audio_mixer_test : public ::testing::Test {
protected:
    std::string sound(const std::string& name, const samples& s, std::uint16_t channels, std::uint32_t rate)
    {
        return folder.write(name, test::pcm16_wav(s, channels, rate));
    }

    // 0, 2, 4, ... at 32000 Hz, mono, one second.
    std::string ramp()
    {
        samples s(32000);
        // The remainder keeps the values within 16 bits: the ramp falls back to 0 at frame 15000,
        // about 469 ms in.
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<std::int16_t>(2 * i % 30000);
        return sound("ramp.wav", s, 1, 32000);
    }

    test::sound_folder folder;
    audio_mixer mixer;
};

TEST_F(audio_mixer_test, without_events_the_base_is_unchanged)
{
    audio_samples base = silent_base(0.1);
    // The products outgrow 16 bits and wrap, so the base holds values of both signs.
    for (std::size_t i = 0; i < base.buffer.size(); ++i)
        base.buffer[i] = static_cast<std::int16_t>(i * 31);
    const samples before = base.buffer;
    mixer.mix(base, {}, 1.0f);
    EXPECT_EQ(base.buffer, before);
}

TEST_F(audio_mixer_test, each_frame_gets_the_average_since_the_previous_one_in_every_channel_of_a_mono_sound)
{
    audio_samples base = silent_base(0.5);
    const std::vector events{start(ramp(), 0)};
    mixer.mix(base, events, 1.0f);
    // Frame i averages the ramp's samples i - 1 and i: frame 3 gets (4 + 6) / 2 = 5. Frame 0 has
    // no previous one and shows the first sample, 0.
    const samples expected = {0, 1, 3, 5, 7, 9};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(at(base, i, 0), expected[i]) << i;
        EXPECT_EQ(at(base, i, 1), expected[i]) << i;
    }
    for (std::size_t i = 0; i < base.buffer.size() / 2; ++i)
        ASSERT_EQ(at(base, i, 0), at(base, i, 1)) << "mono sounds alike in both channels, frame " << i;
}

TEST_F(audio_mixer_test, a_stereo_sound_keeps_its_channels_and_volume_scales)
{
    audio_samples base = silent_base(0.1);
    // A constant sound averages to itself, which leaves only the volume: 1000 * 0.5 = 500 and -600
    // * 0.5 = -300.
    const std::vector events{start(sound("lr.wav", constant(32000, {1000, -600}), 2, 32000), 0)};
    mixer.mix(base, events, 0.5f);
    EXPECT_EQ(at(base, 10, 0), 500);
    EXPECT_EQ(at(base, 10, 1), -300);
}

TEST_F(audio_mixer_test, a_start_is_consumed_at_the_first_frame_reaching_its_time)
{
    audio_samples base = silent_base(2.0);
    // 1500 ms at 32 frames each is frame 48000; frame 47999 lies just before the start.
    const std::vector events{start(sound("c.wav", constant(32000, {1000}), 1, 32000), 1500)};
    mixer.mix(base, events, 1.0f);
    EXPECT_EQ(at(base, 47999), 0);
    EXPECT_EQ(at(base, 48000), 1000);
}

TEST_F(audio_mixer_test, a_looped_sound_lasts_to_the_end_and_a_plain_one_finishes_once)
{
    // These 3200 frames last a tenth of the base, so its last frame, 31999, sounds only if the
    // file loops.
    const std::string short_sound = sound("short.wav", constant(3200, {1000}), 1, 32000);
    for (bool looped : {true, false}) {
        SCOPED_TRACE(looped ? "looped" : "not looped");
        // A recorder for each pass keeps the counts of the two cases apart.
        test::log_recorder log;
        audio_samples base = silent_base(1.0);
        const std::vector events{start(short_sound, 0, looped)};
        mixer.mix(base, events, 1.0f);
        EXPECT_EQ(at(base, 1000), 1000);
        EXPECT_EQ(at(base, 31999), looped ? 1000 : 0);
        std::size_t finished = 0;
        // Searching backwards from position 0 can match only at the start, so rfind serves as a
        // prefix test here.
        for (const auto& r : log.with_tag("audio_mixer"))
            if (r.level == severity_level::debug && r.message.rfind(short_sound + " finished ", 0) == 0)
                ++finished;
        EXPECT_EQ(finished, looped ? 0u : 1u);
    }
}

TEST_F(audio_mixer_test, a_looped_stereo_sound_keeps_its_period)
{
    // 50 frames at four times the base rate: one loop every 12.5 base
    // frames. Both channels hold ten times the frame index.
    samples loop;
    for (std::int16_t i = 0; i < 50; ++i)
        loop.insert(loop.end(), {static_cast<std::int16_t>(i * 10), static_cast<std::int16_t>(i * 10)});
    audio_samples base = silent_base(0.01);
    const std::vector events{start(sound("loop.wav", loop, 2, 128000), 0, true)};
    mixer.mix(base, events, 1.0f);
    // Each base frame moves four source frames on and averages five samples. Frame 12 covers
    // source frames 44 to 48, mean 46, so 460; frame 13 covers 48, 49, 0, 1 and 2, mean 20, so
    // 200; frame 14 covers 2 to 6, so 40.
    struct expected_t {
        std::size_t frame;
        std::int16_t value;
    };
    // The second wrap comes 12 frames after the first, the third 12.5 on
    // average later: the wrapped position is timed in frames, so no loop
    // loses a frame.
    const expected_t expected[] = {{12, 460}, {13, 200}, {14, 40},  {15, 80},  {24, 440}, {25, 380},
                                   {26, 20},  {36, 420}, {37, 460}, {38, 200}, {39, 40}};
    for (const auto& e : expected) {
        EXPECT_EQ(at(base, e.frame, 0), e.value) << e.frame;
        EXPECT_EQ(at(base, e.frame, 1), e.value) << e.frame;
    }
}

TEST_F(audio_mixer_test, a_start_after_a_pause_plays_from_the_beginning)
{
    audio_samples base = silent_base(0.5);
    const std::string file = ramp();
    // The pause falls on frame 3200 and the second start on 6400. Frame 3199 holds 2 * 3199 - 1 =
    // 6397; carrying on from there would give values near 6400, while a restart gives 0, 1, 3.
    const std::vector events{start(file, 0), stop(file, 100, true), start(file, 200)};
    mixer.mix(base, events, 1.0f);
    EXPECT_EQ(at(base, 3199), 6397) << "still sounding before the pause";
    EXPECT_EQ(at(base, 3200), 0) << "paused";
    EXPECT_EQ(at(base, 6399), 0);
    EXPECT_EQ(at(base, 6400), 0) << "the restart's first frame adds nothing";
    EXPECT_EQ(at(base, 6401), 1);
    EXPECT_EQ(at(base, 6402), 3);
}

TEST_F(audio_mixer_test, offsets_cut_the_sound_on_whole_frames)
{
    // One second of stereo at 44100 Hz: 1000 | -1000 in the first half,
    // 2000 | -2000 in the second.
    samples halves = constant(22050, {1000, -1000});
    const samples second = constant(22050, {2000, -2000});
    halves.insert(halves.end(), second.begin(), second.end());
    const std::string file = sound("halves.wav", halves, 2, 44100);
    struct case_t {
        const char* name;
        double from;
        double to;
        std::size_t last_frame; // last base frame that sounds
        std::int16_t left;
    };
    // Base and sound share a rate, so their frames match one to one. Half a second is 22050
    // frames, the last being 22049; dropping 66 of 44100 frames leaves 44034, the last being
    // 44033.
    const case_t cases[] = {
        {"the second half", 500, 0, 22049, 2000},
        {"an end past the sound", 500, 5000, 22049, 2000},
        {"the first half", 0, 500, 22049, 1000},
        // 1.5125 ms is 66.7 frames (133.4 samples): the cut starts at frame
        // 66, not inside it with the channels swapped.
        {"a start inside a frame", 1.5125, 0, 44033, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        audio_samples base = silent_base(1.2, 2, 44100);
        const std::vector events{start(file, 0, false, c.from, c.to)};
        mixer.mix(base, events, 1.0f);
        // A cut at an odd sample would swap the channels and show here as the opposite sign.
        EXPECT_EQ(at(base, 10, 0), c.left);
        EXPECT_EQ(at(base, 10, 1), -c.left);
        EXPECT_NE(at(base, c.last_frame, 0), 0);
        // The frame right after the last one is left unchecked; silence is demanded from the one
        // after it.
        EXPECT_EQ(at(base, c.last_frame + 2, 0), 0);
    }
}

TEST_F(audio_mixer_test, a_stereo_sound_mixes_into_a_stereo_base_as_into_the_first_channels_of_a_wider_one)
{
    // Distinct, uneven channels and a busy base, so that any difference in
    // which samples are summed, how they are scaled or in what order they
    // are added shows; 96000 and 192000 Hz step past two source frames.
    samples sound_a;
    samples sound_b;
    // Even at the extremes the mix stays near 0.7 * (15010 + 12000) + 2000 = 20907, under 32767,
    // so clamping cannot hide a difference.
    for (std::int32_t i = 0; i < 9000; ++i) {
        sound_a.insert(sound_a.end(), {static_cast<std::int16_t>(i * 7919 % 20000 - 10000),
                                       static_cast<std::int16_t>(i * 104729 % 30011 - 15000)});
        sound_b.insert(sound_b.end(), {static_cast<std::int16_t>(i * 31 % 9001 - 4500),
                                       static_cast<std::int16_t>(12000 - i * 17 % 24001)});
    }
    // Values depend on frame and channel alone, so channels 0 and 1 start out alike in bases of
    // two and three channels.
    auto busy_base = [](std::int32_t channels) {
        audio_samples base = silent_base(1.0, channels);
        for (std::size_t v = 0; v < base.buffer.size(); ++v) {
            const std::size_t frame = v / static_cast<std::size_t>(channels);
            const std::size_t channel = v % static_cast<std::size_t>(channels);
            base.buffer[v] = static_cast<std::int16_t>(static_cast<int>((frame * 37 + channel * 1000) % 4000) - 2000);
        }
        return base;
    };
    for (std::uint32_t rate : {11025u, 22050u, 32000u, 44100u, 48000u, 96000u, 192000u}) {
        const std::string a = sound("a" + std::to_string(rate) + ".wav", sound_a, 2, rate);
        const std::string b = sound("b" + std::to_string(rate) + ".wav", sound_b, 2, rate);
        // The rate decides what the pause meets: 9000 frames last 816 ms at 11025 Hz, so 610 ms
        // cuts b short, but 408 ms at 22050 Hz, where b has ended by itself at 528 ms.
        const std::vector events{start(a, 0, true), start(b, 120), stop(b, 610, true), start(b, 700)};
        audio_samples stereo = busy_base(2);
        audio_samples wider = busy_base(3);
        mixer.mix(stereo, events, 0.7f);
        mixer.mix(wider, events, 0.7f);
        // Without this, two bases left untouched would pass the comparison below.
        EXPECT_NE(stereo.buffer, busy_base(2).buffer) << rate;
        // Counting gives one failure for a rate instead of up to 64000.
        std::size_t differing = 0;
        for (std::size_t frame = 0; frame < 32000; ++frame)
            for (std::size_t channel = 0; channel < 2; ++channel)
                differing += at(stereo, frame, channel) != at(wider, frame, channel) ? 1 : 0;
        EXPECT_EQ(differing, 0u) << rate;
    }
}

TEST_F(audio_mixer_test, sums_beyond_sixteen_bits_are_clamped)
{
    // Two such sounds sum to 65534 or -65536, which would come out as -2 or 0 if the sum wrapped
    // to 16 bits.
    for (std::int16_t full : {std::int16_t{32767}, std::int16_t{-32768}}) {
        audio_samples base = silent_base(0.1);
        const std::string a = sound("a.wav", constant(3200, {full}), 1, 32000);
        const std::string b = sound("b.wav", constant(3200, {full}), 1, 32000);
        const std::vector events{start(a, 0), start(b, 0)};
        mixer.mix(base, events, 1.0f);
        EXPECT_EQ(at(base, 100), full);
    }
}

TEST_F(audio_mixer_test, a_sound_that_does_not_decode_is_skipped)
{
    test::log_recorder log;
    audio_samples base = silent_base(0.1);
    const std::string mp3 = folder.write("song.mp3", {1, 2, 3});
    // One file has an unknown type and the other does not exist; neither may raise out of mix() or
    // change the base.
    const std::vector events{start(mp3, 0), start(folder.path("missing.wav"), 0)};
    mixer.mix(base, events, 1.0f);
    EXPECT_EQ(base.buffer, silent_base(0.1).buffer);
    EXPECT_EQ(log.count(severity_level::error, "audio_decoder", "Unknown audio file type for: " + mp3), 1u);
}

} // namespace
} // namespace zvl
