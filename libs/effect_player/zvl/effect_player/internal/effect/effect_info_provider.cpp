/*
 * Answers what an effect folder needs (sound, video, touch input, background separation) by
 * looking at the text of its configuration files, without loading the effect. The first three
 * answers come from plain text searches over "config.json" and "config.js"; the last one parses
 * "config.json" as JSON. Nothing is kept between calls, so each call checks the folder and reads
 * its files again. An empty folder path, which stands for the empty effect, answers no to
 * everything without touching a file.
 */
#include "zvl/effect_player/internal/effect/effect_info_provider.hpp"

#include "zvl/effect_player/internal/effect_player_errors.hpp"

#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/resource_manager.hpp>
#include <zvl/utils/url.hpp>

#include <nlohmann/json.hpp>

namespace zvl::effect_info_provider {

namespace {

constexpr const char* k_config_json = "config.json";
constexpr const char* k_config_js = "config.js";
constexpr const char* k_background_separation = "backgroundSeparation";
constexpr const char* k_recognizer = "recognizer";
constexpr const char* k_background = "background";

// The folder's "config.json" exists; otherwise the invalid-effect error
// reported from `line`.
resource_manager& checked_resources(const std::string& folder, int line)
{
    auto& resources = scoped_singleton<resource_manager>::instance();
    if (!resources.has_resource(join_path(folder, k_config_json)))
        raise<std::logic_error>(effect_player_errors::info_unit, line, effect_player_errors::invalid_effect + folder);
    return resources;
}

// ASCII only, whatever the locale: the bytes of a non-ASCII UTF-8 character fail every range, and
// so end a run of word characters.
bool is_word_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the member's value, or one of its elements or member values,
// is the string "background".
bool names_background(const nlohmann::json& value)
{
    // Looks one level deep and, for an object, at values rather than keys: ["face", "background"]
    // matches, {"a": ["background"]} does not.
    if (value.is_array() || value.is_object()) {
        for (const auto& element : value)
            if (element == k_background)
                return true;
        return false;
    }
    return value == k_background;
}

std::string read_text(resource_manager& resources, const std::string& folder, const char* name)
{
    return resources.read_effect_file_text_or(folder, name, "");
}

bool background_separation_in(const std::string& config_json)
{
    // The last two arguments make malformed text throw and let comments in the JSON pass.
    const auto config = nlohmann::json::parse(config_json, nullptr, true, true);
    if (!config.is_object())
        return false;
    // Presence alone counts, so even a member set to false answers yes.
    if (config.contains(k_background_separation))
        return true;
    const auto recognizer = config.find(k_recognizer);
    return recognizer != config.end() && names_background(*recognizer);
}

} // namespace

bool mentions_ogg(std::string_view text) { return text.find(".ogg") != std::string_view::npos; }

bool mentions_mp4(std::string_view text)
{
    // Starting at 1 keeps text[p - 1] in range and demands a character before the match: "a.mp4"
    // is found at 2, while a text that is just "mp4" gives false. A line break before it does not
    // count, so the search moves on.
    for (std::size_t p = text.find("mp4", 1); p != std::string_view::npos; p = text.find("mp4", p + 1))
        if (text[p - 1] != '\n' && text[p - 1] != '\r')
            return true;
    return false;
}

bool mentions_touches(std::string_view text)
{
    constexpr std::string_view touches = "onTouches";
    constexpr std::string_view gesture = "Gesture";
    if (text.find(touches) != std::string_view::npos)
        return true;
    // Whether an "on" lies wholly inside the current run of word
    // characters, before the position looked at.
    bool on_in_run = false;
    // The test for "Gesture" comes before the character at p updates the flag, so the "on" must
    // end before p. In "onGesture" the flag is set at 1 and the match is found at 2; in "on
    // Gesture" the space clears it and the answer is no.
    for (std::size_t p = 0; p < text.size(); ++p) {
        if (on_in_run && text.substr(p, gesture.size()) == gesture)
            return true;
        if (!is_word_character(text[p]))
            on_in_run = false;
        else if (p > 0 && text[p - 1] == 'o' && text[p] == 'n')
            on_in_run = true;
    }
    return false;
}

bool config_contains(const std::string& folder, text_test test)
{
    if (folder.empty())
        return false;
    auto& resources = checked_resources(folder, effect_player_errors::contains_invalid_effect_line);
    // A match here spares reading "config.js".
    if (test(read_text(resources, folder, k_config_json)))
        return true;
    return test(read_text(resources, folder, k_config_js));
}

bool uses_background_separation(const std::string& folder)
{
    if (folder.empty())
        return false;
    auto& resources = checked_resources(folder, effect_player_errors::background_invalid_effect_line);
    return background_separation_in(read_text(resources, folder, k_config_json));
}

// An empty folder returns early with just the url set. Otherwise a malformed "config.json" makes
// the whole call throw, even though the text searches before it succeeded.
interfaces::effect_info get_effect_info(const std::string& folder)
{
    interfaces::effect_info info;
    info.recognizer_features.max_load_factor(1.0f);
    info.url = folder;
    if (folder.empty())
        return info;
    // Each file is read once for all the questions.
    auto& resources = checked_resources(folder, effect_player_errors::contains_invalid_effect_line);
    const std::string config_json = read_text(resources, folder, k_config_json);
    const std::string config_js = read_text(resources, folder, k_config_js);
    const auto contains = [&](text_test test) { return test(config_json) || test(config_js); };
    info.uses_audio = contains(audio_pattern);
    info.uses_video = contains(video_pattern);
    info.uses_touches = contains(touches_pattern);
    info.uses_background_separation = background_separation_in(config_json);
    return info;
}

} // namespace zvl::effect_info_provider

namespace zvl::interfaces {

effect_info effect_manager::get_effect_info(const std::string& path)
{
    // The qualified name matters: a bare get_effect_info would find this member and call itself.
    return effect_info_provider::get_effect_info(path);
}

} // namespace zvl::interfaces
