#pragma once

#include "zvl/audio_player/video_track.hpp"
#include "zvl/utils/log.hpp"

namespace zvl {

// The frame of a track with nothing due, and the frame the placeholder
// decoder produces: both empty, all values zero.
class empty_impl : public video_track::frame::p_impl {
public:
    pixel_descriptor get_pixel_data() const override { return {}; }
    std::int32_t get_components() const override { return 0; }
    bool is_empty() const override { return true; }
    std::uint64_t get_value_a() const override { return 0; }
    std::uint64_t get_value_b() const override { return 0; }
    bool get_flag() const override { return true; }
};

class dummy_frame_impl final : public empty_impl {};

// The system's only decoder: it decodes nothing and reports at once that
// loading failed, so a video stays without picture.
class dummy_video_track_impl final : public video_track::p_impl, public logged_object {
public:
    // Raises std::bad_function_call when on_loaded is empty.
    dummy_video_track_impl(const std::string& source_name, std::int32_t filtering_mode, loading_callback on_loaded);

    std::pair<std::int32_t, std::int32_t> get_frame_size() const override { return {0, 0}; }
    std::uint64_t get_duration() const override { return 0; }
    std::uint64_t get_extra_value() const override { return 0; }
    std::unique_ptr<video_track::frame::p_impl> decode_next() override;
    double get_floating_value() const override { return 0.0; }
    void seek_impl(std::uint64_t, bool) override {}
};

} // namespace zvl
