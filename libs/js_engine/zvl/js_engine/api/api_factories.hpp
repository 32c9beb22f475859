#pragma once

#include <zvl/interfaces/asset_types.hpp>

#include <functional>
#include <memory>
#include <string>

namespace zvl::interfaces {
class parameter;
class layer;
class render_list;
class mesh_instance;
class transformation_3d;
class face_tracker;
class hand_tracker;
class face_morphing;
} // namespace zvl::interfaces

namespace zvl {

// What scripts make through the static factories of the interface classes.
// The script engine implements none of those interfaces: the library that
// does hands its factories over when the script API is registered. A
// factory left empty fails the script's call (logged; the call gives
// undefined).
struct api_factories {
    // "Parameter.create(name)".
    std::function<std::shared_ptr<interfaces::parameter>(const std::string& name)> make_parameter;
    // "Layer.create(name)", "RenderList.create(name)".
    std::function<std::shared_ptr<interfaces::layer>(const std::string& name)> make_layer;
    std::function<std::shared_ptr<interfaces::render_list>(const std::string& name)> make_render_list;
    // The components scripts make and attach through "asComponent".
    std::function<std::shared_ptr<interfaces::mesh_instance>()> make_mesh_instance;
    std::function<std::shared_ptr<interfaces::transformation_3d>()> make_transformation_3d;
    std::function<std::shared_ptr<interfaces::face_tracker>()> make_face_tracker;
    std::function<std::shared_ptr<interfaces::hand_tracker>()> make_hand_tracker;
    // "FaceMorphing.create(type)": a beauty morphing for BEAUTY.
    std::function<std::shared_ptr<interfaces::face_morphing>(interfaces::morphing_type type)> make_face_morphing;
};

} // namespace zvl
