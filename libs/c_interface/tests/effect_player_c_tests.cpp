// The effect player, effect manager and effect families of the C interface.
#include "player_test_support.hpp"

#include "zvl/c_interface/internal/handles.hpp"
#include "zvl/c_interface/internal/player_handles.hpp"

#include <zvl/interfaces/effect_player.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/test_support/temp_folder.hpp>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using zvl::severity_level;
using zvl::test::c_error;
using zvl::test::log_recorder;

// The one size is both width and height, so RGBA callers pass a stride of size * 4, as with the 16
// bytes given for a 4x4 picture.
zvl_image_format_t square(std::uint32_t size) { return {size, size, zvl_camera_orientation_deg_0, false, 0}; }

// Adds only the picture helper. The player, its manager and make_player come from the base
// fixture, which the tests here share through inheritance.
class c_effect_player : public zvl::test::c_player_test {
protected:
    // A frame data holding a grey camera picture of the player's size.
    static zvl_frame_data* camera_frame(c_error& error)
    {
        // The caller owns the returned frame data and must release it. Failures of the steps below
        // land in the caller's error, so one check after the call is enough.
        zvl_frame_data* fd = zvl_frame_data_init(&error);
        std::vector<std::uint8_t> pixels(k_size * k_size * 4, 90);
        zvl_full_image* image =
            zvl_full_image_from_bpc8_img(square(k_size), zvl_pixel_format_rgba, pixels.data(), k_size * 4, &error);
        zvl_frame_data_add_full_img(fd, image, &error);
        // Drops only the local handle. The picture now travels with fd, so the caller has a single
        // thing to release.
        zvl_full_image_release(image);
        return fd;
    }
};

// An effect folder with the least a configuration needs.
struct minimal_effect {
    // Must stay declared before path: members are initialised in declaration order, and the
    // initialiser of path asks this folder for its location. The object also has to live for as
    // long as an effect may read its files.
    zvl::test::temp_folder folder;
    std::string path = (folder.path() / "minimal").string();

    minimal_effect()
    {
        // An ofstream does not create missing folders. Without this step the write below would
        // fail silently and the load would find no configuration.
        std::filesystem::create_directories(path);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a test loads it.
        std::ofstream(path + "/config.json") << R"({"scene": "minimal"})";
    }
};

// A C host reads these fields at fixed byte offsets, so inserting, widening or reordering a member
// breaks callers built against the earlier layout. The odd offset 17 only suits a one-byte field.
TEST(c_effect_player_layout, audio_off_sits_at_byte_17)
{
    EXPECT_EQ(offsetof(zvl_effect_player_configuration_t, fx_width), 0u);
    EXPECT_EQ(offsetof(zvl_effect_player_configuration_t, fx_height), 4u);
    EXPECT_EQ(offsetof(zvl_effect_player_configuration_t, audio_off), 17u);
    EXPECT_EQ(offsetof(zvl_render_surface_t, command_queue), 8u);
    EXPECT_EQ(offsetof(zvl_render_surface_t, layer), 16u);
}

// The OpenAL back end announces itself when it is made; the silent one
// does not, so the log tells which one the configuration chose.
TEST_F(c_effect_player, audio_off_gives_the_silent_audio_back_end)
{
    for (bool audio_off : {true, false}) {
        // Made before the player, because the line looked for is logged during creation. A new
        // recorder for each pass keeps the first player's log out of the second.
        log_recorder recorder;
        zvl_effect_player* made = make_player(k_size, k_size, false, audio_off);
        ASSERT_NE(made, nullptr);
        // With audio_off true no line may carry the tag; with false at least one must. Comparing
        // empty() with the flag covers both passes.
        EXPECT_EQ(recorder.with_tag("audio_manager_impl").empty(), audio_off);
        zvl_effect_player_destroy(made);
    }
}

