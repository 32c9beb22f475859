#pragma once

#include "zvl/audio_player/audio_capture_event.hpp"
#include "zvl/audio_player/audio_samples.hpp"
#include "zvl/utils/log.hpp"

#include <span>

namespace zvl {

// Renders the captured sounds of an effect into one track. Made on the
// stack for one mix; keeps nothing and takes no lock.
class audio_mixer : public logged_object {
public:
    audio_mixer();

    // Mixes every sound the events start into `base`, in place, at the times
    // recorded: each base frame gets, from every sounding track, the average
    // of the track's frames since the previous base frame, times `volume`,
    // clamped to 16 bits. A mono sound sounds in every base channel; wider
    // sounds map channel c to channel c. Sounds are decoded through the
    // resource manager by their `file`; one that does not decode is skipped.
    void mix(audio_samples& base, std::span<const audio_capture_event> events, float volume);
};

} // namespace zvl
