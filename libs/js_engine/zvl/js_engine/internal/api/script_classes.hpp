#pragma once

#include "zvl/js_engine/api/api_factories.hpp"
#include "zvl/js_engine/js_binder.hpp"

namespace zvl {

// Registration blocks of the interface classes; each binds the abstract
// class of the same name, whose objects scripts receive from bound methods.
void register_parameter(js::bind::module& target, const api_factories& factories);
void register_render_info(js::bind::module& target);
void register_scene(js::bind::module& target);

} // namespace zvl

namespace zvl {

// The read-only views of one frame's recognition results.
void register_face_data(js::bind::module& target);
void register_zor_recognition_result(js::bind::module& target);
void register_frame_data(js::bind::module& target);

} // namespace zvl
