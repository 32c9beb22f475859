#pragma once

#include "zvl/effect_player/internal/effect/effect_context.hpp"
#include "zvl/effect_player/effect_context_factory.hpp"
#include "zvl/effect_player/internal/effect/render_surface.hpp"

#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/interfaces/feature_id.hpp>
#include <zvl/interfaces/render_backend_type.hpp>
#include <zvl/platform/async/cancellation.hpp>
#include <zvl/platform/async/event_task.hpp>
#include <zvl/platform/async/task.hpp>
#include <zvl/platform/reentrant_mutex.hpp>
#include <zvl/size.hpp>
#include <zvl/utils/log.hpp>
#include <zvl/utils/smart_ptr_observable.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl {

class audio_manager;
class event_manager;
class gyroscope;
class video_player;

// What the push thread reports about the current effect. Taken when the
// effect is activated or set, under the player's mutex: the push must not
// wait for that mutex, which a draw holds for the whole frame, nor read the
// effect's files.
struct current_effect_info {
    std::string url;
    bool uses_audio = false;
    bool uses_video = false;
    bool uses_touches = false;
    bool uses_background_separation = false;
    // Set when one of the questions failed; the reader rethrows it.
    std::exception_ptr failure;
};

// The effects of one player: the current effect context and at most one
// context loading in the background. Effect state is guarded by the
// player's recursive mutex. The background load does not take it, but its
// error listeners may (a host loads its fallback effect there): so a wait
// for the load lets the mutex go, and the waiter reads the state again
// afterwards, where a newer load may have replaced the one it waited for.
class effect_manager final : public logged_object, public interfaces::effect_manager {
public:
    using error_listener_list = smart_ptr_observable<std::shared_ptr<interfaces::error_listener>>;

    // The references belong to the player and outlive the manager.
    effect_manager(event_manager& events, audio_manager& audio, video_player& video, gyroscope& gyro, size fx_size,
                   platform::reentrant_mutex& mutex, interfaces::render_backend_type backend,
                   effect_context_factory factory = scene_effect_context_factory());
    // Cancels a background load and waits for it and for every load
    // forgotten before its task ended, since a load's context refers to
    // this manager's listener lists and to the player's members.
    //
    // A load the destroying thread runs itself (one of the load's
    // listeners destroys the player, on the queue worker running the load)
    // cannot be waited for: it goes on once the listener returns. Its
    // context is detached from the player here instead, on that very
    // thread, so the rest of the load and the context's destruction touch
    // nothing of the player, and no listener of the player is called after
    // the destruction returned. A listener called inside another call on
    // the player (a draw, a synchronous load) must not destroy it: that
    // call still runs on the player when the listener returns.
    ~effect_manager() override;

    void add_error_listener(const std::shared_ptr<interfaces::error_listener>& listener) override;
    void remove_error_listener(const std::shared_ptr<interfaces::error_listener>& listener) override;
    void add_hint_listener(const std::shared_ptr<interfaces::hint_listener>& listener) override;
    void remove_hint_listener(const std::shared_ptr<interfaces::hint_listener>& listener) override;
    void add_effect_event_listener(const std::shared_ptr<interfaces::effect_event_listener>& listener) override;
    void remove_effect_event_listener(const std::shared_ptr<interfaces::effect_event_listener>& listener) override;
    void add_effect_activated_listener(const std::shared_ptr<interfaces::effect_activated_listener>& listener) override;
    void
    remove_effect_activated_listener(const std::shared_ptr<interfaces::effect_activated_listener>& listener) override;

    std::shared_ptr<interfaces::effect> create(const std::string& url) override;
    void set_current(const std::shared_ptr<interfaces::effect>& effect) override;
    std::shared_ptr<interfaces::effect> load(const std::string& url) override;
    std::shared_ptr<interfaces::effect> load_async(const std::string& url) override;
    std::shared_ptr<interfaces::reload_result> reload_config(const std::string& config) override;
    void unload(const std::shared_ptr<interfaces::effect>& effect) override;
    std::shared_ptr<interfaces::effect> current() override;
    void update(bool sync) override;

    size effect_size() override;
    size surface_size() override;
    float effect_volume() override;
    void set_effect_volume(float volume) override;
    void set_effect_size(std::int32_t width, std::int32_t height) override;
    void set_render_surface(void* device, void* command_queue, void* layer) override;
    void disable_drawable_presentation() override;

