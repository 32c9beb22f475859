/*
 * Checks zvl::audio_manager and its units mainly by what can be heard: tests play files of
 * constant samples and measure the rendered mix. Playback moves on only as the loopback is
 * rendered, so a peak() call whose result is dropped still advances the sounding units by that
 * many seconds. The fixture routes device opening to its own loopback, which lets tests count the
 * opens, and it captures the log. Managers live inside the test bodies, so they are gone before
 * the fixture clears the device source.
 */
#include "zvl/audio_player/audio_manager.hpp"
#include "zvl/audio_player/impl/open_al/device_source.hpp"
#include "zvl/test_support/openal_loopback.hpp"
#include "zvl/test_support/sound_files.hpp"
#include "zvl/utils/errors.hpp"

#include "log_capture.hpp"
#include "sound_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Files and mix share this rate, so 0.1 s means the same number of frames in both.
constexpr int rate = zvl::test::openal_loopback::frequency;
constexpr std::int16_t level = 16384; // half of full scale

// Renders the effect managers' mix through a loopback device installed as
// the OpenAL device source.
class audio_manager_loopback : public ::testing::Test {
protected:
    audio_manager_loopback()
    {
        // The source captures this, so it must not outlive the fixture: the destructor installs an
        // empty one before the loopback member is destroyed.
        zvl::open_al::set_device_source({[this] { return loopback.open(); }, loopback.context_attributes()});
    }

    ~audio_manager_loopback() override { zvl::open_al::set_device_source({}); }

    // A stereo file of constant samples, `seconds` long.
    std::string constant_wav(const std::string& name, double seconds, std::uint16_t channels = 2)
    {
        // The length is cut to whole frames before the channel count is applied, so the last frame
        // is complete.
        const std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate) * channels, level);
        return folder.write(name, zvl::test::pcm16_wav(samples, channels, rate));
    }

    // Peak of the rendered mix over the last half of `seconds` (gain changes
    // and starts are ramped by the mixer).
    float peak(double seconds)
    {
        const auto frames = static_cast<std::size_t>(seconds * rate);
        const auto mix = loopback.render(frames);
        float p = 0;
        // The skipped first half has been rendered all the same: peak(0.1) moves playback by 0.1 s
        // and measures from 0.05 to 0.1 s.
        for (std::size_t i = mix.size() / 2; i < mix.size(); ++i)
            p = std::max(p, std::abs(mix[i]));
        return p;
    }

    zvl::test::sound_folder folder;
    zvl::test::openal_loopback loopback;
    zvl::test::log_capture log;
};

TEST_F(audio_manager_loopback, new_unit_renders_at_gain_0_7)
{
    zvl::audio_manager manager(true);
    auto unit = manager.create_unit(constant_wav("c.wav", 1.0), 0, 0);
    ASSERT_TRUE(unit->is_loaded());
    unit->play(true);
    const float default_level = peak(0.1);
    unit->set_volume(1.0f);
    const float full_level = peak(0.1);
    // Levels are compared as ratios, so the mixer's absolute output does not matter; this check
    // keeps silence out of the divisor.
    ASSERT_GT(full_level, 0.1f);
    EXPECT_NEAR(default_level / full_level, 0.7f, 0.01f);
    unit->set_volume(0.35f);
    EXPECT_NEAR(peak(0.1) / full_level, 0.35f, 0.01f);
}

TEST_F(audio_manager_loopback, looping_pause_and_resume_are_heard)
{
    zvl::audio_manager manager(true);
    auto once = manager.create_unit(constant_wav("once.wav", 0.05), 0, 0);
    once->play(false);
    // Measures 0.02 to 0.04 s of a 0.05 s file; the next call measures 0.09 to 0.14 s, past its
    // end.
    EXPECT_GT(peak(0.04), 0.1f);
    EXPECT_EQ(peak(0.1), 0.0f) << "a sound played once ends with its file";

    auto looped = manager.create_unit(constant_wav("loop.wav", 0.05), 0, 0);
    looped->play(true);
    // Four file lengths go by, which a sound played once would not survive.
    peak(0.2);
    EXPECT_GT(peak(0.04), 0.1f) << "a looped sound goes on past its file's end";

    looped->pause();
    // Lets the ramp down after the pause run out, as the next line demands exact zero.
    peak(0.02);
    EXPECT_EQ(peak(0.1), 0.0f);
    looped->pause(); // paused already: nothing changes
    looped->resume();
    EXPECT_GT(peak(0.04), 0.1f);
    looped->resume(); // playing already: nothing changes
    EXPECT_GT(peak(0.04), 0.1f);
    looped->stop();
    peak(0.02);
    EXPECT_EQ(peak(0.1), 0.0f);
    looped->resume(); // stopped: resume does not restart
    EXPECT_EQ(peak(0.1), 0.0f);
}

TEST_F(audio_manager_loopback, destroying_a_unit_silences_it)
{
    zvl::audio_manager manager(true);
    auto unit = manager.create_unit(constant_wav("c.wav", 1.0), 0, 0);
    unit->play(true);
    EXPECT_GT(peak(0.04), 0.1f);
    // The unit is destroyed while still looping, with no stop() before it.
    unit.reset();
    peak(0.02);
    EXPECT_EQ(peak(0.1), 0.0f);
}

