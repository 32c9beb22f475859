#pragma once

#include "zvl/scene/fxr_render_engine.hpp"

#include <zvl/interfaces/render_backend_type.hpp>
#include <zvl/interfaces/scene.hpp>
#include <zvl/types/pose.hpp>
#include <zvl/utils/log.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl {

class asset_manager;
class camera;
class entity;
class event_manager;
class frame_data;
class parameters_block;
class render_list;
class resource_context;
class scene_updater;

// The runtime model of one loaded effect: the entity tree under "root",
// the camera, layers and render list, the scene-level parameter lists, the
// recognizer features and feature parameters the effect asks for, the
// face-trigger statuses and the ten per-frame updaters. Owns the effect's
// render engine. Render thread; the configuration loader fills it on the
// loading thread before the effect is activated. No locks of its own.
class scene final : public interfaces::scene, logged_object {
public:
    // The per-draw and global parameter lists every scene registers.
    static constexpr const char* mv_list = "zvl_MV_";
    static constexpr const char* anim_list = "zvl_ANIM_";
    static constexpr const char* global_list = "zvl_GLOBAL_";
    // The parameter block that holds the global material parameters.
    static constexpr const char* globals_block = "vexa_GLOBALS";

    // The action units the configuration binds for the action-units
    // updater: the list they are written to and, per weight, its entry.
    struct action_unit_binding {
        fxr_render_engine* engine = nullptr;
        std::int32_t list = -1;
        std::vector<std::int32_t> indices;
    };

    // The references outlive the scene. The last four values set up the
    // render engine and are passed on unchanged.
    scene(std::string name, event_manager& events, std::shared_ptr<asset_manager> assets, resource_context& resources,
          extent effect_size, extent surface_size, interfaces::render_backend_type backend_type, bool present_drawable);
    ~scene() override;

    scene(const scene&) = delete;
    scene& operator=(const scene&) = delete;

    // Where the effect's scripts and models look names up.
    resource_context& resources() noexcept { return m_resources; }

    // Once per displayed frame, in this order, from the effect context.
    void update(frame_data& frame, std::int64_t time_ns, const quat& rotation);
    void draw();

    // interfaces::scene
    void set_name(const std::string& name) override { m_name = name; }
    std::string get_name() const override { return m_name; }
    std::shared_ptr<interfaces::entity> get_root() const override;
    std::shared_ptr<interfaces::asset_manager> get_asset_manager() const override;
    void add_layer(const std::shared_ptr<interfaces::layer>& added) override;
    std::vector<std::shared_ptr<interfaces::layer>> get_layers() const override { return m_layers; }
    std::vector<std::shared_ptr<interfaces::component>> get_components(interfaces::component_type type) const override;
    std::shared_ptr<interfaces::layer> get_layer(const std::string& name) const override;
    void remove_layer(const std::shared_ptr<interfaces::layer>& removed) override;
    void set_render_list(const std::shared_ptr<interfaces::render_list>& list) override;
    std::shared_ptr<interfaces::render_list> get_render_list() const override;
    void clear_render_list() override { m_render_list.reset(); }
    std::shared_ptr<interfaces::camera> get_camera() const override;
    void enable_recognizer_feature(interfaces::feature_id feature) override { m_features.insert(feature); }
    void disable_recognizer_feature(interfaces::feature_id feature) override { m_features.erase(feature); }
    void add_feature_param(interfaces::feature_id feature,
                           const std::vector<interfaces::feature_parameter>& params) override;
    void add_effect_event(const std::string& name, const std::unordered_map<std::string, std::string>& params) override;
    interfaces::trigger_status_type get_trigger_status(interfaces::trigger_type type) const override;
    std::shared_ptr<interfaces::entity> create_entity(const std::string& name) override;
    std::int32_t get_surface_width() override;
    std::int32_t get_surface_height() override;
    std::shared_ptr<interfaces::parameter> find_global_material_parameter(const std::string& name) override;
    void set_camera_video_origin(float x, float y) override;
    void set_camera_video_scale(float x, float y) override;

    // The back end's native record: null before the build and for OpenGL.
    void* get_native_handle();

    // For the updaters, the render engine and the configuration loader.
    const std::shared_ptr<entity>& root() const noexcept { return m_root; }
    zvl::camera& camera() const noexcept { return *m_camera; }
    fxr_render_engine& render_engine() const noexcept { return *m_render_engine; }
    asset_manager* assets() const noexcept { return m_asset_manager.get(); }
    // The render list as the encoders walk it, or null.
    zvl::render_list* render_tasks() const noexcept { return m_render_list.get(); }
    // Throws std::out_of_range "unordered_map::at: key not found" for a
    // list the scene does not have.
    std::uint64_t params_list(const std::string& name) const;
    std::unordered_map<std::string, std::shared_ptr<parameters_block>>& parameter_blocks() noexcept
    {
        return m_parameter_blocks;
    }
    action_unit_binding& action_units() noexcept { return m_action_units; }
    const std::set<interfaces::feature_id>& recognizer_features() const noexcept { return m_features; }
    const std::vector<std::unique_ptr<scene_updater>>& updaters() const noexcept { return m_updaters; }
    float camera_video_origin_x() const noexcept { return m_video_origin[0]; }
    float camera_video_origin_y() const noexcept { return m_video_origin[1]; }
    float camera_video_scale_x() const noexcept { return m_video_scale[0]; }
    float camera_video_scale_y() const noexcept { return m_video_scale[1]; }

private:
    void register_params_lists();
    void write_globals(const frame_data& frame, const quat& rotation);
    void read_triggers(const frame_data& frame);
    void publish_feature_params();

    // Destroyed in reverse order: the updaters before the asset manager,
    // the asset manager before the render engine its assets upload to.
    std::shared_ptr<zvl::camera> m_camera;
    std::unique_ptr<fxr_render_engine> m_render_engine;
    std::shared_ptr<asset_manager> m_asset_manager;
    action_unit_binding m_action_units;
    std::vector<std::unique_ptr<scene_updater>> m_updaters;
    event_manager& m_events;
    resource_context& m_resources;
    std::string m_name;
    std::shared_ptr<entity> m_root;
    std::vector<std::shared_ptr<interfaces::layer>> m_layers;
    std::shared_ptr<zvl::render_list> m_render_list;
    std::unordered_map<std::string, std::uint64_t> m_params_lists;
    std::unordered_map<std::string, std::shared_ptr<parameters_block>> m_parameter_blocks;
    std::uint64_t m_entity_counter = 0;
    std::set<interfaces::feature_id> m_features;
    std::unordered_map<interfaces::trigger_type, interfaces::trigger_status_type> m_triggers;
    std::unordered_map<interfaces::feature_id, std::vector<interfaces::feature_parameter>> m_feature_params;
    float m_video_origin[2] = {0.f, 0.f};
    float m_video_scale[2] = {1.f, 1.f};
};

} // namespace zvl
