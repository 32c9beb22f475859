#pragma once

#include "zvl/js_engine/api/api_factories.hpp"
#include "zvl/js_engine/scripting/script_engine.hpp"
#include "zvl/utils/log.hpp"

namespace zvl::interfaces {
class scene;
} // namespace zvl::interfaces

namespace zvl::scripting {

// The script runtime of scene effects: the whole script API on the module,
// the effect's scene as `zvl.scene`, and per frame "onZORUpdate",
// "onUpdate" and "onLateUpdate" through the event listener. The FrameData
// (and every result and face view reached from it) a handler receives is
// valid while that handler runs; kept past it, its calls answer
// "private data is null".
class scene_js_binding final : public script_engine, public logged_object {
public:
    // `resources` is the scene's resource context and `scene` the effect's
    // scene; both must outlive the binding. Registers the script API once
    // on this binding's context, with the objects scripts create made by
    // `factories`.
    scene_js_binding(resource_context& resources, interfaces::scene& scene, const api_factories& factories);
    ~scene_js_binding() override;

    // "onActivate", no arguments.
    void activate() override;
    // "onZORUpdate" for a valid first face, "onUpdate" with the frame, then
    // the measurement records. The rotation and frame time are unused.
    void update(const frame_data& frame, glm::quat rotation, unsigned long long frame_time_ns) override;
    // "onLateUpdate" with the frame.
    void late_update(const frame_data& frame) override;
    // Null for an empty text or a failed evaluation (logged).
    js::value eval(const std::string& script) override;

private:
    void emit_with_frame(const char* name, const frame_data& frame);
};

} // namespace zvl::scripting
