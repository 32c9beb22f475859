#pragma once

#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include <memory>
#include <mutex>

namespace zvl {

// The reader every effect context creates: a format-1 reader with a front
// door for format-2 configurations (a "version" beginning with "2."),
// which are converted into format 1 before they are read. It keeps the
// description of the effect's script for later configuration updates.
class scene_json_deserializer_2 : public scene_json_deserializer_1 {
public:
    explicit scene_json_deserializer_2(std::pair<std::int32_t, std::int32_t> default_attachment_size);
    ~scene_json_deserializer_2() override;

    // Holds the reader's mutex for the whole load.
    void deserialize(const std::string& effect_url, const nlohmann::json& config, std::shared_ptr<scene> scene,
                     activation_queue& queue, std::optional<script_description>& script) override;

    // Whether the configuration is in format 2. A "version" that is not a
    // string fails with the JSON library's type error.
    static bool is_format_2(const nlohmann::json& config);

    // The script of the last successful load; empty when it had none.
    const std::optional<script_description>& script() const noexcept { return m_script; }

private:
    // The format-2 configuration last read; null for format-1 effects.
    std::unique_ptr<nlohmann::json> m_config;
    std::optional<script_description> m_script;
    std::mutex m_mutex;
};

} // namespace zvl
