// The script class "RigoApi": one row per method, in the order legacy
// scripts have always seen them.

#include "zvl/js_engine/js_binder.hpp"
#include "zvl/js_engine/scripting/rigo_binding.hpp"

#include <zvl/interfaces/value_records.hpp>

namespace zvl::scripting {

namespace {

// Two plain booleans, left eye first (not an "EyesState" value).
js::value eyes_status(js::context& ctx, const js::object&, js::object& self, const std::vector<js::value>&) noexcept
{
    // The function is noexcept, so an exception that left it would end the process. Reading the
    // receiver and building the values therefore stay inside the try, and the catch-all hands
    // failures of either kind to guard_failure, whose result goes back to the script.
    try {
        // The native object comes from `self`, the script's receiver. A left eye that is open and
        // a right eye that is closed give the script [true, false].
        const auto [left, right] = js::bind::read_receiver<rigo_api>(self)->get_eyes_status();
        js::value first = js::value::boolean(ctx, left);
        js::value second = js::value::boolean(ctx, right);
        return js::value::make_array(ctx, {first, second});
    } catch (...) {
        return js::bind::guard_failure(ctx);
    }
}

} // namespace

// The strings are what scripts look up, and several differ from the C++ names: isEyebrowUp runs
// is_brows_up, isDisgust runs is_brows_down and modelview runs get_model_view. A C++ method can be
// renamed freely, but changing a string breaks the scripts that use it.
void register_rigo_api(js::bind::module& target)
{
    using js::bind::fwrapper;
    // getEyesStatus is the one row bound to a free function, because its pair becomes a script
    // array there. The other rows name their member function as a template argument, so their
    // wrappers are created empty.
    js::bind::class_registrar<rigo_api>(target, "RigoApi")
        .method("drawingAreaWidth", fwrapper<&rigo_api::drawing_area_width>{})
        .method("drawingAreaHeight", fwrapper<&rigo_api::drawing_area_height>{})
        .method("visibleAreaWidth", fwrapper<&rigo_api::visible_area_width>{})
        .method("visibleAreaHeight", fwrapper<&rigo_api::visible_area_height>{})
        .method("playSound", fwrapper<&rigo_api::play_sound>{})
        .method("playSoundRange", fwrapper<&rigo_api::play_sound_range>{})
        .method("stopSound", fwrapper<&rigo_api::stop_sound>{})
        .method("pauseSound", fwrapper<&rigo_api::pause_sound>{})
        .method("setSoundVolume", fwrapper<&rigo_api::set_sound_volume>{})
        .method("playVideo", fwrapper<&rigo_api::play_video>{})
        .method("playVideoRange", fwrapper<&rigo_api::play_video_range>{})
        .method("pauseVideo", fwrapper<&rigo_api::pause_video>{})
        .method("stopVideo", fwrapper<&rigo_api::stop_video>{})
        .method("effectEvent", fwrapper<&rigo_api::effect_event>{})
        .method("setRecognizerFeatures", fwrapper<&rigo_api::set_recognizer_features>{})
        .method("rigoMsg", fwrapper<&rigo_api::rigo_msg>{})
        .method("rigoReset", fwrapper<&rigo_api::rigo_reset>{})
        .method("print", fwrapper<&rigo_api::print>{})
        .method("getCurrentTimeNs", fwrapper<&rigo_api::get_current_time_ns>{})
        .method("isMouthOpen", fwrapper<&rigo_api::is_mouth_open>{})
        .method("isSmile", fwrapper<&rigo_api::is_smile>{})
        .method("isEyebrowUp", fwrapper<&rigo_api::is_brows_up>{})
        .method("isDisgust", fwrapper<&rigo_api::is_brows_down>{})
        .method("getEyesStatus", &eyes_status)
        .method("setVideoFile", fwrapper<&rigo_api::set_video_file>{})
        .method("modelview", fwrapper<&rigo_api::get_model_view>{})
        .method("getNamedState", fwrapper<&rigo_api::get_named_state>{})
        .method("isMirrored", fwrapper<&rigo_api::is_mirrored>{})
        .method("getRotationVector", fwrapper<&rigo_api::get_rotation_vector>{});
}

} // namespace zvl::scripting
