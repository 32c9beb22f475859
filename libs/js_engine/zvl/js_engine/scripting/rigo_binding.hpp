#pragma once

#include "zvl/js_engine/api/api_factories.hpp"
#include "zvl/js_engine/scripting/rigo_api.hpp"
#include "zvl/js_engine/scripting/script_engine.hpp"
#include "zvl/utils/log.hpp"

#include <memory>
#include <string>

namespace zvl::interfaces {
class scene;
} // namespace zvl::interfaces

namespace zvl::scripting {

// The script runtime of legacy effects. Legacy scripts subscribe to
// nothing: they define global functions ("onZORUpdate", "onUpdate",
// "onLateUpdate", the input handlers, "onVideoRecordStart",
// "onVideoRecordFinish"), which are called when they exist, and act on the
// effect through `zvl.rigoApi`. The whole script API and `zvl.scene` are
// there too. The first script text evaluated runs behind the SDK's
// compatibility script "zor/zor.js".
class rigo_binding final : public script_engine, public logged_object {
public:
    // `resources` is the scene's resource context and `scene` the effect's
    // scene; both outlive the binding. `access` answers what the scene's
    // interfaces do not.
    rigo_binding(resource_context& resources, interfaces::scene& scene, const api_factories& factories,
                 std::shared_ptr<const legacy_scene_access> access);
    ~rigo_binding() override;

    // Nothing: legacy scripts have no activation handler.
    void activate() override;
    // The face triggers, "onZORUpdate" for a valid first face or else
    // "onUpdate", the mirroring, the rotation, then the requested
    // animations. The frame time is unused.
    void update(const frame_data& frame, glm::quat rotation, unsigned long long frame_time_ns) override;
    // "onLateUpdate", no arguments.
    void late_update(const frame_data& frame) override;
    // Null for an empty text or a failed evaluation (logged). The first
    // non-empty text runs behind "zor/zor.js"; when that cannot be read the
    // call raises and the next one tries again.
    js::value eval(const std::string& script) override;

    // Input goes to the global handlers, not to the event listener.
    void on_touches(const std::shared_ptr<touch_event>& event) override;
    void on_gesture(const std::shared_ptr<gesture_event>& event) override;
    void on_key(const std::shared_ptr<action_key_event>& event) override;
    // Both: the listener's subscriptions, then the global handler.
    void on_video_record_start() override;
    void on_video_record_finish() override;

    rigo_api& api() noexcept { return *m_api; }

private:
    void call_global(const script_event& event);

    std::shared_ptr<const legacy_scene_access> m_access;
    std::shared_ptr<rigo_api> m_api;
    bool m_first_eval = true;
};

// Registers the class "RigoApi" with its 29 methods.
void register_rigo_api(js::bind::module& target);

} // namespace zvl::scripting
