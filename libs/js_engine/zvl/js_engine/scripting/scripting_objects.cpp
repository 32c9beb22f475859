/*
 * Declares the script-side names of the native scripting types and of the log function. Only
 * `Touch` gets a constructor; the other classes reach scripts as instances the engine exposes.
 */
#include "zvl/js_engine/scripting/scripting_objects.hpp"

#include "zvl/js_engine/scripting/event_listener.hpp"
#include "zvl/utils/log.hpp"

namespace zvl {

// The text goes in as an argument of "%s", so percent signs written by a script are printed as
// they are and not read as a format.
void scripting_log(const std::string& text) { log_message(severity_level::info, "SceneApi", "%s", text.c_str()); }

namespace scripting {

void register_scripting_classes(js::bind::module& target)
{
    using js::bind::class_registrar;
    using js::bind::fwrapper;

    // The constructor's argument types follow the field order of `touch`: x, y, id.
    class_registrar<touch>(target, "Touch")
        .constructor<float, float, long long>()
        .property("x", &touch::x)
        .property("y", &touch::y)
        .property("id", &touch::id);

    class_registrar<event_listener>(target, "EventListener")
        .method("on", fwrapper<&event_listener::on>{})
        .method("once", fwrapper<&event_listener::once>{})
        .method("off", fwrapper<&event_listener::off>{});

    class_registrar<ruler>(target, "Ruler").method("getValue", fwrapper<&ruler::get_value>{});

    class_registrar<heart_rate_monitor>(target, "HeartRateMonitor")
        .method("getPulse", fwrapper<&heart_rate_monitor::get_pulse>{})
        .method("getDetectionProgress", fwrapper<&heart_rate_monitor::get_detection_progress>{});

    class_registrar<pupillary_distance>(target, "PupillaryDistance")
        .method("getValue", fwrapper<&pupillary_distance::get_value>{});

    class_registrar<teeth_tone>(target, "TeethTone").method("getValue", fwrapper<&teeth_tone::get_value>{});

    // Added to the module object itself, so scripts call it without an instance.
    target.obj.add_function(
        target.ctx, {"log", js::bind::js_traits<fwrapper<&scripting_log>>::wrap_func(fwrapper<&scripting_log>{})});
}

} // namespace scripting

} // namespace zvl
