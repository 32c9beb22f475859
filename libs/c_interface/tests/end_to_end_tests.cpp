// The whole road through the C interface on Mesa: a hand-written effect
// folder loads, its script runs, its images, materials, built-in meshes and
// glTF model draw over the camera picture into the host's framebuffer.
#include "player_test_support.hpp"

#include "zvl/c_interface/internal/handles.hpp"

#include <zvl/interfaces/effect.hpp>
#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/interfaces/effect_manager_listeners.hpp>
#include <zvl/interfaces/effect_player.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/sdk_config.hpp>

#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zvl::severity_level;
using zvl::test::c_error;
using zvl::test::log_recorder;
using rgba = std::array<int, 4>;

// Brought to namespace scope for the free helpers and for effect_events, which does not derive
// from that fixture.
constexpr int k_size = zvl::test::c_player_test::k_size;
// Shared by the tests and never written to. A test that needs a changed effect works on a copy in
// a temporary folder.
const fs::path k_effect = fs::path(ZVL_TEST_DATA_DIR) / "e2e_effect";

// The camera pattern of the sample picture: pixel (x, y), top row first.
rgba camera_pixel(int x, int y) { return {x * 4, y * 4, (x * 7 + y * 13) % 256, 255}; }

// Rows run from the top with no padding, so the stride is k_size * 4. Pixel (5, 9) becomes 20, 36,
// (35 + 117) % 256 = 152, 255. Red and green are four times the coordinate and fit a byte only up
// to coordinate 63; a larger k_size would wrap them here but not in the expected values.
std::vector<std::uint8_t> camera_pattern()
{
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < k_size; ++y)
        for (int x = 0; x < k_size; ++x)
            for (int c : camera_pixel(x, y))
                pixels.push_back(static_cast<std::uint8_t>(c));
    return pixels;
}

// The texels of the effect's images (see the generator beside the data).
const rgba k_checker_green[2][2] = {{{0, 255, 0, 255}, {0, 96, 0, 255}}, {{0, 96, 0, 255}, {0, 255, 0, 255}}};
// Indexed [row][column] with the top row first, the way expect_quarter walks it.
const rgba k_model[2][2] = {{{220, 30, 30, 255}, {30, 30, 220, 255}}, {{230, 200, 20, 255}, {200, 40, 200, 255}}};

// The callback writes and the tests read under the same mutex, whichever thread the library calls
// from.
struct activation_log {
    std::mutex mutex;
    std::vector<std::string> urls;
};

// user_data has to be the activation_log given at registration, since the cast cannot check it.
// The URL is copied into the log, so the pointer is needed only during the call.
void on_activation(const char* url, void* user_data)
{
    auto* log = static_cast<activation_log*>(user_data);
    std::lock_guard lock(log->mutex);
    log->urls.emplace_back(url);
}

struct error_log {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> errors;
};

// Keeps the domain beside the message, because the missing-image test checks both. The lock means
// a test must not hold the mutex while it calls something that may report an error.
void on_error(const char* domain, const char* message, void* user_data)
{
    auto* log = static_cast<error_log*>(user_data);
    std::lock_guard lock(log->mutex);
    log->errors.emplace_back(domain, message);
}

// The evaluation callback carries no user data, hence the global. It outlives a single test, so it
// is cleared before use.
std::vector<std::string> js_results;
void on_js_result(const char* result) { js_results.emplace_back(result); }

class end_to_end : public zvl::test::c_player_test {
protected:
    void SetUp() override
    {
        c_player_test::SetUp();
        // A fatal assertion in the base SetUp returns only from that function. Without this check
        // the code below would go on with a player that may not exist.
        if (HasFatalFailure())
            return;
        em = manager();
        c_error error;
        // The library keeps the address of the fixture's log, which therefore has to outlive the
        // registration; TearDown ends it.
        activation_id =
            zvl_effect_player_add_effect_activation_completion_listener(player, on_activation, &activations, &error);
        error_id = zvl_effect_manager_add_error_listener(em, on_error, &errors, &error);
        ASSERT_EQ(error.error, nullptr) << error.message();
    }

    void TearDown() override
    {
        // The base SetUp may have failed before it made a player, and TearDown runs all the same.
        if (player != nullptr) {
            // Both removals come before the base TearDown, while the player and its manager still
            // exist. No error is asked for, as nothing here could act on it.
            zvl_effect_player_remove_effect_activation_completion_listener(player, activation_id, nullptr);
            zvl_effect_manager_remove_error_listener(em, error_id, nullptr);
        }
        c_player_test::TearDown();
    }

