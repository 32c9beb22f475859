/*
 * Binds the records that carry recognition results, each as a script class with one property row
 * per field. The blocks are run by the table in register_value_types, after the blocks for
 * vectors, matrices and the other basic records. Ear, EyesState and PixelRect also declare a
 * constructor; the remaining five declare properties only.
 */
#include "zvl/js_engine/internal/api/value_types.hpp"

#include "zvl/interfaces/frame_values.hpp"
#include "zvl/interfaces/transformation.hpp"

#include <zvl/interfaces/face_tracker.hpp>

// The value types that carry recognition results. Lists are read as new
// arrays of copies and replaced whole on assignment: a failed element
// leaves the old list in place.

namespace zvl {

using js::bind::class_registrar;

void register_ear(js::bind::module& target)
{
    using interfaces::ear;

    // The first argument must be a Vec3; without one construction fails.
    class_registrar<ear>(target, "Ear")
        .constructor<interfaces::vec3, bool>()
        .property("translate", &ear::translation)
        .property("visible", &ear::visible);
}

void register_eyes_state(js::bind::module& target)
{
    using interfaces::eyes_state;

    // The flags are spelled isOpenLeft and isOpenRight here, but isLeftOpen and isRightOpen on
    // EyesStatus. The two are separate classes, and in JavaScript reading the wrong spelling gives
    // undefined instead of an error.
    class_registrar<eyes_state>(target, "EyesState")
        .constructor<bool, bool>()
        .property("isOpenLeft", &eyes_state::is_open_left)
        .property("isOpenRight", &eyes_state::is_open_right);
}

void register_pixel_rect(js::bind::module& target)
{
    using interfaces::pixel_rect;

    // The four constructor arguments have the same type, so a swapped order would not be caught by
    // the compiler. Scripts see the sizes as w and h, not by the native field names.
    class_registrar<pixel_rect>(target, "PixelRect")
        .constructor<std::int32_t, std::int32_t, std::int32_t, std::int32_t>()
        .property("x", &pixel_rect::x)
        .property("y", &pixel_rect::y)
        .property("w", &pixel_rect::width)
        .property("h", &pixel_rect::height);
}

void register_acne_regions(js::bind::module& target)
{
    using interfaces::acne_regions;

    class_registrar<acne_regions>(target, "AcneRegions")
        .property("regions", &acne_regions::regions)
        .property("basisTransform", &acne_regions::basis_transform);
}

void register_action_units(js::bind::module& target)
{
    using interfaces::action_units;

    class_registrar<action_units>(target, "ActionUnits")
        .property("rotX", &action_units::rot_x)
        .property("rotY", &action_units::rot_y)
        .property("rotZ", &action_units::rot_z)
        .property("units", &action_units::units);
}

void register_action_units_data(js::bind::module& target)
{
    using interfaces::action_units_data;

    // Because the list is read as copies, changing an array obtained from faces does not change
    // this record. A script has to edit its array and then assign it back to the property.
    class_registrar<action_units_data>(target, "ActionUnitsData").property("faces", &action_units_data::faces);
}

void register_transformable_event(js::bind::module& target)
{
    using interfaces::transformable_event;

    class_registrar<transformable_event>(target, "TransformableEvent")
        .property("basisTransform", &transformable_event::basis_transform)
        .property("fullRoi", &transformable_event::full_roi);
}

void register_camera_position(js::bind::module& target)
{
    using interfaces::camera_position;

    class_registrar<camera_position>(target, "CameraPosition")
        .property("modelViewM", &camera_position::model_view)
        .property("projectionM", &camera_position::projection);
}

} // namespace zvl
