#pragma once

#include <zvl/sdk_export.h>

#include <memory>
#include <string>

namespace zvl::interfaces {

class media;

// A sound of an effect, played through the player's audio output. Playback
// goes through as_media.
class ZVL_SDK_EXPORT audio_track {
public:
    virtual ~audio_track() = default;

    // Clamped to 0..1; the sound plays at it times the effect's volume.
    virtual void set_volume(float volume) = 0;
    virtual float get_volume() const = 0;
    // A file of the effect, with the current start and end positions. A
    // name the effect's folders cannot serve throws; a file that cannot be
    // decoded leaves the track silent. Either way the previous sound is
    // gone.
    virtual void load(const std::string& path) = 0;
    // The resolved path of the last sound loaded.
    virtual std::string get_current_track() const = 0;
    virtual std::shared_ptr<media> as_media() = 0;
};

} // namespace zvl::interfaces
