#pragma once

// How a player makes the context of each effect it loads, and the feature
// parameters effects publish to it.

#include <zvl/interfaces/error_listener.hpp>
#include <zvl/interfaces/feature_id.hpp>
#include <zvl/interfaces/render_backend_type.hpp>
#include <zvl/scene/render_surface.hpp>
#include <zvl/size.hpp>
#include <zvl/utils/smart_ptr_observable.hpp>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl {

class audio_manager;
class effect_context;
class event_manager;
class gyroscope;
class video_player;

using feature_parameter_map = std::unordered_map<interfaces::feature_id, std::vector<interfaces::feature_parameter>>;

// Receives the feature parameters an effect publishes; the player and the
// frame processors hold one each.
struct feature_params_listener {
    std::function<void(const feature_parameter_map&)> callback;
};

// What a new effect context is made from.
struct effect_context_arguments {
    const std::string& url;
    event_manager& events;
    video_player& video;
    audio_manager& audio;
    gyroscope& gyro;
    smart_ptr_observable<std::shared_ptr<interfaces::error_listener>>& errors;
    const render_surface& surface;
    interfaces::render_backend_type backend;
    size fx_size;
    size surface_size;
    bool present_drawable;
};

// Makes the effect context of a resolved effect path ("" for the empty
// effect); may throw.
using effect_context_factory = std::function<std::shared_ptr<effect_context>(const effect_context_arguments&)>;

// The factory of the scene effect context, the one every player uses.
effect_context_factory scene_effect_context_factory();

} // namespace zvl
