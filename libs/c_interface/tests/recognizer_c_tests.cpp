// The stand-alone recognizer through the C interface, over the generated
// stand-in networks.
#include "c_error.hpp"
#include "c_frame.hpp"

#include <zvl/c_api.h>

#include "zvl/c_interface/internal/handles.hpp"
#include "zvl/c_interface/internal/recognizer_handle.hpp"

#include <zvl/test_support/log_recorder.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/utils/default_paths.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using zvl::severity_level;
using zvl::test::c_error;
using zvl::test::log_recorder;

// A folder of generated networks whose background network answers 0.5.
const std::string models = std::string(ZVL_TEST_MODELS_DIR) + "/bg_constant_0.5";

// The recognizer environment for one test.
struct environment {
    // A constructor cannot use the fatal ASSERT macros, so a failed set-up is recorded here and
    // the test body still runs.
    environment()
    {
        c_error error;
        zvl_recognizer_env_init(&error);
        EXPECT_EQ(error.error, nullptr) << error.message();
    }
    // Runs however the test body ends. Tests declare the environment before the recognizer, and
    // since locals are destroyed in reverse order, the recognizer is released first.
    ~environment() { zvl_recognizer_env_release(); }
    environment(const environment&) = delete;
    environment& operator=(const environment&) = delete;
};

// Owns one recognizer handle for a test. It needs a live environment: without one,
// zvl_recognizer_init returns null and the expectation in the constructor fails.
struct recognizer {
    zvl_recognizer* handle = nullptr;

    explicit recognizer(std::int32_t mode = 0)
    {
        c_error error;
        handle = zvl_recognizer_init(models.c_str(), mode, &error);
        EXPECT_NE(handle, nullptr) << error.message();
    }
    // Also runs after a failed init, when the handle is null; the release function accepts null.
    ~recognizer() { zvl_recognizer_release(handle); }
    recognizer(const recognizer&) = delete;
    recognizer& operator=(const recognizer&) = delete;

    // Looks past the C interface into the engine, because the tests check the resulting set and
    // not just the absence of an error. It dereferences the handle, so init must have succeeded.
    std::set<unsigned long> active() const { return handle->recognizer->engine().active_features(); }
};

// Frame data whose contents are judged by which events it holds: a test learns that an image was
// taken away or a result was added by looking the event up.
struct frame : zvl::test::c_frame {
    void set_image(std::uint32_t width, std::uint32_t height) { set_rgb_image(width, height, 90, false); }
    bool has_image() const { return handle->data.find_event<zvl::full_image_t>() != nullptr; }
    bool has_background() const { return handle->data.find_event<zvl::background_mask_event>() != nullptr; }
};

// Reads the struct of named ids as a flat array of 29 values, so that a test can loop over them
// without naming each one.
std::vector<std::uint64_t> all_ids(const zvl_features_id_t& ids)
{
    // Stops the build when an id is added or removed. The 29 here, the one in the return statement
    // and the expected count in the feature set test must then change together.
    static_assert(sizeof(zvl_features_id_t) == 29 * sizeof(std::uint64_t));
    const auto* first = reinterpret_cast<const std::uint64_t*>(&ids);
    return {first, first + 29};
}

TEST(c_recognizer_environment, is_needed_once_and_conflicts_with_the_utility_manager)
{
    {
        // The recorder has to exist before the call whose log lines it is to count.
        log_recorder recorder;
        c_error error;
        EXPECT_EQ(zvl_recognizer_init(models.c_str(), 0, &error), nullptr);
        // A missing environment is reported by the null result and the log alone; the error
        // parameter stays unset.
        EXPECT_EQ(error.error, nullptr);
        EXPECT_EQ(recorder.count(severity_level::error, "recognizer_wrap",
                                 "you must call zvl_recognizer_env_init before zvl_recognizer_init"),
                  1u);
    }
    {
        // This scope ends before the utility manager is created below, so the environment is
        // already released by then and cannot clash with it.
        environment env;
        c_error second;
        zvl_recognizer_env_init(&second);
        // The type is the compiler's encoded name of the exception class: St stands for std, and
        // 11 is the length of logic_error.
        EXPECT_EQ(second.type(), "St11logic_error");
        // The first set-up still works.
        recognizer r;
        EXPECT_NE(r.handle, nullptr);
    }
    zvl::test::temp_folder folder;
    // The folder named here is never created, so the manager below is built while the setting
    // points at a path that does not exist.
    zvl::default_paths::set_builtin_resources_folder((folder.path() / "missing").string());
    const char* paths[] = {nullptr};
    zvl_utility_manager* manager = zvl_utility_manager_init(paths, nullptr);
    ASSERT_NE(manager, nullptr);
    c_error conflict;
    // Here the utility manager is the one already alive, and the environment set-up is the call
    // that gets refused.
    zvl_recognizer_env_init(&conflict);
    EXPECT_EQ(conflict.type(), "St11logic_error");
    zvl_utility_manager_release(manager);
    zvl::default_paths::set_builtin_resources_folder({});
    // Nothing to release: the refused set-up left nothing behind.
    zvl_recognizer_env_release();
}

