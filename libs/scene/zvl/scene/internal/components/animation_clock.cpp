/*
 * Turns frame times into a fractional frame number of one track. change() loads a track and
 * rewinds it, and each advance() then derives current_frame from time_offset before adding the
 * time elapsed since the previous call. seek() rewrites time_offset directly, so its effect shows
 * at the next advance() that is not skipped.
 */
#include "zvl/scene/internal/components/animation_clock.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <stdexcept>

namespace zvl::components {

namespace {

namespace errors = scene_errors::animation_clock;

using interfaces::animation_mode;

} // namespace

void animation_clock::change(animation_mode new_mode, std::uint64_t end_time, std::uint64_t frame_ns,
                             std::uint32_t frames)
{
    mode = new_mode;
    // One past the last time, so a track ending at 999 loops over local times 0 to 999.
    duration = end_time + 1;
    frame_duration = frame_ns;
    frame_count = static_cast<float>(frames);
    time_offset = 0;
    last_frame_time = -1;
}

void animation_clock::advance(std::int64_t frame_time)
{
    if (frame_time == 0 || paused || mode == animation_mode::off)
        return;
    // The first advance after a start adds nothing, because there is no earlier frame time to
    // measure from.
    const std::int64_t elapsed = last_frame_time == -1 ? 0 : frame_time - last_frame_time;
    last_frame_time = frame_time;
    if (mode < animation_mode::loop || mode > animation_mode::fixed)
        raise<std::logic_error>(errors::unit, errors::unsupported_mode_line, errors::unsupported_mode);

    const float last = frame_count - 1.f;
    const std::uint64_t t = time_offset;
    // A track without a frame duration shows its first frame.
    const auto frame_at = [this](std::uint64_t local) {
        return frame_duration == 0 ? 0.0 : static_cast<double>(local) / static_cast<double>(frame_duration);
    };
    switch (mode) {
    case animation_mode::loop:
        // With duration 1000, frame_duration 100 and 10 frames, t = 1250 wraps to 250 and gives
        // 2.5, while t = 950 gives 9.5 and is held at 9.
        current_frame = std::min(last, static_cast<float>(frame_at(duration == 0 ? 0 : t % duration)));
        break;
    case animation_mode::once:
        if (t > duration) {
            mode = animation_mode::off;
            current_frame = last;
        } else {
            current_frame = std::min(last, static_cast<float>(frame_at(t)));
        }
        break;
    case animation_mode::once_reversed:
        if (t > duration) {
            mode = animation_mode::off;
            current_frame = 0.f;
        } else {
            current_frame = last - std::min(last, static_cast<float>(frame_at(t)));
        }
        break;
    default: // fixed: the frame follows seeks only
        current_frame = static_cast<float>(frame_at(t));
        // Returns before time_offset is moved on, so the frame stays where seek() put it.
        return;
    }
    time_offset = t + static_cast<std::uint64_t>(elapsed);
}

void animation_clock::seek(std::uint64_t time)
{
    if (duration != 0)
        time_offset = time % duration;
}

} // namespace zvl::components
