#include "zvl/effect_player/effect_player.hpp"
#include "zvl/effect_player/internal/effect/effect_manager.hpp"

#include <zvl/interfaces/recognizer.hpp>
#include <zvl/platform/steady_clock.hpp>
#include <zvl/recognizer/face_trigger_ids.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/shared_events.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <set>

namespace zvl {

namespace {

// The push measurement is process-wide: with several players each interval
// runs from the latest push of any of them.
std::atomic<std::uint64_t> g_latest_push{0};
std::atomic<std::uint64_t> g_previous_push{0};
std::atomic<bool> g_pushed_before{false};

// The recognizer's type ids for the features an effect asked for.
std::set<unsigned long> feature_type_ids(const std::set<interfaces::feature_id>& features)
{
    std::set<unsigned long> ids;
    for (auto id : features) {
        ids.insert(static_cast<unsigned long>(interfaces::recognizer::get_feature_id(id)));
        if (id == interfaces::feature_id::zor) {
            for (auto trigger : face_trigger_type_ids())
                ids.insert(trigger);
        } else if (id == interfaces::feature_id::pulse) {
            ids.insert(static_cast<unsigned long>(interfaces::recognizer::get_feature_id(interfaces::feature_id::zor)));
        }
    }
    return ids;
}

} // namespace

void effect_player::push_frame(const full_image_t& image)
{
    std::uint64_t number;
    {
        std::lock_guard lock(m_image_mutex);
        number = ++m_frame_counter;
    }
    push_frame_with_number(image, number);
}

void effect_player::push_frame_with_number(const full_image_t& image, std::uint64_t frame_number)
{
    // The recognizer takes the frame's content and leaves the object empty,
    // so pushes reuse one frame data. A push from another thread meanwhile
    // takes a frame of its own rather than wait.
    std::unique_lock lock(m_push_frame_mutex, std::try_to_lock);
    std::shared_ptr<frame_data> frame;
    if (lock.owns_lock()) {
        if (!m_push_frame)
            m_push_frame = std::make_shared<frame_data>();
        frame = m_push_frame;
        frame->clear();
    } else {
        frame = std::make_shared<frame_data>();
    }
    frame->add_event(make_event<full_image_t>(image));
    push_frame_data_internal(*frame, frame_number);
}

void effect_player::push_frame_data(const std::shared_ptr<interfaces::frame_data>& frame)
{
    // Checked before the counter moves: a refused frame leaves no trace.
    frame_data& own = library_frame(frame.get(), "effect_player::push_frame_data");
    std::uint64_t number;
    {
        std::lock_guard lock(m_image_mutex);
        number = ++m_frame_counter;
    }
    push_frame_data_internal(own, number);
}

void effect_player::push_frame_data(const std::shared_ptr<interfaces::frame_data>& frame, std::uint64_t frame_number)
{
    push_frame_data_internal(library_frame(frame.get(), "effect_player::push_frame_data"), frame_number);
}

void effect_player::push_frame_data_internal(frame_data& frame, std::uint64_t frame_number)
{
    auto parameters = m_feature_parameters.load();
    if (parameters && !parameters->empty())
        frame.set_feature_parameters(*parameters);
    if (m_processing_mode.load() == 0)
        return;

    update_recognizer_features();
    {
        std::lock_guard lock(m_image_mutex);
        const auto& image = frame.get_event<full_image_t>();
        if (m_last_input_image)
            *m_last_input_image = image;
        else
            m_last_input_image.emplace(image);
        m_frame_counter = frame_number;
    }
    calc_push_frame_fps();
    frame.frame_number = frame_number;
    m_recognizer.engine().push_frame_data(frame);
}

void effect_player::calc_push_frame_fps()
{
    std::uint64_t now = static_cast<std::uint64_t>(platform::steady_now_ns());
    g_latest_push.store(now);
    // Read first: the exchange is a locked write on every push otherwise.
    if (!g_pushed_before.load() && !g_pushed_before.exchange(true))
        g_previous_push.store(now);
    std::uint64_t previous = g_previous_push.load();
    if (now != previous) {
        float dt = static_cast<float>(static_cast<double>(now - previous) / 1e9);
        float average;
        {
            // Hosts may push from several threads.
            std::lock_guard lock(m_image_mutex);
            m_camera_frame_duration += 0.1f * (dt - m_camera_frame_duration);
            average = m_camera_frame_duration;
        }
        m_frame_duration_listeners.notify(
            [&](const auto& listener) { listener->on_camera_frame_duration_changed(dt, average); });
    }
    g_previous_push.store(now);
}

void effect_player::update_recognizer_features()
{
    auto* collector = m_recognizer_collector;
    if (!collector)
        return;
    auto collected = collector->wait_and_take();
    auto found = collected.find(recognition_features_event::static_type_id());
    if (found == collected.end() || found->second.empty())
        return;
    const auto& event = static_cast<const recognition_features_event&>(*found->second.back());
    auto type_ids = feature_type_ids(event.features);

    // Not under the player's mutex: a draw holds it for the whole frame.
    // The answers were taken when the effect became current.
    if (auto current = m_effect_manager->current_info(); current && !current->url.empty()) {
        if (current->failure)
            std::rethrow_exception(current->failure);
        interfaces::effect_info info;
        info.url = current->url;
        info.recognizer_features.insert(event.features.begin(), event.features.end());
        info.uses_audio = current->uses_audio;
        info.uses_video = current->uses_video;
        info.uses_touches = current->uses_touches;
        info.uses_background_separation = current->uses_background_separation;
        m_effect_info_listeners.notify([&](const auto& listener) { listener->on_effect_info_updated(info); });
        m_activation_features_applied.store(true);
    }

    auto& engine = m_recognizer.engine();
    engine.set_features(type_ids);
    // A negative count is logged by the recognizer under its own tag and
    // not applied.
    engine.set_max_faces(event.max_faces.value_or(m_max_faces.load()));
}

} // namespace zvl
