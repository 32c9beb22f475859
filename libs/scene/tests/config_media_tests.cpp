/*
 * Loads configurations of sounds and videos and follows them from the JSON item to the track or
 * video, and on to playback. Loading only sets items up: a request to play is pushed on the
 * activation queue as phase 2, and nothing sounds until a test runs that phase. media_players
 * supplies the audio and video players, config_media adds the effect folder with its media files,
 * and media_case makes the same setup available as a plain object for table rows. The failure
 * tests check which items survive a load that stops midway.
 */
#include "config_test_support.hpp"
#include "video_test_support.hpp"

#include <zvl/audio_player/impl/open_al/device_source.hpp>
#include <zvl/interfaces/audio_track.hpp>
#include <zvl/interfaces/media.hpp>
#include <zvl/interfaces/video.hpp>
#include <zvl/scene/internal/entity/serializable_resource.hpp>
#include <zvl/scene/internal/io/effect_file.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/test_support/openal_loopback.hpp>
#include <zvl/test_support/sound_files.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <optional>

namespace {

using namespace zvl;
using namespace zvl::interfaces;
using ::testing::EndsWith;
using ::testing::HasSubstr;

constexpr const char* k_prefix = "At libs/scene/zvl/scene/internal/scene_json_deserializer_1:";

// The items may be an object, whose keys name the media, or an array, whose indices do.
std::string with_media(const std::string& items) { return R"({"scene": "s", "assets": {"media": )" + items + "}}"; }

// The players an effect's sounds and videos go to: sounds are mixed by
// OpenAL into a loopback device, videos decoded by the player of this build
// (whose thread stays paused: tracks advance only when a test says so).
class media_players {
protected:
    media_players()
    {
        // The device source must be in place before the audio manager is constructed. That is why
        // the manager is an optional filled in here and not a plain member, which would be built
        // before this body runs.
        open_al::set_device_source({[this] { return loopback.open(); }, loopback.context_attributes()});
        effect_sounds.emplace(true);
        effect_videos.pause();
    }
    // The source's lambda holds a pointer to this object, so it is replaced before any member is
    // destroyed.
    ~media_players() { open_al::set_device_source({}); }

    // Declared first so that it is destroyed last: the audio manager that plays into the loopback
    // device goes before it.
    test::openal_loopback loopback;
    std::optional<audio_manager> effect_sounds;
    video_player effect_videos;
};

// The order of the bases matters. media_players is constructed first, so its players exist when
// config_fixture receives pointers to them, and it is destroyed after the fixture that uses them.
class config_media : public media_players, public test::config_fixture {
protected:
    config_media() : config_fixture(&effect_videos, &*effect_sounds)
    {
        // As many mono samples as the device frequency make exactly one second of sound, so the
        // range from 0.25 to 0.75 used below lies inside the file.
        const std::vector<std::int16_t> samples(static_cast<std::size_t>(test::openal_loopback::frequency), 8192);
        const auto wav = test::pcm16_wav(samples, 1, test::openal_loopback::frequency);
        write(effect_folder() / "tone.wav", std::string(wav.begin(), wav.end()));
        // Four bytes of text make a file that is found but cannot be decoded, which is a different
        // case from a missing one. The clip is no video either; tests that play it use test
        // decoders.
        write(effect_folder() / "bad.ogg", "OggS");
        write(effect_folder() / "clip.mp4", "not really a video");
    }