// Every NULL handle or argument of the families, in parameter order: the
// first NULL names itself, the call changes nothing, and the line is logged
// whether or not the host asked for the error.
TEST_F(c_effect_player, null_arguments_name_themselves)
{
    zvl_effect_manager* em = manager();
    c_error load_error;
    // The rows below need a real effect handle. With NULL here, the call_js_method rows would be
    // refused for the effect and not for the method or param they are meant to test.
    zvl_effect* effect = zvl_effect_manager_load_effect(em, "", &load_error);
    ASSERT_NE(effect, nullptr) << load_error.message();
    zvl_full_image* image = nullptr;
    {
        // 4 x 4 pixels of 4 bytes make 64 bytes, in rows of 16.
        std::vector<std::uint8_t> pixels(4 * 4 * 4, 0);
        c_error error;
        image = zvl_full_image_from_bpc8_img(square(4), zvl_pixel_format_rgba, pixels.data(), 16, &error);
    }
    zvl_render_surface_t surface{};
    zvl_frame_processor* processor = zvl_effect_player_frame_processor(player, nullptr);
    ASSERT_NE(processor, nullptr);
    // The message serves twice: as the text of the returned error and as the tail of the logged
    // line. The call takes the error pointer as a parameter so that one row can run with and
    // without it.
    struct row {
        const char* function;
        const char* message;
        std::function<void(zvl_error**)> call;
    };
    // Arguments ahead of the one named are valid, so the order of the checks is tested too.
    // zvl_effect_manager_load_effect gets two NULLs and must name em, the first. The lambdas
    // capture the handles by reference, so these must stay alive until the loop is done.
    const row rows[] = {
        {"zvl_effect_player_create", "cfg is NULL", [](zvl_error** e) { zvl_effect_player_create(nullptr, e); }},
        {"zvl_effect_player_push_frame", "ep is NULL",
         [&](zvl_error** e) { zvl_effect_player_push_frame(nullptr, image, e); }},
        {"zvl_effect_player_push_frame", "img is NULL",
         [&](zvl_error** e) { zvl_effect_player_push_frame(player, nullptr, e); }},
        {"zvl_effect_player_draw", "ep is NULL",
         [](zvl_error** e) { EXPECT_EQ(zvl_effect_player_draw(nullptr, e), -1); }},
        {"zvl_effect_player_draw_with_external_frame_data", "fd is NULL",
         [&](zvl_error** e) { EXPECT_EQ(zvl_effect_player_draw_with_external_frame_data(player, nullptr, e), -1); }},
        {"zvl_effect_player_surface_created", "ep is NULL",
         [](zvl_error** e) { zvl_effect_player_surface_created(nullptr, 1, 1, e); }},
        {"zvl_effect_player_enable_audio", "ep is NULL",
         [](zvl_error** e) { zvl_effect_player_enable_audio(nullptr, true, e); }},
        {"zvl_effect_player_add_effect_activation_completion_listener", "ep is NULL",
         [](zvl_error** e) {
             // Zero is the id of a refused registration; the listener test below expects real ids
             // to differ from it.
             EXPECT_EQ(zvl_effect_player_add_effect_activation_completion_listener(nullptr, nullptr, nullptr, e), 0u);
         }},
        {"zvl_effect_player_get_effect_manager", "ep is NULL",
         [](zvl_error** e) { EXPECT_EQ(zvl_effect_player_get_effect_manager(nullptr, e), nullptr); }},
        {"zvl_effect_manager_load_effect", "em is NULL",
         [](zvl_error** e) { EXPECT_EQ(zvl_effect_manager_load_effect(nullptr, nullptr, e), nullptr); }},
        {"zvl_effect_manager_load_effect_async", "effect_path is NULL",
         [&](zvl_error** e) { EXPECT_EQ(zvl_effect_manager_load_effect_async(em, nullptr, e), nullptr); }},
        {"zvl_effect_manager_set_render_surface", "em is NULL",
         [&](zvl_error** e) { zvl_effect_manager_set_render_surface(nullptr, &surface, e); }},
        {"zvl_effect_manager_set_render_surface", "surface is NULL",
         [&](zvl_error** e) { zvl_effect_manager_set_render_surface(em, nullptr, e); }},
        {"zvl_effect_manager_add_error_listener", "l is NULL",
         [&](zvl_error** e) { EXPECT_EQ(zvl_effect_manager_add_error_listener(em, nullptr, nullptr, e), 0u); }},
        {"zvl_effect_get_url", "effect is NULL",
         [](zvl_error** e) { EXPECT_EQ(zvl_effect_get_url(nullptr, e), nullptr); }},
        {"zvl_effect_call_js_method", "method is NULL",
         [&](zvl_error** e) { zvl_effect_call_js_method(effect, nullptr, nullptr, e); }},
        {"zvl_effect_call_js_method", "param is NULL",
         [&](zvl_error** e) { zvl_effect_call_js_method(effect, "f", nullptr, e); }},
        {"zvl_effect_eval_js", "script is NULL",
         [&](zvl_error** e) { zvl_effect_eval_js(effect, nullptr, nullptr, e); }},
        {"zvl_effect_reset", "effect is NULL", [](zvl_error** e) { zvl_effect_reset(nullptr, e); }},
        {"zvl_effect_player_frame_processor", "ep is NULL",
         [](zvl_error** e) { EXPECT_EQ(zvl_effect_player_frame_processor(nullptr, e), nullptr); }},
        {"zvl_effect_player_set_frame_processor", "ep is NULL",
         [&](zvl_error** e) { zvl_effect_player_set_frame_processor(nullptr, processor, e); }},
        {"zvl_effect_player_set_frame_processor", "processor is NULL",
         [&](zvl_error** e) { zvl_effect_player_set_frame_processor(player, nullptr, e); }},
    };
    for (const row& r : rows) {
        // Several functions have more than one row, so each row counts its lines in a log of its
        // own.
        log_recorder recorder;
        c_error error;
        r.call(&error);
        EXPECT_EQ(error.message(), r.message) << r.function;
        EXPECT_EQ(error.type(), "invalid_argument") << r.function;
        // The same call without an error to fill. It must still log, which makes the count below
        // two: one line from each call.
        r.call(nullptr);
        // For the reset row this gives "effect_player: zvl_effect_reset() effect is NULL".
        const std::string line = std::string("effect_player: ") + r.function + "() " + r.message;
        EXPECT_EQ(recorder.count(severity_level::error, "effect_player_wrap", line), 2u) << line;
    }
    // Released only after the loop, since the rows use both handles through their captures.
    zvl_full_image_release(image);
    zvl_frame_processor_destroy(processor);
}

