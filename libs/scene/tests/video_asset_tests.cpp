/*
 * Checks a video image from loading to display: which track it makes, how playback calls reach the
 * decoder, when loading results are reported and how decoded frames get to the GPU. The player is
 * paused in the fixture, so a test moves it by hand: the player's update lets tracks decode, then
 * the video's update takes the due frame and reports waiting results. Test decoders write what
 * they are asked into shared logs, which the tests can read even after the track is gone. The last
 * test resumes the player and uses real threads.
 */
#include "assets_test_support.hpp"
#include "thrown_text.hpp"
#include "video_test_support.hpp"

#include <zvl/scene/internal/assets/images/video.hpp>
#include <zvl/scene/internal/assets/images/video_frame.hpp>
#include <zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion.hpp>
#include <zvl/scene/internal/render/fxr_renderer/misc/types_casts.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/frame_data.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using zvl::video_track;
using zvl::assets::video;
using zvl::interfaces::image_type;
using zvl::interfaces::pixel_format_type;
using bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t k_second = zvl::test::k_video_second;

using zvl::test::decoder_log;
using zvl::test::test_decoder;
using zvl::test::test_frame;

// Keeps each reported result in order, so a report delivered twice shows up as a second entry.
struct recorded_listener final : zvl::interfaces::video_loading_result_listener {
    std::vector<bool> results;
    void on_loading_result(bool success) override { results.push_back(success); }
};

} // namespace

// Gives each test a paused player, two files that can be named in load() and a list of the
// decoders made so far.
class video_asset : public zvl::test::assets_fixture {
protected:
    video_asset()
    {
        // Tracks advance only when the test says so.
        videos.pause();
        // The contents are never decoded by the test decoders, but the files must exist, since
        // loading a missing name throws.
        write(effect_folder() / "clip.mp4", "not really a video");
        write(effect_folder() / "other.mp4", "nor this");
    }

    // A video of the manager whose tracks decode through test decoders.
    std::shared_ptr<video> make(const std::string& name = "v")
    {
        auto made = std::dynamic_pointer_cast<video>(manager.create_image(name, image_type::video));
        EXPECT_NE(made, nullptr);
        use_test_decoders(*made);
        return made;
    }

    void use_test_decoders(video& made) { zvl::test::use_test_decoders(made, decoders); }

    // Puts a 2 x 2 frame, 16 bytes at four per pixel, in the decoder's queue. The returned flag is
    // shared with the frame, so a test can make it ready later by storing true.
    std::shared_ptr<std::atomic<bool>> queue_frame(decoder_log& log, std::uint32_t texture, bool ready,
                                                   std::int32_t components = 0, bytes pixels = bytes(2 * 2 * 4, 9))
    {
        auto flag = std::make_shared<std::atomic<bool>>(ready);
        log.frames.push_back(std::make_unique<test_frame>(texture, 2, 2, std::move(pixels), components, flag));
        return flag;
    }

    // One frame of the scene: the player decodes, the video takes what is due.
    void frame(video& v)
    {
        // The player goes first; the other way round, a frame queued just before would be taken
        // one call late.
        videos.update_tracks(false);
        v.update(no_events);
    }

    zvl::frame_data no_events;
    // One log for each track made, in the order of the loads. They are shared with the decoders
    // and stay readable after a decoder is destroyed.
    std::vector<std::shared_ptr<decoder_log>> decoders;
};

