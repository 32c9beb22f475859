#include "zvl/scene/internal/scene_json_deserializer_2/scene_json_deserializer_2.hpp"

#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"

namespace zvl {

namespace {

constexpr const char* k_format_2 = "format 2";

} // namespace

scene_json_deserializer_2::scene_json_deserializer_2(std::pair<std::int32_t, std::int32_t> default_attachment_size)
    : scene_json_deserializer_1(default_attachment_size), m_config(std::make_unique<nlohmann::json>())
{}

scene_json_deserializer_2::~scene_json_deserializer_2() = default;

bool scene_json_deserializer_2::is_format_2(const nlohmann::json& config)
{
    const nlohmann::json* version = config_reading::find_member(config, "version");
    if (version == nullptr)
        return false;
    const std::string text = version->get<std::string>();
    return text.size() >= 2 && text[0] == '2' && text[1] == '.';
}

void scene_json_deserializer_2::deserialize(const std::string& effect_url, const nlohmann::json& config,
                                            std::shared_ptr<scene> scene, activation_queue& queue,
                                            std::optional<script_description>& script)
{
    std::lock_guard lock(m_mutex);
    m_config->clear();
    if (is_format_2(config))
        config_reading::raise_unavailable(k_format_2);
    scene_json_deserializer_1::deserialize(effect_url, config, std::move(scene), queue, script);
    m_script = script;
}

std::unique_ptr<scene_json_deserializer>
make_effect_deserializer(std::pair<std::int32_t, std::int32_t> default_attachment_size)
{
    return std::make_unique<scene_json_deserializer_2>(default_attachment_size);
}

} // namespace zvl
