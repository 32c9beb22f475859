/*
 * Keeps the listener lists of the player and turns processed frames into notifications. Two paths
 * lead here: the recognizer's callback task delivers each processed frame, wakes whoever waits for
 * a result and completes a pending activation, while draw() passes popped frames to
 * call_recognizer_callbacks for face count and camera point of interest. The activation flags, the
 * hand-over counter and the last face count are shared with the drawing and video processing code.
 */
#include "zvl/effect_player/effect_player.hpp"
#include "zvl/effect_player/internal/effect/effect_manager.hpp"

#include <zvl/types/full_image.hpp>
#include <zvl/types/transformation.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace zvl {

void effect_player::add_frame_duration_listener(const std::shared_ptr<interfaces::frame_duration_listener>& l)
{
    m_frame_duration_listeners.add(l);
}

void effect_player::remove_frame_duration_listener(const std::shared_ptr<interfaces::frame_duration_listener>& l)
{
    m_frame_duration_listeners.remove(l);
}

void effect_player::add_face_number_listener(const std::shared_ptr<interfaces::face_number_listener>& l)
{
    m_face_number_listeners.add(l);
}

void effect_player::remove_face_number_listener(const std::shared_ptr<interfaces::face_number_listener>& l)
{
    m_face_number_listeners.remove(l);
}

// The recognizer gets one callback however many listeners are added. It looks the list up on each
// frame, so later additions and removals need no new registration.
void effect_player::add_frame_data_listener(const std::shared_ptr<interfaces::frame_data_listener>& l)
{
    m_frame_data_listeners.add(l);
    // The callback is installed once and stays for the player's life.
    std::call_once(m_frame_data_callback_once, [this] {
        m_frame_data_callback = std::make_shared<recognizer::impl::frame_callback>(
            [this](frame_data& frame) {
                const chain_callback_scope in_chain;
                notify_frame_data_listeners(frame);
            });
        m_recognizer.engine().set_on_data_processed_callback(m_frame_data_callback);
    });
}

void effect_player::remove_frame_data_listener(const std::shared_ptr<interfaces::frame_data_listener>& l)
{
    m_frame_data_listeners.remove(l);
}

void effect_player::add_camera_poi_listener(const std::shared_ptr<interfaces::camera_poi_listener>& l)
{
    m_camera_poi_listeners.add(l);
}

void effect_player::remove_camera_poi_listener(const std::shared_ptr<interfaces::camera_poi_listener>& l)
{
    m_camera_poi_listeners.remove(l);
}

void effect_player::add_effect_info_listener(const std::shared_ptr<interfaces::effect_info_listener>& l)
{
    m_effect_info_listeners.add(l);
}

void effect_player::remove_effect_info_listener(const std::shared_ptr<interfaces::effect_info_listener>& l)
{
    m_effect_info_listeners.remove(l);
}

void effect_player::add_effect_activation_completion_listener(
    const std::shared_ptr<interfaces::effect_activation_completion_listener>& l)
{
    m_activation_completion_listeners.add(l);
}

void effect_player::remove_effect_activation_completion_listener(
    const std::shared_ptr<interfaces::effect_activation_completion_listener>& l)
{
    m_activation_completion_listeners.remove(l);
}

// On the recognizer's callback task, for every processed frame.
void effect_player::on_frame_data_processed(frame_data&)
{
    {
        // The counter changes under the mutex that take_processed_frame waits with, so a hand-over
        // cannot slip in between its check and its wait.
        std::lock_guard lock(m_handover_mutex);
        ++m_handovers;
    }
    m_handover.notify_all();
    // Mode 1 is realtime. A frame processed in video mode does not complete an activation, so the
    // flags stay set until realtime frames come back.
    if (!m_activation_features_applied.load() || m_processing_mode.load() != 1)
        return;
    // The lock is taken anew for each listener and the URL is read from the effect current at that
    // moment. With no effect the listener is not called, yet the flags are still cleared.
    m_activation_completion_listeners.notify([&](const auto& listener) {
        std::lock_guard lock(m_mutex);
        if (auto current = m_effect_manager->current_context())
            listener->on_effect_activation_completed(current->url());
    });
    m_activation_features_applied.store(false);
    m_effect_activated.store(false);
}

