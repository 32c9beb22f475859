#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/internal/asset_manager/builtin_name.hpp"
#include "zvl/scene/internal/assets/load_gltf/load_gltf.hpp"
#include "zvl/scene/internal/io/effect_file.hpp"
#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"

#include <zvl/interfaces/asset_manager.hpp>
#include <zvl/interfaces/mesh.hpp>

#include <string_view>

namespace zvl {

namespace {

using config_reading::find_member;

// The "assets" check of the meshes section reports this line.
namespace errors = scene_errors::meshes;

// Exact and case-sensitive: "x.GLB" is no glTF file here and goes the asset
// manager's way.
bool is_gltf_path(std::string_view path)
{
    return (path.size() > 3 && path.ends_with(".glb")) || (path.size() >= 5 && path.ends_with(".gltf"));
}

// A JSON array of strings as a list; another type fails with the library's
// type error.
std::vector<std::string> string_list(const nlohmann::json& value)
{
    std::vector<std::string> list;
    for (const nlohmann::json& element : config_reading::array_elements(value))
        list.push_back(element.get<std::string>());
    return list;
}

} // namespace

std::shared_ptr<interfaces::mesh> scene_json_deserializer_1::load_mesh(const std::string& name, const std::string& file,
                                                                       const std::vector<std::string>& material_names,
                                                                       bool physics)
{
    if (is_gltf_path(file)) {
        // The importer reads the model and every file it names through the
        // effect's confined lookup, and registers the mesh under `name`.
        const gltf_destination destination{*m_scene->assets(), m_scene->resources(), m_meshes,
                                           m_images,           m_materials,          m_components,
                                           m_render_targets,   m_gltf_workspace};
        const gltf_mesh_entry entry{file, name, material_names, physics};
        // Keyed by the file found, so that other spellings of its path
        // find the import too.
        std::pair<std::string, bool> key{io::find_effect_file(m_scene->resources(), file).to_string(), physics};
        if (const auto imported = m_imported_models.find(key); imported != m_imported_models.end())
            show_imported_gltf(destination, *m_materials_config, *imported->second, entry);
        else
            m_imported_models.emplace(std::move(key), std::make_shared<gltf_imported_model>(
                                                          load_gltf(destination, *m_materials_config, entry)));
    } else {
        auto manager = m_scene->get_asset_manager();
        std::shared_ptr<interfaces::mesh> mesh = manager->create_dynamic_mesh(name, file);
        const auto read = m_read_mesh_files.find(file);
        if (mesh == nullptr && read != m_read_mesh_files.end()) {
            mesh = m_scene->assets()->create_shared_mesh(name, read->second);
        } else {
            const bool static_file = mesh == nullptr && !parse_builtin_name(file);
            if (mesh == nullptr)
                mesh = manager->create_static_mesh(name);
            manager->upload_mesh_data(mesh, file);
            // Built-in generators read nothing; a dynamic mesh changes per
            // entity.
            if (static_file)
                m_read_mesh_files.emplace(file, mesh);
        }
        m_meshes.emplace(name, mesh);
    }
    // An import that registered nothing under the name leaves an empty entry.
    return m_meshes[name];
}

void scene_json_deserializer_1::prescan_entity_meshes(const nlohmann::json& root)
{
    const nlohmann::json* entities = find_member(root, "entities");
    if (entities == nullptr)
        return;
    for (const auto& item : entities->items()) {
        // Only a member keyed "mesh_instance" of an inline components
        // object names a file here; component name lists are skipped.
        const nlohmann::json* components = find_member(item.value(), "components");
        if (components == nullptr)
            continue;
        const nlohmann::json* instance = find_member(*components, "mesh_instance");
        if (instance == nullptr)
            continue;
        const std::string file = instance->at("mesh").get<std::string>();
        std::vector<std::string> material_names;
        if (const nlohmann::json* materials = find_member(*instance, "materials"))
            material_names = string_list(*materials);
        if (m_meshes.contains(file) || !is_gltf_path(file))
            continue;
        const nlohmann::json* physics = find_member(*instance, "use_physics");
        load_mesh(item.key() + "_mesh", file, material_names, physics != nullptr && physics->get<bool>());
    }
}

void scene_json_deserializer_1::get_meshes(const nlohmann::json& root)
{
    const nlohmann::json* section = config_reading::find_asset_section(root, "meshes", errors::k_assets_line);
    if (section == nullptr)
        return;
    for (const auto& item : section->items())
        load_mesh(item.key(), item.value().get<std::string>(), {}, false);
}

} // namespace zvl
