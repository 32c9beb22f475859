#pragma once

#include <zvl/interfaces/effect_info.hpp>

#include <string>

namespace zvl::effect_info_provider {

// Patterns searched in an effect's configuration texts.
inline constexpr const char* audio_pattern = R"(\w*\.ogg)";
inline constexpr const char* video_pattern = R"(\w*.mp4)";
inline constexpr const char* touches_pattern = R"((onTouches\w*)|(on\w*Gesture\w*))";

// Whether `pattern` (ECMAScript grammar) matches part of the folder's
// "config.json", or else of its "config.js". False for an empty folder
// path; std::logic_error "Invalid effect:<folder>" when the folder has no
// "config.json".
bool config_contains(const std::string& folder, const std::string& pattern);

// Whether "config.json" has a "backgroundSeparation" member or a
// "recognizer" member naming "background". False for an empty folder path;
// the same error as config_contains without "config.json"; JSON parse
// errors propagate.
bool uses_background_separation(const std::string& folder);

// The effect info record of a folder: its four answers, no recognizer
// features.
interfaces::effect_info get_effect_info(const std::string& folder);

} // namespace zvl::effect_info_provider
