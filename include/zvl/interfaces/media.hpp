#pragma once

#include <zvl/sdk_export.h>

namespace zvl::interfaces {

// Playback of a video or a sound of an effect. Positions are seconds;
// positions and looping are stored and apply from the next play (for a
// sound, from its next load). Without a loaded file every operation does
// nothing and is_playing is false.
class ZVL_SDK_EXPORT media {
public:
    virtual ~media() = default;

    virtual void set_start_position(float seconds) = 0;
    // 0 or less: the end of the file.
    virtual void set_end_position(float seconds) = 0;
    virtual void set_looped(bool looped) = 0;
    virtual bool is_looped() const = 0;
    virtual float get_start_position() const = 0;
    virtual float get_end_position() const = 0;
    virtual bool is_playing() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // Continues a paused playback where it stopped.
    virtual void resume() = 0;
};

} // namespace zvl::interfaces
