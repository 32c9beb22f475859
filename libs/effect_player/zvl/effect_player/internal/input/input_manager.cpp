/*
 * Packs each host input call into an event and publishes it through the event manager. Began,
 * ended and cancelled touches first update the map of active touches under the mutex and publish
 * after the lock is released; gestures and keys leave no state behind. Moves don't update the map,
 * so it tells which touches are down and where they began, not where they are now.
 * release_all_touches empties the map and reports its former content as ended.
 */
#include "zvl/effect_player/internal/input/input_manager.hpp"

#include <zvl/types/event_manager.hpp>
#include <zvl/types/shared_events.hpp>

#include <cmath>
#include <limits>
#include <memory>

namespace zvl {

namespace {

template <class E, class... Args>
void publish(event_manager& events, Args&&... args)
{
    // The event is shared as const, so one listener can't alter it for the next.
    events.publish(std::make_shared<const E>(std::forward<Args>(args)...));
}

// Truncates toward zero. A value without a whole-number form in 64 bits
// (NaN, infinities, beyond the range) would be undefined behaviour to
// convert: NaN gives 0, the others the nearest end of the range.
std::int64_t truncate(float value)
{
    // A float holds 2^63 exactly, but not the largest 64-bit integer, 2^63 - 1. Hence the upper
    // test is >=, while the lower one is a strict <, because -2^63 itself converts without
    // overflow.
    constexpr float limit = 9.2233720368547758e18f; // 2^63
    if (std::isnan(value))
        return 0;
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

} // namespace

input_manager::input_manager(event_manager& events) : m_events(events) { m_active_touches.max_load_factor(1.0f); }

input_manager::~input_manager() = default;

void input_manager::on_touches_began(const touches_t& touches)
{
    {
        // The inner block ends the lock before the event goes out. std::mutex isn't recursive, so
        // a listener calling a touch function on this thread would otherwise deadlock.
        std::lock_guard lock(m_touches_mutex);
        // A touch already down keeps the position it began at.
        for (const auto& [id, t] : touches)
            m_active_touches.try_emplace(id, t);
    }
    publish<touch_event>(m_events, touch_event::began, touches);
}

void input_manager::on_touches_moved(const touches_t& touches)
{
    publish<touch_event>(m_events, touch_event::moved, touches);
}

void input_manager::on_touches_ended(const touches_t& touches)
{
    {
        std::lock_guard lock(m_touches_mutex);
        // Touches are erased by id alone; an id that isn't down changes nothing in the map, yet it
        // is still part of the published event.
        for (const auto& entry : touches)
            m_active_touches.erase(entry.first);
    }
    publish<touch_event>(m_events, touch_event::ended, touches);
}

void input_manager::on_touches_cancelled(const touches_t& touches)
{
    {
        std::lock_guard lock(m_touches_mutex);
        for (const auto& entry : touches)
            m_active_touches.erase(entry.first);
    }
    publish<touch_event>(m_events, touch_event::cancelled, touches);
}

void input_manager::on_rotation_gesture(float angle)
{
    publish<gesture_event>(m_events, gesture_event::rotation, gesture_event::payload_t(angle));
}

void input_manager::on_scale_gesture(float scale)
{
    publish<gesture_event>(m_events, gesture_event::scale, gesture_event::payload_t(scale));
}

void input_manager::on_swipe_gesture(float direction_x, float direction_y)
{
    // Fractions are dropped: (0.9, -1.7) is published as (0, -1), and a swipe with both parts
    // smaller than 1 in size as (0, 0).
    const std::pair<std::int64_t, std::int64_t> direction(truncate(direction_x), truncate(direction_y));
    publish<gesture_event>(m_events, gesture_event::swipe, gesture_event::payload_t(direction));
}

void input_manager::on_double_tap_gesture(const point2d& point)
{
    publish<gesture_event>(m_events, gesture_event::double_tap, gesture_event::payload_t(point));
}

void input_manager::on_long_tap_gesture(const point2d& point)
{
    publish<gesture_event>(m_events, gesture_event::long_tap, gesture_event::payload_t(point));
}

void input_manager::on_gesture_ended(const std::string& gesture)
{
    publish<gesture_event>(m_events, gesture_event::ended, gesture_event::payload_t(gesture));
}

void input_manager::on_action_key_down(std::int32_t key_code)
{
    publish<action_key_event>(m_events, action_key_event::key_down, key_code);
}

void input_manager::on_action_key_up(std::int32_t key_code)
{
    publish<action_key_event>(m_events, action_key_event::key_up, key_code);
}

void input_manager::release_all_touches()
{
    touches_t ended;
    {
        std::lock_guard lock(m_touches_mutex);
        // Copying and clearing under one lock means a touch that begins on another thread is
        // either in this event or still in the map afterwards, not lost in between.
        ended = m_active_touches;
        m_active_touches.clear();
    }
    publish<touch_event>(m_events, touch_event::ended, ended);
}

} // namespace zvl
