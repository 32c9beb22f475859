#pragma once

#include <zvl/interfaces/effect_info.hpp>
#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zvl::interfaces {

class frame_data;

// Durations in seconds: the latest interval and the exponential average
// after including it.
class ZVL_SDK_EXPORT frame_duration_listener {
public:
    virtual ~frame_duration_listener() = default;
    // Render thread.
    virtual void on_recognizer_frame_duration_changed(float instant, float average) = 0;
    // Pushing thread.
    virtual void on_camera_frame_duration_changed(float instant, float average) = 0;
    // Render thread.
    virtual void on_render_frame_duration_changed(float instant, float average) = 0;
};

// The number of detected faces, when it changed; render thread, or the
// thread that paused or stopped playback (0).
class ZVL_SDK_EXPORT face_number_listener {
public:
    virtual ~face_number_listener() = default;
    virtual void on_face_number_changed(std::int32_t count) = 0;
};

// Every processed frame, on a task-queue thread with the player's lock
// held. The pointer does not own the frame: read it during the call only.
class ZVL_SDK_EXPORT frame_data_listener {
public:
    virtual ~frame_data_listener() = default;
    virtual void on_frame_data_processed(const std::shared_ptr<frame_data>& frame) = 0;
};

// Where the first face is, as fractions of the effect size; render thread.
class ZVL_SDK_EXPORT camera_poi_listener {
public:
    virtual ~camera_poi_listener() = default;
    virtual void on_camera_poi_changed(float x, float y) = 0;
};

// What the current effect needs, when its recognizer features were applied;
// the pushing thread with the player's lock held.
class ZVL_SDK_EXPORT effect_info_listener {
public:
    virtual ~effect_info_listener() = default;
    virtual void on_effect_info_updated(const effect_info& info) = 0;
};

// The first processed frame after an effect's recognizer features were
// applied; a task-queue thread with the player's lock held.
class ZVL_SDK_EXPORT effect_activation_completion_listener {
public:
    virtual ~effect_activation_completion_listener() = default;
    virtual void on_effect_activation_completed(const std::string& url) = 0;
};

} // namespace zvl::interfaces
