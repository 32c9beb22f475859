/*
 * Runs scripts that receive their calls as emitted events, with the script API and the scene
 * exposed at construction. Each update emits the face event first, then "onUpdate" with the frame,
 * and refreshes the measurements last. Both frame events go through emit_with_frame, which lends
 * the caller's frame to the handlers for the length of the call.
 */
#include "zvl/js_engine/scripting/scene_js_binding.hpp"

#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/js_engine/internal/handler_views.hpp"
#include "zvl/types/frame_data.hpp"

#include <glm/gtc/quaternion.hpp>

#include <zvl/interfaces/face_data.hpp>
#include <zvl/interfaces/frame_data.hpp>
#include <zvl/interfaces/scene.hpp>
#include <zvl/interfaces/zor_recognition_result.hpp>

#include <exception>

namespace zvl::scripting {

scene_js_binding::scene_js_binding(resource_context& resources, interfaces::scene& scene,
                                   const api_factories& factories)
    : script_engine(resources), logged_object("scene_js_binding")
{
    register_api(module, factories);
    expose_instance_to_js(module, "Scene", &scene);
}

scene_js_binding::~scene_js_binding() = default;

void scene_js_binding::activate() { emit({"onActivate", {}}); }

void scene_js_binding::update(const frame_data& frame, glm::quat, unsigned long long)
{
    emit(make_zor_update_event(frame));
    emit_with_frame("onUpdate", frame);
    update_measurements(frame);
}

void scene_js_binding::late_update(const frame_data& frame) { emit_with_frame("onLateUpdate", frame); }

// The frame stays the caller's: the script object holds it without owning
// it, and it and the views made from it inside the handlers let go of it
// when the handlers return. Bound frame methods only read.
void scene_js_binding::emit_with_frame(const char* name, const frame_data& frame)
{
    using js::bind::type_id_of;
    // Has to live until emit returns, and being declared before `view` it is also destroyed after
    // it.
    js::bind::handler_views views(context, {type_id_of<interfaces::frame_data>(),
                                            type_id_of<interfaces::zor_recognition_result>(),
                                            type_id_of<interfaces::face_data>()});
    // The empty deleter keeps the shared pointer from freeing a frame it does not own.
    std::shared_ptr<interfaces::frame_data> view(const_cast<frame_data*>(&frame), [](interfaces::frame_data*) {});
    emit({name, {js::bind::js_traits<std::shared_ptr<interfaces::frame_data>>::to_js(context, view)}});
}

// An empty text gives null without being evaluated. Exceptions derived from std::exception are
// logged and give null as well, so the caller cannot tell the two apart by the result; other
// exceptions pass through.
js::value scene_js_binding::eval(const std::string& script)
{
    if (script.empty())
        return js::value::null(context);
    try {
        return context.evaluate_script(script, {}, 1);
    } catch (const std::exception& e) {
        log_info(tag(), "%s", e.what());
        return js::value::null(context);
    }
}

} // namespace zvl::scripting
