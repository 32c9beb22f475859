#pragma once

#include "zvl/js_engine/api/api_factories.hpp"
#include "zvl/js_engine/js_binder.hpp"

namespace zvl {

// Registration blocks of the scene tree and of what draws it: entities and
// their components, the trackers, mesh instances with their bone physics,
// transformations, layers, render lists and render targets. The classes
// with a static "create" make their objects through the factories.
void register_component(js::bind::module& target);
void register_entity(js::bind::module& target);
void register_face_tracker(js::bind::module& target, const api_factories& factories);
void register_hand_tracker(js::bind::module& target, const api_factories& factories);
void register_layer(js::bind::module& target, const api_factories& factories);
void register_physics_simulator(js::bind::module& target);
void register_mesh_instance(js::bind::module& target, const api_factories& factories);
void register_render_list(js::bind::module& target, const api_factories& factories);
void register_render_target(js::bind::module& target);
void register_transformation_3d(js::bind::module& target, const api_factories& factories);

} // namespace zvl
