#pragma once

#include <zvl/renderer_common/gltf_records.hpp>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl {

class asset_manager;
class resource_context;

namespace gltf {
class import_workspace;
} // namespace gltf

namespace interfaces {
class component;
class image;
class material;
class mesh;
class render_target;
} // namespace interfaces

template <class T>
using named_objects = std::unordered_map<std::string, std::shared_ptr<T>>;

// Where a glTF load puts what it makes: the scene's asset manager, the
// effect's resource context (the model and every file it names are looked
// up inside the effect's folders only) and the configuration's name-keyed
// maps, filled with emplace semantics (a name already present keeps its
// object; the asset manager still holds the new one).
struct gltf_destination {
    asset_manager& assets;
    const resource_context& context;
    named_objects<interfaces::mesh>& meshes;
    named_objects<interfaces::image>& images;
    named_objects<interfaces::material>& materials;
    named_objects<interfaces::component>& components;
    named_objects<interfaces::render_target>& render_targets;
    // The import tables the models of one effect load share, so only a
    // model larger than any before it sizes them; null: the model makes
    // its own.
    gltf::import_workspace* workspace = nullptr;
};

// What the configuration's mesh entry says of a model.
struct gltf_mesh_entry {
    std::string file_path;                   // ".glb" names a GLB container, anything else JSON text
    std::string mesh_name;                   // the mesh; prefix of "_blend_shapes" and "_mesh_instance"
    std::vector<std::string> material_names; // the first is the fallback material description
    bool use_physics = false;
};

// What an import leaves for further entries that show the same model: the
// mesh and morph-target texture it made (null: none), the animation its
// instance starts with (empty: none) and its material records without
// pixels (the images are registered).
struct gltf_imported_model {
    std::shared_ptr<interfaces::mesh> mesh;
    std::shared_ptr<interfaces::image> blend_shapes;
    std::string first_animation;
    std::vector<gltf::material_record> materials;
};

// Turns one glTF or GLB model into the scene's objects: the packed skinned
// mesh under mesh_name, an image per material slot ("<material>_<slot>"),
// the morph-target texture, a scene material per glTF material (from the
// configuration's description of that name, or of material_names[0], when
// there is one), the transmission background when needed, and the
// mesh-instance component "<mesh_name>_mesh_instance". Loading thread, with
// exclusive use of the destination. Every failure throws; what was
// registered before it stays registered.
gltf_imported_model load_gltf(const gltf_destination& destination, const nlohmann::json& material_configs,
                              const gltf_mesh_entry& entry);

// Shows a model imported before as the entry says, without reading it: the
// mesh under entry.mesh_name shares the import's geometry, the morph-target
// texture is registered under this name too, the materials are described
// again from the entry (as a new import would) and the entry gets its own
// mesh instance. The entry's use_physics must be the import's.
void show_imported_gltf(const gltf_destination& destination, const nlohmann::json& material_configs,
                        const gltf_imported_model& imported, const gltf_mesh_entry& entry);

} // namespace zvl
