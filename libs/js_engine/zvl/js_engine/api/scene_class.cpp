/*
 * Binds the Scene class, the script's way to layers, components, the camera, the render list and
 * recognizer features. The rows forward to members of scene through fwrapper, except addLayer,
 * which has its own function so that it can refuse a null layer. That function converts, checks
 * and calls by itself, and turns a failure into the script's result at the end.
 */
#include "zvl/js_engine/internal/api/script_classes.hpp"

#include <zvl/interfaces/scene.hpp>

#include <stdexcept>

namespace zvl {

namespace {

using interfaces::scene;
using js::bind::fwrapper;

constexpr const char* no_layer_text = "addLayer: the layer is null";

// The scene keeps no empty layer entries: a null layer is refused before
// the call.
js::value add_layer(js::context& ctx, const js::object&, js::object& self, const std::vector<js::value>& args)
{
    // The function is bound as it stands, so it has to catch failures of the conversions and of
    // the scene call itself; the other rows leave that to their wrapper.
    try {
        auto target = js::bind::read_receiver<scene>(self);
        // Whether the conversion throws or gives a null pointer, control ends in the handler below
        // before the scene is touched.
        auto added = js::bind::js_traits<std::shared_ptr<interfaces::layer>>::from_js(js::bind::arg_at(ctx, args, 0));
        if (!added)
            throw std::invalid_argument(no_layer_text);
        target->add_layer(added);
        return js::value::undefined(ctx);
    } catch (...) {
        // guard_failure is given only the context, so it has to be called inside the handler,
        // while the exception is still the current one.
        return js::bind::guard_failure(ctx);
    }
}

} // namespace

void register_scene(js::bind::module& target)
{
    // The null check belongs to addLayer alone. removeLayer and getLayer go straight to the scene,
    // so a change to add_layer does not affect them.
    js::bind::class_registrar<scene>(target, "Scene")
        .method("setName", fwrapper<&scene::set_name>{})
        .method("getName", fwrapper<&scene::get_name>{})
        .method("getRoot", fwrapper<&scene::get_root>{})
        .method("getAssetManager", fwrapper<&scene::get_asset_manager>{})
        .method("addLayer", &add_layer)
        .method("getLayers", fwrapper<&scene::get_layers>{})
        .method("getComponents", fwrapper<&scene::get_components>{})
        .method("getLayer", fwrapper<&scene::get_layer>{})
        .method("setRenderList", fwrapper<&scene::set_render_list>{})
        .method("getRenderList", fwrapper<&scene::get_render_list>{})
        .method("removeLayer", fwrapper<&scene::remove_layer>{})
        .method("clearRenderList", fwrapper<&scene::clear_render_list>{})
        .method("getCamera", fwrapper<&scene::get_camera>{})
        .method("enableRecognizerFeature", fwrapper<&scene::enable_recognizer_feature>{})
        .method("disableRecognizerFeature", fwrapper<&scene::disable_recognizer_feature>{})
        .method("addFeatureParam", fwrapper<&scene::add_feature_param>{})
        .method("addEffectEvent", fwrapper<&scene::add_effect_event>{})
        .method("createEntity", fwrapper<&scene::create_entity>{})
        .method("getTriggerStatus", fwrapper<&scene::get_trigger_status>{})
        .method("getSurfaceWidth", fwrapper<&scene::get_surface_width>{})
        .method("getSurfaceHeight", fwrapper<&scene::get_surface_height>{})
        .method("findGlobalMaterialParameter", fwrapper<&scene::find_global_material_parameter>{})
        .method("setCameraVideoOrigin", fwrapper<&scene::set_camera_video_origin>{})
        .method("setCameraVideoScale", fwrapper<&scene::set_camera_video_scale>{});
}

} // namespace zvl