TEST_F(video_asset, a_fresh_video_has_no_track_and_answers_as_a_video)
{
    zvl::test::log_recorder log;
    auto v = make();
    ASSERT_FALSE(log.with_tag("asset_manager").empty());
    EXPECT_EQ(log.with_tag("asset_manager").back().message, "video `v` created");
    // Asking for a texture under a name already in use returns the existing video and ignores the
    // requested type.
    EXPECT_EQ(manager.create_image("v", image_type::texture), v) << "the name holds the video";
    EXPECT_EQ(v->get_type(), image_type::video);
    EXPECT_EQ(v->as_video().get(), static_cast<zvl::interfaces::video*>(v.get()));
    EXPECT_EQ(v->as_media().get(), static_cast<zvl::interfaces::media*>(v.get()));
    EXPECT_EQ(v->get_current_video(), "");
    EXPECT_EQ(v->get_width(), 0);
    EXPECT_EQ(v->get_height(), 0);
    EXPECT_EQ(v->get_track_info(), zvl::interfaces::video_track_info{});
    EXPECT_EQ(v->get_filtering(), 1);
    EXPECT_FALSE(v->is_playing());
    // Without a track the playback calls do nothing and do not throw, and no decoder is made on
    // their account.
    v->play();
    v->pause();
    v->resume();
    v->stop();
    frame(*v);
    EXPECT_FALSE(v->is_playing());
    EXPECT_TRUE(decoders.empty());
}

TEST_F(video_asset, load_reports_its_result_once_at_a_later_update)
{
    auto v = make();
    auto listener = std::make_shared<recorded_listener>();
    v->load("clip.mp4", listener);
    ASSERT_EQ(decoders.size(), 1u);
    // The source holds a string for a file and an int for a descriptor. The name given to load()
    // has been resolved to the full path in the effect folder.
    EXPECT_EQ(std::get<std::string>(*decoders[0]->source), (effect_folder() / "clip.mp4").string());
    EXPECT_EQ(v->get_current_video(), "clip.mp4");
    EXPECT_EQ(v->get_start_position(), 0.0f);
    // -1 is the end position after a load and stands for no limit.
    EXPECT_EQ(v->get_end_position(), -1.0f);
    // Before the first frame the decoder tells the size.
    EXPECT_EQ(v->get_width(), 320);
    EXPECT_EQ(v->get_height(), 240);
    EXPECT_EQ(v->get_track_info(), (zvl::interfaces::video_track_info{10 * k_second, 77}));

    frame(*v);
    EXPECT_TRUE(listener->results.empty()) << "nothing reported yet";
    decoders[0]->report(true); // as from the player's thread
    EXPECT_TRUE(listener->results.empty()) << "reports wait for the render thread";
    // Two updates after one report, but the listener must hear it once only.
    frame(*v);
    frame(*v);
    EXPECT_EQ(listener->results, std::vector<bool>{true});
}

TEST_F(video_asset, the_only_decoder_of_this_build_reports_failure)
{
    // Made without the fixture's helper, so the video keeps its own track maker instead of a test
    // decoder.
    auto v = std::dynamic_pointer_cast<video>(manager.create_image("plain", image_type::video));
    auto listener = std::make_shared<recorded_listener>();
    v->load("clip.mp4", listener);
    frame(*v);
    EXPECT_EQ(listener->results, std::vector<bool>{false});
    EXPECT_EQ(v->get_width(), 0);
    v->play();
    frame(*v);
    // Nothing was built in this test, so there may be no GPU object to look at; if there is one,
    // no texture may have been attached.
    EXPECT_TRUE(r.gpu == nullptr || r.gpu->external_textures.empty());
}

TEST_F(video_asset, load_by_descriptor_names_the_descriptor)
{
    auto v = make();
    v->load_by_fd(7, nullptr);
    ASSERT_EQ(decoders.size(), 1u);
    // The descriptor reaches the decoder as a number, while the video's name becomes its decimal
    // text.
    EXPECT_EQ(std::get<int>(*decoders[0]->source), 7);
    EXPECT_EQ(v->get_current_video(), "7");
}

