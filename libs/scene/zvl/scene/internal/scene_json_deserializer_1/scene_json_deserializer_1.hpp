#pragma once

#include "zvl/scene/scene_json_deserializer.hpp"

#include <zvl/interfaces/asset_types.hpp>
#include <zvl/utils/log.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zvl {

namespace gltf {
class import_workspace;
} // namespace gltf

struct gltf_imported_model;

namespace interfaces {
class component;
class entity;
class face;
class hand;
class image;
class layer;
class material;
class mesh;
class mesh_instance;
class morphing;
class render_list;
class render_target;
} // namespace interfaces

// The reader of format-1 configurations. Sections are read in a fixed
// order (scene name, materials configuration, attachments, render targets,
// layers, images, media, meshes, materials, faces, hands, morphs,
// components, entities, hierarchy, render list, main camera, global
// parameters, action units, script, then the deferred image steps), so
// that a section finds by name what the earlier ones registered. No lock:
// the loading thread runs it, the format-2 front end holds its mutex
// around it.
class scene_json_deserializer_1 : public scene_json_deserializer, public logged_object {
public:
    template <class T>
    using name_map = std::unordered_map<std::string, std::shared_ptr<T>>;

    // The width and height that attachments without a "size" get.
    explicit scene_json_deserializer_1(std::pair<std::int32_t, std::int32_t> default_attachment_size);
    ~scene_json_deserializer_1() override;

    void deserialize(const std::string& effect_url, const nlohmann::json& config, std::shared_ptr<scene> scene,
                     activation_queue& queue, std::optional<script_description>& script) override;
    int get_face_trackers_count() const override { return m_face_trackers_count; }

    // The object stored under `name`; a missing name throws
    // std::runtime_error "cannot find value with key `<name>`".
    template <class T>
    std::shared_ptr<T> find_or_throw(const name_map<T>& map, const std::string& name) const
    {
        auto found = map.find(name);
        if (found == map.end())
            raise_missing_key(name);
        return found->second;
    }

    // The names a configuration registered, for the readers that follow and
    // for the effect's scripts.
    const name_map<interfaces::render_target>& render_targets() const noexcept { return m_render_targets; }
    const name_map<interfaces::layer>& layers() const noexcept { return m_layers; }
    const std::vector<std::shared_ptr<interfaces::render_list>>& render_lists() const noexcept
    {
        return m_render_lists;
    }
    const name_map<interfaces::image>& images() const noexcept { return m_images; }
    const name_map<interfaces::mesh>& meshes() const noexcept { return m_meshes; }
    const name_map<interfaces::material>& materials() const noexcept { return m_materials; }
    const name_map<interfaces::component>& components() const noexcept { return m_components; }
    const std::unordered_map<std::string, std::unordered_map<int, std::string>>& legacy_material_sets() const noexcept
    {
        return m_legacy_material_sets;
    }
    const std::vector<std::shared_ptr<interfaces::material>>& legacy_onface_materials() const noexcept
    {
        return m_legacy_onface_materials;
    }

protected:
    // Section readers; each looks its own section up in the configuration's
    // top-level object (`root` is always an object).
    void get_attachments(const nlohmann::json& root);
    void get_images(const nlohmann::json& root);
    void get_materials(const nlohmann::json& root);
    void get_media(const nlohmann::json& root, activation_queue& queue);
    // The entities' inline glTF meshes, then the "meshes" section.
    void prescan_entity_meshes(const nlohmann::json& root);
    void get_meshes(const nlohmann::json& root);
    // The face slots, the hands and the morphs of "assets".
    void get_faces(const nlohmann::json& root);
    void get_hands(const nlohmann::json& root);
    void get_morphs(const nlohmann::json& root);
    // Loads a mesh file (glTF, GLB, any other mesh file or a "$builtin$"
    // generator) and registers it in m_meshes under `name`.
    std::shared_ptr<interfaces::mesh> load_mesh(const std::string& name, const std::string& file,
                                                const std::vector<std::string>& material_names, bool physics);
    // The "components" of `object`: the root's named components (no
    // entity) or an entity's inline ones.
    void get_components(const nlohmann::json& object, const std::shared_ptr<interfaces::entity>& entity);
    void get_entities(const nlohmann::json& root);
    void add_entity_to_layers(const std::shared_ptr<interfaces::entity>& entity, const nlohmann::json& object);
    void get_hierarchy(const nlohmann::json& root);