    zvl_effect* load(const std::string& path)
    {
        c_error error;
        zvl_effect* effect = zvl_effect_manager_load_effect(em, path.c_str(), &error);
        // A broken effect is not an error of this call: the tests that damage a folder still
        // expect none here and find the problem through the error listener.
        EXPECT_EQ(error.error, nullptr) << error.message();
        return effect;
    }

    // Pushes the camera pattern and draws until that frame is shown. In
    // strict mode the recognizer hands a frame out once it has seen the next
    // one, so the pattern is pushed again, like a camera, after every draw of
    // an older frame and at least at 30 fps.
    void push_and_draw()
    {
        const std::vector<std::uint8_t> pixels = camera_pattern();
        const zvl_image_format_t format{k_size, k_size, zvl_camera_orientation_deg_0, false, 0};
        c_error error;
        // Returns the number the player should give this picture, on the assumption that it counts
        // pushes from 1. The counter is a member, so it runs on across calls; a push made
        // elsewhere would put the two out of step.
        auto push = [&] {
            zvl_full_image* image =
                zvl_full_image_from_bpc8_img(format, zvl_pixel_format_rgba, pixels.data(), k_size * 4, &error);
            zvl_effect_player_push_frame(player, image, &error);
            zvl_full_image_release(image);
            return ++pushed;
        };
        // The frame to wait for is the first one pushed here. Later pushes only keep the
        // recognizer moving.
        const std::int64_t number = push();
        ASSERT_EQ(error.error, nullptr) << error.message();
        auto pushed_at = std::chrono::steady_clock::now();
        // Measured once from the first push, so repeated pushes cannot extend the wait.
        const auto deadline = pushed_at + std::chrono::seconds(5);
        for (;;) {
            // The player draws into the framebuffer that is bound, so the host's own is bound
            // again before every draw.
            host->bind_draw();
            const std::int64_t drawn = zvl_effect_player_draw(player, &error);
            ASSERT_EQ(error.error, nullptr) << error.message();
            // A later copy is as good, since every push carries the same picture. If this call
            // pushed frame 2 and a draw shows 1, frame 3 is pushed; a draw of 2 or 3 then ends the
            // loop.
            if (drawn >= number)
                break;
            const auto now = std::chrono::steady_clock::now();
            ASSERT_LT(now, deadline) << "frame " << number << " was not drawn";
            // A number of zero or more that did not end the loop is an older frame, so the next
            // one is due at once. With -1 nothing was shown, and a new push waits until 33 ms have
            // passed since the last.
            if (drawn >= 0 || now - pushed_at >= std::chrono::milliseconds(33)) {
                push();
                ASSERT_EQ(error.error, nullptr) << error.message();
                pushed_at = now;
            }
            // Gives the recognizer's threads time to work instead of spinning on the draw call.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Reached only when the wanted frame is on the target. After a failed assertion the
        // earlier picture stays in shown, so callers check HasFatalFailure before they look at
        // pixels.
        shown = host->read_rgba();
    }

    // Render consistency mode 2: each draw shows the newest pushed picture
    // without waiting for its recognition.
    void draw_directly()
    {
        c_error error;
        // The mode stays with the player, so it holds for the rest of the test.
        zvl_effect_player_set_render_consistency_mode(player, 2, &error);
        ASSERT_EQ(error.error, nullptr) << error.message();
    }

    // Pixel (x, y) of the last frame shown, top row first.
    rgba at(int x, int y) const
    {
        // The buffer read back starts with the bottom row, so y is flipped: y = 0 reads row k_size
        // - 1. A frame must have been stored in shown first.
        const std::size_t p = (static_cast<std::size_t>(k_size - 1 - y) * k_size + x) * 4;
        return {shown[p], shown[p + 1], shown[p + 2], shown[p + 3]};
    }

    // Each channel within tolerance.
    ::testing::AssertionResult near(int x, int y, rgba expected, int tolerance) const
    {
        const rgba got = at(x, y);
        // Alpha counts like the colours. The first channel that is off ends the comparison, and
        // the message prints all four of both sides.
        for (int c = 0; c < 4; ++c)
            if (std::abs(got[c] - expected[c]) > tolerance)
                return ::testing::AssertionFailure() << "at (" << x << ", " << y << "): " << got[0] << "," << got[1]
                                                     << "," << got[2] << "," << got[3] << " instead of " << expected[0]
                                                     << "," << expected[1] << "," << expected[2] << "," << expected[3];
        return ::testing::AssertionSuccess();
    }

    // Quarters, top row first: upper-left and lower-right show the camera.
    void expect_camera_where_nothing_covers_it() const
    {
        // The first two points lie in the upper-left quarter, the last two in the lower-right one.
        for (auto [x, y] : {std::pair{5, 9}, std::pair{20, 30}, std::pair{40, 40}, std::pair{60, 58}})
            EXPECT_TRUE(near(x, y, camera_pixel(x, y), 2));
    }

    // Pixel centres well inside each texel of the 2x2 images drawn over a
    // 32x32 quarter.
    void expect_quarter(int left, int top, const rgba (&texels)[2][2], int tolerance) const
    {
        // Each texel covers 16 x 16 pixels and is sampled 8 pixels in, away from filtered edges.
        // For the quarter at (32, 0), row 1 and column 0 give pixel (40, 24), compared with
        // texels[1][0].
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                EXPECT_TRUE(near(left + column * 16 + 8, top + row * 16 + 8, texels[row][column], tolerance))
                    << "texel " << column << "," << row;
    }

    zvl_effect_manager* em = nullptr;
    activation_log activations;
    error_log errors;
    std::uint64_t activation_id = 0;
    std::uint64_t error_id = 0;
    // Number of the last picture pushed in this test, zero before the first.
    std::int64_t pushed = 0;
    // RGBA bytes of the last frame read back, bottom row first. Read them through at(), which
    // turns the rows round.
    std::vector<std::uint8_t> shown;
};

TEST_F(end_to_end, the_effect_draws_its_layers_over_the_camera_and_its_script_runs)
{
    zvl_effect* effect = load(k_effect.string());
    ASSERT_NE(effect, nullptr);
    push_and_draw();
    // A fatal assertion inside the helper leaves only the helper. The test has to stop here
    // itself, or it would read pixels that were never filled.
    if (HasFatalFailure())
        return;
    expect_camera_where_nothing_covers_it();
    // The tint the script set: only the checker's green channel is left.
    expect_quarter(0, 32, k_checker_green, 0);
    // The upper-right quarter holds the lit model, so its texels need more room than the checker's
    // exact match.
    expect_quarter(32, 0, k_model, 12);

    // From here every draw shows the newest pushed picture: the script's
    // count follows draws, not recognition.
    draw_directly();
    push_and_draw();
    push_and_draw();
    // The vector is global and could still hold results from another test.
    js_results.clear();
    c_error error;
    zvl_effect_eval_js(effect, "count", on_js_result, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();
    // One more draw gives the evaluation the chance to run and deliver its result. Three frames
    // had been shown when it was asked for, one in strict mode and two directly, so "3" means it
    // ran before this fourth frame was counted.
    push_and_draw();
    EXPECT_EQ(js_results, std::vector<std::string>{"3"});

    std::lock_guard lock(activations.mutex);
    // Four pictures were shown but the effect was activated once; a report for each frame would
    // fail here.
    ASSERT_EQ(activations.urls.size(), 1u);
    EXPECT_NE(activations.urls[0].find("e2e_effect"), std::string::npos) << activations.urls[0];
    std::lock_guard error_lock(errors.mutex);
    // The streamed front() is evaluated only when the expectation fails, which is when the list
    // has an element.
    EXPECT_TRUE(errors.errors.empty()) << errors.errors.front().second;
}

// The host drives recognition itself: a video processor processes each
// frame, and the host draws the popped frame.
TEST_F(end_to_end, frames_popped_from_a_video_processor_draw_like_pushed_ones)
{
    ASSERT_NE(load(k_effect.string()), nullptr);
    c_error error;
    zvl_processor_configuration* configuration = zvl_processor_configuration_create(&error);
    // The loop below needs a result from each pop straight after its push. With the filter on,
    // that one-to-one step could not be taken for granted.
    zvl_processor_configuration_set_use_future_filter(configuration, false, &error);
    zvl_frame_processor* processor = zvl_frame_processor_create_video_processor(configuration, &error);
    // The configuration is needed only while the processor is made. The test keeps its own
    // processor handle and destroys it at the end.
    zvl_processor_configuration_destroy(configuration);
    zvl_effect_player_set_frame_processor(player, processor, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();

    const std::vector<std::uint8_t> pixels = camera_pattern();
    // Holds a pointer to pixels, not a copy, so the vector has to stay unchanged for the whole
    // loop.
    const zvl_bpc8_image_t image{
        pixels.data(), {k_size, k_size, zvl_camera_orientation_deg_0, false, 0}, zvl_pixel_format_rgba};
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        zvl_frame_data* input = zvl_frame_data_init(&error);
        zvl_frame_data_set_bpc8_img(input, &image, &error);
        zvl_frame_processor_push(processor, input, &error);
        // The test's handle to the input ends here. What pop returns is a handle of its own,
        // released separately below.
        zvl_frame_data_release(input);
        zvl_processor_result_t popped = zvl_frame_processor_pop(processor, &error);
        ASSERT_EQ(error.error, nullptr) << error.message();
        // Checked before popped.frame_data is touched.
        ASSERT_EQ(popped.status, 0);
        host->bind_draw();
        zvl_effect_player_draw_with_external_frame_data(player, popped.frame_data, &error);
        // Released ahead of the assertion, so a failed draw does not leak the frame.
        zvl_frame_data_release(popped.frame_data);
        ASSERT_EQ(error.error, nullptr) << error.message();
        // Taking the errors on every pass ties a GL error to the frame that raised it.
        EXPECT_TRUE(context().take_errors().empty());
        shown = host->read_rgba();
        expect_camera_where_nothing_covers_it();
        expect_quarter(0, 32, k_checker_green, 2);
        // The model's shading moves its texels by a few steps, as in the
        // pushed-frame test.
        expect_quarter(32, 0, k_model, 12);
    }
    // Handing the processor to the player did not give up this handle.
    zvl_frame_processor_destroy(processor);
}

// A copy of the effect folder the test may change.
fs::path copy_of_effect(const zvl::test::temp_folder& folder)
{
    const fs::path copy = folder.path() / "effect";
    // The recursive option is needed for the subfolders with images, shaders and models.
    fs::copy(k_effect, copy, fs::copy_options::recursive);
    return copy;
}

// An existing file is replaced. Binary mode keeps line ends as given, and the temporary stream
// closes at the end of the statement, so a load right after it sees the full text.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST_F(end_to_end, a_script_that_throws_at_the_top_leaves_the_rest_of_the_effect_drawn)
{
    zvl::test::temp_folder folder;
    const fs::path copy = copy_of_effect(folder);
    // Replaces the whole script, so the tint is never set.
    write_text(copy / "main.js", "throw new Error('at the top');\n");
    // Started before the load, because the script's top level may run as early as that.
    log_recorder recorder;
    ASSERT_NE(load(copy.string()), nullptr);
    push_and_draw();
    if (HasFatalFailure())
        return;
    expect_camera_where_nothing_covers_it();
    // Without the script's tint the checker comes out opaque black. Its layer is still drawn,
    // since otherwise the camera would show in that quarter.
    const rgba black{0, 0, 0, 255};
    const rgba untinted[2][2] = {{black, black}, {black, black}};
    expect_quarter(0, 32, untinted, 0);
    expect_quarter(32, 0, k_model, 12);
    // One line for the one throw, not one for every frame.
    EXPECT_EQ(recorder.with_tag("java script").size(), 1u);
}

TEST_F(end_to_end, an_effect_with_a_missing_image_falls_back_to_the_camera_alone)
{
    zvl::test::temp_folder folder;
    const fs::path copy = copy_of_effect(folder);
    // The configuration still names the image, so the load meets a reference to a file that is
    // gone.
    fs::remove(copy / "images" / "checker.png");
    load(copy.string());
    push_and_draw();
    if (HasFatalFailure())
        return;
    // Unlike the four-point check, this grid also crosses the quarters that the checker and the
    // model would cover, which shows that no layer was kept.
    for (int y = 0; y < k_size; y += 7)
        for (int x = 0; x < k_size; x += 5)
            EXPECT_TRUE(near(x, y, camera_pixel(x, y), 2));
    std::lock_guard lock(errors.mutex);
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.errors[0].first, "effect");
    // rfind with start position 0 can match only at the beginning, so this tests for the prefix.
    EXPECT_EQ(errors.errors[0].second.rfind("Failed to load ", 0), 0u) << errors.errors[0].second;
}

// Names of any length up to the limit load and draw like short ones; past
// it the load fails naming the key, and the camera alone shows.
TEST_F(end_to_end, long_names_draw_up_to_the_limit_and_are_refused_past_it)
{
    // The key also ends the error message expected past the limit, so it must be the name used in
    // config.json.
    struct place {
        const char* key;
        std::function<void(nlohmann::json& config, const std::string& name)> plant;
    };
    const place places[] = {
        {"scene", [](nlohmann::json& c, const std::string& n) { c["scene"] = n; }},
        {"entities",
         [](nlohmann::json& c, const std::string& n) {
             // Renames the quad: a copy under the long name, the old entry erased, and the root's
             // second child pointed at the new name. If the hierarchy kept the old name, the
             // checker would be missing for a reason other than length.
             c["entities"][n] = c["entities"]["quad"];
             c["entities"].erase("quad");
             c["hierarchy"]["root"][1] = n;
         }},
        {"global_params", [](nlohmann::json& c, const std::string& n) { c["global_params"].push_back(n); }},
    };
    // 65536 characters lie below the first round's limit of 1048576 and above the second round's
    // 4096, so one name serves both.
    const std::string name(64 * 1024, 'n');
    // The limits are global to the process and not part of the player, so they are saved here and
    // set back after the loops.
    const zvl::content_limits saved = zvl::current_content_limits();
    zvl::test::temp_folder folder;
    int round = 0;
    for (bool within : {true, false}) {
        zvl::content_limits limits = saved;
        limits.max_name_length = within ? 1024 * 1024 : 4096;
        zvl::set_content_limits(limits);
        for (const place& p : places) {
            SCOPED_TRACE(std::string(p.key) + (within ? " within the limit" : " past the limit"));
            // A new number for each round gives fs::copy an empty target; it reports an error for
            // files that already exist.
            const fs::path effect = folder.path() / ("effect" + std::to_string(round++));
            fs::copy(k_effect, effect, fs::copy_options::recursive);
            nlohmann::json config = nlohmann::json::parse(std::ifstream(effect / "config.json"));
            p.plant(config, name);
            write_text(effect / "config.json", config.dump(2));
            {
                // The lock gets a block of its own so that it is free again before the load.
                // on_error takes the same mutex, and holding it here would deadlock.
                std::lock_guard lock(errors.mutex);
                errors.errors.clear();
            }
            load(effect.string());
            push_and_draw();
            push_and_draw();
            // A break and not a return, so that this way out still reaches the line that restores
            // the limits.
            if (HasFatalFailure())
                break;
            expect_camera_where_nothing_covers_it();
            // Held to the end of the pass, which neither loads nor draws again.
            std::lock_guard lock(errors.mutex);
            if (within) {
                EXPECT_TRUE(errors.errors.empty()) << errors.errors.front().second;
                expect_quarter(0, 32, k_checker_green, 0);
                expect_quarter(32, 0, k_model, 12);
            } else {
                ASSERT_EQ(errors.errors.size(), 1u);
                // For the first place the message must end in ": name longer than 4096 in scene".
                const std::string expected = std::string(": name longer than 4096 in ") + p.key;
                const std::string& message = errors.errors[0].second;
                // An ends-with test. The size is compared first because the subtraction is
                // unsigned and would wrap for a shorter message.
                EXPECT_TRUE(message.size() >= expected.size() &&
                            message.compare(message.size() - expected.size(), expected.size(), expected) == 0)
                    << message;
                for (int y = 0; y < k_size; y += 7)
                    for (int x = 0; x < k_size; x += 5)
                        EXPECT_TRUE(near(x, y, camera_pixel(x, y), 2));
            }
        }
    }
    zvl::set_content_limits(saved);
}

// The quad's fragment shader with the constructs effects write around
// macros: the checker is drawn in the branch the GL driver takes reading
// the text alone, magenta in the other, so the lower-left quarter shows
// which branch the library's expansion took.
TEST_F(end_to_end, shader_texts_take_the_branch_the_driver_takes)
{
    // If ZVL_HAS_PARAM_u_tint is not defined, the tint is zero and the checker turns black. A lost
    // parameter macro therefore fails the pixel check as well.
    const std::string head = "#ifndef ZVL_HAS_PARAM_u_tint\n"
                             "const vec4 u_tint = vec4(0.0);\n"
                             "#endif\n"
                             "layout(location = 0) in vec2 var_uv;\n"
                             "layout(location = 0) out vec4 frag_color;\n"
                             "uniform sampler2D tex_checker;\n";
    const std::string checker = "    frag_color = vec4((texture(tex_checker, var_uv) * u_tint).rgb, 1.0);\n";
    const std::string magenta = "    frag_color = vec4(1.0, 0.0, 1.0, 1.0);\n";
    struct text_case {
        const char* name;
        std::string declarations;
        // The main body with a first and a second branch.
        std::function<std::string(const std::string&, const std::string&)> body;
        // Which the driver takes: the checker goes there, magenta in the
        // other.
        bool driver_takes_first;
    };
    // Builds a body from a preprocessor condition: under("#if HAS_TINT") puts the first text below
    // that line and the second below #else. It keeps only the pointer, which is enough for string
    // literals.
    const auto under = [](const char* condition) {
        return [condition](const std::string& first, const std::string& second) {
            return std::string(condition) + "\n" + first + "#else\n" + second + "#endif\n";
        };
    };
    // The conditions that hold cover a defined() produced by a macro, a comment that spans lines
    // inside or ahead of a #define, and a macro the language predefines. The last two do not hold,
    // so an expansion that took the first branch every time would fail on them.
    const text_case cases[] = {
        {"defined_via_macro", "#define HAS_TINT defined(ZVL_HAS_PARAM_u_tint)\n", under("#if HAS_TINT"), true},
        {"comment_in_define", "#define ZV_SUM 1.0 /* a\n b */ + 2.0\n",
         [](const std::string& first, const std::string& second) {
             // A comment counts as one space even across a line end, so ZV_SUM is 1.0 + 2.0 and
             // equals 3.0. Were the macro cut at the end of its first line, it would be 1.0 and
             // magenta would show.
             return "    if (ZV_SUM == 3.0) {\n" + first + "    } else {\n" + second + "    }\n";
         },
         true},
        {"define_after_comment",
         "/* ZV_AFTER is defined on the line\n   where this comment ends */ #define ZV_AFTER 1\n",
         under("#ifdef ZV_AFTER"), true},
        {"precision_high", "", under("#ifdef GL_FRAGMENT_PRECISION_HIGH"), true},
        // The other branch where the driver takes it.
        {"defined_via_macro_of_no_parameter", "#define HAS_TINT defined(ZVL_HAS_PARAM_u_none)\n", under("#if HAS_TINT"),
         false},
        {"extension_the_compiler_lacks", "", under("#ifdef GL_ARB_texture_float"), false},
    };
    zvl::test::temp_folder folder;
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path effect = folder.path() / c.name;
        fs::copy(k_effect, effect, fs::copy_options::recursive);
        // Puts the checker where the driver is expected to go. For extension_the_compiler_lacks
        // the driver takes #else, so magenta comes first and the checker second.
        const std::string body = c.driver_takes_first ? c.body(checker, magenta) : c.body(magenta, checker);
        write_text(effect / "shaders" / "tinted.frag", head + c.declarations + "void main()\n{\n" + body + "}\n");
        {
            std::lock_guard lock(errors.mutex);
            errors.errors.clear();
        }
        load(effect.string());
        push_and_draw();
        push_and_draw();
        if (HasFatalFailure())
            return;
        std::lock_guard lock(errors.mutex);
        EXPECT_TRUE(errors.errors.empty()) << errors.errors.front().second;
        // With no tolerance, magenta and the black of a missing tint both fail.
        expect_quarter(0, 32, k_checker_green, 0);
        expect_quarter(32, 0, k_model, 12);
    }
}

