#pragma once

#include "zvl/audio_player/audio_capture_event.hpp"

#include <zvl/interfaces/effect.hpp>
#include <zvl/pixel_formats.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zvl {

namespace interfaces {
class scene;
} // namespace interfaces

class frame_data;
class touch_event;
class gesture_event;
class action_key_event;
struct data_t;

// Pixel result of draw_video_frame and read_pixels when nothing was written.
inline constexpr auto no_pixels_written = static_cast<interfaces::pixel_format>(5);

// Loading state of an effect context; the class interface's `state` reports
// its integer value.
enum class effect_state : std::int32_t { not_started = 0, loading = 1, loaded = 2, failed = 3 };

// The integer `state` reports for a loading state, and back; a value that
// names no loading state gives std::nullopt.
constexpr std::int32_t to_integer(effect_state state) noexcept { return static_cast<std::int32_t>(state); }
std::optional<effect_state> to_effect_state(std::int32_t value) noexcept;

// One effect at run time, as the effect manager and the player drive it.
// Operations marked queued only append a task that the render thread runs at
// its next drain; `url`, `state`, `native_device` and the `uses_*` queries
// may be called from any thread; everything else runs on the render thread
// under the player's lock.
class effect_context : public interfaces::effect {
public:
    ~effect_context() override;

    virtual void set_frame_time(std::uint64_t frame_time_ns) = 0;

    // Queued.
    virtual void post_touch_event(std::shared_ptr<touch_event> event) = 0;
    virtual void post_gesture_event(std::shared_ptr<gesture_event> event) = 0;
    virtual void post_action_key_event(std::shared_ptr<action_key_event> event) = 0;

    virtual void start_audio_capture(bool capturing, bool audible) = 0;
    virtual void stop_audio_capture() = 0;
    virtual std::vector<audio_capture_event> get_captured_audio() = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void set_volume(float volume) = 0;

    virtual void surface_created(std::int32_t width, std::int32_t height) = 0;
    virtual void surface_changed(std::int32_t width, std::int32_t height) = 0;
    virtual void surface_destroyed() = 0;
    virtual void set_effect_size(std::int32_t width, std::int32_t height) = 0;

    virtual void draw(frame_data& frame, std::int32_t surface_width, std::int32_t surface_height) = 0;
    // Grows `pixels` when it is too small; answers no_pixels_written when
    // nothing was written.
    virtual interfaces::pixel_format draw_video_frame(frame_data& frame, std::int32_t width, std::int32_t height,
                                                      data_t& pixels, std::uint64_t frame_time_ns) = 0;
    virtual interfaces::pixel_format read_pixels(data_t& pixels) = 0;
    virtual void draw_into_bound_framebuffer(std::int32_t width, std::int32_t height) = 0;

    virtual bool uses_audio() = 0;
    virtual bool uses_video() = 0;
    virtual bool uses_touches() = 0;
    virtual bool uses_background_separation() = 0;

    // The four answers above together. An effect that finds them in its
    // files overrides this to read each file once.
    struct usage {
        bool audio = false;
        bool video = false;
        bool touches = false;
        bool background_separation = false;
    };
    virtual usage uses() { return {uses_audio(), uses_video(), uses_touches(), uses_background_separation()}; }

    // Empty before `init`.
    virtual std::shared_ptr<interfaces::scene> scene() = 0;
    virtual void init() = 0;
    virtual bool check_config(const std::string& config) = 0;
    // Queued.
    virtual void apply_config(const std::string& config) = 0;

    // Any thread, without waiting: the effect manager no longer wants this
    // context's background load (a newer one replaced it, or it was
    // unloaded). A load in progress stops at its next step and ends failed
    // without telling the error listeners; what it made goes with the
    // context.
    virtual void cancel_load() noexcept = 0;

    // On the thread that runs this context's background load, inside one
    // of the load's listeners that destroys the player: lets go at once of
    // everything that refers to the player's members (the scene with its
    // video and audio tracks, the scripts), and calls no listener after.
    // The load then ends touching only this object, and the context's
    // destruction, wherever it happens, touches nothing of the player.
    virtual void detach_from_player() = 0;
};

} // namespace zvl
