#pragma once

#include "zvl/scene/asset_manager_delegate.hpp"

#include <zvl/interfaces/asset_manager.hpp>
#include <zvl/utils/log.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl {

class fxr_render_engine;
class resource_context;
class video_player;
class audio_manager;

namespace assets {
class attachment;
class material;
class render_target;
class mesh;
} // namespace assets

struct mesh_data;

// The registry of one effect's assets. Every asset it creates stays
// registered until the manager is destroyed with the scene. The scene
// stores its render engine here before the first asset is created. No
// locks: the loading thread before the activation, the render thread
// afterwards, never both at once.
class asset_manager final : public interfaces::asset_manager, logged_object {
public:
    using builtin_mesh_generator = std::function<mesh_data(const std::string& key, bool dynamic_positions)>;
    using builtin_mesh_creator = std::function<std::shared_ptr<interfaces::mesh>(const std::string& name)>;
    using builtin_material_builder =
        std::function<std::shared_ptr<assets::material>(const std::string& name, const std::string& vertex_path)>;
    using audio_track_callback =
        std::function<void(const std::string& track, bool looped, std::int64_t start, std::int64_t end)>;

    // Keeps the references; the referenced objects outlive the manager.
    asset_manager(asset_manager_delegate& delegate, video_player& video_player, audio_manager& audio_manager,
                  resource_context& resource_context);
    ~asset_manager() override;

    void set_render_engine(fxr_render_engine* engine) noexcept { m_render_engine = engine; }
    fxr_render_engine* render_engine() const noexcept { return m_render_engine; }

    std::shared_ptr<interfaces::image> create_image(const std::string& name, interfaces::image_type type) override;
    std::shared_ptr<interfaces::resource> create_resource(const std::string& path) override;
    std::shared_ptr<interfaces::image> create_segmentation_mask(const std::string& name,
                                                                interfaces::segmentation_mask_type type) override;
    std::shared_ptr<interfaces::image> create_procedural_texture(const std::string& name,
                                                                 interfaces::procedural_algorithm_type type) override;
    std::shared_ptr<interfaces::render_target> create_render_target(const std::string& name) override;
    std::shared_ptr<interfaces::audio_track> create_audio_track(const std::string& name) override;
    std::shared_ptr<interfaces::face> create_face(const std::string& name) override;
    std::shared_ptr<interfaces::morphing> create_morph(const std::string& name,
                                                       interfaces::morphing_type type) override;
    std::shared_ptr<interfaces::mesh> create_static_mesh(const std::string& name) override;
    std::shared_ptr<interfaces::mesh> create_dynamic_mesh(const std::string& name, const std::string& path) override;
    std::shared_ptr<interfaces::hand> create_hand(const std::string& name) override;
    void upload_mesh_data(const std::shared_ptr<interfaces::mesh>& mesh, const std::string& path) override;
    // The mesh registered under the name; otherwise a new one there that
    // shows `source`'s geometry (an assets::mesh) without copying it.
    std::shared_ptr<interfaces::mesh> create_shared_mesh(const std::string& name,
                                                         const std::shared_ptr<interfaces::mesh>& source);
    // Registers an image already made under one more name; a name already
    // present keeps its image.
    void add_image_name(const std::string& name, const std::shared_ptr<interfaces::image>& image);
    std::shared_ptr<interfaces::material> create_material(const std::string& name, const std::string& path) override;
    std::shared_ptr<interfaces::material> create_material_ext(const std::string& name, const std::string& vertex_path,
                                                              const std::string& fragment_path,
                                                              std::int32_t instance_count,
                                                              const std::vector<std::string>& defines) override;

    std::shared_ptr<interfaces::image> find_image(const std::string& name) const override;
    std::shared_ptr<interfaces::render_target> find_render_target(const std::string& name) const override;
    std::shared_ptr<interfaces::audio_track> find_audio_track(const std::string& name) const override;
    std::shared_ptr<interfaces::face> find_face(const std::string& name) const override;
    std::shared_ptr<interfaces::hand> find_hand(const std::string& name) const override;
    std::shared_ptr<interfaces::morphing> find_morph(const std::string& name) const override;
    std::shared_ptr<interfaces::mesh> find_mesh(const std::string& name) const override;
    std::shared_ptr<interfaces::material> find_material(const std::string& name) const override;

    // The face registered under the name, whatever its kind; otherwise a
    // new face slot without a mesh of its own, index 0, registered there.
    // Configurations bind such slots when they only follow a face.
    std::shared_ptr<interfaces::face> get_or_create_empty_face(const std::string& name);