TEST_F(audio_manager_loopback, managers_share_one_device_closed_with_the_last)
{
    // Held by pointer so that the test decides when each manager goes.
    auto first = std::make_unique<zvl::audio_manager>(true);
    auto second = std::make_unique<zvl::audio_manager>(true);
    EXPECT_EQ(loopback.devices_opened(), 1);

    // Units of both managers sound, in whatever order they are driven.
    auto a = first->create_unit(constant_wav("a.wav", 1.0), 0, 0);
    auto b = second->create_unit(constant_wav("b.wav", 1.0), 0, 0);
    a->play(true);
    const float one = peak(0.1);
    EXPECT_GT(one, 0.1f);
    b->play(true);
    // Two equal constant sounds have no phase to cancel, so the peak of both is twice that of one.
    EXPECT_NEAR(peak(0.1), 2 * one, 0.01f);
    a.reset();
    b.reset();

    first.reset();
    EXPECT_EQ(loopback.devices_opened(), 1);
    second.reset();
    // The device went with the second manager: the next one opens a new one.
    zvl::audio_manager third(true);
    EXPECT_EQ(loopback.devices_opened(), 2);
}

TEST_F(audio_manager_loopback, audio_off_opens_no_device_and_units_are_silent)
{
    zvl::audio_manager manager(false);
    // With audio off a path to no file still gives a loaded unit, and nothing is logged about it.
    auto unit = manager.create_unit("not/even/a/file.mp3", 0, 0);
    EXPECT_TRUE(unit->is_loaded());
    unit->play(true);
    unit->set_volume(1.0f);
    unit->pause();
    unit->resume();
    unit->stop();
    EXPECT_EQ(loopback.devices_opened(), 0);
    EXPECT_TRUE(log.records().empty());
}

TEST_F(audio_manager_loopback, channel_count_chooses_the_buffer_format)
{
    zvl::audio_manager manager(true);
    // A mono file of 0.1 s plays 0.1 s; six channels go up as mono, six
    // times as long.
    for (const auto& [channels, sounding] : {std::pair{1, 0.1}, std::pair{6, 0.6}}) {
        SCOPED_TRACE(channels);
        auto unit = manager.create_unit(constant_wav("m.wav", 0.1, static_cast<std::uint16_t>(channels)), 0, 0);
        ASSERT_TRUE(unit->is_loaded());
        unit->play(false);
        // The window ends 0.02 s before the sound does: 0.04 to 0.08 s for mono, 0.29 to 0.58 s
        // for six channels, well beyond the 0.1 s that a mono file lasts.
        EXPECT_GT(peak(sounding - 0.02), 0.1f);
        // Crosses the end of the sound, to 0.12 s or 0.62 s.
        peak(0.04);
        EXPECT_EQ(peak(0.1), 0.0f);
    }
}

TEST_F(audio_manager_loopback, undecodable_files_give_units_that_are_not_loaded)
{
    zvl::audio_manager manager(true);
    const auto path = folder.write("x.mp3", {'I', 'D', '3'});
    EXPECT_FALSE(manager.create_unit(path, 0, 0)->is_loaded());
    EXPECT_TRUE(log.contains(zvl::severity_level::error, "audio_decoder", "Unknown audio file type for: " + path));

    // An empty file and a header cut after four bytes also come back as units, not as exceptions.
    EXPECT_FALSE(manager.create_unit(folder.write("e.wav", {}), 0, 0)->is_loaded());
    EXPECT_FALSE(manager.create_unit(folder.write("bad.wav", {'R', 'I', 'F', 'F'}), 0, 0)->is_loaded());
}

TEST_F(audio_manager_loopback, missing_file_and_corrupt_ogg_raise_from_create_unit)
{
    zvl::audio_manager manager(true);
    // Unlike the undecodable files of the previous test, these two throw, so the caller gets no
    // unit at all.
    EXPECT_THROW(manager.create_unit(folder.path("missing.wav"), 0, 0), std::runtime_error);
    EXPECT_THROW(manager.create_unit(folder.write("bad.ogg", {'O', 'g', 'g', 'S'}), 0, 0), zvl::resource_loading_error);
    // The manager goes on working.
    auto unit = manager.create_unit(constant_wav("ok.wav", 1.0), 0, 0);
    unit->play(true);
    EXPECT_GT(peak(0.1), 0.1f);
}

TEST_F(audio_manager_loopback, failed_open_is_logged_and_does_not_release_another_managers_device)
{
    // The source below captures this by reference, so clearing it later lets the same source open
    // the loopback.
    bool fail = true;
    zvl::open_al::set_device_source(
        {[&]() -> ALCdevice* { return fail ? nullptr : loopback.open(); }, loopback.context_attributes()});
    auto without_device = std::make_unique<zvl::audio_manager>(true);
    EXPECT_TRUE(log.contains(zvl::severity_level::error, "audio_manager_impl", "Failed to create ALC device"));
    // Its units are still built; they make no sound.
    EXPECT_TRUE(without_device->create_unit(constant_wav("a.wav", 0.1), 0, 0)->is_loaded());

    fail = false;
    zvl::audio_manager with_device(true);
    // A manager that never got a device must not count as one of its holders when it goes.
    without_device.reset();
    auto unit = with_device.create_unit(constant_wav("b.wav", 1.0), 0, 0);
    unit->play(true);
    EXPECT_GT(peak(0.1), 0.1f) << "the working manager's device stays open";
}

} // namespace
