// The running effect: the render-thread task queue, script calls, input
// events, per-frame drawing, read-back, surface and size changes, sounds and
// the effect's inspection queries.

#include "zvl/effect_player/internal/effect/effect_info_provider.hpp"
#include "zvl/effect_player/internal/effect/scene_effect_context.hpp"
#include "zvl/effect_player/internal/effect/script_method_call.hpp"

#include <zvl/interfaces/audio_track.hpp>
#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/media.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/physics_simulator.hpp>
#include <zvl/js_engine/scripting/script_engine.hpp>
#include <zvl/platform/async.hpp>
#include <zvl/platform/steady_clock.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/types/data_t.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/shared_events.hpp>

#include <glm/gtc/quaternion.hpp>

namespace zvl {

namespace {

// Both this message and the next are printf formats with one `%s`, so each log call passes exactly
// one C string.
constexpr const char* k_no_engine =
    "Could not execute JS script. JS engine is not created, possibly effect was not loaded yet. Script: `%s`";
constexpr const char* k_bad_method_name = "Could not call JS method. Not a method name: `%s`";
constexpr const char* k_no_surface = "No surface to draw on";
constexpr const char* k_no_scene = "No scene loaded to draw";

// The device rotation every update of the effect receives.
constexpr quat k_identity_rotation{0.f, 0.f, 0.f, 1.f};
// glm's constructor takes w first, whereas the quat above ends with its 1; both mean no rotation.
const glm::quat k_identity_script_rotation(1.f, 0.f, 0.f, 0.f); // w, x, y, z

// Every mesh instance's physics below `parent`, depth first; `parent`
// itself is not examined.
void reset_physics(const interfaces::entity& parent)
{
    for (const auto& child : parent.get_children()) {
        if (auto component = child->get_component(interfaces::component_type::mesh_instance)) {
            if (auto instance = component->as_mesh_instance())
                if (auto physics = instance->get_physics_simulator())
                    physics->reset();
        }
        // Descends whether or not the child has a mesh instance, so meshes under plain grouping
        // entities are reached too.
        reset_physics(*child);
    }
}

// Grows the caller's buffer to `size` zeroed bytes; a large enough buffer
// keeps its contents.
void reserve(data_t& buffer, std::size_t size)
{
    // A larger buffer also keeps its larger `size`, so callers pass on their own byte count rather
    // than `buffer.size`.
    if (buffer.size >= size)
        return;
    // The trailing `()` zeroes the array, and the deleter has to be `delete[]` to match `new[]`.
    buffer = data_t(
        new std::uint8_t[size](), [](std::uint8_t* p) { delete[] p; }, size);
}

} // namespace

// ---- task queue and scripts -------------------------------------------------

void scene_effect_context::run_render_tasks()
{
    // The queue is drained even without a surface, so script calls and input still run then; only
    // the feature update below waits for one.
    m_render_tasks.run_all_tasks();
    report_script_time_limit();
    if (m_surface_exists)
        update_recognizer_features();
}

// Shared by eval_js, which gets here through the queue, and eval_js_sync, which runs it on the
// calling thread. Without an engine the result is an empty string.
std::string scene_effect_context::evaluate(const std::string& script)
{
    if (!m_script_engine) {
        log_error(tag(), k_no_engine, script.c_str());
        return {};
    }
    // A script that throws evaluates to null (logged by the engine).
    std::string result = m_script_engine->eval(script).try_to_string().value_or(std::string());
    report_script_time_limit();
    return result;
}

// The callback runs on the thread that drains the queue, after the script, and still gets an empty
// string when there is no engine.
void scene_effect_context::eval_js(const std::string& script, std::shared_ptr<interfaces::js_callback> callback)
{
    queue([this, script, callback = std::move(callback)] {
        std::string result = evaluate(script);
        if (callback)
            callback->on_result(result);
    });
}

// Runs at once and so overtakes the queue: after a call_js_method that is not drained yet, the
// script evaluated here does not see that call's effects.
std::string scene_effect_context::eval_js_sync(const std::string& script) { return evaluate(script); }

// The name is checked at once on the calling thread, but the engine only at the drain, so a call
// made before the engine exists still runs if it is there by then. The method's result is
// discarded.
void scene_effect_context::call_js_method(const std::string& method, const std::string& param)
{
    // The method is called, never spliced into script text: a name that is
    // not a plain dotted identifier chain runs nothing.
    if (!script_method_call::is_method_name(method)) {
        log_error(tag(), k_bad_method_name, method.c_str());
        return;
    }
    queue([this, method, param] {
        if (!m_script_engine) {
            log_error(tag(), k_no_engine, method.c_str());
            return;
        }
        script_method_call::call(*m_script_engine, method, param, tag());
    });
}

// Touches, gestures and keys share one queue with the script calls, so handlers see them in
// posting order. An event drained while there is no engine is dropped without a log entry.
void scene_effect_context::post_touch_event(std::shared_ptr<touch_event> event)
{
    queue([this, event = std::move(event)] {
        if (m_script_engine)
            m_script_engine->on_touches(event);
    });
}

void scene_effect_context::post_gesture_event(std::shared_ptr<gesture_event> event)
{
    queue([this, event = std::move(event)] {
        if (m_script_engine)
            m_script_engine->on_gesture(event);
    });
}

void scene_effect_context::post_action_key_event(std::shared_ptr<action_key_event> event)
{
    queue([this, event = std::move(event)] {
        if (m_script_engine)
            m_script_engine->on_key(event);
    });
}

// ---- frame work --------------------------------------------------------------

void scene_effect_context::draw(frame_data& frame, std::int32_t, std::int32_t)
{
    if (!m_surface_exists) {
        log_error(tag(), k_no_surface);
        return;
    }
    // The host's timestamp is in microseconds; without one, the steady
    // clock in whole milliseconds.
    const std::int64_t time_ns =
        frame.timestamp < 0 ? platform::steady_now_ns() / 1'000'000 * 1'000'000 : frame.timestamp * 1000;
    // The time is in nanoseconds either way: a timestamp of 16,667 gives 16,667,000, and a steady
    // clock at 5,123,456,789 gives 5,123,000,000. The script is updated first, so what its
    // handlers change is in place for this frame's scene update.
    if (m_script_engine)
        m_script_engine->update(frame, k_identity_script_rotation, static_cast<unsigned long long>(time_ns));
    if (!m_scene) {
        log_error(tag(), k_no_scene);
        return;
    }
    m_scene->update(frame, time_ns, k_identity_rotation);
    // Runs between the scene update and the draw, so late handlers see the updated scene and their
    // changes can still reach this frame.
    if (m_script_engine)
        m_script_engine->late_update(frame);
    m_scene->draw();
    report_read_pixel();
    report_script_time_limit();
    // Comes last because it may put the effect in its failed state; the frame's handlers and
    // drawing are finished by then.
    check_script_heap();
}

// Callers must have checked m_scene, which is used here without a test. The pixel is taken from
// the render engine even when no script engine can receive it.
void scene_effect_context::report_read_pixel()
{
    const auto pixel = m_scene->render_engine().take_read_pixel();
    if (pixel && m_script_engine)
        m_script_engine->on_read_pixel(*pixel);
}

// Renders one frame at the caller's time and returns its RGBA bytes in `pixels`. Unlike draw, it
// updates the scene before the script and makes no late_update call.
interfaces::pixel_format scene_effect_context::draw_video_frame(frame_data& frame, std::int32_t, std::int32_t,
                                                                data_t& pixels, std::uint64_t frame_time_ns)
{
    if (!m_surface_exists || !m_scene)
        return no_pixels_written;
    update_recognizer_features();
    // From here now_ms follows the video's time instead of the steady clock, until reset or a
    // set_frame_time of 0 clears it.
    m_frame_time = frame_time_ns;
    const auto time_ns = static_cast<std::int64_t>(frame_time_ns);
    m_scene->update(frame, time_ns, k_identity_rotation);
    if (m_script_engine)
        m_script_engine->update(frame, k_identity_script_rotation, frame_time_ns);
    m_scene->draw();
    report_read_pixel();
    report_script_time_limit();
    check_script_heap();
    // Second update at the same time value: the script ran after the first one, so this pass takes
    // in its changes before the pixels are produced below.
    m_scene->update(frame, time_ns, k_identity_rotation);

    fxr_render_engine& engine = m_scene->render_engine();
    const extent fx = engine.effect_size();
    // Starting with std::size_t keeps the whole product out of 32-bit arithmetic. 1280 x 720 needs
    // 3,686,400 bytes; 40,000 x 40,000 needs 6,400,000,000, which 32 bits cannot hold.
    const std::size_t bytes = std::size_t{fx.width} * fx.height * 4;
    reserve(pixels, bytes);
    const std::uint32_t written = engine.draw(*m_scene, std::span<std::uint8_t>(pixels.data, bytes));
    // Any count other than 1 is reported as no pixels, although the scene and script have already
    // advanced and the buffer may have been replaced.
    return written == 1 ? interfaces::pixel_format::rgba : no_pixels_written;
}

// Reads back what the back end holds, with no update or draw of its own. The buffer is sized
// before the back end is checked, so it may have grown even when no pixels are returned.
interfaces::pixel_format scene_effect_context::read_pixels(data_t& pixels)
{
    if (!m_surface_exists || !m_scene)
        return no_pixels_written;
    fxr_render_engine& engine = m_scene->render_engine();
    const extent fx = engine.effect_size();
    const std::size_t bytes = std::size_t{fx.width} * fx.height * 4;
    reserve(pixels, bytes);
    auto* backend = engine.backend();
    if (backend == nullptr)
        return no_pixels_written;
    return backend->read_pixels(std::span<std::uint8_t>(pixels.data, bytes)) ? interfaces::pixel_format::rgba
                                                                             : no_pixels_written;
}

// Does nothing for back ends other than OpenGL, as the target is whichever framebuffer is bound at
// the time of the call.
void scene_effect_context::draw_into_bound_framebuffer(std::int32_t width, std::int32_t height)
{
    if (!m_scene)
        return;
    fxr_render_engine& engine = m_scene->render_engine();
    if (engine.backend_type() != interfaces::render_backend_type::opengl)
        return;
    // Negative sides become 0 before the cast; -1 would otherwise turn into 4,294,967,295.
    if (auto* backend = engine.backend())
        backend->blit_to_framebuffer(backend->bound_framebuffer(), static_cast<std::uint32_t>(std::max(width, 0)),
                                     static_cast<std::uint32_t>(std::max(height, 0)));
}

void scene_effect_context::reset()
{
    // Zero means no frame time is set, which puts now_ms back on the steady clock.
    m_frame_time = 0;
    if (m_scene)
        reset_physics(*m_scene->get_root());
}

// Each call also resets the physics below the scene's root, even if the time is unchanged. Without
// a scene only the time is stored.
void scene_effect_context::set_frame_time(std::uint64_t frame_time_ns)
{
    m_frame_time = frame_time_ns;
    if (m_scene)
        reset_physics(*m_scene->get_root());
}

// Fractions of a millisecond are cut off: 33,366,700 ns gives 33. The frame time and the steady
// clock may start from different points, so only values taken from the same source can be
// subtracted.
std::int64_t scene_effect_context::now_ms() const
{
    if (m_frame_time != 0)
        return static_cast<std::int64_t>(static_cast<double>(m_frame_time) / 1'000'000.0);
    return platform::steady_now_ns() / 1'000'000;
}

// ---- surface and sizes -------------------------------------------------------

void scene_effect_context::surface_created(std::int32_t width, std::int32_t height)
{
    // The size is applied before the flag goes up; the flag is what lets draw, draw_video_frame
    // and read_pixels work.
    surface_changed(width, height);
    log_info(tag(), "surface created");
    m_surface_exists = true;
}

void scene_effect_context::surface_changed(std::int32_t width, std::int32_t height)
{
    if (m_scene)
        resize_surface(width, height);
}

void scene_effect_context::surface_destroyed()
{
    log_info(tag(), "surface destroyed");
    // Only the flag changes: the scene and script engine stay, and queued tasks are still run.
    m_surface_exists = false;
}

void scene_effect_context::set_effect_size(std::int32_t width, std::int32_t height)
{
    if (!m_scene)
        return;
    const extent old = m_scene->render_engine().effect_size();
    // Compared in 64 bits because the engine's sides are unsigned: in 32 bits a width of -1 would
    // equal 4,294,967,295.
    if (static_cast<std::int64_t>(old.width) == width && static_cast<std::int64_t>(old.height) == height)
        return;
    // Keeps the size as requested, while resize_output raises any side below 1 to 1.
    m_fx_size = {width, height};
    resize_output(width, height);
    set_camera_frame_size(width, height);
    log_info(tag(), "fx resized (%dx%d) -> (%dx%d)", static_cast<int>(old.width), static_cast<int>(old.height), width,
             height);
}

std::pair<std::uint32_t, std::uint32_t> scene_effect_context::get_surface_size()
{
    if (!m_scene)
        return {0, 0};
    const extent s = m_scene->render_engine().surface_size();
    return {s.width, s.height};
}

void* scene_effect_context::native_device()
{
    if (!m_scene)
        return nullptr;
    auto* backend = m_scene->render_engine().backend();
    return backend != nullptr ? backend->native_device() : nullptr;
}

// The caller shares ownership, so the scene stays alive for as long as the returned pointer is
// held.
std::shared_ptr<interfaces::scene> scene_effect_context::scene() { return m_scene; }

std::string scene_effect_context::scene_name() { return m_scene ? m_scene->get_name() : std::string(); }

// ---- sounds --------------------------------------------------------------------

template <class F>
void scene_effect_context::for_each_audio_track(F&& action)
{
    if (!m_scene)
        return;
    for (const auto& [name, track] : m_scene->assets()->audio_tracks())
        action(*track);
}

void scene_effect_context::play()
{
    for_each_audio_track([](interfaces::audio_track& track) { track.as_media()->resume(); });
}

void scene_effect_context::pause()
{
    for_each_audio_track([](interfaces::audio_track& track) { track.as_media()->pause(); });
}

void scene_effect_context::stop()
{
    for_each_audio_track([](interfaces::audio_track& track) { track.as_media()->stop(); });
}

// The volume is remembered even without a scene. With one, both the asset manager and each
// existing track receive it.
void scene_effect_context::set_volume(float volume)
{
    m_volume = volume;
    if (m_scene)
        m_scene->assets()->set_volume(volume);
    for_each_audio_track([volume](interfaces::audio_track& track) { track.set_volume(volume); });
}

void scene_effect_context::start_audio_capture(bool capturing, bool audible)
{
    m_capturing = capturing;
    m_captured_audio.clear();
    // Start of the time scale for the records. It has to come from the clock later plays are
    // measured on, so a frame time should be set before capture starts, not during it.
    m_capture_start_ms = now_ms();
    for_each_audio_track([this, audible](interfaces::audio_track& track) {
        // These tracks get their start record here, since record_audio_play only adds one when a
        // play is reported. Looping is the only test; whether the track is sounding is not asked.
        if (track.as_media()->is_looped()) {
            audio_capture_event record;
            record.file = track.get_current_track();
            record.is_start = true;
            record.looped = true;
            m_captured_audio.push_back(std::move(record));
        }
        // Mutes the track directly and leaves m_volume alone, which lets stop_audio_capture bring
        // the old volume back.
        if (!audible)
            track.set_volume(0.f);
    });
    if (m_script_engine)
        m_script_engine->on_video_record_start();
}

// The records survive the stop, so they can be collected afterwards; the next start_audio_capture
// clears them.
void scene_effect_context::stop_audio_capture()
{
    m_capturing = false;
    set_volume(m_volume);
    if (m_script_engine)
        m_script_engine->on_video_record_finish();
}

// Returns a copy and leaves the list as it is, so asking twice gives the same records.
std::vector<audio_capture_event> scene_effect_context::get_captured_audio() { return m_captured_audio; }

void scene_effect_context::record_audio_play(const std::string& file, bool looped, std::int64_t start_ms,
                                             std::int64_t end_ms)
{
    // Tracks play from scripts on the render thread and from wherever the
    // host reaches the effect: the record is made at the next drain.
    queue([this, file, looped, start_ms, end_ms] {
        // Checked at the drain, not at the play: a play still queued when capture stops leaves no
        // record.
        if (!m_capturing)
            return;
        audio_capture_event record;
        record.file = file;
        record.is_start = true;
        record.looped = looped;
        record.start_offset = static_cast<double>(start_ms);
        record.end_offset = static_cast<double>(end_ms);
        // Measured when the task is drained. With a capture start of 2,000 ms and a drain at 2,350
        // ms the record says 350.
        record.time_ms = now_ms() - m_capture_start_ms;
        m_captured_audio.push_back(std::move(record));
    });
}

// ---- inspection ------------------------------------------------------------------

bool scene_effect_context::uses_audio()
{
    // This and the queries below ask about the effect at m_url, not the scene in memory, so they
    // do not depend on m_scene.
    return effect_info_provider::config_contains(m_url, effect_info_provider::audio_pattern);
}

bool scene_effect_context::uses_video()
{
    return effect_info_provider::config_contains(m_url, effect_info_provider::video_pattern);
}

bool scene_effect_context::uses_touches()
{
    return effect_info_provider::config_contains(m_url, effect_info_provider::touches_pattern);
}

bool scene_effect_context::uses_background_separation()
{
    return effect_info_provider::uses_background_separation(m_url);
}

// Gets all four answers from one lookup. The values are matched by position, so their order must
// follow the members of `usage`.
effect_context::usage scene_effect_context::uses()
{
    const interfaces::effect_info info = effect_info_provider::get_effect_info(m_url);
    return {info.uses_audio, info.uses_video, info.uses_touches, info.uses_background_separation};
}

} // namespace zvl
