#pragma once

#include <zvl/interfaces/input_manager.hpp>

#include <mutex>

namespace zvl {

class event_manager;

// Turns the host's input calls into touch, gesture and action-key events on
// the player's event manager, and keeps the touches that are down. The host
// calls the input functions from one thread at a time, and listeners run on
// that thread; the touches that are down are also ended from the threads
// that pause, stop or lose the surface, so they are kept under a lock.
class input_manager final : public interfaces::input_manager {
public:
    // The event manager outlives the input manager.
    explicit input_manager(event_manager& events);
    ~input_manager() override;

    void on_touches_began(const touches_t& touches) override;
    void on_touches_moved(const touches_t& touches) override;
    void on_touches_ended(const touches_t& touches) override;
    void on_touches_cancelled(const touches_t& touches) override;
    void on_rotation_gesture(float angle) override;
    void on_scale_gesture(float scale) override;
    void on_swipe_gesture(float direction_x, float direction_y) override;
    void on_double_tap_gesture(const point2d& point) override;
    void on_long_tap_gesture(const point2d& point) override;
    void on_gesture_ended(const std::string& gesture) override;
    void on_action_key_down(std::int32_t key_code) override;
    void on_action_key_up(std::int32_t key_code) override;

    // Ends every touch that is down with one "ended" event (also when none
    // is), as when playback pauses or stops.
    void release_all_touches();

private:
    event_manager& m_events;
    std::mutex m_touches_mutex;
    touches_t m_active_touches;
};

} // namespace zvl
