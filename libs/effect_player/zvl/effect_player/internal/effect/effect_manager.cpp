/*
 * Keeps the player's current effect together with the sizes, volume and render surface that go
 * with it, and connects it to the event manager and to outside listeners. The constructor
 * subscribes to five event types: effect and feature-parameter events go straight to the matching
 * listeners, while touch, gesture and action-key events are posted to whichever effect is current.
 * The current effect and the settings are guarded by m_mutex, which is reentrant, so code running
 * under it may call back into the manager on the same thread. Changing the effect through
 * set_current also publishes a fresh record describing it.
 */
#include "zvl/effect_player/internal/effect/effect_manager.hpp"

#include "zvl/effect_player/internal/effect/weak_effect.hpp"

#include <zvl/types/event_manager.hpp>
#include <zvl/types/shared_events.hpp>

#include <stdexcept>

namespace zvl {

namespace {

constexpr const char* tag_name = "effect_manager";
constexpr const char* not_created_here = "effect_manager::set_current: the effect was not created by this library";

// Input events reach the current effect through its render-thread queue.
template <class E>
std::shared_ptr<E> event_as(const shared_event& event)
{
    // The casts check nothing at run time: the type is right because the listener was registered
    // under that event's type id. The result shares ownership, so the event outlives its dispatch
    // while it waits in the queue.
    return std::const_pointer_cast<E>(std::static_pointer_cast<const E>(event));
}

} // namespace

effect_manager::effect_manager(event_manager& events, audio_manager& audio, video_player& video, gyroscope& gyro,
                               size fx_size, platform::reentrant_mutex& mutex, interfaces::render_backend_type backend,
                               effect_context_factory factory)
    : logged_object(tag_name), m_events(events), m_fx_size(fx_size), m_audio(audio), m_video(video), m_gyro(gyro),
      m_mutex(mutex), m_backend(backend), m_factory(std::move(factory))
{
    // Handled on the thread that raises the event and without taking m_mutex, since the current
    // effect plays no part.
    m_events.add_listener(effect_event::static_type_id(), [this](const shared_event& e) {
        const auto& event = static_cast<const effect_event&>(*e);
        m_effect_event_listeners.notify([&](const auto& l) { l->on_effect_event(event.name, event.params); });
    });
    m_events.add_listener(feature_params_event::static_type_id(), [this](const shared_event& e) {
        const auto& event = static_cast<const feature_params_event&>(*e);
        m_feature_params_listeners.notify([&](const auto& l) { l->callback(event.params); });
    });
    // Takes the mutex so that the current effect cannot be replaced between the test and the post.
    // With no current effect the event is dropped; it is not kept for the next one.
    m_events.add_listener(touch_event::static_type_id(), [this](const shared_event& e) {
        std::lock_guard lock(m_mutex);
        if (m_current_effect)
            m_current_effect->post_touch_event(event_as<touch_event>(e));
    });
    m_events.add_listener(gesture_event::static_type_id(), [this](const shared_event& e) {
        std::lock_guard lock(m_mutex);
        if (m_current_effect)
            m_current_effect->post_gesture_event(event_as<gesture_event>(e));
    });
    m_events.add_listener(action_key_event::static_type_id(), [this](const shared_event& e) {
        std::lock_guard lock(m_mutex);
        if (m_current_effect)
            m_current_effect->post_action_key_event(event_as<action_key_event>(e));
    });
}

effect_manager::~effect_manager()
{
    // Cleared before the loads are cancelled, so that the manager no longer notifies its listeners
    // while it is being torn down.
    m_error_listeners.clear();
    m_hint_listeners.clear();
    m_effect_event_listeners.clear();
    m_effect_activated_listeners.clear();
    m_feature_params_listeners.clear();
    // A queued or running background load refers to this manager, and so
    // does a forgotten one until its task ends; their listeners may start
    // loads while the mutex is let go.
    std::lock_guard lock(m_mutex);
    // Waiting lets go of the mutex, and a load may be started in that gap. Each wait is therefore
    // followed by another round of cancelling, until a round finds nothing to wait for.
    do {
        cancel_all_loads();
    } while (wait_for_forgotten_loads());
    // Tasks running on this very thread were left out of the wait, since waiting for them would
    // never end. Their contexts must drop what refers to the player before the members go.
    detach_loads_run_here();
}

void effect_manager::add_error_listener(const std::shared_ptr<interfaces::error_listener>& listener)
{
    m_error_listeners.add(listener);
}

void effect_manager::remove_error_listener(const std::shared_ptr<interfaces::error_listener>& listener)
{
    m_error_listeners.remove(listener);
}

void effect_manager::add_hint_listener(const std::shared_ptr<interfaces::hint_listener>& listener)
{
    m_hint_listeners.add(listener);
}

void effect_manager::remove_hint_listener(const std::shared_ptr<interfaces::hint_listener>& listener)
{
    m_hint_listeners.remove(listener);
}

void effect_manager::add_effect_event_listener(const std::shared_ptr<interfaces::effect_event_listener>& listener)
{
    m_effect_event_listeners.add(listener);
}

void effect_manager::remove_effect_event_listener(const std::shared_ptr<interfaces::effect_event_listener>& listener)
{
    m_effect_event_listeners.remove(listener);
}

void effect_manager::add_effect_activated_listener(
    const std::shared_ptr<interfaces::effect_activated_listener>& listener)
{
    m_effect_activated_listeners.add(listener);
}

void effect_manager::remove_effect_activated_listener(
    const std::shared_ptr<interfaces::effect_activated_listener>& listener)
{
    m_effect_activated_listeners.remove(listener);
}

void effect_manager::add_feature_params_listener(const std::shared_ptr<feature_params_listener>& listener)
{
    m_feature_params_listeners.add(listener);
}

void effect_manager::remove_feature_params_listener(const std::shared_ptr<feature_params_listener>& listener)
{
    m_feature_params_listeners.remove(listener);
}

void effect_manager::set_current(const std::shared_ptr<interfaces::effect>& effect)
{
    // A null effect passes the check and leaves the player with no current effect; only a non-null
    // object of a foreign type is refused. The check comes before the lock, so a refusal changes
    // nothing.
    auto context = std::dynamic_pointer_cast<effect_context>(effect);
    if (effect && !context)
        throw std::invalid_argument(not_created_here);
    std::lock_guard lock(m_mutex);
    // Setting the same context again publishes nothing, which spares asking it for its usage once
    // more.
    if (context != m_current_effect) {
        m_current_effect = std::move(context);
        publish_current_info();
    }
}

std::shared_ptr<interfaces::effect> effect_manager::current()
{
    std::lock_guard lock(m_mutex);
    // The handle is made even when there is no current effect, so callers get a non-null pointer
    // in either case. Code that needs the context itself uses current_context, whose result may be
    // null and keeps the context alive.
    return std::make_shared<weak_effect>(m_current_effect);
}

std::shared_ptr<effect_context> effect_manager::current_context()
{
    std::lock_guard lock(m_mutex);
    return m_current_effect;
}

// Builds a new record and stores it whole, so a record already handed out is not altered. No
// current effect stores null; the empty effect stores a record with an empty url and is not asked
// for its usage. The caller holds the mutex.
void effect_manager::publish_current_info()
{
    std::shared_ptr<current_effect_info> info;
    if (m_current_effect) {
        info = std::make_shared<current_effect_info>();
        info->url = m_current_effect->url();
        if (!info->url.empty()) {
            try {
                const effect_context::usage uses = m_current_effect->uses();
                info->uses_audio = uses.audio;
                info->uses_video = uses.video;
                info->uses_touches = uses.touches;
                info->uses_background_separation = uses.background_separation;
            } catch (...) {
                // Kept in the record rather than thrown, so that a configuration that cannot be
                // read does not break the change of effect. The flags are still at their defaults
                // then, because uses() threw before any was assigned.
                info->failure = std::current_exception();
            }
        }
    }
    m_current_info.store(std::move(info));
}

std::shared_ptr<effect_context> effect_manager::loading_context()
{
    std::lock_guard lock(m_mutex);
    return m_loading_effect;
}

size effect_manager::effect_size()
{
    std::lock_guard lock(m_mutex);
    return m_fx_size;
}

size effect_manager::surface_size()
{
    std::lock_guard lock(m_mutex);
    return m_surface_size;
}

void effect_manager::set_surface_size(size surface)
{
    std::lock_guard lock(m_mutex);
    m_surface_size = surface;
}

float effect_manager::effect_volume()
{
    std::lock_guard lock(m_mutex);
    // Full volume until set_effect_volume has been called.
    return m_volume.value_or(1.0f);
}

void effect_manager::set_effect_volume(float volume)
{
    std::lock_guard lock(m_mutex);
    // Stored even without a current effect, so the value is not lost.
    m_volume = volume;
    if (m_current_effect)
        m_current_effect->set_volume(volume);
}

void effect_manager::set_effect_size(std::int32_t width, std::int32_t height)
{
    std::lock_guard lock(m_mutex);
    size requested{width, height};
    // Returning here spares the current effect a resize to the size it already has.
    if (requested == m_fx_size)
        return;
    m_fx_size = requested;
    if (m_current_effect)
        m_current_effect->set_effect_size(width, height);
}

void effect_manager::set_render_surface(void* device, void* command_queue, void* layer)
{
    set_render_surface(render_surface{device, command_queue, layer});
}

void effect_manager::set_render_surface(const render_surface& surface)
{
    std::lock_guard lock(m_mutex);
    // Only stored: creating a context reads it, and metal_without_surface tests it first.
    m_render_surface = surface;
}

void effect_manager::disable_drawable_presentation()
{
    std::lock_guard lock(m_mutex);
    // Handed to contexts when they are made; the current one is not told.
    m_present_drawable = false;
}

void effect_manager::on_error(const std::string& domain, const std::string& message)
{
    // The message goes in as an argument, not as the format, so a percent sign in a url or an
    // exception text is printed as it is.
    log_error(tag(), "%s", message.c_str());
    m_error_listeners.notify([&](const auto& l) { l->on_error(domain, message); });
}

void effect_manager::on_effect_activated(const std::string& url)
{
    m_effect_activated_listeners.notify([&](const auto& l) { l->on_effect_activated(url); });
}

bool effect_manager::metal_without_surface() const
{
    // One null pointer of the three is enough to answer yes under Metal; for other backends the
    // answer is no whatever the surface holds. It takes no lock, so callers hold the mutex.
    return m_backend == interfaces::render_backend_type::metal &&
           (!m_render_surface.device || !m_render_surface.command_queue || !m_render_surface.layer);
}

} // namespace zvl
