#pragma once

#include <zvl/interfaces/effect_info.hpp>

#include <string>
#include <string_view>

namespace zvl::effect_info_provider {

// What is searched for in an effect's configuration texts. Each test reads
// the text once, front to back, with no recursion, so that a long run of
// word characters (a long name or an encoded blob) costs linear time and
// no stack.
using text_test = bool (*)(std::string_view text);

// ".ogg" anywhere.
bool mentions_ogg(std::string_view text);
// "mp4" after a character other than a line break.
bool mentions_mp4(std::string_view text);
// "onTouches", or "on" followed within one run of word characters
// ([A-Za-z0-9_]) by "Gesture".
bool mentions_touches(std::string_view text);

inline constexpr text_test audio_pattern = &mentions_ogg;
inline constexpr text_test video_pattern = &mentions_mp4;
inline constexpr text_test touches_pattern = &mentions_touches;

// Whether `test` finds its text in the folder's "config.json", or else in
// its "config.js". False for an empty folder path; std::logic_error
// "Invalid effect:<folder>" when the folder has no "config.json".
bool config_contains(const std::string& folder, text_test test);

// Whether "config.json" has a "backgroundSeparation" member or a
// "recognizer" member naming "background". False for an empty folder path;
// the same error as config_contains without "config.json"; JSON parse
// errors propagate.
bool uses_background_separation(const std::string& folder);

// The effect info record of a folder: its four answers, no recognizer
// features.
interfaces::effect_info get_effect_info(const std::string& folder);

} // namespace zvl::effect_info_provider
