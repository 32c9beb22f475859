/*
 * Exposes meshes and materials to scripts. The mesh rows are all generated wrappers over getters,
 * so a script reads a mesh but cannot change it through them. A material can also be changed, and
 * adding a parameter is the one row with its own function. That function reads the material and
 * the argument, refuses an empty parameter, and only then calls the native material.
 */
#include "zvl/js_engine/internal/api/content_classes.hpp"

#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/parameter.hpp>

#include <stdexcept>
#include <vector>

namespace zvl {

namespace {

using interfaces::material;
using js::bind::fwrapper;

// Text of the exception thrown when a script passes no usable parameter to addParameter.
constexpr const char* k_null_parameter = "parameter is null";

// The block reads the parameter it is given (its name, its values) as soon
// as it is added, so an empty one is refused before it gets there; native
// callers keep the material's own leniency.
js::value add_parameter(js::context& ctx, const js::object&, js::object& self,
                        const std::vector<js::value>& args) noexcept
{
    // The check below throws on purpose, and the function is noexcept, so the throw has to stay
    // within this try.
    try {
        auto target = js::bind::read_receiver<material>(self);
        auto added =
            js::bind::js_traits<std::shared_ptr<interfaces::parameter>>::from_js(js::bind::arg_at(ctx, args, 0));
        // An empty pointer is a valid result of the conversion, so it needs this test of its own.
        // The throw leaves before add_parameter, and the material stays as it was.
        if (added == nullptr)
            throw std::invalid_argument(k_null_parameter);
        target->add_parameter(added);
        return js::value::undefined(ctx);
    } catch (...) {
        // A refused parameter and a failure in the conversion or the native call all end here and
        // give the script the same kind of result.
        return js::bind::guard_failure(ctx);
    }
}

} // namespace

void register_mesh(js::bind::module& target)
{
    using interfaces::mesh;

    js::bind::class_registrar<mesh>(target, "Mesh")
        .method("getName", fwrapper<&mesh::get_name>{})
        .method("getSubGeometries", fwrapper<&mesh::get_sub_geometries>{})
        .method("getAnimations", fwrapper<&mesh::get_animations>{});
}

void register_material(js::bind::module& target)
{
    // Only addParameter takes the address of the checked function; findParameter and
    // removeParameter pass their arguments through the generated wrapper without that check.
    js::bind::class_registrar<material>(target, "Material")
        .method("getName", fwrapper<&material::get_name>{})
        .method("addParameter", &add_parameter)
        .method("getParameters", fwrapper<&material::get_parameters>{})
        .method("findParameter", fwrapper<&material::find_parameter>{})
        .method("removeParameter", fwrapper<&material::remove_parameter>{})
        .method("getState", fwrapper<&material::get_state>{})
        .method("setState", fwrapper<&material::set_state>{})
        .method("addImage", fwrapper<&material::add_image>{})
        .method("getSamplers", fwrapper<&material::get_samplers>{})
        .method("getImages", fwrapper<&material::get_images>{});
}

} // namespace zvl
