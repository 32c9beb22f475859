#pragma once

#include <zvl/interfaces/mesh_instance.hpp>

#include <cstdint>

namespace zvl::components {

// Playback of one animation track: which frame of it a mesh instance
// shows. Times are nanoseconds.
struct animation_clock {
    std::int64_t last_frame_time = -1; // -1: no advance since play or change
    std::uint64_t duration = 0;
    std::uint64_t frame_duration = 0;
    std::uint64_t time_offset = 0;
    bool paused = true;
    float current_frame = 0.f;
    float frame_count = 0.f;
    interfaces::animation_mode mode = interfaces::animation_mode::off;

    // Starts a track of that length from its beginning.
    void change(interfaces::animation_mode new_mode, std::uint64_t end_time, std::uint64_t frame_ns,
                std::uint32_t frames);
    // Moves to the frame of frame_time. The frame shown is the one of the
    // local time before this frame's elapsed time is added. A mode outside
    // the enumeration throws std::logic_error "Unsupported animation mode".
    void advance(std::int64_t frame_time);
    // Without a track (duration 0) nothing changes.
    void seek(std::uint64_t time);

    bool playing() const { return mode != interfaces::animation_mode::off && !paused; }
    bool finished() const { return mode != interfaces::animation_mode::loop && time_offset >= duration; }
};

} // namespace zvl::components
