/*
 * Exposes the native parameter to scripts as the class "Parameter". One function does all the
 * work: it takes "create" from the caller's factories and binds the rest to member functions of
 * the interface. Each kind of value has its own setter and getter name, so a script states the
 * type it means instead of having it inferred from the argument.
 */
#include "zvl/js_engine/internal/api/script_classes.hpp"

#include <zvl/interfaces/parameter.hpp>

namespace zvl {

void register_parameter(js::bind::module& target, const api_factories& factories)
{
    using interfaces::parameter;
    using js::bind::fwrapper;

    // The integer, real, vector and matrix rows come in pairs, and a new kind should add both
    // halves. setX, setY, setZ and setW are setters for single components and have no getters of
    // the same kind here.
    js::bind::class_registrar<parameter>(target, "Parameter")
        .method("create", js::bind::make_function_method(factories.make_parameter))
        .method("getName", fwrapper<&parameter::get_name>{})
        .method("setInteger", fwrapper<&parameter::set_integer>{})
        .method("getInteger", fwrapper<&parameter::get_integer>{})
        .method("setReal", fwrapper<&parameter::set_real>{})
        .method("getReal", fwrapper<&parameter::get_real>{})
        .method("setVector3", fwrapper<&parameter::set_vector3>{})
        .method("getVector3", fwrapper<&parameter::get_vector3>{})
        .method("setVector4", fwrapper<&parameter::set_vector4>{})
        .method("getVector4", fwrapper<&parameter::get_vector4>{})
        .method("setMat2x4", fwrapper<&parameter::set_mat2x4>{})
        .method("getMat2x4", fwrapper<&parameter::get_mat2x4>{})
        .method("setMat3x4", fwrapper<&parameter::set_mat3x4>{})
        .method("getMat3x4", fwrapper<&parameter::get_mat3x4>{})
        .method("setMat4x4", fwrapper<&parameter::set_mat4x4>{})
        .method("getMat4x4", fwrapper<&parameter::get_mat4x4>{})
        .method("setX", fwrapper<&parameter::set_x>{})
        .method("setY", fwrapper<&parameter::set_y>{})
        .method("setZ", fwrapper<&parameter::set_z>{})
        .method("setW", fwrapper<&parameter::set_w>{});
}

} // namespace zvl