    // The player's side.
    std::shared_ptr<effect_context> current_context();
    // Any thread, without waiting; null without a current effect.
    std::shared_ptr<const current_effect_info> current_info() const { return m_current_info.load(); }
    std::shared_ptr<effect_context> loading_context();
    void set_surface_size(size surface);
    void set_render_surface(const render_surface& surface);
    // Render thread: cancels and awaits a background load, tells the
    // current effect and drops both contexts.
    void surface_destroyed();
    void add_feature_params_listener(const std::shared_ptr<feature_params_listener>& listener);
    void remove_feature_params_listener(const std::shared_ptr<feature_params_listener>& listener);

    void on_error(const std::string& domain, const std::string& message);
    void on_effect_activated(const std::string& url);

    std::shared_ptr<interfaces::effect> load_effect_async_task(const std::string& url, const std::string& config);

private:
    std::string resolve_url(const std::string& url);
    std::shared_ptr<effect_context> create_effect_context(const std::string& path);
    std::shared_ptr<effect_context> make_context(const std::string& path);
    void activate_effect();
    // Caller holds the mutex.
    void publish_current_info();
    static void load_task(const log_tag& log, const std::shared_ptr<effect_context>& context,
                          const async::cancellation_token& token, const std::string& config);
    // Makes the effect at the resolved path current, loads it and activates
    // it; the empty effect in place of one that fails to load. A newer
    // effect made current by a listener meanwhile stays.
    void show(const std::string& path);
    void init_loading_effect();
    // Waits for the background load's task, with the mutex let go, unless
    // the calling thread runs that task (a listener of the load): the task
    // ends when the listener has returned.
    void wait_for_load_task();
    void cancel_loading(bool wait);
    // Cancels the background load, waits for it and forgets it; false, and
    // nothing forgotten, when a listener replaced it meanwhile.
    bool cancel_and_forget_load();
    // Cancels the background load and waits for it, also for any load
    // started meanwhile, then forgets them; the current effect is left as
    // it is.
    void cancel_all_loads();
    // Forgets the background load; its task, when it has not ended, is
    // kept among the forgotten loads.
    void forget_loading_effect();
    // Waits, with the mutex let go, for the tasks of the forgotten loads
    // except one the calling thread runs; false when there was none.
    bool wait_for_forgotten_loads();
    // Detaches from the player the contexts of the forgotten loads whose
    // task the calling thread runs.
    void detach_loads_run_here();
    void drop_loading_effect();
    bool metal_without_surface() const;

    error_listener_list m_error_listeners;
    smart_ptr_observable<std::shared_ptr<interfaces::hint_listener>> m_hint_listeners;
    smart_ptr_observable<std::shared_ptr<interfaces::effect_event_listener>> m_effect_event_listeners;
    smart_ptr_observable<std::shared_ptr<interfaces::effect_activated_listener>> m_effect_activated_listeners;
    smart_ptr_observable<std::shared_ptr<feature_params_listener>> m_feature_params_listeners;
    event_manager& m_events;
    size m_fx_size;
    size m_surface_size;
    audio_manager& m_audio;
    video_player& m_video;
    gyroscope& m_gyro;
    std::optional<float> m_volume;
    std::shared_ptr<effect_context> m_current_effect;
    std::shared_ptr<effect_context> m_loading_effect;
    platform::reentrant_mutex& m_mutex;
    render_surface m_render_surface;
    bool m_present_drawable = true;
    interfaces::render_backend_type m_backend;
    // The background load: the continuation of the loading context's
    // initialised event (fired when the render thread initialises the
    // context, or when the load is cancelled), its token and the event.
    async::shared_task<void> m_load_task;
    std::shared_ptr<async::cancellation_token> m_load_cancellation;
    std::unique_ptr<async::event_task<void>> m_loading_initialised;
    // The loads forgotten before their tasks ended: replaced without
    // waiting (cancelled, they end at their next step), or dropped failed
    // while their error listeners still run.
    // Ended ones are let go as others are added, so only loads still
    // running are kept. The context is observed only: the task's
    // continuation owns it.
    struct forgotten_load {
        async::shared_task<void> task;
        std::weak_ptr<effect_context> context;
    };
    std::vector<forgotten_load> m_forgotten_loads;
    effect_context_factory m_factory;
    std::atomic<std::shared_ptr<const current_effect_info>> m_current_info;
};

} // namespace zvl
