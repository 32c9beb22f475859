#include "zvl/effect_player/internal/effect/effect_info_provider.hpp"

#include "zvl/effect_player/internal/effect_player_errors.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/resource_manager.hpp>
#include <zvl/utils/url.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <regex>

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

// Built once per process: building a std::regex costs far more than one
// search of a configuration text.
const std::regex& compiled(config_pattern pattern)
{
    static const std::array<std::regex, 3> patterns = {
        std::regex(R"(\w*\.ogg)"),
        std::regex(R"(\w*.mp4)"),
        std::regex(R"((onTouches\w*)|(on\w*Gesture\w*))"),
    };
    return patterns[static_cast<std::size_t>(pattern)];
}

bool search(const std::string& text, config_pattern pattern)
{
    return !text.empty() && std::regex_search(text, compiled(pattern));
}

std::string read_text(resource_manager& resources, const std::string& folder, const char* name)
{
    return resources.read_resource_text_or(join_path(folder, name), "");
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

bool background_separation_in(const std::string& config_json)
{
    const auto config = nlohmann::json::parse(config_json, nullptr, true, true);
    if (!config.is_object())
        return false;
    if (config.contains(k_background_separation))
        return true;
    const auto recognizer = config.find(k_recognizer);
    return recognizer != config.end() && names_background(*recognizer);
}

} // namespace

bool config_contains(const std::string& folder, config_pattern pattern)
{
    if (folder.empty())
        return false;
    auto& resources = checked_resources(folder, effect_player_errors::contains_invalid_effect_line);
    if (search(read_text(resources, folder, k_config_json), pattern))
        return true;
    return search(read_text(resources, folder, k_config_js), pattern);
}

bool uses_background_separation(const std::string& folder)
{
    if (folder.empty())
        return false;
    auto& resources = checked_resources(folder, effect_player_errors::background_invalid_effect_line);
    return background_separation_in(read_text(resources, folder, k_config_json));
}

interfaces::effect_info get_effect_info(const std::string& folder)
{
    interfaces::effect_info info;
    info.recognizer_features.max_load_factor(1.0f);
    info.url = folder;
    if (folder.empty())
        return info;
    auto& resources = checked_resources(folder, effect_player_errors::contains_invalid_effect_line);
    const std::string config_json = read_text(resources, folder, k_config_json);
    const std::string config_js = read_text(resources, folder, k_config_js);
    const auto contains = [&](config_pattern pattern) {
        return search(config_json, pattern) || search(config_js, pattern);
    };
    info.uses_audio = contains(audio_pattern);
    info.uses_video = contains(video_pattern);
    info.uses_touches = contains(touches_pattern);
    info.uses_background_separation = background_separation_in(config_json);
    return info;
}

} // namespace zvl::effect_info_provider
