/*
 * Binds FaceTracker and HandTracker, the components through which scripts follow a face or a hand.
 * A script makes one with create, chooses what it follows with setFace or setHand, and uses
 * asComponent where a general component is wanted. Both functions need the factories for their
 * create row.
 */
#include "zvl/js_engine/internal/api/scene_tree_classes.hpp"

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/hand_tracker.hpp>

namespace zvl {

// The scene's updaters write what these queries read, once per drawn frame.
void register_face_tracker(js::bind::module& target, const api_factories& factories)
{
    using interfaces::face_tracker;
    using js::bind::fwrapper;

    // getEyesStatus and getEars answer with value records, so the EyesStatus and Ear classes have
    // to be registered before a script calls them. For getGender, GenderType supplies the names,
    // with 0 for UNDEFINED.
    js::bind::class_registrar<face_tracker>(target, "FaceTracker")
        .method("create", js::bind::make_function_method(factories.make_face_tracker))
        .method("setFace", fwrapper<&face_tracker::set_face>{})
        .method("getFace", fwrapper<&face_tracker::get_face>{})
        .method("hasFace", fwrapper<&face_tracker::has_face>{})
        .method("isMouthOpen", fwrapper<&face_tracker::is_mouth_open>{})
        .method("isSmiling", fwrapper<&face_tracker::is_smiling>{})
        .method("isEyebrowsUp", fwrapper<&face_tracker::is_eyebrows_up>{})
        .method("isDisgust", fwrapper<&face_tracker::is_disgust>{})
        .method("asComponent", fwrapper<&face_tracker::as_component>{})
        .method("getEyesStatus", fwrapper<&face_tracker::get_eyes_status>{})
        .method("getEars", fwrapper<&face_tracker::get_ears>{})
        .method("getGender", fwrapper<&face_tracker::get_gender>{});
}

// The tracking type has no reading row: scripts set it, the hand updater
// reads it.
void register_hand_tracker(js::bind::module& target, const api_factories& factories)
{
    using interfaces::hand_tracker;
    using js::bind::fwrapper;

    // ComponentType names FACE_TRACKER but has no member for a hand tracker, so a script cannot
    // pick this component out by an enum name.
    js::bind::class_registrar<hand_tracker>(target, "HandTracker")
        .method("create", js::bind::make_function_method(factories.make_hand_tracker))
        .method("setHand", fwrapper<&hand_tracker::set_hand>{})
        .method("getHand", fwrapper<&hand_tracker::get_hand>{})
        .method("asComponent", fwrapper<&hand_tracker::as_component>{})
        .method("setType", fwrapper<&hand_tracker::set_type>{});
}

} // namespace zvl