TEST(c_recognizer, init_logs_its_folder_and_refuses_an_unknown_mode)
{
    environment env;
    {
        log_recorder recorder;
        recognizer r;
        // The folder line is logged at error level even though init succeeds, so its presence is
        // no sign of failure.
        EXPECT_EQ(recorder.count(severity_level::error, "recognizer_wrap", "RESOURCE FOLDER: " + models), 1u);
    }
    // In the low byte, 2 stays 2, while 0x1ff and -1 both become 0xff. None of these is a known
    // mode, so each is refused with an exception type and not just a null result.
    for (std::int32_t mode : {2, 0x1ff, -1}) {
        c_error error;
        EXPECT_EQ(zvl_recognizer_init(models.c_str(), mode, &error), nullptr) << mode;
        EXPECT_EQ(error.type(), "St16invalid_argument") << mode;
    }
    // Only the low byte chooses: 0x100 is synchronous.
    c_error error;
    zvl_recognizer* r = zvl_recognizer_init(models.c_str(), 0x100, &error);
    EXPECT_NE(r, nullptr) << error.message();
    zvl_recognizer_release(r);
    // Releasing null must be harmless, as it is for the destructor of the helper above when init
    // has failed.
    zvl_recognizer_release(nullptr);
}

TEST(c_recognizer, feature_set_changes)
{
    environment env;
    const zvl_features_id_t ids = zvl_recognizer_get_features_id();
    recognizer r;
    c_error error;
    // A new recognizer starts with this one feature active, before any call has asked for it.
    EXPECT_EQ(r.active(), std::set<unsigned long>{ids.zor});
    zvl_recognizer_insert_feature(r.handle, ids.zor, &error);
    EXPECT_EQ(r.active(), std::set<unsigned long>{ids.zor});
    // Removing a feature that is not active changes nothing and is no error, just as inserting an
    // active one above is not.
    zvl_recognizer_remove_feature(r.handle, ids.background, &error);
    EXPECT_EQ(r.active(), std::set<unsigned long>{ids.zor});
    zvl_recognizer_remove_feature(r.handle, ids.zor, &error);
    EXPECT_TRUE(r.active().empty());

    zvl_recognizer_insert_feature(r.handle, ids.background, &error);
    EXPECT_TRUE(r.active().contains(ids.background));
    // Null ids are accepted when the count is 0, and this empties the set. With a count of 1 the
    // same null is refused, as the null handle test shows.
    zvl_recognizer_set_features(r.handle, nullptr, 0, &error);
    EXPECT_TRUE(r.active().empty());

    // Action units need the face tracker: removing it leaves it active.
    zvl_recognizer_set_features(r.handle, &ids.action_units, 1, &error);
    // Only action_units was requested, so zor is here as its dependency. The check is fatal
    // because the removal below would prove nothing if zor were absent.
    ASSERT_TRUE(r.active().contains(ids.zor));
    zvl_recognizer_remove_feature(r.handle, ids.zor, &error);
    EXPECT_TRUE(r.active().contains(ids.zor));
    EXPECT_TRUE(r.active().contains(ids.action_units));
    EXPECT_EQ(error.error, nullptr) << error.message();

    const std::vector<std::uint64_t> every = all_ids(ids);
    // A set drops duplicates, so a size of 29 shows that no two features share an id.
    EXPECT_EQ(std::set<std::uint64_t>(every.begin(), every.end()).size(), 29u);
    for (std::uint64_t id : every) {
        // A fresh error for each id ties a refusal to the feature that caused it.
        c_error accepted;
        zvl_recognizer_set_features(r.handle, &id, 1, &accepted);
        EXPECT_EQ(accepted.error, nullptr) << id << ": " << accepted.message();
        // Tests for membership and not equality, since a feature may bring others along, as
        // action_units does with zor.
        EXPECT_TRUE(r.active().contains(id)) << id;
    }
    zvl_recognizer_set_features(r.handle, every.data(), std::uint32_t(every.size()), &error);
    EXPECT_EQ(error.error, nullptr) << error.message();
}

