/*
 * Checks audio tracks in two ways: with a recording back end that notes what each unit was asked
 * to do, and with OpenAL rendered into memory, where the gain can be measured. A load resolves the
 * name in the effect folder, replaces the current unit and passes on the positions in
 * milliseconds; play, pause, resume and stop then act on that unit. The asset manager supplies the
 * effect volume and the callback that observes plays.
 */
#include "assets_test_support.hpp"

#include <zvl/audio_player/impl/open_al/device_source.hpp>
#include <zvl/scene/internal/assets/audio_track.hpp>
#include <zvl/test_support/openal_loopback.hpp>
#include <zvl/test_support/sound_files.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace {

using zvl::assets::audio_track;

constexpr int k_rate = zvl::test::openal_loopback::frequency;

// What an audio back end was asked for, and its units' calls.
struct unit_calls {
    std::string path;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::vector<float> volumes;
    std::vector<std::string> calls;
    bool destroyed = false;
};

// Shares its log with the test, so that the destroyed flag can still be read after the unit itself
// is gone.
class recording_unit final : public zvl::audio_unit::impl {
public:
    recording_unit(std::shared_ptr<unit_calls> log, bool loaded) : m_log(std::move(log)), m_loaded(loaded) {}
    ~recording_unit() override { m_log->destroyed = true; }
    void play(bool loop) override { m_log->calls.push_back(loop ? "play looped" : "play"); }
    void stop() override { m_log->calls.push_back("stop"); }
    void pause() override { m_log->calls.push_back("pause"); }
    void resume() override { m_log->calls.push_back("resume"); }
    void set_volume(float gain) override { m_log->volumes.push_back(gain); }
    bool is_loaded() override { return m_loaded; }

private:
    std::shared_ptr<unit_calls> m_log;
    bool m_loaded;
};

// Units for every path; those of names starting with "bad" are not loaded.
class recording_sounds final : public zvl::audio_manager::impl {
public:
    explicit recording_sounds(std::vector<std::shared_ptr<unit_calls>>& units) : m_units(units) {}
    std::unique_ptr<zvl::audio_unit::impl> create_unit(const std::string& path, std::int64_t start_ms,
                                                       std::int64_t end_ms) override
    {
        auto log = std::make_shared<unit_calls>();
        log->path = path;
        log->start_ms = start_ms;
        log->end_ms = end_ms;
        // The log is kept whether or not the unit counts as loaded, so failed loads appear in
        // `units` too.
        m_units.push_back(log);
        // rfind with position 0 can match at the start alone: "bad.wav" gives 0 and is not loaded,
        // "tone.wav" gives npos and is.
        const bool loaded = std::filesystem::path(path).filename().string().rfind("bad", 0) != 0;
        return std::make_unique<recording_unit>(log, loaded);
    }
    void set_enabled(bool) override {}

private:
    std::vector<std::shared_ptr<unit_calls>>& m_units;
};

using observed_play = std::tuple<std::string, bool, std::int64_t, std::int64_t>;

} // namespace

class audio_track_asset : public zvl::test::assets_fixture {
protected:
    audio_track_asset()
    {
        // The files must exist because a load throws for a missing one. Their content does not
        // matter to the recording back end.
        for (const char* name : {"tone.wav", "other.wav", "bad.wav"})
            write(effect_folder() / name, "sound");
        manager.set_audio_track_callback([this](const std::string& track, bool looped, std::int64_t start,
                                                std::int64_t end) { plays.emplace_back(track, looped, start, end); });
    }

    std::shared_ptr<audio_track> make() { return std::make_shared<audio_track>(context, manager, &recorded); }
    std::string path_of(const std::string& name) const { return (effect_folder() / name).string(); }

    // Declared before `recorded`, whose back end holds a reference to this vector and must be
    // destroyed first.
    std::vector<std::shared_ptr<unit_calls>> units;
    zvl::audio_manager recorded{std::make_unique<recording_sounds>(units)};
    std::vector<observed_play> plays;
};