// A shader the library or the driver refuses is reported at the line of the
// effect's own file, whatever the library puts before its text.
TEST_F(end_to_end, a_refused_shader_is_reported_at_the_line_of_its_file)
{
    // The name doubles as the folder name, so it has to be unique and valid as one.
    struct text_case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const text_case cases[] = {
        {"preprocessor", "layout(location = 0) out vec4 frag_color;\n\n#define A\n#if A\n#endif\n",
         "shaders/tinted.frag:4: #if expression does not evaluate: A"},
        {"error_directive", "layout(location = 0) out vec4 frag_color;\n#ifdef GL_core_profile\n#error stop\n#endif\n",
         "shaders/tinted.frag:3: #error stop"},
        {"compiler", "layout(location = 0) out vec4 frag_color;\nvoid main()\n{\n    frag_color = vec4(1.0) +;\n}\n",
         "0:4("},
    };
    zvl::test::temp_folder folder;
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path effect = folder.path() / c.name;
        fs::copy(k_effect, effect, fs::copy_options::recursive);
        write_text(effect / "shaders" / "tinted.frag", c.text);
        {
            std::lock_guard lock(errors.mutex);
            errors.errors.clear();
        }
        load(effect.string());
        // The refused effect must not stop the player: the camera frame still has to be drawn
        // within the deadline.
        push_and_draw();
        if (HasFatalFailure())
            return;
        std::lock_guard lock(errors.mutex);
        ASSERT_EQ(errors.errors.size(), 1u);
        // Only the part with the position is searched for, so the text around it may vary.
        EXPECT_NE(errors.errors[0].second.find(c.expected), std::string::npos) << errors.errors[0].second;
    }
}