TEST_F(video_asset, unsupported_filtering_fails_and_leaves_no_track)
{
    auto v = make();
    v->load("clip.mp4", nullptr);
    v->set_start_position(1);
    // Setting the mode does not fail by itself; the error comes with the next load, which has to
    // make a track with it.
    v->set_filtering(2);
    const std::string text = zvl::test::thrown_text<std::runtime_error>([&] { v->load("other.mp4", nullptr); });
    EXPECT_TRUE(text.ends_with("Unsupported texture filtering mode.")) << text;
    EXPECT_EQ(decoders.size(), 1u) << "no track made";
    // The name stays that of the last successful load, even though its track is already given up.
    EXPECT_EQ(v->get_current_video(), "clip.mp4");

    // The old track went back to the player and is not used again.
    frame(*v);
    EXPECT_TRUE(decoders[0]->destroyed);
    // Zero again rather than the decoder's 320: the video no longer asks the old track.
    EXPECT_EQ(v->get_width(), 0);
    EXPECT_EQ(v->get_track_info(), zvl::interfaces::video_track_info{});
    v->play();
    v->pause();
    v->stop();
    EXPECT_FALSE(v->is_playing());

    // The failure is not lasting. With a mode that is supported the same load makes a new track.
    v->set_filtering(0);
    v->load("other.mp4", nullptr);
    ASSERT_EQ(decoders.size(), 2u);
    EXPECT_EQ(v->get_current_video(), "other.mp4");
}

TEST_F(video_asset, names_outside_the_effect_and_resource_folders_are_refused)
{
    auto v = make();
    // A path climbing out of the folder, an absolute path and a file URL are all refused as
    // invalid arguments. A plain name that does not exist is another error, std::runtime_error.
    for (const char* name : {"../../../etc/passwd", "/etc/passwd", "file:///etc/passwd"})
        EXPECT_THROW(v->load(name, nullptr), std::invalid_argument) << name;
    EXPECT_THROW(v->load("missing.mp4", nullptr), std::runtime_error);
    // Names are checked before a track is made, so none of the refused loads got as far as a
    // decoder.
    EXPECT_TRUE(decoders.empty());
    EXPECT_EQ(v->get_current_video(), "");
}

TEST_F(video_asset, playback_goes_to_the_track_with_microsecond_positions)
{
    auto v = make();
    v->load("clip.mp4", nullptr);
    decoder_log& log = *decoders[0];

    // An end of 0 or less plays to the end of the file.
    v->set_start_position(2);
    // With an end of 0 the start is not held back, so this play seeks to 2 seconds.
    v->set_end_position(0);
    v->play();
    EXPECT_TRUE(v->is_playing());
    v->set_start_position(5);
    // The start lies behind the end here. The seek goes to the smaller of the two, 3 seconds, and
    // not to 5.
    v->set_end_position(3);
    v->play();
    EXPECT_EQ(log.seeks, (std::vector<std::uint64_t>{2 * k_second, 3 * k_second}));

    v->pause();
    v->pause();
    EXPECT_EQ(log.pauses, 1) << "a paused track pauses once";
    EXPECT_FALSE(v->is_playing());
    v->resume();
    EXPECT_TRUE(v->is_playing());
    v->stop();
    EXPECT_FALSE(v->is_playing());
    EXPECT_EQ(log.stops, 1);
    // Stopping is not pausing: resume continues only a paused track, so after a stop playback has
    // to begin with play().
    v->resume();
    EXPECT_FALSE(v->is_playing()) << "resume without a pause changes nothing";

    // Looping is stored as set; a new load resets the positions.
    v->set_looped(true);
    EXPECT_TRUE(v->is_looped());
    v->load("other.mp4", nullptr);
    EXPECT_EQ(v->get_start_position(), 0.0f);
    EXPECT_EQ(v->get_end_position(), -1.0f);
}

