/*
 * Drives legacy scripts by calling their global functions by name and shares one rigo_api object
 * between those scripts and the frame loop. The constructor exposes that object and the scene, and
 * eval then loads the script text. In each update the face state goes into the object first, the
 * script handler runs next, and the animations it asked for are started last.
 */
#include "zvl/js_engine/scripting/rigo_binding.hpp"

#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/types/frame_data.hpp"
#include "zvl/types/frame_events.hpp"
#include "zvl/types/frame_results.hpp"
#include "zvl/types/full_image.hpp"
#include "zvl/utils/resource_manager.hpp"
#include "zvl/utils/scoped_singleton.hpp"

#include <glm/gtc/quaternion.hpp>

#include <exception>

namespace zvl::scripting {

namespace {

// The SDK's own compatibility script, never one of the effect's files.
constexpr const char* k_compatibility_script = "$resources$/zor/zor.js";

template <class Event>
bool flag_of(const frame_data& frame)
{
    // A frame without the event reads the same as one whose event holds false.
    const auto* event = frame.find_event<Event>();
    return event != nullptr && event->value;
}

} // namespace

rigo_binding::rigo_binding(resource_context& resources, interfaces::scene& scene, const api_factories& factories,
                           std::shared_ptr<const legacy_scene_access> access)
    : script_engine(resources), logged_object("rigo_binding"), m_access(std::move(access)),
      m_api(std::make_shared<rigo_api>(scene, *m_access, factories))
{
    register_api(module, factories);
    register_rigo_api(module);
    expose_instance_to_js(module, "Scene", &scene);
    expose_instance_to_js(module, "RigoApi", m_api.get());
}

rigo_binding::~rigo_binding() = default;

void rigo_binding::activate() {}

void rigo_binding::update(const frame_data& frame, glm::quat rotation, unsigned long long)
{
    script_event zor = make_zor_update_event(frame);
    if (!zor.empty()) {
        // A face without eye data counts as having both eyes open. Without a valid face this
        // branch is skipped, and the eyes and flags are left as last set.
        if (const auto* eyes = frame.find_event<eye_state>())
            m_api->set_eyes(eyes->left_open, eyes->right_open);
        else
            m_api->set_eyes(true, true);
        m_api->set_face_flags(flag_of<mouth_open_event>(frame), flag_of<smile_event>(frame),
                              flag_of<brows_raised_event>(frame), flag_of<brows_shifted_event>(frame),
                              flag_of<glasses_event>(frame));
        call_global(zor);
    } else {
        call_global({"onUpdate", {}});
    }
    if (const auto* image = frame.find_event<full_image_t>())
        m_api->set_mirrored(image->get_mirroring());
    // Mirroring and rotation are stored after the handler has run, so during a handler they still
    // hold what an earlier update set.
    m_api->set_rotation(rotation.x, rotation.y, rotation.z, rotation.w);
    // Runs after the handler so that animations requested in it can start in the same frame.
    m_api->schedule_animations();
}

void rigo_binding::late_update(const frame_data&) { call_global({"onLateUpdate", {}}); }

js::value rigo_binding::eval(const std::string& script)
{
    if (script.empty())
        return js::value::null(context);
    std::string text;
    if (m_first_eval) {
        // A failed read leaves the flag set: the next text tries again.
        text = scoped_singleton<resource_manager>::instance().read_effect_resource_text("", k_compatibility_script);
        // Cleared before the evaluation, so a script that fails to evaluate does not bring the
        // compatibility script in a second time.
        m_first_eval = false;
    }
    text += script;
    try {
        return context.evaluate_script(text, {}, 1);
    } catch (const std::exception& e) {
        log_info(tag(), "%s", e.what());
        return js::value::null(context);
    }
}

void rigo_binding::call_global(const script_event& event)
{
    // Callers pass the made events on unchecked; an empty one ends here.
    if (!event.empty())
        js::object::call_if_exists(context, event.name, event.args);
}

void rigo_binding::on_touches(const std::shared_ptr<touch_event>& event) { call_global(make_touches_event(event)); }

void rigo_binding::on_gesture(const std::shared_ptr<gesture_event>& event) { call_global(make_gesture_event(event)); }

void rigo_binding::on_key(const std::shared_ptr<action_key_event>& event) { call_global(make_key_event(event)); }

void rigo_binding::on_video_record_start()
{
    script_engine::on_video_record_start();
    call_global({"onVideoRecordStart", {}});
}

void rigo_binding::on_video_record_finish()
{
    script_engine::on_video_record_finish();
    call_global({"onVideoRecordFinish", {}});
}

} // namespace zvl::scripting
