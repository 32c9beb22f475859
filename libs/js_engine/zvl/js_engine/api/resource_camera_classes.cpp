/*
 * Binds Resource and Camera, two small classes without a create row: their functions take no
 * factories. Each row pairs a script name with a member of the interface, and the camera's
 * settings travel together as one CameraParameters value.
 */
#include "zvl/js_engine/internal/api/asset_classes.hpp"

#include <zvl/interfaces/camera.hpp>
#include <zvl/interfaces/resource.hpp>

namespace zvl {

void register_resource(js::bind::module& target)
{
    using interfaces::resource;
    using js::bind::fwrapper;

    js::bind::class_registrar<resource>(target, "Resource")
        .method("path", fwrapper<&resource::path>{})
        .method("loaded", fwrapper<&resource::loaded>{});
}

void register_camera(js::bind::module& target)
{
    using interfaces::camera;
    using js::bind::fwrapper;

    js::bind::class_registrar<camera>(target, "Camera")
        .method("setParameters", fwrapper<&camera::set_parameters>{})
        .method("getParameters", fwrapper<&camera::get_parameters>{});
}

} // namespace zvl
