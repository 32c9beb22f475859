#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <zvl/platform/steady_clock.hpp>

namespace zvl {

// One video file of an effect: a decoder and a small queue of decoded
// frames, newest at the front. Decoding runs one frame ahead on the video
// player's notifier thread (or synchronously through update); the render
// thread takes the frame that is due with get_current_frame. Times are
// microseconds on the video's time line; wall-clock instants come from the
// steady clock.
class video_track {
public:
    static constexpr std::uint64_t no_end = ~std::uint64_t{0};

    enum class state : std::int32_t { playing = 0, paused = 1, stopped = 2 };

    // Told when a track wants frames decoded and when it no longer does.
    class decoding_state_notifier {
    public:
        virtual ~decoding_state_notifier() = default;
        virtual void on_decoding_needed(video_track& track) = 0;
        virtual void on_decoding_not_needed(video_track& track) = 0;
    };

    class frame {
    public:
        // A decoded frame. An empty frame holds no picture; an empty frame
        // with timestamp end_of_stream marks the end of the stream.
        class p_impl {
        public:
            static constexpr std::int64_t end_of_stream = -1;
            using pixel_descriptor = std::array<std::uint64_t, 10>;

            explicit p_impl(std::int64_t timestamp = 0, std::uint64_t first_value = 0, std::uint64_t second_value = 0)
                : m_timestamp(timestamp), m_first_value(first_value), m_second_value(second_value)
            {}
            virtual ~p_impl() = default;

            std::int64_t timestamp() const noexcept { return m_timestamp; }

            virtual std::uint64_t get_first_value() const { return m_first_value; }
            virtual pixel_descriptor get_pixel_data() const = 0;
            virtual std::int32_t get_components() const = 0;
            virtual bool is_empty() const = 0;
            virtual std::uint64_t get_value_a() const = 0;
            virtual std::uint64_t get_value_b() const = 0;
            virtual bool get_flag() const = 0;

        protected:
            std::int64_t m_timestamp;
            std::uint64_t m_first_value;
            std::uint64_t m_second_value;
        };
    };

    // The decoder behind a track.
    class p_impl {
    public:
        static constexpr std::int32_t state_loading = 1;
        static constexpr std::int32_t state_nothing_to_decode = 2;

        using loading_callback = std::function<void(bool)>;

        p_impl(std::int32_t filtering_mode, loading_callback on_loaded)
            : m_filtering_mode(filtering_mode), m_on_loaded(std::move(on_loaded))
        {}
        virtual ~p_impl() = default;

        virtual std::pair<std::int32_t, std::int32_t> get_frame_size() const { return {m_width, m_height}; }
        virtual void seek(std::uint64_t position, bool looped) { seek_impl(position, looped); }
        // Hooks for a playing track that pauses, and for a track that stops.
        virtual void on_pause() {}
        virtual void on_stop() {}
        virtual std::uint64_t get_duration() const { return m_duration; }
        virtual std::uint64_t get_extra_value() const { return m_extra_value; }
        virtual std::unique_ptr<frame::p_impl> decode_next() = 0;
        virtual double get_floating_value() const = 0;
        virtual void seek_impl(std::uint64_t position, bool looped) = 0;

        // 1 while loading, 2 when there is nothing to decode; any other
        // value means decodable. Read from any thread.
        std::int32_t decoding_state() const noexcept { return m_decoding_state.load(); }

    protected:
        std::uint64_t m_duration = 0;
        std::uint64_t m_extra_value = 0;
        std::int32_t m_width = 0;
        std::int32_t m_height = 0;
        std::int32_t m_filtering_mode;
        std::atomic<std::int32_t> m_decoding_state{0};
        loading_callback m_on_loaded;
    };

    using clock = platform::steady_clock_source;

    // A stopped track for an open file descriptor or a path. The decoder
    // reports its loading result through on_loaded before create returns.
    static std::unique_ptr<video_track> create(int file_descriptor, p_impl::loading_callback on_loaded,
                                               std::int32_t filtering_mode);
    static std::unique_ptr<video_track> create(const std::string& path, p_impl::loading_callback on_loaded,
                                               std::int32_t filtering_mode);

    // A stopped track over a decoder of the caller's.
    explicit video_track(std::unique_ptr<p_impl> decoder);
    virtual ~video_track();

    video_track(const video_track&) = delete;
    video_track& operator=(const video_track&) = delete;

    // Replaces the notifier and tells the new one that the track wants
    // decoding.
    virtual void set_decoding_state_notifier(std::shared_ptr<decoding_state_notifier> notifier);

    // Starts at min(duration, end, start); end is no_end for none.
    void play(std::uint64_t start, std::uint64_t end, bool looped);
    void pause();
    // Continues a paused track from the position it had.
    void resume();
    // Drops the queued frames.
    void stop();
    bool is_playing() const noexcept { return m_state.load() == state::playing; }

    // Synchronous decoding, while the notifier thread is stopped: with
    // wait_for_loading, waits for the decoder to load and decodes whatever
    // the track's state; without, decodes only a playing track.
    void update(bool wait_for_loading);

    // One pass of the notifier thread over this track.
    void decode_step();

    // The newest frame that became due, or an empty frame.
    std::unique_ptr<frame::p_impl> get_current_frame();

    p_impl& decoder() noexcept { return *m_decoder; }

private:
    void decode_next_frame();
    std::uint64_t first_position() const;
    std::uint64_t playback_time() const;
    void notify_decoding_needed();
    void notify_decoding_not_needed();

    // Written by the render thread (get_current_frame, without the state
    // lock) and by the decoding thread, hence atomic.
    std::atomic<std::uint64_t> m_position{0};
    std::atomic<std::uint64_t> m_last_presented_time{0};
    std::atomic<std::uint64_t> m_start_position{0};
    std::atomic<std::uint64_t> m_end_position{0};
    std::atomic<clock::time_point> m_start_time;

    mutable std::mutex m_state_mutex;
    std::atomic<state> m_state{state::stopped};

    std::mutex m_queue_mutex;
    std::deque<std::unique_ptr<frame::p_impl>> m_queue;

    std::unique_ptr<p_impl> m_decoder;
    std::atomic<std::shared_ptr<decoding_state_notifier>> m_notifier;
    bool m_looped = false;
};

} // namespace zvl