TEST_F(video_asset, gpu_frames_attach_once_built_and_unready_frames_wait)
{
    auto v = make();
    v->load("clip.mp4", nullptr);
    v->play();
    // Before the GPU build there is nothing to attach the frame to.
    queue_frame(*decoders[0], 41, true);
    // The frame is taken even though it cannot be attached yet, so the size is now the frame's 2 x
    // 2 instead of the 320 x 240 told by the decoder.
    frame(*v);
    EXPECT_EQ(v->get_width(), 2);
    EXPECT_EQ(v->get_height(), 2);

    r.build();
    const auto handle = static_cast<std::uint32_t>(v->get_texture_handle());
    // No new frame is queued before this call, so what gets attached is the one kept since before
    // the build.
    frame(*v);
    ASSERT_EQ(r.gpu->external_textures.size(), 1u) << "the waiting frame is attached after the build";
    EXPECT_EQ(r.gpu->external_textures[0], std::make_pair(handle, 41u));

    // Texture 42 arrives with its flag off, and the video has to hold it over several updates
    // without attaching it.
    auto ready = queue_frame(*decoders[0], 42, false);
    frame(*v);
    EXPECT_EQ(r.gpu->external_textures.size(), 1u) << "a frame not ready is not shown";
    frame(*v);
    EXPECT_EQ(r.gpu->external_textures.size(), 1u);
    // The flag alone changes here. The next update must notice it by itself, as the decoder
    // delivers nothing more.
    ready->store(true);
    frame(*v);
    ASSERT_EQ(r.gpu->external_textures.size(), 2u) << "shown without a new frame";
    EXPECT_EQ(r.gpu->external_textures[1], std::make_pair(handle, 42u));
    frame(*v);
    EXPECT_EQ(r.gpu->external_textures.size(), 2u) << "shown once";
}

TEST_F(video_asset, metal_frames_upload_their_pixels_in_their_channel_order)
{
    struct row {
        std::int32_t components;
        std::optional<pixel_format_type> format; // none: refused
    };
    // The component code decides the pixel format: 0 gives rgba8, 1 gives bgra8, and 2 has no
    // format and makes the update throw.
    const row rows[] = {{0, pixel_format_type::rgba8}, {1, pixel_format_type::bgra8}, {2, std::nullopt}};
    for (const row& c : rows) {
        // Each row gets its own engine with the metal backend, so the recorded uploads of one row
        // cannot mix with those of another.
        zvl::test::recording_engine metal(zvl::interfaces::render_backend_type::metal);
        auto v = std::make_shared<video>("m", &metal.engine, context, videos);
        std::shared_ptr<decoder_log> log;
        // The log is captured by reference and is set only when load() makes the track, so it must
        // not be used before that.
        v->set_track_maker([&log](const video::track_source&, video_track::p_impl::loading_callback on_loaded,
                                  std::int32_t filtering) {
            log = std::make_shared<decoder_log>();
            return std::make_unique<video_track>(std::make_unique<test_decoder>(filtering, on_loaded, log));
        });
        v->set_filtering(0);
        v->load("clip.mp4", nullptr);
        v->play();
        const bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        // Two equal frames, so that the rgba8 row has one to take before the build and another to
        // upload after it.
        queue_frame(*log, 0, true, c.components, pixels);
        queue_frame(*log, 0, true, c.components, pixels);
        videos.update_tracks(false);
        if (!c.format) {
            const std::string text = zvl::test::thrown_text<std::runtime_error>([&] { v->update(no_events); });
            EXPECT_TRUE(text.ends_with("Unsupported video components swizzle.")) << text;
            // The frame is dropped before the error leaves the update. Otherwise each later update
            // would throw again for the same frame.
            EXPECT_NO_THROW(v->update(no_events)) << "a refused frame is not tried again";
            continue;
        }
        const auto handle = static_cast<std::uint32_t>(v->get_texture_handle());
        if (*c.format == pixel_format_type::rgba8) {
            // Before the build the pixels wait in the builders.
            v->update(no_events);
            const auto& before_build =
                metal.engine.get_assets_builder().get_backend_context().get_textures_builder().pool().get(handle);
            const zvl::ktx_meta meta{static_cast<std::uint32_t>(*c.format), 2, 2, 1, 1, 1, 1};
            // The builder does not keep raw pixels but the KTX form, made from a 2 x 2 description
            // and the same 16 bytes.
            EXPECT_EQ(before_build.data, zvl::convert_to_ktx(meta, pixels.data(), pixels.size()));
            EXPECT_EQ(before_build.min_filter, 0u) << "the video's filtering";
        }

        metal.build();
        // Tells the recorder that a texture write carries 16 bytes. It has to be set before the
        // update that uploads, or the pixels compared below would not match.
        metal.gpu->texture_pixel_bytes = pixels.size();
        videos.update_tracks(false);
        v->update(no_events);
        ASSERT_EQ(metal.gpu->textures.size(), 1u);
        const auto& written = metal.gpu->textures[0];
        EXPECT_EQ(written.texture, handle);
        EXPECT_EQ(written.format,
                  static_cast<std::uint32_t>(zvl::fxr_attachment_format_cast(static_cast<std::uint32_t>(*c.format))));
        EXPECT_EQ(written.width, 2u);
        // Two pixels of four bytes make a row of 8 bytes, without padding.
        EXPECT_EQ(written.row_stride, 8u);
        // The bytes arrive in the order in which they were decoded, for bgra8 too. Only the
        // texture format tells the channel order, and nothing is swapped on the way.
        EXPECT_EQ(written.pixels, pixels);
        EXPECT_TRUE(metal.gpu->external_textures.empty());
    }
}

