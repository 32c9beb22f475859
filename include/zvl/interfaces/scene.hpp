#pragma once

#include <zvl/interfaces/component_type.hpp>
#include <zvl/interfaces/trigger_type.hpp>
#include <zvl/sdk_export.h>
#include <zvl/interfaces/feature_id.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl::interfaces {

class asset_manager;
class camera;
class component;
class entity;
class layer;
class parameter;
class render_list;

// The scene of one effect as its scripts and host see it: the entity
// hierarchy, layers and render list, camera, recognizer features and the
// placement of the camera image. Render thread (or the loading thread
// before the effect is activated).
class ZVL_SDK_EXPORT scene {
public:
    virtual ~scene() = default;

    virtual void set_name(const std::string& name) = 0;
    virtual std::string get_name() const = 0;
    virtual std::shared_ptr<entity> get_root() const = 0;
    virtual std::shared_ptr<asset_manager> get_asset_manager() const = 0;
    // Appends; a layer already in the list is not added again.
    virtual void add_layer(const std::shared_ptr<layer>& added) = 0;
    virtual std::vector<std::shared_ptr<layer>> get_layers() const = 0;
    // Every component of the type; a type outside the known ones throws
    // std::logic_error "Unsupported component type".
    virtual std::vector<std::shared_ptr<component>> get_components(component_type type) const = 0;
    // The first layer of that name, or empty.
    virtual std::shared_ptr<layer> get_layer(const std::string& name) const = 0;
    virtual void set_render_list(const std::shared_ptr<render_list>& list) = 0;
    virtual std::shared_ptr<render_list> get_render_list() const = 0;
    // Removes every occurrence of the layer.
    virtual void remove_layer(const std::shared_ptr<layer>& removed) = 0;
    virtual void clear_render_list() = 0;
    virtual std::shared_ptr<camera> get_camera() const = 0;
    virtual void enable_recognizer_feature(feature_id feature) = 0;
    virtual void disable_recognizer_feature(feature_id feature) = 0;
    // Replaces the feature's stored parameter list.
    virtual void add_feature_param(feature_id feature, const std::vector<feature_parameter>& params) = 0;
    virtual void add_effect_event(const std::string& name,
                                  const std::unordered_map<std::string, std::string>& params) = 0;
    // A new entity, not attached to the hierarchy.
    virtual std::shared_ptr<entity> create_entity(const std::string& name) = 0;
    // Throws std::out_of_range for a trigger the scene does not follow.
    virtual trigger_status_type get_trigger_status(trigger_type type) const = 0;
    virtual std::int32_t get_surface_width() = 0;
    virtual std::int32_t get_surface_height() = 0;
    // In the global parameter block; empty when the block or the parameter
    // is missing.
    virtual std::shared_ptr<parameter> find_global_material_parameter(const std::string& name) = 0;
    // Each coordinate clamped to [-10, 10].
    virtual void set_camera_video_origin(float x, float y) = 0;
    // Each factor at least 0.0001.
    virtual void set_camera_video_scale(float x, float y) = 0;
};

} // namespace zvl::interfaces
