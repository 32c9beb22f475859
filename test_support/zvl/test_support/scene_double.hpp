/*
 * Stands in for a scene by storing a few kinds of call in public fields, which a test reads after
 * running its script. Getters return fixed answers, mostly null or empty, whatever was set before;
 * the name is the exception and reads back. Two getters throw for some arguments, so that a test
 * can see how a binding deals with an exception from the scene. Nothing here locks, so calls and
 * checks must not overlap across threads.
 */
#pragma once

// A scene that records what scripts asked of it, for the script bindings' tests
// and benchmarks.

#include <zvl/interfaces/scene.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zvl::test {

using namespace zvl::interfaces;

// Records what scripts asked of it.
class scene_double final : public scene {
public:
    void set_name(const std::string& n) override { name = n; }
    std::string get_name() const override { return name; }
    std::shared_ptr<entity> get_root() const override { return nullptr; }
    std::shared_ptr<asset_manager> get_asset_manager() const override { return nullptr; }
    // Counts the call and drops the layer, so get_layers() stays empty afterwards.
    void add_layer(const std::shared_ptr<layer>&) override { ++layers_added; }
    std::vector<std::shared_ptr<layer>> get_layers() const override { return {}; }
    std::vector<std::shared_ptr<component>> get_components(component_type type) const override
    {
        // Type values up to 5 give an empty list; 6 and above throw.
        if (static_cast<std::int32_t>(type) > 5)
            throw std::logic_error("Unsupported component type");
        return {};
    }
    std::shared_ptr<layer> get_layer(const std::string&) const override { return nullptr; }
    void set_render_list(const std::shared_ptr<render_list>&) override {}
    std::shared_ptr<render_list> get_render_list() const override { return nullptr; }
    void remove_layer(const std::shared_ptr<layer>&) override {}
    void clear_render_list() override {}
    std::shared_ptr<camera> get_camera() const override { return nullptr; }
    // Kept in call order with duplicates; disabling a feature takes nothing out of this list.
    void enable_recognizer_feature(feature_id f) override { enabled.push_back(f); }
    void disable_recognizer_feature(feature_id) override {}
    // A second call for the same feature replaces the earlier parameters rather than adding to
    // them.
    void add_feature_param(feature_id f, const std::vector<feature_parameter>& p) override { params[f] = p; }
    void add_effect_event(const std::string& n, const std::unordered_map<std::string, std::string>& p) override
    {
        // Copied into an ordered map, so that a test can walk the parameters in key order,
        // independent of hashing.
        events.emplace_back(n, std::map<std::string, std::string>(p.begin(), p.end()));
    }
    std::shared_ptr<entity> create_entity(const std::string&) override { return nullptr; }
    trigger_status_type get_trigger_status(trigger_type type) const override
    {
        // Just one trigger type is known; any other throws, as a failed map lookup would.
        if (type != trigger_type::smile_status)
            throw std::out_of_range("unordered_map::at: key not found");
        return trigger_status_type::exists;
    }
    std::int32_t get_surface_width() override { return 720; }
    std::int32_t get_surface_height() override { return 1280; }
    std::shared_ptr<parameter> find_global_material_parameter(const std::string&) override { return nullptr; }
    void set_camera_video_origin(float x, float y) override { origin = {x, y}; }
    void set_camera_video_scale(float, float) override {}

    std::string name;
    int layers_added = 0;
    std::vector<feature_id> enabled;
    std::map<feature_id, std::vector<feature_parameter>> params;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> events;
    // Holds the last origin set, and (0, 0) until then, so a call with zeros can't be told from no
    // call.
    std::pair<float, float> origin{};
};

} // namespace zvl::test