    // The face static-position pass: one 512 x 512 half-float texture in
    // which every face point has written its rest position. Built once, on
    // first need; the render engine draws it in the first frame after and
    // then clears `pending`. Only the mesh is registered.
    struct static_pos_pass {
        std::shared_ptr<assets::attachment> attachment;
        std::shared_ptr<assets::render_target> render_target;
        std::shared_ptr<assets::material> material;
        std::shared_ptr<interfaces::mesh> mesh;
        bool pending = false;
    };

    // Builds the pass unless it is built, then returns it. On failure the
    // record stays unbuilt and the next call starts again (a registered
    // mesh is reused then).
    static_pos_pass& setup_static_pos_pass();
    static_pos_pass& static_pos_pass_record() noexcept { return m_static_pos_pass; }

    // Built-in dynamic meshes and materials by built-in name (the text
    // after "$builtin$"); a later registration under a name replaces it.
    void register_builtin_mesh_creator(const std::string& builtin_name, builtin_mesh_creator creator);
    void register_builtin_material(const std::string& builtin_name, builtin_material_builder builder);

    // For the scene's per-frame walk and the effect's volume and audio.
    const std::unordered_map<std::string, std::shared_ptr<interfaces::image>>& images() const noexcept
    {
        return m_images;
    }
    const std::unordered_map<std::string, std::shared_ptr<assets::material>>& materials() const noexcept
    {
        return m_materials;
    }
    const std::unordered_map<std::string, std::shared_ptr<interfaces::morphing>>& morphs() const noexcept
    {
        return m_morphs;
    }
    const std::vector<std::shared_ptr<assets::render_target>>& render_targets() const noexcept
    {
        return m_render_targets;
    }
    const std::unordered_map<std::string, std::shared_ptr<interfaces::audio_track>>& audio_tracks() const noexcept
    {
        return m_audio_tracks;
    }
    void set_audio_track_callback(audio_track_callback callback) { m_audio_track_callback = std::move(callback); }
    const audio_track_callback& get_audio_track_callback() const noexcept { return m_audio_track_callback; }
    float volume() const noexcept { return m_volume; }
    void set_volume(float volume) noexcept { m_volume = volume; }

private:
    // A creator of the mesh class from the mesh name, the render engine and
    // the resource context.
    template <class Mesh>
    void reg_builtin_mesh_creator(const std::string& builtin_name);
    std::shared_ptr<interfaces::image> make_image(const std::string& name, interfaces::image_type type);
    // Throws std::logic_error before set_render_engine.
    fxr_render_engine& engine() const;
    // A built-in morph program's texts by vertex and fragment file name,
    // read once per asset manager: an effect may declare many morphs.
    const std::string& morph_shader_text(const std::string& file_name);

    asset_manager_delegate& m_delegate;
    resource_context& m_resource_context;
    std::unordered_map<std::string, std::shared_ptr<interfaces::mesh>> m_meshes;
    std::unordered_map<std::string, std::shared_ptr<assets::material>> m_materials;
    std::unordered_map<std::string, std::shared_ptr<interfaces::image>> m_images;
    std::unordered_map<std::string, std::shared_ptr<interfaces::audio_track>> m_audio_tracks;
    std::unordered_map<std::string, std::shared_ptr<interfaces::face>> m_faces;
    static_pos_pass m_static_pos_pass;
    std::unordered_map<std::string, std::shared_ptr<interfaces::hand>> m_hands;
    std::unordered_map<std::string, std::shared_ptr<interfaces::morphing>> m_morphs;
    std::unordered_map<std::string, std::string> m_morph_shader_texts;
    // Effect shader texts by resolved file, shared by the materials that
    // name one file for as long as any of them holds the text.
    std::unordered_map<std::string, std::weak_ptr<const std::string>> m_shader_texts;
    std::vector<std::shared_ptr<assets::render_target>> m_render_targets;
    std::unordered_map<std::string, builtin_mesh_generator> m_builtin_mesh_generators;
    std::unordered_map<std::string, builtin_mesh_creator> m_builtin_mesh_creators;
    std::unordered_map<std::string, builtin_material_builder> m_builtin_materials_builders;
    video_player& m_video_player;
    audio_manager& m_audio_manager;
    fxr_render_engine* m_render_engine = nullptr;
    audio_track_callback m_audio_track_callback;
    float m_volume = 1.0f;
};

} // namespace zvl
