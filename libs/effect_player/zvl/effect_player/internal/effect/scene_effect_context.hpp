#pragma once

#include "zvl/effect_player/internal/effect/effect_context.hpp"
#include "zvl/effect_player/internal/effect/render_surface.hpp"

#include <zvl/interfaces/error_listener.hpp>
#include <zvl/interfaces/feature_id.hpp>
#include <zvl/interfaces/render_backend_type.hpp>
#include <zvl/platform/async/cancellation.hpp>
#include <zvl/platform/async/event_task.hpp>
#include <zvl/platform/async/schedulers.hpp>
#include <zvl/scene/asset_manager_delegate.hpp>
#include <zvl/scene/scene_json_deserializer.hpp>
#include <zvl/size.hpp>
#include <zvl/utils/log.hpp>
#include <zvl/utils/resource_manager.hpp>
#include <zvl/utils/smart_ptr_observable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zvl {

class audio_manager;
class event_manager;
class gyroscope;
class scene;
class video_player;

namespace scripting {
class script_engine;
}

using error_listeners = smart_ptr_observable<std::shared_ptr<interfaces::error_listener>>;

// The effect context of one effect folder: its scene with assets, scripts
// and render resources, its sounds and a task queue that only the render
// thread drains. The effect manager creates, initialises, loads and
// activates it; the player draws through it.
//
// Threads: `state` takes the state mutex and may run anywhere; `load` runs
// on a task-queue thread for a background load (touching only this
// context's scene before activation), and so does `detach_from_player`
// when a listener of that load destroys the player; the queued operations
// only take the queue's lock. Everything else runs on the render thread
// under the player's recursive mutex.
class scene_effect_context final : public effect_context, public asset_manager_delegate, logged_object {
public:
    // The references outlive the context; the render surface is read when
    // the context is activated, so it shows what the effect manager set by
    // then.
    scene_effect_context(std::string url, event_manager& events, video_player& video, audio_manager& audio,
                         gyroscope& gyro, error_listeners& errors, const render_surface& surface,
                         interfaces::render_backend_type backend, size effect_size, size surface_size,
                         bool present_drawable);
    ~scene_effect_context() override;

    // Completes when `init` made the scene; abandoned when the context goes
    // away before that.
    async::shared_task<void> initialised() const { return m_initialised.get_task(); }

    // interfaces::effect
    std::string url() override;
    std::string scene_name() override;
    void call_js_method(const std::string& method, const std::string& param) override;
    void eval_js(const std::string& script, std::shared_ptr<interfaces::js_callback> callback) override;
    std::string eval_js_sync(const std::string& script) override;
    void reset() override;
    void run_render_tasks() override;
    void load(const std::string& url, const std::string& config) override;
    void activate(std::int32_t effect_width, std::int32_t effect_height, std::int32_t surface_width,
                  std::int32_t surface_height) override;
    std::int32_t state() override;
    void* native_device() override;

    // effect_context
    void set_frame_time(std::uint64_t frame_time_ns) override;
    void post_touch_event(std::shared_ptr<touch_event> event) override;
    void post_gesture_event(std::shared_ptr<gesture_event> event) override;
    void post_action_key_event(std::shared_ptr<action_key_event> event) override;
    void start_audio_capture(bool capturing, bool audible) override;
    void stop_audio_capture() override;
    std::vector<audio_capture_event> get_captured_audio() override;
    void play() override;
    void pause() override;
    void stop() override;
    void set_volume(float volume) override;
    void surface_created(std::int32_t width, std::int32_t height) override;
    void surface_changed(std::int32_t width, std::int32_t height) override;
    void surface_destroyed() override;
    void set_effect_size(std::int32_t width, std::int32_t height) override;
    void draw(frame_data& frame, std::int32_t surface_width, std::int32_t surface_height) override;
    interfaces::pixel_format draw_video_frame(frame_data& frame, std::int32_t width, std::int32_t height,
                                              data_t& pixels, std::uint64_t frame_time_ns) override;
    interfaces::pixel_format read_pixels(data_t& pixels) override;
    void draw_into_bound_framebuffer(std::int32_t width, std::int32_t height) override;
    bool uses_audio() override;
    bool uses_video() override;
    bool uses_touches() override;
    bool uses_background_separation() override;
    usage uses() override;
    std::shared_ptr<interfaces::scene> scene() override;
    void init() override;
    bool check_config(const std::string& config) override;
    void apply_config(const std::string& config) override;
    void cancel_load() noexcept override;
    void detach_from_player() override;