TEST(c_recognizer, unknown_feature_id_fails_and_the_previous_set_runs_on)
{
    environment env;
    const zvl_features_id_t ids = zvl_recognizer_get_features_id();
    recognizer r;
    c_error error;
    zvl_recognizer_set_features(r.handle, &ids.background, 1, &error);
    ASSERT_EQ(error.error, nullptr);

    // A known id comes first and the unknown one second, to show that the request is refused as a
    // whole: hair must not become active although it is valid by itself.
    const std::uint64_t unknown[] = {ids.hair, 12345};
    const std::string expected_end = "recognizer: feature is requested but not registered. id 12345";
    // The first round replaces the set and the second inserts a single id; both must fail in the
    // same way.
    for (int insert = 0; insert < 2; ++insert) {
        c_error refused;
        if (insert != 0)
            zvl_recognizer_insert_feature(r.handle, 12345, &refused);
        else
            zvl_recognizer_set_features(r.handle, unknown, 2, &refused);
        EXPECT_EQ(refused.type(), "St13runtime_error");
        const std::string message = refused.message();
        // Guards the subtraction below: with a shorter message the unsigned difference would wrap
        // round and substr would throw.
        ASSERT_GE(message.size(), expected_end.size());
        EXPECT_EQ(message.substr(message.size() - expected_end.size()), expected_end);
        EXPECT_FALSE(r.active().contains(ids.hair));
    }

    // Offline, each frame comes back with its own results.
    zvl_recognizer_set_offline_mode(r.handle, true);
    frame f;
    f.set_image(64, 36);
    zvl_recognizer_push_frame_data(r.handle, f.handle);
    ASSERT_TRUE(zvl_recognizer_pop_frame_data(r.handle, f.handle));
    // Background was set before the two refused calls. Its result on this frame shows that the
    // earlier set still runs and is not merely still listed.
    EXPECT_TRUE(f.has_background());
}

TEST(c_recognizer, max_faces_refuses_a_negative_count)
{
    environment env;
    recognizer r;
    // Held by reference, so each later check sees the engine's present value and not a copy from
    // before the calls.
    const auto& options = r.handle->recognizer->engine().options();
    zvl_recognizer_set_max_faces(r.handle, 3);
    ASSERT_EQ(options.max_faces, 3);
    log_recorder recorder;
    zvl_recognizer_set_max_faces(r.handle, -1);
    EXPECT_EQ(options.max_faces, 3);
    // This call has no error parameter, so the log is the only report. It carries the tag
    // Recognizer, not the recognizer_wrap used for null arguments.
    EXPECT_EQ(recorder.count(severity_level::error, "Recognizer",
                             "Invalid param for set_max_faces. Faces count must not be a negative value. You set : -1"),
              1u);
    // Zero is the lowest count accepted; only values below it are refused.
    zvl_recognizer_set_max_faces(r.handle, 0);
    EXPECT_EQ(options.max_faces, 0);
    zvl_recognizer_set_offline_mode(r.handle, true);
    EXPECT_TRUE(options.offline_mode);
    zvl_recognizer_surface_created(nullptr, 1, 1);
    zvl_recognizer_surface_destroyed(nullptr);
}

TEST(c_recognizer, synchronous_push_pop_and_process)
{
    environment env;
    const zvl_features_id_t ids = zvl_recognizer_get_features_id();
    recognizer r;
    c_error error;
    zvl_recognizer_set_features(r.handle, &ids.background, 1, &error);

    // Nothing processed yet: the host's frame stays as it is.
    frame kept;
    kept.set_image(8, 8);
    EXPECT_FALSE(zvl_recognizer_pop_frame_data(r.handle, kept.handle));
    EXPECT_TRUE(kept.has_image());

    // Online, a frame is held back one push: the first pop gives only the
    // first camera image, the second the first frame with its results.
    frame f;
    f.set_image(64, 36);
    zvl_recognizer_push_frame_data(r.handle, f.handle);
    // Push takes the image out of the host's frame data, which is why the same object can be
    // handed to pop and later be given a new image.
    EXPECT_FALSE(f.has_image());
    ASSERT_TRUE(zvl_recognizer_pop_frame_data(r.handle, f.handle));
    EXPECT_TRUE(f.has_image());
    EXPECT_FALSE(f.has_background());
    // The frame data takes a new image and goes again.
    f.set_image(64, 36);
    zvl_recognizer_push_frame_data(r.handle, f.handle);
    ASSERT_TRUE(zvl_recognizer_pop_frame_data(r.handle, f.handle));
    EXPECT_TRUE(f.has_image());
    EXPECT_TRUE(f.has_background());

    zvl_recognizer_set_offline_mode(r.handle, true);
    // Offline there is no delay of one push: this frame comes straight back with its own
    // background result.
    f.set_image(64, 36);
    zvl_recognizer_push_frame_data(r.handle, f.handle);
    ASSERT_TRUE(zvl_recognizer_pop_frame_data(r.handle, f.handle));
    EXPECT_TRUE(f.has_background());

    frame processed;
    processed.set_image(64, 36);
    // Does the work of push and pop in one call and leaves the results in the frame it was given.
    EXPECT_TRUE(zvl_recognizer_process_frame_data(r.handle, processed.handle, &error));
    EXPECT_TRUE(processed.has_background());
    EXPECT_EQ(error.error, nullptr) << error.message();

    frame empty;
    // A frame without an image gives false but no error, so a caller needs the error as well to
    // tell this from a failure.
    EXPECT_FALSE(zvl_recognizer_process_frame_data(r.handle, empty.handle, &error));
    EXPECT_EQ(error.error, nullptr) << error.message();

    // A pushed frame not yet popped is dropped by clear.
    f.set_image(64, 36);
    zvl_recognizer_push_frame_data(r.handle, f.handle);
    zvl_recognizer_clear(r.handle);
    // The same push and pop succeeded above without the clear between them, so the false result
    // comes from the clear.
    EXPECT_FALSE(zvl_recognizer_pop_frame_data(r.handle, f.handle));
}