TEST_F(c_effect_player, render_backend_values_outside_0_and_1_are_refused_and_change_nothing)
{
    // The nearest values beyond either end of the accepted range.
    for (int refused : {2, -1}) {
        c_error error;
        zvl_effect_player_set_render_backend(refused, &error);
        EXPECT_EQ(error.message(), "invalid render backend type") << refused;
        // This is the mangled name of std::invalid_argument in the Itanium C++ ABI: St for std,
        // then the 16 letters of the name. The NULL checks report the plain "invalid_argument"
        // instead, so the two kinds of refusal can be told apart.
        EXPECT_EQ(error.type(), "St16invalid_argument") << refused;
        // The back end is static state shared by all players in the process. Expecting opengl here
        // relies on other tests putting it back after a change, as the Metal test below does.
        EXPECT_EQ(zvl::interfaces::effect_player::get_current_render_backend_type(),
                  zvl::interfaces::render_backend_type::opengl);
    }
}

TEST_F(c_effect_player, hands_out_one_effect_manager_and_ignores_the_audio_switch)
{
    zvl_effect_manager* first = manager();
    EXPECT_NE(first, nullptr);
    // A second request must give the same handle, so hosts may compare managers by address.
    EXPECT_EQ(manager(), first);
    c_error error;
    zvl_effect_player_enable_audio(player, true, &error);
    zvl_effect_player_enable_audio(player, false, &error);
    zvl_effect_player_set_effect_volume(player, 0.5f, &error);
    zvl_effect_player_set_render_consistency_mode(player, 3, &error);
    EXPECT_EQ(error.error, nullptr) << error.message();
}

TEST_F(c_effect_player, drawing_with_external_frame_data_takes_the_host_events)
{
    c_error error;
    zvl_frame_data* fd = camera_frame(error);
    ASSERT_EQ(error.error, nullptr) << error.message();

    // Any number but zero would do. The zero found after the draw then shows that the value was
    // taken out, not that it was never set.
    fd->data.frame_number = 7;
    zvl_effect_player_draw_with_external_frame_data(player, fd, &error);
    EXPECT_EQ(error.error, nullptr) << error.message();
    // The events and the frame number moved into the player's frame.
    EXPECT_EQ(fd->data.find_event<zvl::full_image_t>(), nullptr);
    EXPECT_EQ(fd->data.frame_number, 0u);
    // The draw empties the frame data but does not take the handle over; releasing it stays the
    // host's task.
    zvl_frame_data_release(fd);
}

