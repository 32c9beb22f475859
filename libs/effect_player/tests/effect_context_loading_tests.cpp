/*
 * Follows a context from construction through init and load to activation, including loads that
 * fail, run on another thread or are cancelled midway. A load ends in state 2 or 3, and a failure
 * reaches the error listeners on the loading thread. Activation then works through phased tasks,
 * the queued render work and the building of the back end in a fixed order, which the tests read
 * from a shared journal. The fixture's make() gives an initialised context, so tests about init
 * itself construct their own.
 */
#include "effect_context_fixture.hpp"

#include <zvl/test_support/file_opens.hpp>
#include <zvl/test_support/image_files.hpp>

#include <zvl/interfaces/camera.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/texture.hpp>
#include <zvl/types/shared_events.hpp>

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvl {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class effect_context_loading : public test::effect_context_test {};

TEST(effect_state, the_host_integers_name_the_four_loading_states_and_nothing_else)
{
    // The values just outside the range, -1 and 4, must give no state instead of a neighbouring
    // one.
    const std::pair<std::int32_t, std::optional<effect_state>> cases[] = {
        {0, effect_state::not_started}, {1, effect_state::loading}, {2, effect_state::loaded},
        {3, effect_state::failed},      {-1, std::nullopt},         {4, std::nullopt},
    };
    for (const auto& [value, state] : cases) {
        EXPECT_EQ(to_effect_state(value), state) << value;
        // Only values that name a state can be turned back into an integer.
        if (state) {
            EXPECT_EQ(to_integer(*state), value);
        }
    }
}

TEST_F(effect_context_loading, a_fresh_context_has_not_started_and_has_no_surface)
{
    scene_effect_context context(effect_folder().string(), events, videos, sounds, gyro, error_listeners, surface,
                                 interfaces::render_backend_type::opengl, {720, 1280}, {10, 20}, true);
    EXPECT_EQ(context.state(), 0);
    EXPECT_EQ(context.scene(), nullptr);
    EXPECT_EQ(context.scene_name(), "");
    // The constructor was given 10 x 20, but the size reported stays 0 x 0 for a context that has
    // not been activated.
    EXPECT_EQ(context.get_surface_size(), (std::pair<std::uint32_t, std::uint32_t>(0, 0)));
    EXPECT_EQ(context.native_device(), nullptr);
}

TEST_F(effect_context_loading, the_empty_effect_shows_the_camera_only)
{
    auto context = make("");
    context->load("", "");
    EXPECT_EQ(context->state(), 2);
    EXPECT_EQ(context->url(), "");
    EXPECT_TRUE(errors->errors.empty());
    const auto& images = scene_of(*context).assets()->images();
    // The camera picture is the only image, generated rather than read from a file.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images.begin()->first, "camera");
    EXPECT_EQ(images.begin()->second->get_type(), interfaces::image_type::procedural_texture);
}

TEST_F(effect_context_loading, failed_loads_end_in_state_3_and_reach_the_error_listeners)
{
    // The folder is passed without a trailing slash, while the expected messages show the slash
    // that the context adds.
    const std::string folder = effect_folder().string();
    struct failure_case {
        const char* name;
        std::string config;
        std::string expected_start;
        const char* expected_part;
    };
    // Without "config.json" the folder reads as {}, which holds no scene.
    const std::vector<failure_case> cases = {
        {"no config.json", "", "Failed to load " + folder + "/: ", "Malformed config.json"},
        {"text that is not JSON", "{not json", "Failed to load " + folder + "/: ", "parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The listener is shared by the cases, so errors of the previous one are dropped before
        // the next load.
        errors->errors.clear();
        test::log_recorder log(severity_level::error);
        auto context = make(folder);
        context->load("", c.config);
        EXPECT_EQ(context->state(), 3);
        ASSERT_EQ(errors->errors.size(), 1u);
        EXPECT_EQ(errors->errors[0].first, "effect");
        EXPECT_THAT(errors->errors[0].second, StartsWith(c.expected_start));
        EXPECT_THAT(errors->errors[0].second, HasSubstr(c.expected_part));
        // The log must carry exactly the text the listener received, and only once.
        EXPECT_EQ(log.count(severity_level::error, "scene_effect_context", errors->errors[0].second), 1u);
    }
}

// The configuration is effect content: what stands in its place is read
// only when it is a regular file of sane size inside the effect (or a
// resource folder), and never holds the load.
TEST_F(effect_context_loading, config_json_is_refused_unless_a_sane_file_inside_the_effect)
{
    namespace fs = std::filesystem;
    const fs::path config = effect_folder() / "config.json";
    const fs::path outside = folder.path() / "outside.json";
    // The target is a valid configuration, so a refusal can only come from where the file lies and
    // not from what it holds.
    std::ofstream(outside) << R"({"scene": "stolen"})";
    // `make` puts something in the place of config.json, and `expected` decides which half of the
    // loop's checks applies.
    struct config_case {
        const char* name;
        std::function<void()> make;
        std::string expected; // a part of the error; empty: the load succeeds
    };
    const std::vector<config_case> cases = {
        {"link out of the effect", [&] { fs::create_symlink(outside, config); },
         "Effect file leads out of its folder: \"" + config.string() + "\""},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0); },
         "The file is not a regular file: " + config.string()},
        {"sparse file above the limit",
         [&] {
             // The file is created empty and then extended to 16 x 1,048,576 + 1 = 16,777,217
             // bytes, one more than the limit, without writing that much data.
             std::ofstream(config).close();
             fs::resize_file(config, (std::uintmax_t{16} << 20) + 1);
         },
         "The file is larger than the limit of 16777216 bytes for configuration files: " + config.string()},
        {"link inside the effect",
         [&] {
             write("real/config.json", R"({"scene": "named"})");
             fs::create_symlink(effect_folder() / "real/config.json", config);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so the entry of the previous case must go first. For a link
        // this removes the link and leaves its target in place.
        fs::remove(config);
        errors->errors.clear();
        c.make();
        auto context = make(effect_folder().string());
        // Loading on another thread lets the test notice a load that blocks, for instance on the
        // FIFO, instead of hanging with it.
        auto loading = std::async(std::launch::async, [&] { context->load("", ""); });
        if (loading.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
            // Release a reader blocked on the FIFO before failing.
            const int writer = ::open(config.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
            // The load uses this iteration's context, so it must have ended before the context is
            // destroyed.
            loading.wait();
            ADD_FAILURE() << "the load did not end";
            continue;
        }
        // Passes on an exception thrown by the load, which would otherwise go unnoticed.
        loading.get();
        if (c.expected.empty()) {
            EXPECT_EQ(context->state(), 2);
            EXPECT_EQ(context->scene_name(), "named");
            EXPECT_TRUE(errors->errors.empty());
            continue;
        }
        EXPECT_EQ(context->state(), 3);
        ASSERT_EQ(errors->errors.size(), 1u);
        EXPECT_THAT(errors->errors[0].second, HasSubstr(c.expected));
    }
}

TEST_F(effect_context_loading, the_url_gains_a_slash_and_keeps_the_constructed_folder)
{
    write("config.json", R"({"scene": "named"})");
    auto context = make(effect_folder().string());
    // The path given to load is ignored because the context was constructed with a folder of its
    // own.
    context->load("/somewhere/else", "");
    EXPECT_EQ(context->state(), 2);
    EXPECT_EQ(context->url(), effect_folder().string() + "/");
    EXPECT_EQ(context->scene_name(), "named");
    // The resource prefix keeps the folder as constructed, without the slash that the url gained.
    EXPECT_EQ(scene_of(*context).resources().prefixes, std::unordered_set<std::string>{effect_folder().string()});

    // A context made without a folder takes the override.
    auto overridden = make("");
    overridden->load(effect_folder().string(), "");
    EXPECT_EQ(overridden->url(), effect_folder().string() + "/");
    EXPECT_EQ(overridden->scene_name(), "named");
}

TEST_F(effect_context_loading, a_background_load_reports_on_its_own_thread_and_activates_on_the_render_thread)
{
    write("config.json", R"({"scene": "background"})");
    auto context = make(effect_folder().string());
    // The first load succeeds from config.json and the second fails on its text, so the state
    // after the join is that of the later load and just one error is reported.
    std::thread loader([&] {
        context->load("", "");
        context->load("", "[not json");
    });
    // The id has to be taken before the join, since a joined std::thread no longer has one.
    const auto loader_id = loader.get_id();
    loader.join();
    EXPECT_EQ(context->state(), 3);
    ASSERT_EQ(errors->errors.size(), 1u);
    EXPECT_EQ(errors->threads[0], loader_id);

    // A later load on the same scene succeeds again and activates.
    context->load("", "");
    EXPECT_EQ(context->state(), 2);
    context->activate(720, 1280, 0, 0);
    EXPECT_EQ(context->scene_name(), "background");
}

TEST_F(effect_context_loading, init_makes_one_scene_and_fires_the_initialised_event_once)
{
    scene_effect_context context("", events, videos, sounds, gyro, error_listeners, surface,
                                 interfaces::render_backend_type::opengl, {720, 1280}, {0, 0}, true);
    int continuations = 0;
    auto initialised = context.initialised();
    // The inline scheduler runs the continuation on the spot when the event fires, so the count
    // can be read right after init without draining anything.
    auto after = initialised.then(async::inline_scheduler(), [&] { ++continuations; });
    EXPECT_FALSE(initialised.ready());
    context.init();
    auto first = context.scene();
    // A repeated init keeps the existing scene and must not fire the event again, which the count
    // of one confirms.
    context.init();
    EXPECT_EQ(context.scene(), first);
    EXPECT_TRUE(initialised.ready());
    EXPECT_EQ(continuations, 1);
}

TEST_F(effect_context_loading, a_context_gone_before_init_abandons_its_event)
{
    auto context = std::make_unique<scene_effect_context>("", events, videos, sounds, gyro, error_listeners, surface,
                                                          interfaces::render_backend_type::opengl, size{720, 1280},
                                                          size{0, 0}, true);
    auto initialised = context->initialised();
    // Destroying the context settles its pending event: whoever waits is released and gets an
    // exception instead of waiting for an init that cannot come.
    context.reset();
    ASSERT_TRUE(initialised.ready());
    EXPECT_THROW(initialised.get(), async::abandoned_event_task);
}

// A load cancelled from inside, at the record of one of its steps (the
// load runs on this thread and so does the record): it looks up no file
// after that step, uploads no image, builds no script, reports nothing
// and ends failed.
TEST_F(effect_context_loading, a_cancelled_load_stops_at_its_next_step_and_reports_nothing)
{
    namespace fs = std::filesystem;
    // The width of 4 is what later tells an uploaded image from one that was only created.
    const std::vector<std::uint8_t> png = test::png_file({}, 4, 2);
    for (const char* name : {"a", "b", "c"})
        std::ofstream(effect_folder() / (std::string(name) + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    write("shaders/m.vert", "void main() {}\n");
    write("shaders/m.frag", "void main() {}\n");
    write("main.js", "var started = true;");
    write("config.json", R"({"scene": "cancelled",
        "assets": {"images": {"a": {"type": "texture", "file_name": "a.png"},
                              "b": {"type": "texture", "file_name": "b.png"},
                              "c": {"type": "texture", "file_name": "c.png"}},
                   "materials": {"m": {"path": "shaders/m",
                                       "state": {"blend": "off", "zwrite": false, "ztest": false,
                                                 "colorwrite": true, "backfaces": true}}}},
        "script": {"type": "scene", "entry_point": "main.js"}})");
    const fs::path folder = effect_folder();

    // `at` is matched against the end of a log line, and `never_opened` lists the files whose
    // lookup lies behind that step.
    struct cancel_case {
        const char* name;
        // The asset_manager record the load is cancelled at; empty: never.
        std::string at;
        std::vector<fs::path> never_opened;
    };
    const std::vector<cancel_case> cases = {
        {"not cancelled", "", {}},
        // Images are read in name order, each in the background once made.
        {"at the second image", "texture `b` created",
         {folder / "b.png", folder / "c.png", folder / "shaders/m.vert", folder / "shaders/m.frag"}},
        // The images and shaders were looked up; the uploads and the script
        // are left.
        {"after the materials", "material `m` created", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errors->errors.clear();
        test::log_recorder log(severity_level::info);
        test::file_opens opens;
        // The watches are set before the context is made, so they cover the load from its
        // beginning.
        opens.watch(folder);
        opens.watch(folder / "shaders");
        auto context = make(folder.string());
        scene_effect_context* cancelled = context.get();
        const auto hook = std::make_shared<log_sink>([&](severity_level, const char* tag, const char* line) {
            // The explicit test for an empty `at` is needed because each string ends with the
            // empty one, which would cancel the first case too. Matching the end skips whatever
            // the log puts before the message.
            if (!c.at.empty() && std::string(tag) == "asset_manager" && std::string(line).ends_with(c.at))
                cancelled->cancel_load();
        });
        log_core::get()->add_sink(hook);
        context->load("", "");
        // The hook refers to this iteration's case and context, so it has to be removed before
        // they go away.
        log_core::get()->remove_sink(hook);

        for (const fs::path& file : c.never_opened)
            EXPECT_EQ(opens.count(file), 0u) << file;
        EXPECT_TRUE(errors->errors.empty());
        const std::size_t cancel_records =
            log.count(severity_level::info, "scene_effect_context", "Load cancelled: " + folder.string() + "/");
        std::size_t uploaded = 0;
        for (const char* name : {"a", "b", "c"})
            uploaded += scene_of(*context).assets()->find_image(name)->as_texture()->get_width() == 4;
        if (c.at.empty()) {
            EXPECT_EQ(context->state(), 2);
            EXPECT_EQ(cancel_records, 0u);
            EXPECT_EQ(uploaded, 3u);
            EXPECT_NE(context->script_engine(), nullptr);
            continue;
        }
        // A cancelled load ends in the same state as a failed one; the difference is the info
        // record in place of an error report.
        EXPECT_EQ(context->state(), 3);
        EXPECT_EQ(cancel_records, 1u);
        EXPECT_EQ(uploaded, 0u);
        EXPECT_EQ(context->script_engine(), nullptr);
    }
}

// Journals the context's INFO records next to the other steps.
class journal_sink {
public:
    // The journal is held by reference and must outlive the sink. Log lines carry a prefix ending
    // in the tag, so a line ending in "][scene_effect_context] surface created (0x0)" is
    // journalled as "surface created (0x0)".
    explicit journal_sink(std::vector<std::string>& journal)
        : m_sink(std::make_shared<log_sink>([&journal](severity_level level, const char* tag, const char* line) {
              const std::string marker = std::string("][") + tag + "] ";
              const std::string text(line);
              if (level == severity_level::info && std::string(tag) == "scene_effect_context" &&
                  text.find(marker) != std::string::npos)
                  journal.push_back(text.substr(text.find(marker) + marker.size()));
          }))
    {
        log_core::get()->add_sink(m_sink);
    }
    // Removal needs the same pointer that was added, which is why the sink is kept as a member.
    ~journal_sink() { log_core::get()->remove_sink(m_sink); }

private:
    test::log_recorder m_level{severity_level::info};
    log_sink_ptr m_sink;
};

TEST_F(effect_context_loading, activation_runs_its_steps_in_order)
{
    auto context = make("");
    context->load("", "");
    auto& tasks = context->activation_tasks();
    auto camera = context->scene()->get_camera();
    // Pushed in the order 2, 1, 0, so a run in phase order shows that the phase decides and not
    // the order of pushing.
    tasks.push({2, [&] {
                    const auto p = camera->get_parameters();
                    journal.push_back("phase 2, camera " + std::to_string(p.frame_width) + "x" +
                                      std::to_string(p.frame_height));
                }});
    tasks.push({1, [&] { journal.push_back("phase 1"); }});
    tasks.push({0, [&] { journal.push_back("phase 0"); }});
    // Queued like host work, so its callback marks the point in activation where the render tasks
    // are drained.
    context->eval_js(
        "", std::make_shared<test::recording_callback>([&](const std::string&) { journal.push_back("drain"); }));
    events.add_listener(recognition_features_event::static_type_id(),
                        [&](const shared_event&) { journal.push_back("feature update"); });

    {
        // The sink lives only for the activation, so just the records of that call enter the
        // journal.
        journal_sink sink(journal);
        context->activate(0, 0, 640, 480);
    }
    // Phases 0 and 1 come before the back end exists. Phase 2 comes once the back end and the
    // camera have their sizes: the requested 0 x 0 gives a 1 x 1 back end and a 0 x 0 camera.
    EXPECT_THAT(journal, ElementsAre("phase 0", "phase 1", "drain", "feature update", "render build",
                                     "surface resized (0x0) -> (640x480)", "back end resize 1x1", "phase 2, camera 0x0",
                                     "surface created (0x0)"));
    EXPECT_EQ(context->get_surface_size(), (std::pair<std::uint32_t, std::uint32_t>(640, 480)));
    EXPECT_TRUE(tasks.empty());
}

TEST_F(effect_context_loading, a_failing_activation_step_leaves_the_later_steps_queued)
{
    auto context = make("");
    context->load("", "");
    auto& tasks = context->activation_tasks();
    // Phase 1 runs first although it is pushed last, and its exception leaves activate with phase
    // 2 still waiting.
    tasks.push({2, [&] { journal.push_back("phase 2"); }});
    tasks.push({1, [] { throw std::runtime_error("step failed"); }});
    EXPECT_THROW(context->activate(720, 1280, 0, 0), std::runtime_error);
    // Empty also means that no "render build" was noted: the back end is built only after phase 1.
    EXPECT_TRUE(journal.empty());
    // The step that threw is gone from the queue, so it would not run a second time.
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks.top().phase, 2);

    // Not activated: there is no surface to draw on.
    test::log_recorder log(severity_level::error);
    frame_data frame;
    context->draw(frame, 0, 0);
    EXPECT_EQ(log.count(severity_level::error, "scene_effect_context", "No surface to draw on"), 1u);
}

TEST_F(effect_context_loading, the_script_is_activated_after_the_media_phase)
{
    write("main.js", "var seen = []; zvl.eventListener.on('onActivate', function () { seen.push('activate'); });");
    auto context = make(effect_folder().string());
    context->load("", test::scripted_config());
    ASSERT_EQ(context->state(), 2);
    // By phase 2 the script has run, since `seen` exists, but its onActivate listener has not been
    // called, so the joined list is empty.
    context->activation_tasks().push(
        {2, [&] { journal.push_back("phase 2 sees [" + context->eval_js_sync("seen.join()") + "]"); }});
    context->activate(720, 1280, 0, 0);
    EXPECT_THAT(journal, ElementsAre("render build", "back end resize 720x1280", "phase 2 sees []"));
    // The event is delivered before activate returns, with no extra drain needed.
    EXPECT_EQ(context->eval_js_sync("seen.join()"), "activate");
}

} // namespace
} // namespace zvl
