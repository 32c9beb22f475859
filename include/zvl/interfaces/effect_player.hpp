#pragma once

#include <zvl/data_t.hpp>
#include <zvl/interfaces/effect_player_listeners.hpp>
#include <zvl/interfaces/render_backend_type.hpp>
#include <zvl/pixel_formats.hpp>
#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zvl {
class full_image_t;
} // namespace zvl

namespace zvl::interfaces {

class effect_manager;
class frame_data;
class frame_processor;
class input_manager;

enum class effect_player_playback_state : std::int32_t { stopped = 0, active = 1, paused = 2 };

// The last rendered frame: format 5 and no data when nothing was rendered.
struct frame_pixels {
    zvl::data_t data;
    std::int32_t format = 5;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Settings a player reads once, when it is created.
class ZVL_SDK_EXPORT effect_player_configuration {
public:
    virtual ~effect_player_configuration() = default;

    // The effect's render output size; sound on.
    static std::shared_ptr<effect_player_configuration> create(std::int32_t fx_width, std::int32_t fx_height);

    // false: effects play no sound (a silent back end instead of OpenAL).
    virtual void set_audio_enabled(bool enabled) = 0;
};

// One camera pipeline: the host pushes camera frames from its producer
// thread, draws on its render thread (the thread whose graphics context is
// current), and loads effects through the effect manager.
class ZVL_SDK_EXPORT effect_player {
public:
    virtual ~effect_player() = default;

    // The configuration must be one made by effect_player_configuration::create.
    static std::shared_ptr<effect_player> create(const std::shared_ptr<effect_player_configuration>& configuration);

    // The back end players created afterwards draw with; stored as given.
    static void set_render_backend(render_backend_type backend);
    static render_backend_type get_current_render_backend_type();

    virtual void add_frame_duration_listener(const std::shared_ptr<frame_duration_listener>& listener) = 0;
    virtual void remove_frame_duration_listener(const std::shared_ptr<frame_duration_listener>& listener) = 0;
    virtual void add_face_number_listener(const std::shared_ptr<face_number_listener>& listener) = 0;
    virtual void remove_face_number_listener(const std::shared_ptr<face_number_listener>& listener) = 0;
    virtual void add_frame_data_listener(const std::shared_ptr<frame_data_listener>& listener) = 0;
    virtual void remove_frame_data_listener(const std::shared_ptr<frame_data_listener>& listener) = 0;
    virtual void add_camera_poi_listener(const std::shared_ptr<camera_poi_listener>& listener) = 0;
    virtual void remove_camera_poi_listener(const std::shared_ptr<camera_poi_listener>& listener) = 0;
    virtual void add_effect_info_listener(const std::shared_ptr<effect_info_listener>& listener) = 0;
    virtual void remove_effect_info_listener(const std::shared_ptr<effect_info_listener>& listener) = 0;
    virtual void add_effect_activation_completion_listener(
        const std::shared_ptr<effect_activation_completion_listener>& listener) = 0;
    virtual void remove_effect_activation_completion_listener(
        const std::shared_ptr<effect_activation_completion_listener>& listener) = 0;

    // Counts above 4 are logged and 4 is applied; a negative count applies 4.
    virtual void set_max_faces(std::int32_t count) = 0;
    // Kept for compatibility; sound is chosen by the configuration.
    virtual void enable_audio(bool enable) = 0;
    virtual void set_effect_audio_session(bool enable) = 0;

    // Render thread; no drawing may run at the same time.
    virtual void surface_created(std::int32_t width, std::int32_t height) = 0;
    virtual void surface_changed(std::int32_t width, std::int32_t height) = 0;
    virtual void surface_destroyed() = 0;

    // Render thread: the drawn frame's number, or -1 when nothing was drawn.
    virtual std::int64_t draw() = 0;
    // -1 for an empty pointer; a frame data the library did not make throws
    // std::invalid_argument.
    virtual std::int64_t draw_with_external_frame_data(const std::shared_ptr<frame_data>& frame) = 0;
    // Copies the effect's output into the framebuffer bound at the call.
    virtual void draw_into_bound_framebuffer(std::int32_t width, std::int32_t height) = 0;
    virtual frame_pixels read_pixels() = 0;
    // 0 strict, 1 strict except direct during an activation, 2 direct,
    // 3 hold, 4 hold except direct during an activation; others as 2.
    virtual void set_render_consistency_mode(std::int32_t mode) = 0;

    // Producer thread (one thread).
    virtual void push_frame(const zvl::full_image_t& image) = 0;
    virtual void push_frame_with_number(const zvl::full_image_t& image, std::uint64_t frame_number) = 0;
    // Every call below that takes a frame data takes one made by
    // frame_data::create or handed out by the library; another
    // implementation of frame_data throws std::invalid_argument. The host
    // fills it (add_full_img, add_external_faces, ...) before the call.
    // An empty pointer throws std::invalid_argument.
    virtual void push_frame_data(const std::shared_ptr<frame_data>& frame) = 0;
    virtual void push_frame_data(const std::shared_ptr<frame_data>& frame, std::uint64_t frame_number) = 0;

