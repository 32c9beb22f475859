#pragma once

#include "zvl/effect_player/effect_context_factory.hpp"

#include <zvl/audio_player/audio_manager.hpp>
#include <zvl/audio_player/video_player.hpp>
#include <zvl/interfaces/effect_player.hpp>
#include <zvl/platform/reentrant_mutex.hpp>
#include <zvl/recognizer/recognizer.hpp>
#include <zvl/types/event_manager.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/log.hpp>
#include <zvl/utils/smart_ptr_observable.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace zvl {

class effect_manager;
class gyroscope;
class input_manager;

class effect_player_configuration final : public interfaces::effect_player_configuration {
public:
    effect_player_configuration(std::int32_t fx_width, std::int32_t fx_height)
        : fx_width(fx_width), fx_height(fx_height)
    {}

    void set_audio_enabled(bool enabled) override { audio_enabled = enabled; }

    std::int32_t fx_width;
    std::int32_t fx_height;
    bool audio_enabled = true;
};

// One camera pipeline: frames pushed by the host go through the recognizer
// to the draw, which shows them through the effect manager's current
// effect.
//
// Threads: pushes come from one producer thread, draws and surface calls
// from the render thread, playback and listener calls from anywhere. The
// player mutex (recursive, shared with the effect manager) covers effect
// state and effect drawing; the image mutex the last pushed image and the
// frame counter. A push never takes the player mutex: what it reports of
// the current effect comes from the effect manager's snapshot.
class effect_player final : public interfaces::effect_player,
                            public logged_object,
                            public std::enable_shared_from_this<effect_player> {
public:
    enum class consistency_phase : std::uint8_t { direct = 0, catching_up = 1, steady = 2 };

    // Which frame draw shows: strict the processed frame, direct the newest
    // pushed image, hold the processed frame but the previous one while the
    // recognizer catches up; the "activating" modes draw directly while an
    // activation is pending. The host's integers are the enumerators' values.
    enum class render_consistency_mode : std::int32_t {
        strict = 0,
        strict_direct_when_activating = 1,
        direct = 2,
        hold = 3,
        hold_direct_when_activating = 4,
    };

    explicit effect_player(const effect_player_configuration& configuration,
                           effect_context_factory factory = scene_effect_context_factory());
    ~effect_player() override;

    void add_frame_duration_listener(const std::shared_ptr<interfaces::frame_duration_listener>& l) override;
    void remove_frame_duration_listener(const std::shared_ptr<interfaces::frame_duration_listener>& l) override;
    void add_face_number_listener(const std::shared_ptr<interfaces::face_number_listener>& l) override;
    void remove_face_number_listener(const std::shared_ptr<interfaces::face_number_listener>& l) override;
    void add_frame_data_listener(const std::shared_ptr<interfaces::frame_data_listener>& l) override;
    void remove_frame_data_listener(const std::shared_ptr<interfaces::frame_data_listener>& l) override;
    void add_camera_poi_listener(const std::shared_ptr<interfaces::camera_poi_listener>& l) override;
    void remove_camera_poi_listener(const std::shared_ptr<interfaces::camera_poi_listener>& l) override;
    void add_effect_info_listener(const std::shared_ptr<interfaces::effect_info_listener>& l) override;
    void remove_effect_info_listener(const std::shared_ptr<interfaces::effect_info_listener>& l) override;
    void add_effect_activation_completion_listener(
        const std::shared_ptr<interfaces::effect_activation_completion_listener>& l) override;
    void remove_effect_activation_completion_listener(
        const std::shared_ptr<interfaces::effect_activation_completion_listener>& l) override;

    void set_max_faces(std::int32_t count) override;
    void enable_audio(bool enable) override;
    void set_effect_audio_session(bool enable) override;

    void surface_created(std::int32_t width, std::int32_t height) override;
    void surface_changed(std::int32_t width, std::int32_t height) override;
    void surface_destroyed() override;

    std::int64_t draw() override;
    // The calls that take frame data take it as hosts hold it, as the
    // interface; they refuse any object the library did not make.
    std::int64_t draw_with_external_frame_data(const std::shared_ptr<interfaces::frame_data>& frame) override;
    void draw_into_bound_framebuffer(std::int32_t width, std::int32_t height) override;
    interfaces::frame_pixels read_pixels() override;
    void set_render_consistency_mode(std::int32_t mode) override;

    void push_frame(const full_image_t& image) override;
    void push_frame_with_number(const full_image_t& image, std::uint64_t frame_number) override;
    void push_frame_data(const std::shared_ptr<interfaces::frame_data>& frame) override;
    void push_frame_data(const std::shared_ptr<interfaces::frame_data>& frame, std::uint64_t frame_number) override;

    void playback_play() override;
    void playback_pause() override;
    void playback_stop() override;
    interfaces::effect_player_playback_state get_playback_state() override;

    std::shared_ptr<interfaces::input_manager> get_input_manager() override;
    std::shared_ptr<interfaces::effect_manager> effect_manager() override;

    void set_recognizer_offline_mode(bool on) override;
    void set_recognizer_use_future_filter(bool on) override;
    void set_recognizer_use_future_interpolate(bool on) override;
    void set_recognizer_use_landmarks_nn(bool on) override;

    void set_frame_processor(const std::shared_ptr<interfaces::frame_processor>& processor) override;
    std::shared_ptr<interfaces::frame_processor> frame_processor() override;
    // Whether processor is the current one, without the processor mutex:
    // a processor asks this on every push and pop.
    bool is_current_processor(const interfaces::frame_processor* processor) const noexcept
    {
        return processor && m_current_processor.load() == processor;
    }

    void start_video_processing(std::int32_t width, std::int32_t height, camera_orientation orientation, bool audio,
                                bool offline) override;
    void stop_video_processing(bool audio) override;
    std::shared_ptr<interfaces::frame_data>
    process_video_frame(const std::shared_ptr<interfaces::frame_data>& frame,
                        std::optional<std::int32_t> passes = std::nullopt) override;
    std::shared_ptr<interfaces::frame_data> process_video_frame(const full_image_t& image,
                                                                std::optional<std::int32_t> passes = std::nullopt) override;
    data_t draw_video_frame(const std::shared_ptr<interfaces::frame_data>& frame, std::uint64_t timestamp_ns,
                            interfaces::pixel_format format) override;
    data_t draw_video_frame(const std::shared_ptr<interfaces::frame_data>& frame, std::uint64_t timestamp_ns,
                            interfaces::pixel_format format, data_t buffer) override;
    data_t process_image(const full_image_t& image, interfaces::pixel_format format) override;
    data_t process_image(const std::shared_ptr<interfaces::frame_data>& frame, interfaces::pixel_format format) override;
    std::vector<std::uint8_t> process_image(std::span<const std::uint8_t> pixels, std::int32_t width,
                                            std::int32_t height, camera_orientation orientation, bool require_mirroring,
                                            interfaces::pixel_format input, interfaces::pixel_format output) override;
    void start_audio_capture(bool keep_sounds) override;
    void stop_audio_capture() override;
    void write_captured_audio(const std::string& path, std::int64_t duration_ms) override;

    // For the frame processors and the offline paths.
    void update_recognizer_features();
    void calc_push_frame_fps();
    void calc_recognizer_fps(const frame_data& frame);
    void call_recognizer_callbacks(frame_data& frame);
    // Also the C interface's pause and stop. Any thread, listeners too.
    void playback_suspend(interfaces::effect_player_playback_state new_state);
    // What bounds a playback call's work whatever other threads call: the
    // most changes ever kept waiting at once, and the most changes one call
    // applied. Any thread.
    struct playback_counts {
        std::size_t most_pending = 0;
        std::size_t most_applied_by_one_call = 0;
    };
    playback_counts playback_change_counts();
    recognizer::impl& recognizer_engine() noexcept { return m_recognizer.engine(); }
    zvl::effect_manager& manager() noexcept { return *m_effect_manager; }
    // The same manager as the host sees it, not owned.
    interfaces::effect_manager& manager_interface() noexcept;

private:
    class effect_activated;

    // Marks the calling thread, while it lives, as running a callback of a
    // recognizer chain (of any player: a listener may call another player).
    // A playback call from there must not wait for the thread applying
    // changes, which may be waiting for that very chain to end.
    class chain_callback_scope {
    public:
        chain_callback_scope() noexcept;
        ~chain_callback_scope();
        chain_callback_scope(const chain_callback_scope&) = delete;
        chain_callback_scope& operator=(const chain_callback_scope&) = delete;

        static bool active() noexcept;
    };

    void process_image_internal(frame_data& frame, interfaces::pixel_format format, data_t& buffer);
    // A null input is refused after the mode checks, as the interface call
    // does.
    std::shared_ptr<frame_data> process_video_frame_internal(frame_data* input, std::optional<std::int32_t> passes);
    data_t draw_video_frame_internal(frame_data& frame, std::uint64_t timestamp_ns, interfaces::pixel_format format,
                                     data_t buffer);
    void take_processed_frame(frame_data& result);
    // Leaves offline processing for realtime; the effect, when there is
    // one, goes back to the player's sizes.
    void leave_video_processing(bool audio);
    void push_frame_data_internal(frame_data& frame, std::uint64_t frame_number);
    void on_frame_data_processed(frame_data& frame);
    void notify_frame_data_listeners(frame_data& frame);
    void calc_render_fps();
    // Records a playback change in place of any change not yet applied and
    // sees it applied: by this thread when none is applying, else by the
    // applying thread when this one must not wait for it (inside a
    // recognizer chain's callback, or the applying thread itself).
    void request_playback(interfaces::effect_player_playback_state new_state);
    // Applies the pending change, then those of callers that do not wait;
    // a waiting caller's change is left to that caller once this thread
    // has applied one. Called and returns with the lock held.
    void apply_pending_playback(std::unique_lock<std::mutex>& lock);
    // One recorded change: the recognizer, the video tracks and the effect.
    void apply_playback(interfaces::effect_player_playback_state state);
    void refresh_activation_frame();
    std::int64_t draw_with_frame_data(frame_data& frame);
    bool activation_pending() const;
    std::uint64_t recognizer_collector_id() const;

    event_manager m_events;
    event_collector* m_recognizer_collector = nullptr;
    recognizer m_recognizer{interfaces::recognizer_mode::asynchronous};
    frame_data m_current_frame; // the render thread's
    // Set by a stop on any thread; the next draw drops the current frame.
    std::atomic<bool> m_drop_current_frame{false};
    // The state the newest change asked for; get_playback_state reports it
    // at once, while the change may still be being applied.
    std::atomic<interfaces::effect_player_playback_state> m_playback_state{
        interfaces::effect_player_playback_state::active};
    // Playback changes from any threads are applied one at a time by one
    // thread, so the components never end up in different states. Only the
    // newest state asked for matters: a change not yet applied is replaced
    // by a newer one, whose caller then applies it, so a call's work and
    // the memory kept do not grow with how often other threads call. The
    // changes are numbered in the order they were asked for. All under
    // m_playback_mutex.
    std::mutex m_playback_mutex;
    std::condition_variable m_playback_changed;
    std::optional<interfaces::effect_player_playback_state> m_pending_playback;
    std::uint64_t m_pending_playback_number = 0;
    // Whether the pending change's caller waits to apply it itself.
    bool m_pending_playback_waits = false;
    std::uint64_t m_playback_numbers = 0;
    // The newest change applied, or replaced by one applied.
    std::uint64_t m_settled_playback_number = 0;
    std::optional<std::thread::id> m_playback_applier;
    // The state the components were last given.
    interfaces::effect_player_playback_state m_applied_playback{interfaces::effect_player_playback_state::active};
    playback_counts m_playback_counts;
    smart_ptr_observable<std::shared_ptr<interfaces::frame_duration_listener>> m_frame_duration_listeners;
    smart_ptr_observable<std::shared_ptr<interfaces::face_number_listener>> m_face_number_listeners;
    smart_ptr_observable<std::shared_ptr<interfaces::frame_data_listener>> m_frame_data_listeners;
    smart_ptr_observable<std::shared_ptr<interfaces::camera_poi_listener>> m_camera_poi_listeners;
    smart_ptr_observable<std::shared_ptr<interfaces::effect_info_listener>> m_effect_info_listeners;
    smart_ptr_observable<std::shared_ptr<interfaces::effect_activation_completion_listener>>
        m_activation_completion_listeners;
    platform::reentrant_mutex m_mutex;
    std::mutex m_image_mutex;
    std::optional<full_image_t> m_last_input_image;
    std::uint64_t m_frame_counter = 0;
    std::atomic<render_consistency_mode> m_render_consistency_mode{render_consistency_mode::strict};
    consistency_phase m_phase = consistency_phase::steady;
    std::uint64_t m_awaited_frame_number = 0;
    std::atomic<bool> m_effect_activated{false};
    std::atomic<bool> m_activation_features_applied{false};
    std::shared_ptr<recognizer::impl::frame_callback> m_processed_frame_handler;
    audio_manager m_audio;
    video_player m_video;
    std::unique_ptr<gyroscope> m_gyro;
    std::unique_ptr<input_manager> m_input_manager;
    std::uint8_t m_last_face_count = 0;
    // Under m_image_mutex.
    float m_camera_frame_duration = 1.0f / 30.0f;
    float m_recognizer_frame_duration = 1.0f / 30.0f;
    float m_render_frame_duration = 1.0f / 30.0f;
    // Steady-clock nanoseconds of this player's previous measured draw; 0
    // before the first one, which only starts the measurement.
    std::uint64_t m_previous_draw_time = 0;
    size m_surface_size;
    bool m_surface_created = false;
    std::once_flag m_frame_data_callback_once;
    std::shared_ptr<recognizer::impl::frame_callback> m_frame_data_callback;
    std::atomic<std::int32_t> m_processing_mode{1};
    // One offline frame at a time; taken with a try-lock.
    std::mutex m_video_processing_mutex;
    // Under the player mutex.
    std::uint64_t m_last_video_frame_timestamp = 0;
    size m_video_output_size;
    // Counts the recognizer's hand-overs, so an offline pass wakes when one
    // is delivered instead of sleeping out its poll.
    std::mutex m_handover_mutex;
    std::condition_variable m_handover;
    std::uint64_t m_handovers = 0;
    std::atomic<std::int32_t> m_max_faces{1};
    std::unique_ptr<zvl::effect_manager> m_effect_manager;
    std::shared_ptr<effect_activated> m_effect_activated_listener;
    std::mutex m_frame_processor_mutex;
    std::shared_ptr<interfaces::frame_processor> m_frame_processor;
    // m_frame_processor's object, stored with it under its mutex.
    std::atomic<const interfaces::frame_processor*> m_current_processor{nullptr};
    // Replaced whole by the publishing thread, read by the producer thread:
    // readers keep the copy they took.
    std::atomic<std::shared_ptr<const feature_parameter_map>> m_feature_parameters;
    std::shared_ptr<feature_params_listener> m_feature_params_listener;
    // The frame push_frame and push_frame_with_number reuse, held by the
    // push that uses it.
    std::mutex m_push_frame_mutex;
    std::shared_ptr<frame_data> m_push_frame;
};

} // namespace zvl