TEST_F(audio_track_asset, volume_is_clamped_and_reaches_the_unit_scaled_by_the_effect_volume)
{
    auto track = make();
    EXPECT_FLOAT_EQ(track->get_volume(), 0.7f);
    // Volumes are kept within 0 to 1. NaN compares false with both bounds and could slip through a
    // plain clamp; here it has to end as 0.
    const std::pair<float, float> rows[] = {
        {1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& [given, stored] : rows) {
        track->set_volume(given);
        EXPECT_EQ(track->get_volume(), stored) << given;
    }

    track->set_volume(0.7f);
    manager.set_volume(0.5f);
    track->load("tone.wav");
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0]->volumes, std::vector<float>{0.7f}) << "a load sends the track's own volume";
    track->set_volume(0.7f);
    // Setting the volume sends it multiplied by the effect volume: 0.7 * 0.5 = 0.35.
    EXPECT_FLOAT_EQ(units[0]->volumes.back(), 0.35f);
}

TEST_F(audio_track_asset, load_makes_a_unit_with_the_positions_of_that_moment)
{
    auto track = make();
    track->set_start_position(1.25f);
    track->set_end_position(2.0019f);
    track->load("tone.wav");
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0]->path, path_of("tone.wav"));
    EXPECT_EQ(units[0]->start_ms, 1250);
    EXPECT_EQ(units[0]->end_ms, 2001) << "fractions of a millisecond are cut off";
    EXPECT_EQ(track->get_current_track(), path_of("tone.wav"));

    // A later start reaches the observer at once but the unit only with the
    // next load.
    track->set_start_position(3.0f);
    track->play();
    EXPECT_EQ(units.size(), 1u);
    track->load("other.wav");
    ASSERT_EQ(units.size(), 2u);
    EXPECT_TRUE(units[0]->destroyed) << "the old unit goes before the new one is made";
    EXPECT_EQ(units[1]->start_ms, 3000);
}

TEST_F(audio_track_asset, a_failed_load_keeps_the_current_track_and_leaves_no_unit)
{
    auto track = make();
    track->load("tone.wav");
    // Looping and playing are both turned on first, so the failed load below has something to
    // clear.
    track->set_looped(true);
    track->play();
    ASSERT_TRUE(track->is_playing());

    track->load("bad.wav");
    // The track's name and its unit part ways here: the old name stays although the old unit is
    // gone and no new one replaced it.
    EXPECT_EQ(track->get_current_track(), path_of("tone.wav"));
    ASSERT_EQ(units.size(), 2u);
    EXPECT_TRUE(units[0]->destroyed);
    EXPECT_TRUE(units[1]->destroyed) << "a unit that did not load is not kept";
    EXPECT_FALSE(track->is_playing());
    EXPECT_FALSE(track->is_looped());

    // A missing file is a runtime_error and a name outside the folders an invalid_argument. Both
    // are thrown before a unit is asked for.
    EXPECT_THROW(track->load("missing.wav"), std::runtime_error);
    for (const char* name : {"../../../etc/passwd", "/etc/passwd", "file:///etc/passwd"})
        EXPECT_THROW(track->load(name), std::invalid_argument) << name;
    EXPECT_EQ(units.size(), 2u) << "refused names reach no back end";
    EXPECT_EQ(track->get_current_track(), path_of("tone.wav"));
}

TEST_F(audio_track_asset, media_operations_act_only_with_a_unit)
{
    auto track = make();
    // The wish to loop is remembered without a unit but reads as false until one is loaded, when
    // it shows as true.
    track->set_looped(true);
    EXPECT_FALSE(track->is_looped()) << "nothing loaded yet";
    track->play();
    EXPECT_FALSE(track->is_playing());
    track->resume();
    EXPECT_FALSE(track->is_playing());

    track->load("tone.wav");
    EXPECT_TRUE(track->is_looped());
    track->play();
    EXPECT_TRUE(track->is_playing());
    track->stop();
    EXPECT_FALSE(track->is_playing());
    track->play();
    EXPECT_TRUE(track->is_playing());
    track->pause();
    EXPECT_FALSE(track->is_playing());
    track->resume();
    EXPECT_TRUE(track->is_playing());
    // Changing the loop flag sends nothing to the unit; the next play carries it, as the last
    // entry of the expected calls shows. The play and resume made before the load are absent from
    // that list.
    track->set_looped(false);
    track->play();
    EXPECT_EQ(units[0]->calls,
              (std::vector<std::string>{"play looped", "stop", "play looped", "pause", "resume", "play"}));

    track.reset();
    EXPECT_TRUE(units[0]->destroyed) << "destroying the track stops its sound";
}