// A surface of zero size draws nothing, which is no error.
TEST_F(c_effect_player, a_zero_sized_surface_draws_nothing_and_reports_no_error)
{
    c_error error;
    ASSERT_NE(zvl_effect_manager_load_effect(manager(), "", &error), nullptr) << error.message();
    // Shrunk only after the load, so the effect is in place and the size alone keeps the draw from
    // showing anything.
    zvl_effect_player_surface_changed(player, 0, 0, &error);
    // Starts after the resize, so the single warning expected below has to come from the draw.
    log_recorder recorder;
    zvl_frame_data* fd = camera_frame(error);
    // A refused call returns -1 as well. Only the empty error tells "nothing drawn" from a
    // failure.
    EXPECT_EQ(zvl_effect_player_draw_with_external_frame_data(player, fd, &error), -1);
    EXPECT_EQ(error.error, nullptr) << error.message();
    EXPECT_EQ(recorder.count(severity_level::warning, "EffectPlayer", "Invalid surface size"), 1u);
    zvl_frame_data_release(fd);
}

TEST_F(c_effect_player, each_load_replaces_the_cached_effect_record)
{
    zvl_effect_manager* em = manager();
    c_error error;
    zvl_effect* first = zvl_effect_manager_load_effect(em, "", &error);
    ASSERT_NE(first, nullptr) << error.message();
    EXPECT_EQ(zvl_effect_manager_get_current_effect(em, &error), first);

    // A refused path keeps the record.
    zvl_effect_manager_load_effect(em, nullptr, &error);
    EXPECT_EQ(error.message(), "effect_path is NULL");
    // Clears the expected refusal, so that the check at the end of the test speaks for the other
    // calls alone.
    error.clear();
    EXPECT_EQ(zvl_effect_manager_get_current_effect(em, &error), first);

    minimal_effect folder;
    zvl_effect* second = zvl_effect_manager_load_effect(em, folder.path.c_str(), &error);
    ASSERT_NE(second, nullptr) << error.message();
    // The first record is compared by address only; nothing reads through it once the second load
    // has replaced it.
    EXPECT_NE(second, first);
    EXPECT_EQ(zvl_effect_manager_get_current_effect(em, &error), second);
    char* url = zvl_effect_get_url(second, &error);
    ASSERT_NE(url, nullptr);
    // Only the folder's own name is searched for, because the temporary path before it differs
    // from run to run.
    EXPECT_NE(std::string(url).find("/minimal"), std::string::npos) << url;
    // The returned string belongs to the caller and goes back through the library's own free
    // function.
    zvl_memory_free(url);
    EXPECT_EQ(error.error, nullptr) << error.message();
}

TEST_F(c_effect_player, an_effect_record_outliving_its_effect_answers_empty)
{
    zvl_effect_manager* em = manager();
    c_error error;
    minimal_effect folder;
    zvl_effect* effect = zvl_effect_manager_load_effect(em, folder.path.c_str(), &error);
    ASSERT_NE(effect, nullptr) << error.message();
    // A non-empty URL at this point proves that the empty one further down is the work of the
    // destroyed surface.
    char* before = zvl_effect_get_url(effect, &error);
    ASSERT_NE(before, nullptr);
    EXPECT_STRNE(before, "");
    zvl_memory_free(before);
    // Takes the effect away while the manager still holds its record, so the handle stays usable
    // with nothing behind it.
    zvl_effect_player_surface_destroyed(player, &error);
    char* url = zvl_effect_get_url(effect, &error);
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(url, "");
    zvl_memory_free(url);
    // On such a record a script call, an evaluation and a reset do nothing and report nothing.
    zvl_effect_call_js_method(effect, "f", "x", &error);
    zvl_effect_eval_js(effect, "1", nullptr, &error);
    zvl_effect_reset(effect, &error);
    EXPECT_EQ(error.error, nullptr) << error.message();
}