// Runs each call that has an error parameter with one null argument, and checks the stored
// message, the stored type and the log line against the same table row.
TEST(c_recognizer, null_handles_fail_naming_them)
{
    environment env;
    recognizer r;
    frame f;
    struct row {
        const char* function;
        const char* argument;
        // The lambdas capture the recognizer, frame and id by reference, which is fine because the
        // rows are used only within this test.
        std::function<void(zvl_error**)> call;
    };
    const std::uint64_t id = 1;
    const row rows[] = {
        {"zvl_recognizer_set_features", "recognizer",
         [&](zvl_error** e) { zvl_recognizer_set_features(nullptr, &id, 1, e); }},
        {"zvl_recognizer_set_features", "ids",
         [&](zvl_error** e) { zvl_recognizer_set_features(r.handle, nullptr, 1, e); }},
        {"zvl_recognizer_insert_feature", "recognizer",
         [&](zvl_error** e) { zvl_recognizer_insert_feature(nullptr, id, e); }},
        {"zvl_recognizer_remove_feature", "recognizer",
         [&](zvl_error** e) { zvl_recognizer_remove_feature(nullptr, id, e); }},
        {"zvl_recognizer_process_frame_data", "recognizer",
         [&](zvl_error** e) { EXPECT_FALSE(zvl_recognizer_process_frame_data(nullptr, f.handle, e)); }},
        {"zvl_recognizer_process_frame_data", "frame_data",
         [&](zvl_error** e) { EXPECT_FALSE(zvl_recognizer_process_frame_data(r.handle, nullptr, e)); }},
        {"zvl_recognizer_init", "resource_folder",
         [&](zvl_error** e) { EXPECT_EQ(zvl_recognizer_init(nullptr, 0, e), nullptr); }},
    };
    for (const row& w : rows) {
        // A new recorder for each row keeps the expected count at one, whatever earlier rows have
        // logged.
        log_recorder recorder;
        c_error error;
        w.call(&error);
        EXPECT_EQ(error.message(), std::string(w.argument) + " is NULL") << w.function;
        // The null check stores this plain word itself. An exception that was thrown and caught
        // gives the encoded St16invalid_argument instead.
        EXPECT_EQ(error.type(), "invalid_argument") << w.function;
        EXPECT_EQ(recorder.count(severity_level::error, "recognizer_wrap",
                                 std::string("recorgnizer: ") + w.function + "() " + w.argument + " is NULL"),
                  1u)
            << w.function;
    }

    // Without an error parameter: logged, nothing happens.
    log_recorder recorder;
    zvl_recognizer_set_max_faces(nullptr, 1);
    zvl_recognizer_set_offline_mode(nullptr, true);
    zvl_recognizer_push_frame_data(nullptr, f.handle);
    zvl_recognizer_push_frame_data(r.handle, nullptr);
    EXPECT_FALSE(zvl_recognizer_pop_frame_data(nullptr, f.handle));
    EXPECT_FALSE(zvl_recognizer_pop_frame_data(r.handle, nullptr));
    zvl_recognizer_clear(nullptr);
    // One line for each of the seven calls above, including the two that have a valid recognizer
    // but a null frame.
    EXPECT_EQ(recorder.with_tag("recognizer_wrap").size(), 7u);
}

} // namespace
