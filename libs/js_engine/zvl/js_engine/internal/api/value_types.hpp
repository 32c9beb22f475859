#pragma once

#include "zvl/js_engine/js_binder.hpp"

namespace zvl {

// Declares the value types of the script API on the module: classes whose
// objects each own a copy of one record, read and written by property.
// Runs once per script context, before anything that returns such a
// record is called.
void register_value_types(js::bind::module& target);

// The registration blocks of the value types scripts construct with `new`,
// from one argument per field.
void register_state(js::bind::module& target);
void register_feature_parameter(js::bind::module& target);
void register_vec3(js::bind::module& target);
void register_vec4(js::bind::module& target);
void register_mat2x4(js::bind::module& target);
void register_mat3x4(js::bind::module& target);
void register_mat4x4(js::bind::module& target);
void register_camera_parameters(js::bind::module& target);
void register_eyes_status(js::bind::module& target);
void register_attachment_info(js::bind::module& target);

// The registration blocks of the recognition-result value types: Ear,
// EyesState and PixelRect can be constructed, the others only received.
void register_ear(js::bind::module& target);
void register_eyes_state(js::bind::module& target);
void register_pixel_rect(js::bind::module& target);
void register_acne_regions(js::bind::module& target);
void register_action_units(js::bind::module& target);
void register_action_units_data(js::bind::module& target);
void register_transformable_event(js::bind::module& target);
void register_camera_position(js::bind::module& target);

} // namespace zvl