void effect_player::notify_frame_data_listeners(frame_data& frame)
{
    // Held while the listeners run. That is why start_video_processing and leave_video_processing
    // release m_mutex before they stop the engine.
    std::lock_guard lock(m_mutex);
    // Lent for the call only: the recognizer owns the frame.
    const std::shared_ptr<interfaces::frame_data> lent(std::shared_ptr<frame_data>(&frame, [](frame_data*) {}));
    m_frame_data_listeners.notify([&](const auto& listener) { listener->on_frame_data_processed(lent); });
}

void effect_player::call_recognizer_callbacks(frame_data& frame)
{
    const bool poi = !m_camera_poi_listeners.empty();
    const bool face_number = !m_face_number_listeners.empty();
    // Most hosts listen to neither: then the frame is not looked at.
    if (!poi && !face_number)
        return;
    // One search finds both events; the slots follow the order of the ids, and an event the frame
    // lacks leaves its slot null.
    std::array<base_event_iface*, 2> found{};
    frame.find_events(std::array{zor_recognition_result::static_type_id(), full_image_t::static_type_id()}, found);
    const auto* result = static_cast<const zor_recognition_result*>(found[0]);
    const auto* image = static_cast<const full_image_t*>(found[1]);

    // Only the first face counts, and it must be detected. Without the image there is no size to
    // scale from, so nothing is sent.
    if (poi && result && image && !result->faces.empty() && result->faces.front().detected != 0) {
        const auto& corners = result->faces.front().rect_corners;
        // The middle of the face rectangle: with corners 2 and 3 at x 100 and 300, the centre is
        // at x 200.
        point2d centre{(corners[2].x + corners[3].x) * 0.5f, (corners[0].y + corners[3].y) * 0.5f};
        auto format = image->get_format();
        size fx = m_effect_manager->effect_size();
        transformation to_effect(
            pixel_rect{0, 0, static_cast<std::int32_t>(format.width), static_cast<std::int32_t>(format.height)},
            pixel_rect{0, 0, fx.width, fx.height}, transformation::deg_0, format.require_mirroring, false);
        // The inverse basis takes the point from recognition coordinates back to the image;
        // to_effect then scales it to the effect size and mirrors it if the image asks for that.
        point2d p = (result->basis_transform.inverse() >> to_effect) * centre;
        // Cuts to whole pixels and keeps the point inside the effect. With a width of 800, 850.7
        // becomes 800 and is sent as 1.0, -3 becomes 0, and 200 is sent as 0.25. The inner max
        // keeps the bounds of std::clamp in order.
        auto clamp_to = [](float v, std::int32_t limit) {
            return static_cast<float>(std::clamp(static_cast<std::int32_t>(v), 0, std::max(limit, 0)));
        };
        float x = clamp_to(p.x, fx.width) / static_cast<float>(fx.width);
        float y = clamp_to(p.y, fx.height) / static_cast<float>(fx.height);
        m_camera_poi_listeners.notify([&](const auto& listener) { listener->on_camera_poi_changed(x, y); });
    }

    if (face_number && result) {
        auto count = static_cast<std::uint8_t>(
            std::count_if(result->faces.begin(), result->faces.end(), [](const auto& f) { return f.detected != 0; }));
        // Listeners hear of changes alone, so one added while the count is steady gets its first
        // call at the next change.
        if (count != m_last_face_count) {
            m_last_face_count = count;
            m_face_number_listeners.notify([&](const auto& listener) { listener->on_face_number_changed(count); });
        }
    }
}

} // namespace zvl