    std::string m_script_prefix;
    std::shared_ptr<scene> m_scene;
    std::string m_effect_url;
    name_map<interfaces::render_target> m_render_targets;
    name_map<interfaces::layer> m_layers;
    std::vector<std::shared_ptr<interfaces::render_list>> m_render_lists;
    name_map<interfaces::image> m_images;
    name_map<interfaces::mesh> m_meshes;
    name_map<interfaces::face> m_faces;
    name_map<interfaces::hand> m_hands;
    name_map<interfaces::morphing> m_morphs;
    name_map<interfaces::material> m_materials;
    name_map<interfaces::component> m_components;
    name_map<interfaces::entity> m_entities;
    // Material name -> legacy sampler index -> sampler name.
    std::unordered_map<std::string, std::unordered_map<int, std::string>> m_legacy_material_sets;
    std::vector<std::shared_ptr<interfaces::material>> m_legacy_onface_materials;
    std::vector<std::shared_ptr<interfaces::entity>> m_legacy_onface_entities;
    std::vector<std::shared_ptr<interfaces::entity>> m_legacy_entities;
    int m_face_trackers_count = 0;
    std::pair<std::int32_t, std::int32_t> m_default_attachment_size;
    // Run last appended first at the end of deserialize.
    std::vector<std::function<void()>> m_deferred_actions;
    // The last configuration's "assets" "materials" object, for glTF
    // models that name configuration materials.
    std::unique_ptr<nlohmann::json> m_materials_config;
    // The import tables of the glTF models of the deserialize running now,
    // made when it starts and freed when it returns or throws, since they
    // are as large as the largest model; null outside deserialize, where
    // each model makes its own.
    gltf::import_workspace* m_gltf_workspace = nullptr;
    // The models the deserialize running now has read, so that every
    // further entry naming one shows it again instead of reading it: glTF
    // models by found file and physics setting, other mesh files by path.
    std::map<std::pair<std::string, bool>, std::shared_ptr<gltf_imported_model>> m_imported_models;
    std::unordered_map<std::string, std::shared_ptr<interfaces::mesh>> m_read_mesh_files;

private:
    [[noreturn]] static void raise_missing_key(const std::string& name);

    // Builds one entry of a "components" value. Null: nothing for the
    // reading loop to register or attach (a glTF model's instance, which
    // the entity receives as it was imported).
    using component_reader = std::shared_ptr<interfaces::component> (scene_json_deserializer_1::*)(
        const std::string& name, const nlohmann::json& value, const std::shared_ptr<interfaces::entity>& entity);
    std::shared_ptr<interfaces::component> read_face_tracker(const std::string& name, const nlohmann::json& value,
                                                             const std::shared_ptr<interfaces::entity>& entity);
    // The face a face tracker's "face" object declares on `entity`, with
    // the entity that shows its mesh when it names one.
    std::shared_ptr<interfaces::face> read_tracked_face(const std::string& tracker_name, const nlohmann::json& object,
                                                        interfaces::entity& entity);
    std::shared_ptr<interfaces::component> read_hand_tracker(const std::string& name, const nlohmann::json& value,
                                                             const std::shared_ptr<interfaces::entity>& entity);
    std::shared_ptr<interfaces::component> read_body_tracker(const std::string& name, const nlohmann::json& value,
                                                             const std::shared_ptr<interfaces::entity>& entity);
    std::shared_ptr<interfaces::component> read_transformation(const std::string& name, const nlohmann::json& value,
                                                               const std::shared_ptr<interfaces::entity>& entity);
    std::shared_ptr<interfaces::component> read_mesh_instance(const std::string& name, const nlohmann::json& value,
                                                              const std::shared_ptr<interfaces::entity>& entity);
    std::shared_ptr<interfaces::component> read_face_morphing(const std::string& name, const nlohmann::json& value,
                                                              const std::shared_ptr<interfaces::entity>& entity);
    // What a face tracker's nested "face_morphing" object asks for, read
    // before anything is made for the tracker.
    struct nested_morph_request {
        interfaces::morphing_type kind = interfaces::morphing_type::beauty;
        // The mesh kind's warp mesh: a name of m_meshes or a mesh file.
        std::string warp_mesh;
        // Eyes, nose and face, for the beauty kind; absent ones keep the
        // component's defaults.
        std::array<std::optional<float>, 3> beauty_weights;
    };
    static nested_morph_request read_nested_morph_request(const nlohmann::json& object);
    // The morph, and the child of `entity` that applies it, of a face
    // tracker's nested "face_morphing" object; named after the entity.
    void add_nested_face_morphing(const nested_morph_request& request, const nlohmann::json& object,
                                  interfaces::entity& entity);
    // Pairs the mesh's sub-geometries with the "materials" names by position.
    void assign_sub_geometry_materials(interfaces::mesh_instance& instance, const interfaces::mesh& mesh,
                                       const nlohmann::json& materials);
    // Registers and adds to the scene a layer of that name unless one is
    // registered.
    void ensure_layer(const std::string& name);
    // Entities with "reuse_draw_id" take the draw id of their chain's owner.
    void share_draw_ids(const nlohmann::json& section);
    // One entity per on-face material, in the layer its name designates.
    void create_onface_entities();

    void read_scene_name(const nlohmann::json& config);
    void get_render_targets(const nlohmann::json& root);
    void get_layers(const nlohmann::json& root);
    void get_render_list(const nlohmann::json& root);
    void get_main_camera(const nlohmann::json& root);
    void get_global_params(const nlohmann::json& root);
    void get_action_units(const nlohmann::json& root);
    void get_script(const nlohmann::json& root, std::optional<script_description>& script);
};

} // namespace zvl