TEST_F(c_effect_player, a_load_that_throws_keeps_the_previous_record)
{
    c_error error;
    // The Metal back end without the host's surface: the manager makes no
    // context, not even the empty effect's, and the load throws.
    zvl_effect_player_set_render_backend(zvl_render_backend_type_metal, &error);
    zvl_effect_player* metal = make_player(k_size, k_size, false);
    // Put back before the first assertion, so that a failure below cannot leave Metal selected for
    // the tests that follow.
    zvl_effect_player_set_render_backend(zvl_render_backend_type_opengl, &error);
    ASSERT_NE(metal, nullptr);
    zvl_effect_manager* em = zvl_effect_player_get_effect_manager(metal, &error);
    zvl_effect* before = zvl_effect_manager_get_current_effect(em, &error);
    // The manager hands out a record even though no effect could be made; its URL is found empty
    // further down.
    ASSERT_NE(before, nullptr) << error.message();

    minimal_effect folder;
    EXPECT_EQ(zvl_effect_manager_load_effect(em, folder.path.c_str(), &error), nullptr);
    EXPECT_NE(error.error, nullptr);
    error.clear();
    // The failed load must not swap the record: the host's old handle stays the current one.
    EXPECT_EQ(zvl_effect_manager_get_current_effect(em, &error), before);
    char* url = zvl_effect_get_url(before, &error);
    ASSERT_NE(url, nullptr) << error.message();
    EXPECT_STREQ(url, "");
    zvl_memory_free(url);
    EXPECT_EQ(error.error, nullptr) << error.message();
    // This player is the test's own, not the fixture's. The manager em was obtained from it and is
    // not used past this point.
    zvl_effect_player_destroy(metal);
}

// The result callback has no user data parameter, so the count has to live outside the test.
int g_script_results = 0;
void count_script_result(const char*) { ++g_script_results; }

TEST_F(c_effect_player, a_record_without_an_effect_answers_as_a_context_that_is_gone)
{
    // Built directly from the internal handle type and never given to a manager, so it has no
    // effect from the start.
    zvl_effect empty;
    c_error error;
    char* url = zvl_effect_get_url(&empty, &error);
    ASSERT_NE(url, nullptr) << error.message();
    EXPECT_STREQ(url, "");
    zvl_memory_free(url);
    zvl_effect_call_js_method(&empty, "f", "x", &error);
    g_script_results = 0;
    zvl_effect_eval_js(&empty, "1", count_script_result, &error);
    zvl_effect_reset(&empty, &error);
    EXPECT_EQ(error.error, nullptr) << error.message();
    // The script's callback must be dropped, not called with an empty result.
    EXPECT_EQ(g_script_results, 0);
}

// The listeners do nothing, but they have to be real functions: NULL is refused as an argument.
void ignore_activation(const char*, void*) {}
void ignore_error(const char*, const char*, void*) {}

TEST_F(c_effect_player, listeners_are_removed_by_their_own_family_only)
{
    zvl_effect_manager* em = manager();
    c_error error;
    const std::uint64_t activation =
        zvl_effect_player_add_effect_activation_completion_listener(player, ignore_activation, nullptr, &error);
    const std::uint64_t errors = zvl_effect_manager_add_error_listener(em, ignore_error, nullptr, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();
    EXPECT_NE(activation, 0u);
    EXPECT_NE(errors, 0u);

    // The id is known but belongs to a listener of the other kind. The type is the mangled name of
    // std::bad_any_cast, the exception thrown when a std::any holds another type than the one
    // asked for.
    zvl_effect_manager_remove_error_listener(em, activation, &error);
    EXPECT_EQ(error.type(), "St12bad_any_cast");
    error.clear();
    zvl_effect_player_remove_effect_activation_completion_listener(player, errors, &error);
    EXPECT_EQ(error.type(), "St12bad_any_cast");
    error.clear();

    // The first pass removes the two listeners, and the second gives ids that are already gone.
    // Both must pass without an error, so a host may remove twice.
    for (int twice = 0; twice < 2; ++twice) {
        zvl_effect_player_remove_effect_activation_completion_listener(player, activation, &error);
        zvl_effect_manager_remove_error_listener(em, errors, &error);
        EXPECT_EQ(error.error, nullptr) << error.message();
    }
}

} // namespace
