/*
 * Drives the loading of one configuration: it checks the shape, names the scene, keeps a copy of
 * the materials object, then calls the section readers in a fixed order. The readers pass results
 * to each other through the name tables of the class, which is why a reader may look up only what
 * an earlier one registered. Media playback goes to the caller's activation queue, while deferred
 * actions run at the end of deserialize. Per-load state for model imports is released by a scope
 * guard, also when a reader throws.
 */
#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/assets/load_gltf/load_gltf.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/structure_limits.hpp"

#include <zvl/renderer_common/gltf_import.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/resource_manager.hpp>
#include <zvl/utils/sdk_config.hpp>

#include <stdexcept>
#include <utility>

namespace zvl {

namespace {

using namespace config_reading;

constexpr const char* k_log_tag = "scene_json_deserializer_1";
namespace errors = scene_errors::deserializer;
// The look-up family lives in the unit's header.

} // namespace

// The materials configuration starts as an empty object, never null, because load_mesh
// dereferences it without a check.
scene_json_deserializer_1::scene_json_deserializer_1(std::pair<std::int32_t, std::int32_t> default_attachment_size)
    : logged_object(k_log_tag), m_default_attachment_size(default_attachment_size),
      m_materials_config(std::make_unique<nlohmann::json>(nlohmann::json::object()))
{
    m_render_targets.max_load_factor(1.0f);
    m_layers.max_load_factor(1.0f);
    m_images.max_load_factor(1.0f);
    m_meshes.max_load_factor(1.0f);
    m_faces.max_load_factor(1.0f);
    m_hands.max_load_factor(1.0f);
    m_morphs.max_load_factor(1.0f);
    m_materials.max_load_factor(1.0f);
    m_components.max_load_factor(1.0f);
    m_entities.max_load_factor(1.0f);
    m_legacy_material_sets.max_load_factor(1.0f);
}

scene_json_deserializer_1::~scene_json_deserializer_1() = default;

void scene_json_deserializer_1::raise_missing_key(const std::string& name)
{
    raise<std::runtime_error>(k_source, errors::k_missing_key_line, format(errors::k_missing_key, name.c_str()));
}

void scene_json_deserializer_1::read_scene_name(const nlohmann::json& config)
{
    const nlohmann::json* name = find_member(config, "scene");
    if (name == nullptr)
        raise_assert<std::logic_error>(k_source, errors::k_malformed_line, errors::k_malformed,
                                       errors::k_malformed_condition);
    // Converted before the scene is checked, so a name that is not a string gives the JSON type
    // error even when there is no scene.
    std::string text = name->get<std::string>();
    if (m_scene == nullptr)
        raise_assert<std::logic_error>(k_source, errors::k_no_scene_line, errors::k_no_scene,
                                       errors::k_no_scene_condition);
    m_scene->set_name(text);
}

void scene_json_deserializer_1::deserialize(const std::string& effect_url, const nlohmann::json& config,
                                            std::shared_ptr<scene> scene, activation_queue& queue,
                                            std::optional<script_description>& script)
{
    // Declared before the guard, so it is destroyed after it: m_gltf_workspace points back to its
    // former value before this object goes away.
    gltf::import_workspace gltf_workspace;
    // The models read belong to this load, as its tables do.
    struct load_scope {
        scene_json_deserializer_1& reader;
        gltf::import_workspace* before;
        ~load_scope()
        {
            // Restores the pointer std::exchange saved instead of setting null, so a workspace
            // that was set before this call stays in place after it.
            reader.m_gltf_workspace = before;
            reader.m_imported_models.clear();
            reader.m_read_mesh_files.clear();
        }
    } scope{*this, std::exchange(m_gltf_workspace, &gltf_workspace)};
    m_effect_url = effect_url;
    m_scene = std::move(scene);
    // Before anything copies a value, uses a name or makes an entity.
    check_configuration_shape(config, current_content_limits().max_name_length);
    if (const nlohmann::json* hierarchy = find_member(config, "hierarchy"))
        check_hierarchy_depth(*hierarchy);
    read_scene_name(config);

    if (const nlohmann::json* assets = find_member(config, "assets")) {
        if (const nlohmann::json* materials = find_member(*assets, "materials")) {
            // Throws the library's own type error, so a wrong "materials" looks to the caller like
            // any other value of the wrong type. The copy handed to the model importer is thus
            // always an object.
            if (!materials->is_object())
                throw nlohmann::json::type_error::create(
                    302, "type must be object, but is " + std::string(materials->type_name()), materials);
            *m_materials_config = *materials;
        }
    }

    // The order carries dependencies. Render targets resolve their attachments in m_images, so
    // get_attachments comes first. The pre-scan precedes get_entities because a mesh instance with
    // a model path only looks up what was imported. The render list comes after render targets,
    // layers and entities, since it uses all three.
    get_attachments(config);
    get_render_targets(config);
    get_layers(config);
    get_images(config);
    get_media(config, queue);
    prescan_entity_meshes(config);
    get_meshes(config);
    get_materials(config);
    get_faces(config);
    get_hands(config);
    get_morphs(config);
    get_components(config, nullptr);
    get_entities(config);
    get_hierarchy(config);
    get_render_list(config);
    get_main_camera(config);
    get_global_params(config);
    get_action_units(config);
    get_script(config, script);

    // Last appended first; a step that throws stays in the list. Each one
    // may copy a decoded image: a cancelled load stops before the next.
    while (!m_deferred_actions.empty()) {
        m_scene->resources().throw_if_cancelled();
        // The action runs in place and is removed afterwards, so it must not append to this list:
        // pop_back would then remove the new action and not the one that ran.
        m_deferred_actions.back()();
        m_deferred_actions.pop_back();
    }
}

} // namespace zvl