    // Any thread; pause and stop wait for the frame being recognized (not
    // from a listener inside its processing). Calls from several threads
    // at once are carried out one after another in the order they were
    // made: one made while another thread's is being carried out is left
    // to that thread, which carries it out before its own call returns.
    virtual void playback_play() = 0;
    virtual void playback_pause() = 0;
    // Must not run at the same time as a draw.
    virtual void playback_stop() = 0;
    virtual effect_player_playback_state get_playback_state() = 0;

    // These share the player's ownership.
    virtual std::shared_ptr<input_manager> get_input_manager() = 0;
    virtual std::shared_ptr<interfaces::effect_manager> effect_manager() = 0;

    virtual void set_recognizer_offline_mode(bool on) = 0;
    virtual void set_recognizer_use_future_filter(bool on) = 0;
    virtual void set_recognizer_use_future_interpolate(bool on) = 0;
    virtual void set_recognizer_use_landmarks_nn(bool on) = 0;

    // The processor must be one made by the library's processor factories.
    virtual void set_frame_processor(const std::shared_ptr<interfaces::frame_processor>& processor) = 0;
    virtual std::shared_ptr<interfaces::frame_processor> frame_processor() = 0;

    // Offline processing of recorded frames, on the thread that owns the
    // graphics context. Between start and stop, pushed frames are not
    // recognized, the effect renders at width x height (exchanged for
    // orientation 1 and 3) and video tracks advance with drawn timestamps.
    // A second start throws std::logic_error; a start without a current
    // effect throws zvl::runtime_error and leaves the mode started, so the
    // caller stops it.
    virtual void start_video_processing(std::int32_t width, std::int32_t height, camera_orientation orientation,
                                        bool audio, bool offline) = 0;
    // audio: the value given to the start.
    virtual void stop_video_processing(bool audio) = 0;
    // Recognizes the frame's camera image up to `passes` times (3 when not
    // given) so the tracker settles; the expensive features run only in
    // the last two passes. One call at a time. The result is a new frame
    // data, the caller's to keep; passes <= 0 give an empty one (frame
    // number 0, timestamp -1). A frame data the library did not make
    // throws std::invalid_argument, one without a camera image
    // std::logic_error.
    virtual std::shared_ptr<frame_data> process_video_frame(const std::shared_ptr<frame_data>& frame,
                                                                 std::optional<std::int32_t> passes = std::nullopt) = 0;
    virtual std::shared_ptr<frame_data> process_video_frame(const zvl::full_image_t& image,
                                                                 std::optional<std::int32_t> passes = std::nullopt) = 0;
    // Draws a processed frame at timestamp_ns and returns its pixels, top
    // row first: bytes per pixel(format) x width x height (the image's
    // sides, exchanged for orientation 1 and 3). Only rgba, bgra and argb
    // are produced; another format throws std::invalid_argument after the
    // draw. The second form draws into the caller's buffer and returns it,
    // replaced by a larger one when it was too small.
    virtual zvl::data_t draw_video_frame(const std::shared_ptr<frame_data>& frame, std::uint64_t timestamp_ns,
                                         pixel_format format) = 0;
    virtual zvl::data_t draw_video_frame(const std::shared_ptr<frame_data>& frame, std::uint64_t timestamp_ns,
                                         pixel_format format, zvl::data_t buffer) = 0;
    // One still image through a whole start, five-pass process, draw and
    // stop; needs realtime mode and a current effect.
    virtual zvl::data_t process_image(const zvl::full_image_t& image, pixel_format format) = 0;
    virtual zvl::data_t process_image(const std::shared_ptr<frame_data>& frame, pixel_format format) = 0;
    // Interleaved pixels, packed rows of width x bytes per pixel(input).
    virtual std::vector<std::uint8_t> process_image(std::span<const std::uint8_t> pixels, std::int32_t width,
                                                    std::int32_t height, camera_orientation orientation,
                                                    bool require_mirroring, pixel_format input,
                                                    pixel_format output) = 0;

    // Captures the current effect's sounds (as events, not samples).
    virtual void start_audio_capture(bool keep_sounds) = 0;
    virtual void stop_audio_capture() = 0;
    // Mixes the captured sounds into a 16-bit stereo 32 kHz WAV file of
    // duration_ms (0: up to the end of the last sound). A negative or
    // too long duration throws std::invalid_argument; a file that cannot
    // be written, std::runtime_error.
    virtual void write_captured_audio(const std::string& path, std::int64_t duration_ms) = 0;
};

} // namespace zvl::interfaces