TEST_F(video_asset, late_loading_callbacks_write_nowhere)
{
    auto v = make();
    auto first = std::make_shared<recorded_listener>();
    auto second = std::make_shared<recorded_listener>();
    v->load("clip.mp4", first);
    v->load("other.mp4", second);
    // The log still holds the callback of the first track, so it can report after the second load
    // has replaced that track. Neither listener may hear it, the new one least of all.
    decoders[0]->report(true); // the replaced track reports late
    frame(*v);
    EXPECT_TRUE(first->results.empty());
    EXPECT_TRUE(second->results.empty());
    decoders[1]->report(false);
    frame(*v);
    EXPECT_EQ(second->results, std::vector<bool>{false});

    // A video gone before its track reports: the callback writes nothing.
    auto unregistered = std::make_shared<video>("gone", &r.engine, context, videos);
    // This video is not registered with the manager, so the test owns the only lasting reference
    // and reset() below really destroys it. Its decoder is the third in the list, index 2.
    use_test_decoders(*unregistered);
    unregistered->load("clip.mp4", first);
    // Copied out so that the callback can be called after the video is gone.
    auto report = decoders[2]->report;
    unregistered.reset();
    report(true);
    // A track handed back is destroyed by the player during its update, not at once by the video's
    // destructor.
    videos.update_tracks(false);
    EXPECT_TRUE(decoders[2]->destroyed) << "the destroyed video handed its track back";
    EXPECT_TRUE(first->results.empty());
}

TEST_F(video_asset, results_from_the_players_thread_are_heard_once_and_outlive_nothing)
{
    // Undoes the fixture's pause: from here the player moves the tracks on its own, and the test
    // only updates the video.
    videos.resume();
    auto listener = std::make_shared<recorded_listener>();
    auto v = std::make_shared<video>("threaded", &r.engine, context, videos);
    use_test_decoders(*v);
    v->load("clip.mp4", listener);
    v->play();
    // The thread gets its own copy of the callback and does not touch the log or the video.
    std::thread reporter([report = decoders[0]->report] { report(true); });
    // Waits for a result that comes at an unknown time. The limit of 2000 rounds of 200
    // microseconds, at least 0.4 seconds in all, keeps a lost report from hanging the test.
    for (int i = 0; i < 2000 && listener->results.empty(); ++i) {
        v->update(no_events);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    reporter.join();
    // One more update after the result was heard, to show that it is not delivered again.
    v->update(no_events);
    EXPECT_EQ(listener->results, std::vector<bool>{true});

    // A report racing the video's destruction.
    std::atomic<bool> go{false};
    std::thread late([&go, report = decoders[0]->report] {
        // Spins instead of sleeping, so that the reports begin as close as possible to the
        // destruction.
        while (!go.load()) {
        }
        for (int i = 0; i < 1000; ++i)
            report(false);
    });
    go = true;
    // Destroys the video while up to 1000 reports are coming in. The callback must cope with a
    // video that is alive, going or gone.
    v.reset();
    // The thread refers to the local flag, so it has to end before the flag does. After the join
    // no report can still be under way when the results are compared.
    late.join();
    EXPECT_EQ(listener->results, std::vector<bool>{true});
}
