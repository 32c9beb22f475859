#pragma once

#include <zvl/interfaces/effect_info.hpp>

#include <string>

namespace zvl::effect_info_provider {

// Patterns searched in an effect's configuration texts (ECMAScript
// grammar): a sound file name (\w*\.ogg), a video file name (\w*.mp4, any
// character before "mp4") and a touch or gesture handler
// ((onTouches\w*)|(on\w*Gesture\w*)).
enum class config_pattern { audio, video, touches };
inline constexpr config_pattern audio_pattern = config_pattern::audio;
inline constexpr config_pattern video_pattern = config_pattern::video;
inline constexpr config_pattern touches_pattern = config_pattern::touches;

// Whether `pattern` matches part of the folder's "config.json", or else of
// its "config.js". False for an empty folder path; std::logic_error
// "Invalid effect:<folder>" when the folder has no "config.json".
bool config_contains(const std::string& folder, config_pattern pattern);

// Whether "config.json" has a "backgroundSeparation" member or a
// "recognizer" member naming "background". False for an empty folder path;
// the same error as config_contains without "config.json"; JSON parse
// errors propagate.
bool uses_background_separation(const std::string& folder);

// The effect info record of a folder: its four answers, no recognizer
// features. Reads each configuration file once; the errors are those of
// config_contains.
interfaces::effect_info get_effect_info(const std::string& folder);

} // namespace zvl::effect_info_provider
