#pragma once

// Decoders that hand out the frames a test queues, for videos whose tracks
// must advance only when the test says so.

#include <zvl/audio_player/video_track.hpp>
#include <zvl/scene/internal/assets/images/video.hpp>
#include <zvl/scene/internal/assets/images/video_frame.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace zvl::test {

constexpr std::uint64_t k_video_second = 1'000'000;

// A decoded picture as a decoder of the platform would hand it over: a GL
// texture of the test's and pixels in the given channel order; readiness
// can change after the hand-over.
class test_frame final : public video_track::frame::p_impl {
public:
    test_frame(std::uint32_t native_texture, std::int32_t width, std::int32_t height, std::vector<std::uint8_t> pixels,
               std::int32_t components, std::shared_ptr<std::atomic<bool>> ready)
        : p_impl(0, native_texture), m_width(width), m_height(height), m_pixels(std::move(pixels)),
          m_components(components), m_ready(std::move(ready))
    {}

    pixel_descriptor get_pixel_data() const override
    {
        pixel_descriptor d{};
        d[assets::video_frame_view::pixels_address] = reinterpret_cast<std::uintptr_t>(m_pixels.data());
        d[assets::video_frame_view::pixels_size] = m_pixels.size();
        d[assets::video_frame_view::pixels_row_stride] = static_cast<std::uint64_t>(m_width) * 4;
        return d;
    }
    std::int32_t get_components() const override { return m_components; }
    bool is_empty() const override { return false; }
    std::uint64_t get_value_a() const override { return static_cast<std::uint64_t>(m_width); }
    std::uint64_t get_value_b() const override { return static_cast<std::uint64_t>(m_height); }
    bool get_flag() const override { return m_ready->load(); }

private:
    std::int32_t m_width;
    std::int32_t m_height;
    std::vector<std::uint8_t> m_pixels;
    std::int32_t m_components;
    std::shared_ptr<std::atomic<bool>> m_ready;
};

// What the test sees of one decoder after the track that owns it is gone.
struct decoder_log {
    std::deque<std::unique_ptr<video_track::frame::p_impl>> frames; // handed out oldest first
    std::vector<std::uint64_t> seeks;
    int pauses = 0;
    int stops = 0;
    bool destroyed = false;
    video_track::p_impl::loading_callback report; // the track's loading callback
    std::optional<assets::video::track_source> source;
};

class test_decoder final : public video_track::p_impl {
public:
    test_decoder(std::int32_t filtering, loading_callback on_loaded, std::shared_ptr<decoder_log> log)
        : p_impl(filtering, std::move(on_loaded)), m_log(std::move(log))
    {
        m_width = 320;
        m_height = 240;
        m_duration = 10 * k_video_second;
        m_extra_value = 77;
    }
    ~test_decoder() override { m_log->destroyed = true; }

    void on_pause() override { ++m_log->pauses; }
    void on_stop() override { ++m_log->stops; }
    std::unique_ptr<video_track::frame::p_impl> decode_next() override
    {
        if (m_log->frames.empty())
            return nullptr;
        auto next = std::move(m_log->frames.front());
        m_log->frames.pop_front();
        return next;
    }
    double get_floating_value() const override { return 0; }
    void seek_impl(std::uint64_t position, bool) override { m_log->seeks.push_back(position); }

private:
    std::shared_ptr<decoder_log> m_log;
};

// Makes the video's tracks decode through test decoders; each new track's
// log is appended to `logs`.
inline void use_test_decoders(assets::video& made, std::vector<std::shared_ptr<decoder_log>>& logs)
{
    made.set_track_maker([&logs](const assets::video::track_source& source,
                                 video_track::p_impl::loading_callback on_loaded, std::int32_t filtering) {
        auto log = std::make_shared<decoder_log>();
        log->report = on_loaded;
        log->source = source;
        logs.push_back(log);
        return std::make_unique<video_track>(std::make_unique<test_decoder>(filtering, on_loaded, log));
    });
}

} // namespace zvl::test