    // asset_manager_delegate: the render engine's surface size, (0, 0)
    // without a scene.
    std::pair<std::uint32_t, std::uint32_t> get_surface_size() override;

    // The activation work the last load queued and activation has not run
    // yet.
    scene_json_deserializer::activation_queue& activation_tasks() noexcept { return m_activation_tasks; }

    // The script runtime of the last load whose configuration described a
    // script; null before one.
    scripting::script_engine* script_engine() const noexcept { return m_script_engine.get(); }

    // Works out the recognizer features the scene needs and publishes them
    // when they changed since the last publication.
    void update_recognizer_features();

private:
    void load_scene(const std::string& config);
    // Builds the script runtime the configuration described over the scene
    // and queues its entry script for the first activation phase.
    void start_script(const script_description& script);
    void record_audio_play(const std::string& file, bool looped, std::int64_t start_ms, std::int64_t end_ms);
    std::string evaluate(const std::string& script);
    // Milliseconds of the frame time, or of the steady clock while no frame
    // time is set.
    std::int64_t now_ms() const;
    // The render engine takes the surface size when it differs (logged).
    void resize_surface(std::int32_t width, std::int32_t height);
    // The render engine's effect size and its back end's output size: the
    // given size, each side at least 1.
    void resize_output(std::int32_t width, std::int32_t height);
    void set_camera_frame_size(std::int32_t width, std::int32_t height);
    // Emits the pixel a script asked for once the draw served it.
    void report_read_pixel();
    // Tells the error listeners, unless the context was detached from the
    // player: the listener list was the player's. A listener that detaches
    // it stops the notification.
    void report_error(const std::string& message);
    // Tells the error listeners when a script call was stopped at the time
    // limit since the last report; the effect goes on without its result.
    void report_script_time_limit();
    // After a frame's handlers: a script heap past its limit fails the
    // effect (state 3), which the effect manager then unloads.
    void check_script_heap();
    template <class F>
    void for_each_audio_track(F&& action);
    // Appends a task for the render thread's next drain.
    void queue(std::function<void()> task);

    async::fifo_scheduler m_render_tasks;
    async::event_task<void> m_initialised;
    video_player& m_video_player;
    audio_manager& m_audio_manager;
    gyroscope& m_gyroscope;
    event_manager& m_events;
    // Raised by cancel_load. The resource context shares it with every
    // lookup and background read of the load, which then refuse.
    std::shared_ptr<async::cancellation_token> m_load_cancellation = std::make_shared<async::cancellation_token>();
    resource_context m_resource_context;
    std::shared_ptr<zvl::scene> m_scene;
    std::unique_ptr<scripting::script_engine> m_script_engine;
    std::unique_ptr<scene_json_deserializer> m_deserializer;
    scene_json_deserializer::activation_queue m_activation_tasks;
    bool m_surface_exists = false;
    std::optional<std::set<interfaces::feature_id>> m_published_features;
    error_listeners& m_error_listeners;
    // Set by detach_from_player; from then on the references to the
    // player's members are not used.
    std::atomic<bool> m_detached{false};
    // Written once by load, on the loading thread; url() may be asked from
    // the manager's thread meanwhile, so both hold m_url_mutex.
    std::string m_url;
    mutable std::mutex m_url_mutex;
    const render_surface& m_render_surface;
    interfaces::render_backend_type m_backend;
    std::uint64_t m_frame_time = 0;
    std::vector<audio_capture_event> m_captured_audio;
    std::int64_t m_capture_start_ms = 0;
    bool m_capturing = false;
    float m_volume = 1.0f;
    size m_fx_size;
    size m_surface_size;
    effect_state m_state = effect_state::not_started;
    std::mutex m_state_mutex;
    bool m_present_drawable;
};

} // namespace zvl