TEST_F(audio_track_asset, each_play_reports_once_to_the_observer)
{
    auto track = make();
    track->set_start_position(0.5f);
    track->set_end_position(1.5f);
    // Without a unit the play is still reported, with an empty track name and looped as false.
    track->play();
    track->load("tone.wav");
    track->set_looped(true);
    track->set_start_position(2.0f);
    track->play();
    track->resume();
    track->pause();
    track->stop();
    // Resume, pause and stop add no entry. The second report takes the start set after the load
    // and passes 2000 and 1500 on as they are, though the start lies past the end.
    EXPECT_EQ(plays, (std::vector<observed_play>{{"", false, 500, 1500}, {path_of("tone.wav"), true, 2000, 1500}}));
}

TEST_F(audio_track_asset, without_an_audio_manager_loads_do_nothing)
{
    auto track = std::make_shared<audio_track>(context, manager, nullptr);
    track->load("tone.wav");
    // With no audio manager the load returns before it checks the name, so a path that throws
    // elsewhere is ignored here.
    track->load("/etc/passwd");
    EXPECT_EQ(track->get_current_track(), "");
    EXPECT_FALSE(track->is_playing());
}

TEST_F(audio_track_asset, the_manager_registers_the_first_track_of_a_name)
{
    auto first = manager.create_audio_track("a");
    // Both calls make a track; the name keeps leading to the first one.
    auto second = manager.create_audio_track("a");
    EXPECT_NE(first, second);
    EXPECT_EQ(manager.find_audio_track("a"), first);
    EXPECT_EQ(manager.find_audio_track("b"), nullptr);
    EXPECT_FLOAT_EQ(first->get_volume(), 0.7f);
    EXPECT_EQ(first->as_media().get(), dynamic_cast<zvl::interfaces::media*>(first.get()));

    // With audio off the units are silent but loaded.
    first->load("tone.wav");
    EXPECT_EQ(first->get_current_track(), path_of("tone.wav"));
    first->as_media()->play();
    EXPECT_TRUE(first->as_media()->is_playing());
}

// The same volumes heard through OpenAL.
class audio_track_loopback : public zvl::test::assets_fixture {
protected:
    audio_track_loopback()
    {
        // Must come before the audio manager below is made, so that it opens its device through
        // the loopback.
        zvl::open_al::set_device_source({[this] { return loopback.open(); }, loopback.context_attributes()});
        speakers = std::make_unique<zvl::audio_manager>(true);
        // Every sample has the same value, so the measured peak follows the gain and not the
        // position in the sound.
        const std::vector<std::int16_t> samples(static_cast<std::size_t>(k_rate) * 2, 16384);
        const auto wav = zvl::test::pcm16_wav(samples, 2, k_rate);
        write(effect_folder() / "tone.wav", std::string(wav.begin(), wav.end()));
    }
    ~audio_track_loopback() override
    {
        // The audio manager goes first because its device came from the loopback; after that the
        // device source can be put back to its default.
        speakers.reset();
        zvl::open_al::set_device_source({});
    }

    // Peak of the mix over the second half of `seconds` (gain changes are
    // ramped by the mixer).
    float peak(double seconds)
    {
        const auto mix = loopback.render(static_cast<std::size_t>(seconds * k_rate));
        float p = 0;
        for (std::size_t i = mix.size() / 2; i < mix.size(); ++i)
            p = std::max(p, std::abs(mix[i]));
        return p;
    }

    zvl::test::openal_loopback loopback;
    std::unique_ptr<zvl::audio_manager> speakers;
};

TEST_F(audio_track_loopback, the_unit_plays_at_the_track_volume_times_the_effect_volume)
{
    auto track = std::make_shared<audio_track>(context, manager, speakers.get());
    manager.set_volume(0.5f);
    track->load("tone.wav");
    track->set_looped(true);
    track->play();
    // The load sent the track's own 0.7 without the effect volume, so this peak stands for a gain
    // of 0.7.
    const float at_load = peak(0.1);
    // Guards the ratios below: a silent mix would make them a division by zero.
    ASSERT_GT(at_load, 0.05f);
    track->set_volume(0.7f);
    EXPECT_NEAR(peak(0.1) / at_load, 0.5f, 0.01f) << "0.35 against the 0.7 of the load";
    track->set_volume(1.5f);
    // 1.5 is clamped to 1 and multiplied by 0.5, so the gain is 0.5 against 0.7, a ratio of about
    // 0.714.
    EXPECT_NEAR(peak(0.1) / at_load, 0.5f / 0.7f, 0.01f);
    track->stop();
    // Renders 20 ms and drops the result, so the end of the stopped sound is out of the mix before
    // silence is checked.
    peak(0.02);
    EXPECT_EQ(peak(0.1), 0.0f);
}
