#pragma once

#include <zvl/interfaces/asset_types.hpp>
#include <zvl/sdk_export.h>

#include <memory>
#include <string>
#include <vector>

namespace zvl::interfaces {

class image;
class resource;
class render_target;
class audio_track;
class face;
class hand;
class morphing;
class mesh;
class material;

// The registry of one effect's named assets. Assets are never removed: they
// live until the effect is unloaded. For a name already taken, images,
// faces, hands, morphs, meshes and materials return the registered asset;
// render targets are appended (find_render_target returns the first); an
// audio track keeps the registered one and returns a new, unregistered
// track. Find operations return null for an unknown name. Failures throw
// and register nothing.
class ZVL_SDK_EXPORT asset_manager {
public:
    virtual ~asset_manager() = default;

    // Types 2 and 8 and unknown values throw std::runtime_error
    // "invalid image type." unless the name is taken.
    virtual std::shared_ptr<image> create_image(const std::string& name, image_type type) = 0;
    virtual std::shared_ptr<resource> create_resource(const std::string& path) = 0;
    // Null, registering nothing, for a mask type outside the known kinds.
    virtual std::shared_ptr<image> create_segmentation_mask(const std::string& name, segmentation_mask_type type) = 0;
    virtual std::shared_ptr<image> create_procedural_texture(const std::string& name,
                                                             procedural_algorithm_type type) = 0;
    virtual std::shared_ptr<render_target> create_render_target(const std::string& name) = 0;
    virtual std::shared_ptr<audio_track> create_audio_track(const std::string& name) = 0;
    virtual std::shared_ptr<face> create_face(const std::string& name) = 0;
    virtual std::shared_ptr<morphing> create_morph(const std::string& name, morphing_type type) = 0;
    virtual std::shared_ptr<mesh> create_static_mesh(const std::string& name) = 0;
    // Null unless the path names a built-in dynamic mesh.
    virtual std::shared_ptr<mesh> create_dynamic_mesh(const std::string& name, const std::string& path) = 0;
    // The hand is registered under the name but does not carry it: its
    // get_name is empty.
    virtual std::shared_ptr<hand> create_hand(const std::string& name) = 0;
    virtual void upload_mesh_data(const std::shared_ptr<mesh>& mesh, const std::string& path) = 0;
    // create_material_ext(name, path, path, 0, {}).
    virtual std::shared_ptr<material> create_material(const std::string& name, const std::string& path) = 0;
    // Reads <vertex_path>.vert and <fragment_path>.frag from the effect
    // folder or the resource folders; an empty path stands for the name, a
    // path with "$resources$" is read from the resource folders only.
    // Absolute paths, URLs and paths leaving their folder throw
    // std::invalid_argument.
    virtual std::shared_ptr<material> create_material_ext(const std::string& name, const std::string& vertex_path,
                                                          const std::string& fragment_path, std::int32_t instance_count,
                                                          const std::vector<std::string>& defines) = 0;

    virtual std::shared_ptr<image> find_image(const std::string& name) const = 0;
    virtual std::shared_ptr<render_target> find_render_target(const std::string& name) const = 0;
    virtual std::shared_ptr<audio_track> find_audio_track(const std::string& name) const = 0;
    virtual std::shared_ptr<face> find_face(const std::string& name) const = 0;
    virtual std::shared_ptr<hand> find_hand(const std::string& name) const = 0;
    virtual std::shared_ptr<morphing> find_morph(const std::string& name) const = 0;
    virtual std::shared_ptr<mesh> find_mesh(const std::string& name) const = 0;
    virtual std::shared_ptr<material> find_material(const std::string& name) const = 0;
};

} // namespace zvl::interfaces
