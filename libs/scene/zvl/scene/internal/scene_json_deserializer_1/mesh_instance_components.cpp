#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/utils/errors.hpp>

#include <stdexcept>
#include <string_view>

namespace zvl {

namespace {

using namespace config_reading;
using interfaces::animation_mode;

namespace errors = scene_errors::mesh_instance_components;
constexpr const char* k_no_materials = "mesh instance %s doesn't have any attached material to mesh %s";

constexpr word<animation_mode> k_animation_modes[] = {{"off", animation_mode::off},
                                                      {"loop", animation_mode::loop},
                                                      {"once", animation_mode::once},
                                                      {"once_reversed", animation_mode::once_reversed},
                                                      {"fixed", animation_mode::fixed}};

// Names derived from the entity that carries a mesh instance.
constexpr const char* k_mesh_suffix = "_mesh";
constexpr const char* k_imported_instance_suffix = "_mesh_mesh_instance";
// The procedural animation kind of braces.
constexpr const char* k_braces = "braces";
constexpr std::int32_t k_braces_kind = 0;

// A glTF or GLB model, by its exact, case-sensitive ending; the pre-scan
// imported such models with their mesh instances.
bool names_model(std::string_view mesh) { return mesh.ends_with(".gltf") || mesh.ends_with(".glb"); }

} // namespace

std::shared_ptr<interfaces::component>
scene_json_deserializer_1::read_mesh_instance(const std::string& name, const nlohmann::json& value,
                                              const std::shared_ptr<interfaces::entity>& entity)
{
    const std::string mesh_path = value.at("mesh").get<std::string>();

    if (names_model(mesh_path)) {
        // Without an entity the model has nowhere to go.
        if (entity == nullptr)
            return nullptr;
        const std::string entity_name = entity->get_name();
        auto imported = m_components.find(entity_name + k_imported_instance_suffix);
        if (imported == m_components.end() || imported->second == nullptr)
            raise<std::runtime_error>(
                k_source, errors::k_not_imported_line,
                format(errors::k_not_imported, name.c_str(), entity_name.c_str(), mesh_path.c_str()));
        entity->add_component(imported->second);
        return nullptr;
    }

    std::string mesh_name = mesh_path;
    if (m_meshes.find(mesh_name) == m_meshes.end()) {
        if (entity == nullptr)
            raise<std::logic_error>(k_source, errors::k_no_entity_line, format(errors::k_no_entity, mesh_path.c_str()));
        mesh_name = entity->get_name() + k_mesh_suffix;
        load_mesh(mesh_name, mesh_path, {}, false);
    }
    const std::shared_ptr<interfaces::mesh> mesh = find_or_throw(m_meshes, mesh_name);

    auto instance = interfaces::mesh_instance::create();
    instance->set_mesh(mesh);
    if (const nlohmann::json* materials = find_member(value, "materials"))
        assign_sub_geometry_materials(*instance, *mesh, *materials);
    else
        log_warning(tag(), k_no_materials, name.c_str(), mesh_name.c_str());
    instance->set_visible(true);

    if (const nlohmann::json* animation = find_member(value, "animation")) {
        const std::string mode_word = animation->at("mode").get<std::string>();
        const std::string animation_name = animation->at("name").get<std::string>();
        const animation_mode* mode = lookup(k_animation_modes, mode_word);
        if (mode == nullptr)
            raise<std::runtime_error>(k_source, errors::k_invalid_mode_line,
                                      format(errors::k_invalid_mode, mode_word.c_str()));
        instance->animation_change(animation_name, *mode);
        const nlohmann::json* play = find_member(*animation, "play");
        if (play != nullptr && play->get<bool>())
            instance->animation_play();
    }

    // "physics" configures the simulator of a mesh with simulated bones;
    // this build makes no simulator, so the settings have nothing to apply
    // to and are not read.

    if (const nlohmann::json* procedural = find_member(value, "procedural_animation"))
        if (procedural->get<std::string>() == k_braces)
            instance->set_procedural_animation(k_braces_kind, m_scene);

    return instance->as_component();
}

} // namespace zvl
