#pragma once

// A fixture that reads configuration texts into a scene over the asset
// fixture's effect folder and asset manager.

#include "assets_test_support.hpp"
#include "thrown_text.hpp"

#include <zvl/interfaces/layer.hpp>
#include <zvl/scene/internal/parameter.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp>
#include <zvl/scene/internal/scene/camera.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/types/event_manager.hpp>
#include <zvl/scene/internal/scene_json_deserializer_2/scene_json_deserializer_2.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace zvl::test {

class config_fixture : public assets_fixture {
public:
    // The scene owns its asset manager, as an effect's scene does, so the
    // assets go before the render engine they upload to.
    config_fixture() : config_fixture(nullptr, nullptr) {}

protected:
    // Sounds and videos of the effect go to the given players, which must
    // outlive the fixture; without them the scenes never reach a player.
    config_fixture(video_player* media_videos, audio_manager* media_sounds)
        : scene(std::make_shared<zvl::scene>(
              "effect url", events,
              std::make_shared<asset_manager>(
                  surface, media_videos != nullptr ? *media_videos : unreached_reference<video_player>(),
                  media_sounds != nullptr ? *media_sounds : unreached_reference<audio_manager>(), context),
              context, extent{320, 240}, extent{640, 480}, interfaces::render_backend_type::opengl, true)),
          manager(*scene->assets())
    {
        // The built-in shaders, as the SDK's own resource folder serves them.
        resources.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
    }

public:
    fxr_render_engine& engine() { return scene->render_engine(); }

    // Reads the text (comments allowed) into the scene.
    void load(const std::string& text) { load_json(nlohmann::json::parse(text, nullptr, true, true)); }
    void load_json(const nlohmann::json& config)
    {
        reader.deserialize("file://" + effect_folder().string() + "/", config, scene, queue, script);
    }

    // The text of the failure the load ends with.
    template <class E>
    std::string load_failure(const std::string& text)
    {
        return thrown_text<E>([&] { load(text); });
    }
    std::string load_failure(const std::string& text)
    {
        return failure_text([&] { load(text); });
    }

    // A shader pair every material of the tests can name.
    void write_shaders(const std::string& path = "shaders/m")
    {
        write(effect_folder() / (path + ".vert"), "void main() {}\n");
        write(effect_folder() / (path + ".frag"), "void main() {}\n");
    }

    event_manager events;
    std::shared_ptr<zvl::scene> scene;
    // The scene's asset manager, in place of the base fixture's.
    asset_manager& manager;
    scene_json_deserializer_2 reader{{320, 240}};
    scene_json_deserializer::activation_queue queue;
    std::optional<script_description> script;
};

// A fixture of its own for one case of a table.
struct config_case final : config_fixture {
    void TestBody() override {}
    using assets_fixture::effect_folder;
    using assets_fixture::folder;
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
