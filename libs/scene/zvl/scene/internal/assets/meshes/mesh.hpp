#pragma once

#include "zvl/scene/internal/assets/meshes/mesh_data.hpp"
#include "zvl/scene/internal/assets/meshes/skinned_mesh_data.hpp"

#include <zvl/interfaces/mesh.hpp>
#include <zvl/utils/log.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zvl {

namespace components {
class mesh_instance;
}

class fxr_render_engine;
class frame_data;
class resource_context;

namespace interfaces {
class entity;
class scene;
} // namespace interfaces

namespace assets {

class texture;

// A named holder of geometry. The bytes go to the render engine, which
// returns a handle; the mesh keeps only that handle, the sub-geometry names
// (material slots) and the skeleton and animation tracks of a skinned
// upload. Loading thread before activation, render thread afterwards.
class mesh : public interfaces::mesh, logged_object {
public:
    mesh(const std::string& name, fxr_render_engine* engine, resource_context& context);
    // A mesh under another name that shows `source`'s geometry: the render
    // engine's copy, the animation textures and the skeleton come from the
    // source, the hierarchy texture is its own (an instance's simulated bones
    // are written there). Whichever of the two is given new data later takes
    // a geometry of its own then, so the other keeps showing what it showed.
    mesh(const std::string& name, mesh& source);
    ~mesh() override;

    std::string get_name() const override { return m_name; }
    std::vector<std::string> get_sub_geometries() const override { return m_sub_geometry_names; }
    std::size_t sub_geometry_count() const noexcept { return m_sub_geometry_names.size(); }
    // The vertices each sub-geometry draws, in the order of the names: its
    // index elements, or its vertices when the mesh has no indices.
    const std::vector<std::uint32_t>& sub_geometry_elements() const noexcept { return m_sub_geometry_elements; }
    std::vector<std::string> get_animations() const override;

    // Per-frame hook for meshes that rebuild their geometry from tracking.
    virtual void update(interfaces::scene& scene, frame_data& frame, const std::shared_ptr<interfaces::entity>& entity);

    // Hands the geometry to the render engine unless its source key is the
    // current one. The first data fixes the sub-geometry names; later data
    // must carry the same names (in any order) and keeps the mesh's order.
    // What the data's sub-geometries draw is charged to the entities of the
    // instances showing the mesh, and refused as
    // render_list::check_frame_draw_commands refuses a draw past the frame
    // bound. On failure the mesh keeps its previous data.
    void set_data(const mesh_data& data);
    // An instance that shows the mesh, to be told of the sub-geometries and
    // their vertices whenever data changes them.
    void shown_by(std::weak_ptr<components::mesh_instance> instance);

    // Geometry of a skinned record in the 32-byte skinned layout, keyed by
    // the path. Animations and skeleton are moved out of `data`. Each track
    // becomes a half-float texture of one row per frame and three texels
    // (a 3x4 matrix) per bone; a skeleton also gets an empty hierarchy
    // texture for the bone matrices computed per frame. Animations without
    // bones are refused (std::invalid_argument) before anything reaches the
    // render engine.
    void upload_data(const std::string& path, skinned_mesh_data& data);

    // The texture of an animation track; std::logic_error for a track
    // without one.
    const std::shared_ptr<texture>& get_animation_texture(std::uint32_t track) const;
    const std::shared_ptr<texture>& hierarchy_texture() const noexcept { return m_hierarchy_texture; }

    std::uint32_t bone_count() const noexcept { return m_bone_count; }
    const std::vector<skinned_mesh_animation>& animations() const noexcept { return m_animations; }
    const std::vector<std::uint8_t>& bone_parents() const noexcept { return m_bone_parents; }
    const std::vector<std::array<float, 16>>& bone_matrices() const noexcept { return m_bone_matrices; }
    const std::vector<std::string>& bone_names() const noexcept { return m_bone_names; }
    const std::string& source_key() const noexcept { return m_source_key; }
    std::int64_t render_handle() const noexcept { return m_render_handle; }
    // Bytes of the dynamic vertex stream as the last data made it; 0
    // without one.
    std::size_t dynamic_stream_size() const noexcept { return m_dynamic_stream_size; }
    // Replaces the dynamic stream when `bytes` fill it exactly: the back end
    // copies the stream's whole size, so a shorter source would be read past
    // its end. False, writing nothing, otherwise.
    bool replace_dynamic_vertices(std::span<const std::byte> bytes) const;

protected:
    const log_tag& mesh_tag() const noexcept { return tag(); }
    fxr_render_engine* engine() const noexcept { return m_render_engine; }
    // Replaces the whole dynamic vertex stream with `bytes` (the stream's
    // size: the caller checks it). Nothing before the GPU build; a mesh the
    // render engine does not know fails with its lookup error.
    void write_dynamic_vertices(const void* bytes) const;

private:
    // The live instances of m_shown_by that show the mesh, each once.
    std::vector<std::shared_ptr<components::mesh_instance>> showing_instances() const;
    // Charges the instances showing the mesh for sub-geometries of these
    // names drawing these vertices, then runs `change`; when either throws,
    // every charge is taken back. The instances adopt the names after.
    template <class Change>
    void charged_change(const std::vector<std::string>& names, const std::vector<std::uint32_t>& elements,
                        Change&& change);
    void upload_animation_textures(skinned_mesh_data& data);
    void make_hierarchy_texture();

    resource_context& m_resource_context;
    std::string m_name;
    std::vector<skinned_mesh_animation> m_animations;
    std::vector<std::uint8_t> m_bone_parents;
    std::vector<std::array<float, 16>> m_bone_matrices;
    std::vector<std::string> m_bone_names;
    std::uint32_t m_bone_count = 0;
    std::vector<std::string> m_sub_geometry_names;
    std::vector<std::uint32_t> m_sub_geometry_elements;
    std::string m_source_key;
    std::int64_t m_render_handle = -1;
    std::size_t m_dynamic_stream_size = 0;
    // The render handle may be another mesh's as well: new data must not
    // reach it through an update.
    bool m_geometry_shared = false;
    fxr_render_engine* m_render_engine;
    std::vector<std::shared_ptr<texture>> m_animation_textures;
    std::shared_ptr<texture> m_hierarchy_texture;
    // The instances that showed the mesh, some of which may show another
    // since; pruned as it doubles.
    std::vector<std::weak_ptr<components::mesh_instance>> m_shown_by;
    std::size_t m_shown_by_after_prune = 0;
};

} // namespace assets
} // namespace zvl