// The effect's names reach only the effect folder and the resource folders:
// names that climb out, absolute paths and file URLs fail like missing
// files, and the red picture placed beside the effect never shows.
TEST_F(end_to_end, names_from_the_effect_never_leave_its_folder)
{
    zvl::test::temp_folder folder;
    // Placed in the parent of the effect folders, so the picture can really be reached by a name
    // that is followed blindly.
    const std::string sentinel = (folder.path() / "outside.png").string();
    {
        // A red picture outside the effect folder.
        const std::vector<std::uint8_t> red = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
        // Two pixels of 4 bytes make the stride of 8. The write is asserted because, without the
        // picture, the hostile names would fail simply for want of a file.
        ASSERT_NE(stbi_write_png(sentinel.c_str(), 2, 2, 4, red.data(), 8), 0);
    }
    // A bad asset name fails the whole load and goes to the error listener. A bad require fails
    // inside the script and is only logged.
    enum class outcome { failed_load, script_error };
    struct place {
        const char* what;
        outcome expected;
        std::function<void(const fs::path& effect, const std::string& hostile)> plant;
    };
    // Parsing ends and its temporary input stream closes before write_text opens the same file and
    // truncates it.
    auto edit_config = [](const fs::path& effect, const std::function<void(nlohmann::json&)>& edit) {
        nlohmann::json config = nlohmann::json::parse(std::ifstream(effect / "config.json"));
        edit(config);
        write_text(effect / "config.json", config.dump(2));
    };
    const place places[] = {
        {"texture file_name", outcome::failed_load,
         [&](const fs::path& e, const std::string& h) {
             edit_config(e, [&](nlohmann::json& c) { c["assets"]["images"]["checker"]["file_name"] = h; });
         }},
        {"shader path", outcome::failed_load,
         [&](const fs::path& e, const std::string& h) {
             edit_config(e, [&](nlohmann::json& c) { c["assets"]["materials"]["tinted"]["path"] = h; });
         }},
        {"mesh", outcome::failed_load,
         [&](const fs::path& e, const std::string& h) {
             edit_config(e,
                         [&](nlohmann::json& c) { c["entities"]["quad"]["components"]["mesh_instance"]["mesh"] = h; });
         }},
        {"entry point", outcome::failed_load,
         [&](const fs::path& e, const std::string& h) {
             edit_config(e, [&](nlohmann::json& c) { c["script"]["entry_point"] = h; });
         }},
        {"require", outcome::script_error,
         [&](const fs::path& e, const std::string& h) {
             // The name goes between single quotes without escaping, so the hostile names must not
             // contain a quote or a backslash.
             write_text(e / "main.js", "var outside = require('" + h + "');\n");
         }},
        {"glTF buffer", outcome::failed_load,
         [&](const fs::path& e, const std::string& h) {
             // The model as a .gltf whose buffer is the hostile name.
             std::ifstream in(e / "models" / "quad.glb", std::ios::binary);
             // The extra parentheses around the first iterator keep this from being parsed as a
             // function declaration.
             std::vector<char> glb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             std::uint32_t json_length = 0;
             // A GLB file opens with a 12-byte header. The first chunk follows, with its length at
             // byte 12, its type at byte 16 and its JSON text from byte 20. memcpy reads the
             // length without needing an aligned address.
             std::memcpy(&json_length, glb.data() + 12, 4);
             nlohmann::json model = nlohmann::json::parse(std::string(glb.data() + 20, json_length));
             // Gives the buffer a file to be read from, so the loader has to resolve the hostile
             // name to get any geometry. Only the JSON part is written out as the .gltf.
             model["buffers"][0]["uri"] = h;
             write_text(e / "models" / "quad.gltf", model.dump());
             edit_config(e, [&](nlohmann::json& c) {
                 c["entities"]["model"]["components"]["mesh_instance"]["mesh"] = "models/quad.gltf";
             });
         }},
    };
    // A climbing path, an absolute path and a file URL. From a subfolder such as images, two steps
    // up lead to the temporary folder that holds the picture.
    const std::string hostile_names[] = {"../../outside.png", sentinel, "file://" + sentinel};
    int round = 0;
    // Every place is tried with every name, each time in a new copy of the effect, so one planted
    // name cannot affect the next pass.
    for (const place& p : places) {
        for (const std::string& hostile : hostile_names) {
            SCOPED_TRACE(std::string(p.what) + " = " + hostile);
            const fs::path effect = folder.path() / ("effect" + std::to_string(round++));
            fs::copy(k_effect, effect, fs::copy_options::recursive);
            p.plant(effect, hostile);
            {
                std::lock_guard lock(errors.mutex);
                errors.errors.clear();
            }
            log_recorder recorder;
            load(effect.string());
            push_and_draw();
            if (HasFatalFailure())
                return;
            // The tolerance of 8 leaves out the model's own red texel: its 220, 30, 30 is 35 away
            // from pure red.
            for (int y = 1; y < k_size; y += 4)
                for (int x = 1; x < k_size; x += 4)
                    ASSERT_FALSE(near(x, y, {255, 0, 0, 255}, 8)) << "the outside picture shows";
            std::lock_guard lock(errors.mutex);
            if (p.expected == outcome::failed_load) {
                // Exactly one report for one bad name, and the frame shows the camera where
                // nothing covers it.
                EXPECT_EQ(errors.errors.size(), 1u);
                expect_camera_where_nothing_covers_it();
            } else {
                EXPECT_TRUE(errors.errors.empty());
                // One line under either tag is enough, as the failure may be logged by the script
                // engine or by the layer above it.
                EXPECT_FALSE(recorder.with_tag("java script").empty() && recorder.with_tag("scripting").empty());
            }
        }
    }
}

