/*
 * Exposes the per-frame results to scripts: the frame itself, the recognition result and the data
 * of a face. Each class gets its own registration function, which binds script names to native
 * getters on the module it is given. Nearly all rows use the generated wrapper and leave the
 * conversion of the result to the binding layer. The exception is the action units of a frame,
 * which go through a handwritten function that reads the receiver, wraps the native result in a
 * record and turns failures into a script value.
 */
#include "zvl/js_engine/internal/api/script_classes.hpp"

#include "zvl/interfaces/face_data.hpp"
#include "zvl/interfaces/frame_data.hpp"
#include "zvl/interfaces/frame_values.hpp"
#include "zvl/interfaces/zor_recognition_result.hpp"

// Scripts only read these: no setter of the native interfaces is bound.

namespace zvl {

namespace {

using js::bind::fwrapper;

// The frame's action units arrive as one record holding every face.
js::value frame_action_units(js::context& ctx, const js::object&, js::object& self, const std::vector<js::value>&)
{
    // The receiver's reading, the native getter and the conversion all sit inside the try, so an
    // exception from one of them ends in the handler below instead of leaving through the script
    // engine.
    try {
        // The receiver is the script object the method was called on. The script's arguments are
        // unnamed in the signature because this getter takes none, so extra ones are ignored.
        auto frame = js::bind::read_receiver<interfaces::frame_data>(self);
        // The inner braces build an action_units_data around what the getter returns, because the
        // conversion is defined for that record. Passing the getter's result through the ordinary
        // wrapper would choose the conversion of its own return type instead.
        return js::bind::js_traits<interfaces::action_units_data>::to_js(ctx, {frame->get_action_units()});
    } catch (...) {
        // Called inside the handler, while the exception is still the current one; its result is
        // what the method returns to the script.
        return js::bind::guard_failure(ctx);
    }
}

} // namespace

void register_face_data(js::bind::module& target)
{
    using interfaces::face_data;

    // The rows are independent of one another: each calls its one getter, and none tests hasFace
    // first on behalf of the script.
    js::bind::class_registrar<face_data>(target, "FaceData")
        .method("getLandmarks", fwrapper<&face_data::get_landmarks>{})
        .method("getLatents", fwrapper<&face_data::get_latents>{})
        .method("getVertices", fwrapper<&face_data::get_vertices>{})
        .method("getEarsLandmarks", fwrapper<&face_data::get_ears_landmarks>{})
        .method("getEarsLatents", fwrapper<&face_data::get_ears_latents>{})
        .method("getBrowsLms", fwrapper<&face_data::get_brows_lms>{})
        .method("getCameraPosition", fwrapper<&face_data::get_camera_position>{})
        .method("getEmbeddings", fwrapper<&face_data::get_embeddings>{})
        .method("hasFace", fwrapper<&face_data::has_face>{})
        .method("getFaceRect", fwrapper<&face_data::get_face_rect>{})
        .method("getGender", fwrapper<&face_data::get_gender>{});
}

void register_zor_recognition_result(js::bind::module& target)
{
    using interfaces::zor_recognition_result;

    js::bind::class_registrar<zor_recognition_result>(target, "ZorRecognitionResult")
        .method("getFaces", fwrapper<&zor_recognition_result::get_faces>{})
        .method("getTexCoords", fwrapper<&zor_recognition_result::get_tex_coords>{})
        .method("getTriangles", fwrapper<&zor_recognition_result::get_triangles>{})
        .method("getTransform", fwrapper<&zor_recognition_result::get_transform>{});
}

void register_frame_data(js::bind::module& target)
{
    using interfaces::frame_data;

    // getActionUnits takes the address of the function above because it already has the signature
    // of a bound method. The other rows let fwrapper produce such a method from a getter.
    js::bind::class_registrar<frame_data>(target, "FrameData")
        .method("getZorRecognitionResult", fwrapper<&frame_data::get_zor_recognition_result>{})
        .method("getActionUnits", &frame_action_units)
        .method("getAcneRegions", fwrapper<&frame_data::get_acne_regions>{})
        .method("getIsSmile", fwrapper<&frame_data::get_is_smile>{})
        .method("getIsMouthOpen", fwrapper<&frame_data::get_is_mouth_open>{})
        .method("getIsBrowsRaised", fwrapper<&frame_data::get_is_brows_raised>{})
        .method("getIsBrowsShifted", fwrapper<&frame_data::get_is_brows_shifted>{})
        .method("getIsWearGlasses", fwrapper<&frame_data::get_is_wear_glasses>{})
        .method("getRuler", fwrapper<&frame_data::get_ruler>{})
        .method("getEyesState", fwrapper<&frame_data::get_eyes_state>{})
        .method("getLightCorrection", fwrapper<&frame_data::get_light_correction>{})
        .method("getFaceAttributes", fwrapper<&frame_data::get_face_attributes>{})
        .method("getPupillaryDistance", fwrapper<&frame_data::get_pupillary_distance>{})
        .method("getLightSourceParams", fwrapper<&frame_data::get_light_source_params>{})
        .method("getTeethColor", fwrapper<&frame_data::get_teeth_color>{})
        .method("getChromakeyColor", fwrapper<&frame_data::get_chromakey_color>{})
        .method("getLipsGlareMaxBrightness", fwrapper<&frame_data::get_lips_glare_max_brightness>{});
}

} // namespace zvl
