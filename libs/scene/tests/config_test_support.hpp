#pragma once

// A scene that records what the configuration reader gives it, over the
// asset fixture's manager and recording render engine, and a fixture that
// reads configuration texts into it.

#include "assets_test_support.hpp"
#include "thrown_text.hpp"

#include <zvl/interfaces/layer.hpp>
#include <zvl/js_engine/scripting/script_engine.hpp>
#include <zvl/scene/internal/parameter.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp>
#include <zvl/scene/internal/scene/camera.hpp>
#include <zvl/scene/internal/scene_json_deserializer_1/configurable_scene.hpp>
#include <zvl/scene/internal/scene_json_deserializer_2/scene_json_deserializer_2.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zvl::test {

class recorded_scene final : public configurable_scene {
public:
    recorded_scene(std::shared_ptr<interfaces::asset_manager> manager, fxr_render_engine& engine)
        : m_manager(std::move(manager)), m_engine(engine)
    {
    }

    void set_name(const std::string& name) override { m_name = name; }
    std::string get_name() const override { return m_name; }
    std::shared_ptr<interfaces::entity> get_root() const override { return nullptr; }
    std::shared_ptr<interfaces::asset_manager> get_asset_manager() const override { return m_manager; }
    void add_layer(const std::shared_ptr<interfaces::layer>& added) override
    {
        if (std::find(m_layers.begin(), m_layers.end(), added) == m_layers.end())
            m_layers.push_back(added);
    }
    std::vector<std::shared_ptr<interfaces::layer>> get_layers() const override { return m_layers; }
    std::vector<std::shared_ptr<interfaces::component>> get_components(interfaces::component_type) const override
    {
        return {};
    }
    std::shared_ptr<interfaces::layer> get_layer(const std::string& name) const override
    {
        for (const auto& l : m_layers)
            if (l->get_name() == name)
                return l;
        return nullptr;
    }
    void set_render_list(const std::shared_ptr<interfaces::render_list>& list) override { m_render_list = list; }
    std::shared_ptr<interfaces::render_list> get_render_list() const override { return m_render_list; }
    void remove_layer(const std::shared_ptr<interfaces::layer>&) override {}
    void clear_render_list() override { m_render_list = nullptr; }
    std::shared_ptr<interfaces::camera> get_camera() const override { return m_camera; }
    void enable_recognizer_feature(interfaces::feature_id) override {}
    void disable_recognizer_feature(interfaces::feature_id) override {}
    void add_feature_param(interfaces::feature_id, const std::vector<interfaces::feature_parameter>&) override {}
    void add_effect_event(const std::string&, const std::unordered_map<std::string, std::string>&) override {}
    std::shared_ptr<interfaces::entity> create_entity(const std::string&) override { return nullptr; }
    interfaces::trigger_status_type get_trigger_status(interfaces::trigger_type) const override
    {
        return interfaces::trigger_status_type::closed;
    }
    std::int32_t get_surface_width() override { return 640; }
    std::int32_t get_surface_height() override { return 480; }
    std::shared_ptr<interfaces::parameter> find_global_material_parameter(const std::string& name) override
    {
        auto block = m_blocks.find("vexa_GLOBALS");
        if (block == m_blocks.end())
            return nullptr;
        return block->second->find_parameter(name);
    }
    void set_camera_video_origin(float, float) override {}
    void set_camera_video_scale(float, float) override {}

    fxr_render_engine& get_render_engine() override { return m_engine; }
    std::unordered_map<std::string, std::shared_ptr<parameters_block>>& parameter_blocks() override
    {
        return m_blocks;
    }
    std::int32_t& action_units_params() override { return m_action_units_params; }
    std::vector<std::int32_t>& action_units_mapping() override { return m_action_units_mapping; }

private:
    std::shared_ptr<interfaces::asset_manager> m_manager;
    fxr_render_engine& m_engine;
    std::string m_name = "effect url";
    std::vector<std::shared_ptr<interfaces::layer>> m_layers;
    std::shared_ptr<interfaces::render_list> m_render_list;
    std::shared_ptr<camera> m_camera = std::make_shared<camera>();
    std::unordered_map<std::string, std::shared_ptr<parameters_block>> m_blocks;
    std::int32_t m_action_units_params = -1;
    std::vector<std::int32_t> m_action_units_mapping;
};

class config_fixture : public assets_fixture {
public:
    config_fixture()
        : scene(std::make_shared<recorded_scene>(
              std::shared_ptr<interfaces::asset_manager>(std::shared_ptr<void>(), &manager), r.engine))
    {
    }

    // Reads the text (comments allowed) into the scene.
    void load(const std::string& text) { load_json(nlohmann::json::parse(text, nullptr, true, true)); }
    void load_json(const nlohmann::json& config)
    {
        reader.deserialize("file://" + effect_folder().string() + "/", config, scene, queue, script_engine);
    }

    // The text of the failure the load ends with.
    template <class E>
    std::string load_failure(const std::string& text)
    {
        return thrown_text<E>([&] { load(text); });
    }
    std::string load_failure(const std::string& text)
    {
        try {
            load(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(nothing thrown)";
    }

    // A shader pair every material of the tests can name.
    void write_shaders(const std::string& path = "shaders/m")
    {
        write(effect_folder() / (path + ".vert"), "void main() {}\n");
        write(effect_folder() / (path + ".frag"), "void main() {}\n");
    }

    std::shared_ptr<recorded_scene> scene;
    scene_json_deserializer_2 reader{{320, 240}};
    scene_json_deserializer::activation_queue queue;
    std::unique_ptr<scripting::script_engine> script_engine;
};

// A fixture of its own for one case of a table.
struct config_case final : config_fixture {
    void TestBody() override {}
    using assets_fixture::effect_folder;
    using assets_fixture::folder;
    using assets_fixture::manager;
    using assets_fixture::write;
};

inline std::vector<std::string> layer_names(const interfaces::scene& scene)
{
    std::vector<std::string> names;
    for (const auto& l : scene.get_layers())
        names.push_back(l->get_name());
    return names;
}

} // namespace zvl::test
