#pragma once

#include <zvl/interfaces/transformation.hpp>
#include <zvl/sdk_export.h>
#include <zvl/touch.hpp>

#include <cstdint>
#include <string>

namespace zvl::interfaces {

// The user's input for the running effect's scripts. One per effect player;
// call it from one thread at a time.
class ZVL_SDK_EXPORT input_manager {
public:
    virtual ~input_manager() = default;

    virtual void on_touches_began(const touches_t& touches) = 0;
    virtual void on_touches_moved(const touches_t& touches) = 0;
    virtual void on_touches_ended(const touches_t& touches) = 0;
    virtual void on_touches_cancelled(const touches_t& touches) = 0;
    virtual void on_rotation_gesture(float angle) = 0;
    virtual void on_scale_gesture(float scale) = 0;
    // The direction is passed to scripts as whole numbers (truncated).
    virtual void on_swipe_gesture(float direction_x, float direction_y) = 0;
    virtual void on_double_tap_gesture(const point2d& point) = 0;
    virtual void on_long_tap_gesture(const point2d& point) = 0;
    virtual void on_gesture_ended(const std::string& gesture) = 0;
    virtual void on_action_key_down(std::int32_t key_code) = 0;
    virtual void on_action_key_up(std::int32_t key_code) = 0;
};

} // namespace zvl::interfaces