// Effect events reach class-interface listeners in the order they are
// raised: the script raises one per update.
class effect_events : public zvl::test::gl_test {};

// Uses the C++ listener interface, so the object itself holds the log and no user data is passed.
struct event_log final : zvl::interfaces::effect_event_listener {
    std::mutex mutex;
    std::vector<std::string> numbers;
    void on_effect_event(const std::string& name, const std::unordered_map<std::string, std::string>& params) override
    {
        std::lock_guard lock(mutex);
        // Events of other names are ignored. at() throws if a frame event comes without its "n",
        // so a missing parameter cannot pass unnoticed.
        if (name == "frame")
            numbers.push_back(params.at("n"));
    }
};

TEST_F(effect_events, the_script_reports_each_frame_in_order)
{
    // The list ends with a null pointer, since no length is passed.
    const char* paths[] = {ZVL_TEST_DATA_DIR, ZVL_BUILTIN_RESOURCES_DIR, nullptr};
    c_error error;
    zvl_utility_manager* utility = zvl_utility_manager_init(paths, &error);
    ASSERT_NE(utility, nullptr) << error.message();
    // The loader has to be set before the call below uses it to look up the GL functions.
    zvl::set_gl_functions_loader(&zvl::gl::load_functions);
    zvl_effect_player_load_gl_functions(&error);
    zvl::test::gl_offscreen_target host(context(), k_size, k_size);
    {
        // The block ends the player, the configuration and the listener's local reference before
        // the utility manager is released.
        auto configuration = zvl::interfaces::effect_player_configuration::create(k_size, k_size);
        configuration->set_audio_enabled(false);
        auto player = zvl::interfaces::effect_player::create(configuration);
        // Each draw shows the newest pushed picture: the script's events
        // follow draws, not recognition.
        player->set_render_consistency_mode(2);
        player->surface_created(k_size, k_size);
        auto events = std::make_shared<event_log>();
        // Registered before the load, so the event of the very first update cannot be missed.
        player->effect_manager()->add_effect_event_listener(events);
        player->effect_manager()->load(k_effect.string());

        const std::vector<std::uint8_t> pixels = camera_pattern();
        const zvl_image_format_t format{k_size, k_size, zvl_camera_orientation_deg_0, false, 0};
        // The loop number is also the frame number expected from draw(), as the player counts
        // pushes from 1.
        for (std::int64_t number = 1; number <= 3; ++number) {
            zvl_full_image* image =
                zvl_full_image_from_bpc8_img(format, zvl_pixel_format_rgba, pixels.data(), k_size * 4, &error);
            // Takes the C++ image out of the C handle. The handle is released straight after,
            // before the frame is drawn.
            player->push_frame(image->image);
            zvl_full_image_release(image);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            host.bind_draw();
            // A draw that shows nothing new returns a smaller number and is tried again. Unlike
            // push_and_draw, no second push is needed, because this mode does not wait for a
            // following frame.
            while (player->draw() < number) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        {
            // The player takes its own lock before the listener's: the
            // check holds the listener's alone.
            std::lock_guard lock(events->mutex);
            // Exactly one event for each of the three frames: a repeated draw that raised another,
            // or a swapped pair, would fail here.
            EXPECT_EQ(events->numbers, (std::vector<std::string>{"1", "2", "3"}));
        }
        // The surface is given up while the GL context still exists and before the player is
        // destroyed.
        player->surface_destroyed();
    }
    // Comes last, after everything that may still use its resource paths is gone.
    zvl_utility_manager_release(utility);
}

} // namespace