    // Reports a missing track under its name, then returns the null pointer, so the caller goes on
    // with it.
    std::shared_ptr<audio_track> track(const std::string& name) const
    {
        auto found = manager.find_audio_track(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // A video of the asset manager, made before the configuration names it,
    // whose tracks decode through test decoders.
    std::shared_ptr<assets::video> video_with_test_decoders(const std::string& name)
    {
        auto made = std::dynamic_pointer_cast<assets::video>(manager.create_image(name, image_type::video));
        EXPECT_NE(made, nullptr);
        test::use_test_decoders(*made, decoders);
        return made;
    }

    // Lists the phases in the order the queue would give them out. It pops from a copy, because
    // the entries can be reached only through the top and the real queue must keep them for
    // run_activation_phase().
    std::vector<int> queued_phases()
    {
        std::vector<int> phases;
        for (auto copy = queue; !copy.empty(); copy.pop())
            phases.push_back(copy.top().phase);
        return phases;
    }

    std::vector<std::shared_ptr<test::decoder_log>> decoders;
};

// A fixture of its own for one case of a table.
struct media_case final : config_media {
    // Google Test declares TestBody() pure virtual; the empty override lets a test create the
    // fixture itself, one per table row.
    void TestBody() override {}
    using assets_fixture::context;
};

TEST_F(config_media, items_make_tracks_and_videos_with_their_positions_looping_and_filtering)
{
    // Filtering words other than "point" and "linear" leave a video's mode.
    manager.create_image("linear", image_type::video)->as_video()->set_filtering(0);
    manager.create_image("trilinear", image_type::video)->as_video()->set_filtering(0);
    load(with_media(R"({
        "silent": {"type": "audio"},
        "tone": {"type": "audio", "file_name": "tone.wav", "from": 0.25, "to": 0.75, "looped": true},
        "end_only": {"type": "audio", "to": 3},
        "clip": {"type": "video", "file_name": "clip.mp4", "filtering": "point", "from": 1.5, "to": 3,
                 "looped": true, "play": false},
        "linear": {"type": "video", "filtering": "linear"},
        "trilinear": {"type": "video", "filtering": "trilinear"}})"));

    auto silent = track("silent");
    EXPECT_EQ(silent->get_current_track(), "");
    EXPECT_FALSE(silent->as_media()->is_looped());
    EXPECT_FALSE(silent->as_media()->is_playing());

    auto tone = track("tone");
    // An audio track reports the full path of the file that was found. The video further down
    // reports "clip.mp4", the name as the configuration wrote it.
    EXPECT_EQ(tone->get_current_track(), (effect_folder() / "tone.wav").string());
    EXPECT_EQ(tone->as_media()->get_start_position(), 0.25f);
    EXPECT_EQ(tone->as_media()->get_end_position(), 0.75f);
    EXPECT_TRUE(tone->as_media()->is_looped());
    EXPECT_FALSE(tone->as_media()->is_playing());

    auto end_only = track("end_only");
    EXPECT_EQ(end_only->as_media()->get_start_position(), 0.0f) << "as the track was made";
    EXPECT_EQ(end_only->as_media()->get_end_position(), 3.0f);

    // Sounds are kept in the asset manager only. Videos are images as well, so the reader lists
    // them among its images.
    for (const char* audio : {"silent", "tone", "end_only"})
        EXPECT_EQ(reader.images().count(audio), 0u) << audio;

    ASSERT_EQ(reader.images().count("clip"), 1u);
    auto clip = reader.images().at("clip");
    EXPECT_EQ(clip, manager.find_image("clip"));
    EXPECT_TRUE(std::dynamic_pointer_cast<serializable_resource>(clip)->is_serializable());
    auto clip_video = clip->as_video();
    EXPECT_EQ(clip_video->get_current_video(), "clip.mp4");
    EXPECT_EQ(clip_video->get_filtering(), 0);
    // The load resets the positions; the item's come after it.
    EXPECT_EQ(clip_video->as_media()->get_start_position(), 1.5f);
    EXPECT_EQ(clip_video->as_media()->get_end_position(), 3.0f);
    EXPECT_TRUE(clip_video->as_media()->is_looped());

    // Both videos began with filtering 0. "linear" moving to 1 shows the word was applied, and
    // "trilinear" staying at 0 shows an unknown word was passed over.
    EXPECT_EQ(reader.images().at("linear")->as_video()->get_filtering(), 1);
    EXPECT_EQ(reader.images().at("trilinear")->as_video()->get_filtering(), 0);
    EXPECT_TRUE(queue.empty()) << "nothing asked to play";
}

TEST_F(config_media, playback_starts_at_activation_after_the_scripts)
{
    auto clip = video_with_test_decoders("clip");
    load(with_media(R"({"tone": {"type": "audio", "file_name": "tone.wav", "play": true},
                         "clip": {"type": "video", "file_name": "clip.mp4", "from": 2, "play": true},
                         "quiet": {"type": "audio", "file_name": "tone.wav", "play": false}})"));
    EXPECT_EQ(reader.images().at("clip"), clip) << "registered at once";
    // One entry each for "tone" and "clip". "quiet" has "play": false and queues nothing.
    EXPECT_EQ(queued_phases(), (std::vector<int>{2, 2}));

    auto tone = track("tone");
    std::vector<bool> playing_during_scripts;
    // Stands in for a script. It is pushed after the load's own entries but has the lower phase,
    // so it must run before them. It fills the vector only when it runs, so a skipped phase 1
    // would leave the vector empty and fail the comparison.
    queue.push({1, [&] { playing_during_scripts = {tone->as_media()->is_playing(), clip->is_playing()}; }});
    run_activation_phase(queue, 0);
    run_activation_phase(queue, 1);
    EXPECT_EQ(playing_during_scripts, (std::vector<bool>{false, false}));
    run_activation_phase(queue, 2);
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(tone->as_media()->is_playing());
    EXPECT_TRUE(clip->is_playing());
    ASSERT_EQ(decoders.size(), 1u);
    // "from": 2 reaches the decoder as a single seek to two seconds, counted in the decoder's time
    // units.
    EXPECT_EQ(decoders[0]->seeks, std::vector<std::uint64_t>{2 * test::k_video_second});
    EXPECT_FALSE(track("quiet")->as_media()->is_playing());
}

TEST_F(config_media, an_undecodable_sound_is_logged_and_the_load_goes_on)
{
    test::log_recorder log;
    load(with_media(R"({"broken": {"type": "audio", "file_name": "bad.ogg", "play": true, "looped": true},
                         "next": {"type": "audio", "file_name": "tone.wav"}})"));
    std::vector<std::string> logged;
    // The failure is reported at info level, not as an error. The file name in the filter keeps
    // other messages of the reader out of the count.
    for (const auto& record : log.with_tag("scene_json_deserializer_1"))
        if (record.level == severity_level::info && record.message.find("bad.ogg") != std::string::npos)
            logged.push_back(record.message);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_THAT(logged[0], EndsWith(". For: " + (effect_folder() / "bad.ogg").string()));

    // Decoding fails without an exception, so the reader carries on with the item and queues its
    // start. Running that start later must do no harm to the empty track.
    EXPECT_EQ(queued_phases(), std::vector<int>{2}) << "its start stays queued";
    EXPECT_EQ(track("next")->get_current_track(), (effect_folder() / "tone.wav").string());
    run_activation_phase(queue, 2);
    EXPECT_FALSE(track("broken")->as_media()->is_playing()) << "a silent track";
}

TEST(config_media_failures, bad_items_fail_the_load_and_keep_what_was_made)
{
    // A message that starts with a digit is a report of the reader and is compared whole, with the
    // prefix. Any other is library text that only has to occur in the failure.
    struct row {
        const char* items;
        const char* message;
        const char* kept; // a track made before the failure
    };
    // The "kept" column shows the order of steps. A bad type fails before anything is made, while
    // a bad file name, position, "looped" or "play" fails after the track exists. In the array row
    // item 0 is complete, so track "0" stays although item 1 fails. The column looks up audio
    // tracks only, so it is null for the video row.
    const row rows[] = {
        {R"({"m": {"type": "Audio"}})", "689. Invalid media type: Audio", nullptr},
        {R"({"m": {"file_name": "tone.wav"}})", "627. Unspecified type in media m", nullptr},
        {R"({"m": "audio"})", "627. Unspecified type in media m", nullptr},
        {R"([{"type": "audio"}, {"play": true}])", "627. Unspecified type in media 1", "0"},
        {R"({"m": {"type": 1}})", "type must be string, but is number", nullptr},
        {R"({"m": {"type": "audio", "file_name": 1}})", "type must be string, but is number", "m"},
        {R"({"m": {"type": "video", "filtering": 1}})", "type must be string, but is number", nullptr},
        {R"({"m": {"type": "audio", "from": "start"}})", "type must be number, but is string", "m"},
        {R"({"m": {"type": "audio", "looped": 1}})", "type must be boolean, but is number", "m"},
        {R"({"m": {"type": "audio", "play": 1}})", "type must be boolean, but is number", "m"},
        {R"({"m": {"type": "audio", "file_name": "missing.wav"}})",
         "Resource not found with specified URL: \"missing.wav\"", "m"},
    };
    for (const auto& [items, message, kept] : rows) {
        SCOPED_TRACE(items);
        media_case f;
        const std::string failure = f.load_failure(with_media(items));
        // The cast matters because std::isdigit is undefined for negative values, which a plain
        // char can hold.
        if (std::isdigit(static_cast<unsigned char>(message[0])))
            EXPECT_EQ(failure, k_prefix + std::string(message)) << "a report of the reader";
        else
            EXPECT_THAT(failure, HasSubstr(message));
        if (kept != nullptr) {
            EXPECT_NE(f.manager.find_audio_track(kept), nullptr);
        }
        // Even the row with a bad "play" leaves the queue empty, so the value is read before a
        // start is queued.
        EXPECT_TRUE(f.queue.empty());
    }

    // A failure after a video's creation leaves it registered.
    media_case f;
    EXPECT_THAT(f.load_failure(with_media(R"({"v": {"type": "video", "play": "yes"}})")),
                EndsWith("type must be boolean, but is string"));
    EXPECT_EQ(f.reader.images().count("v"), 1u);
}

TEST_F(config_media, a_video_named_like_another_image_fails_as_a_bad_cast)
{
    // The name belongs to a texture before the load, so asking for a video of that name meets an
    // asset of another kind. The texture must stay in the manager, and the reader must not list
    // it.
    auto texture = manager.create_image("t", image_type::texture);
    EXPECT_THAT(load_failure(with_media(R"({"t": {"type": "video", "file_name": "clip.mp4"}})")),
                EndsWith("Bad asset cast"));
    EXPECT_EQ(reader.images().count("t"), 0u);
    EXPECT_EQ(manager.find_image("t"), texture);
}

TEST(config_media_failures, files_outside_the_effect_fail_with_the_lookups_error)
{
    for (const char* type : {"audio", "video"}) {
        SCOPED_TRACE(type);
        media_case f;
        // The expected text comes from calling the lookup directly, so the test does not depend on
        // its wording. The assertion below it rules out the text thrown_text() gives when nothing
        // is thrown.
        const std::string refused =
            test::thrown_text<std::invalid_argument>([&] { io::find_effect_file(f.context, "/etc/passwd"); });
        ASSERT_NE(refused, "(nothing thrown)");
        EXPECT_EQ(f.load_failure<std::invalid_argument>(
                      with_media(std::string(R"({"m": {"type": ")") + type + R"(", "file_name": "/etc/passwd"}})")),
                  refused);
    }
}

} // namespace
