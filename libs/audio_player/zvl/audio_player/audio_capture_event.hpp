#pragma once

#include <cstdint>
#include <string>

namespace zvl {

// One start, stop or pause of an effect sound recorded while audio capture
// runs; a mix replays them in recording order.
struct audio_capture_event {
    // The sound's path: ties the start and stop of one sound together.
    std::string file;
    bool is_start = false;
    // Start events: the sound loops.
    bool looped = false;
    // Start events: milliseconds into the file where playback begins, 0 for
    // the file start.
    double start_offset = 0.0;
    // Start events: milliseconds into the file where playback ends, 0 for
    // the file end. Stop events: 0 marks a stop, any other value a pause.
    double end_offset = 0.0;
    // Milliseconds from the start of the capture.
    std::int64_t time_ms = 0;
};

} // namespace zvl
