#include "zvl/effect_player/internal/effect/effect_info_provider.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/resource_manager.hpp>
#include <zvl/utils/url.hpp>

#include <nlohmann/json.hpp>

#include <regex>

namespace zvl::effect_info_provider {

namespace {

constexpr std::string_view k_source = "libs/effect_player/zvl/effect_player/internal/effect/effect_info_provider";
constexpr int k_config_contains_line = 23;
constexpr int k_background_separation_line = 69;
constexpr std::string_view k_invalid_effect = "Invalid effect:";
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
        raise<std::logic_error>(k_source, line, std::string(k_invalid_effect) + folder);
    return resources;
}

bool search(const std::string& text, const std::string& pattern)
{
    return !text.empty() && std::regex_search(text, std::regex(pattern));
}

// Whether the member's value, or one of its elements or member values,
// is the string "background".
bool names_background(const nlohmann::json& value)
{
    if (value.is_array() || value.is_object()) {
        for (const auto& element : value)
            if (element == k_background)
                return true;
        return false;
    }
    return value == k_background;
}

} // namespace

bool config_contains(const std::string& folder, const std::string& pattern)
{
    if (folder.empty())
        return false;
    auto& resources = checked_resources(folder, k_config_contains_line);
    if (search(resources.read_effect_file_text_or(folder, k_config_json, ""), pattern))
        return true;
    return search(resources.read_effect_file_text_or(folder, k_config_js, ""), pattern);
}

bool uses_background_separation(const std::string& folder)
{
    if (folder.empty())
        return false;
    auto& resources = checked_resources(folder, k_background_separation_line);
    const auto config =
        nlohmann::json::parse(resources.read_effect_file_text_or(folder, k_config_json, ""), nullptr, true, true);
    if (!config.is_object())
        return false;
    if (config.contains(k_background_separation))
        return true;
    const auto recognizer = config.find(k_recognizer);
    return recognizer != config.end() && names_background(*recognizer);
}

interfaces::effect_info get_effect_info(const std::string& folder)
{
    interfaces::effect_info info;
    info.recognizer_features.max_load_factor(1.0f);
    info.url = folder;
    info.uses_audio = config_contains(folder, audio_pattern);
    info.uses_video = config_contains(folder, video_pattern);
    info.uses_touches = config_contains(folder, touches_pattern);
    info.uses_background_separation = uses_background_separation(folder);
    return info;
}

} // namespace zvl::effect_info_provider
