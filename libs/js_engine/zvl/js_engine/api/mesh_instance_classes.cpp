/*
 * Exposes mesh instances, 3D transformations and the physics simulator to scripts. Most rows are
 * generated wrappers over native member functions, and "create" comes from the factories passed in
 * by the caller. Animation times need more care, since scripts have floating-point numbers and the
 * native side takes unsigned 64-bit ones. Two small templates handle this: set_time converts the
 * argument and calls a setter, get_time calls a getter and converts its result. Both turn
 * exceptions into a script value rather than let them leave.
 */
#include "zvl/js_engine/internal/api/scene_tree_classes.hpp"

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/physics_simulator.hpp>
#include <zvl/interfaces/transformation_3d.hpp>

#include <cstdint>
#include <vector>

namespace zvl {

namespace {

using interfaces::mesh_instance;
using js::bind::fwrapper;

// Scripts give times as signed numbers; the track keeps unsigned ones. A
// negative time, and a NaN or out-of-range one (which converts to -2^63),
// is the track's start: handed over as it is, it would wrap to a huge time
// and land anywhere in the track.
std::uint64_t time_from_js(const js::value& v) noexcept
{
    // The conversion goes through a signed integer first so that the sign can still be tested;
    // after a cast to unsigned a negative time could no longer be told from a large one.
    std::int64_t ns = js::bind::to_int64(v.to_number());
    // For example, 1500 stays 1500 and -5 becomes 0. Cast directly, -1 would turn into
    // 18446744073709551615.
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// The setter is a template argument, so each instantiation is an ordinary function whose address
// can be given to the registrar, with no state to carry. Only a member taking one std::uint64_t
// and returning nothing fits.
template <void (mesh_instance::*Set)(std::uint64_t)>
js::value set_time(js::context& ctx, const js::object&, js::object& self, const std::vector<js::value>& args) noexcept
{
    // The function is noexcept, so an exception that got past the handler would end the process.
    // Reading the receiver, converting the argument and calling the setter therefore all happen
    // inside the try.
    try {
        // The receiver is read before the argument is converted, so a failure here means the
        // setter is never called. The local then stays in scope during the native call.
        auto target = js::bind::read_receiver<mesh_instance>(self);
        (target.get()->*Set)(time_from_js(js::bind::arg_at(ctx, args, 0)));
        return js::value::undefined(ctx);
    } catch (...) {
        return js::bind::guard_failure(ctx);
    }
}

// The counterpart of set_time for const getters that return std::uint64_t. The script's arguments
// are ignored.
template <std::uint64_t (mesh_instance::*Get)() const>
js::value get_time(js::context& ctx, const js::object&, js::object& self, const std::vector<js::value>&) noexcept
{
    try {
        auto target = js::bind::read_receiver<mesh_instance>(self);
        // A script number is a double, which holds whole numbers exactly up to 2^53, or
        // 9007199254740992. Counted in nanoseconds that is about 104 days; longer times are
        // rounded to a nearby double.
        return js::value::number(ctx, static_cast<double>((target.get()->*Get)()));
    } catch (...) {
        return js::bind::guard_failure(ctx);
    }
}

} // namespace

// The collider index converts as a 32-bit integer and reaches the simulator
// as its unsigned form; the simulator refuses indices past its bound.
void register_physics_simulator(js::bind::module& target)
{
    using interfaces::physics_simulator;

    // Each row passes straight to the simulator, and reset is a row of its own: no setter here
    // calls it for the script.
    js::bind::class_registrar<physics_simulator>(target, "PhysicsSimulator")
        .method("setInvMass", fwrapper<&physics_simulator::set_inv_mass>{})
        .method("setConstraint", fwrapper<&physics_simulator::set_constraint>{})
        .method("setDamping", fwrapper<&physics_simulator::set_damping>{})
        .method("setSphereCollider", fwrapper<&physics_simulator::set_sphere_collider>{})
        .method("setGravity", fwrapper<&physics_simulator::set_gravity>{})
        .method("setBonesInMvSpace", fwrapper<&physics_simulator::set_bones_in_mv_space>{})
        .method("reset", fwrapper<&physics_simulator::reset>{});
}

void register_mesh_instance(js::bind::module& target, const api_factories& factories)
{
    // "create" wraps a function object from the factories, not a member of mesh_instance, so how
    // an instance is made is decided by whoever calls the registration. Rows for seeking, duration
    // and time offset use the time templates above, while getAnimationPosNS goes through the
    // ordinary wrapper.
    js::bind::class_registrar<mesh_instance>(target, "MeshInstance")
        .method("create", js::bind::make_function_method(factories.make_mesh_instance))
        .method("setVisible", fwrapper<&mesh_instance::set_visible>{})
        .method("isVisible", fwrapper<&mesh_instance::is_visible>{})
        .method("setSubGeometryMaterial", fwrapper<&mesh_instance::set_sub_geometry_material>{})
        .method("getSubGeometryMaterial", fwrapper<&mesh_instance::get_sub_geometry_material>{})
        .method("getMaterials", fwrapper<&mesh_instance::get_materials>{})
        .method("setMesh", fwrapper<&mesh_instance::set_mesh>{})
        .method("getMesh", fwrapper<&mesh_instance::get_mesh>{})
        .method("animationChange", fwrapper<&mesh_instance::animation_change>{})
        .method("animationPlay", fwrapper<&mesh_instance::animation_play>{})
        .method("animationPause", fwrapper<&mesh_instance::animation_pause>{})
        .method("animationSeek", &set_time<&mesh_instance::animation_seek>)
        .method("getAnimation", fwrapper<&mesh_instance::get_animation>{})
        .method("getAnimationMode", fwrapper<&mesh_instance::get_animation_mode>{})
        .method("getAnimationPosNS", fwrapper<&mesh_instance::get_animation_position_ns>{})
        .method("isAnimationPlaying", fwrapper<&mesh_instance::is_animation_playing>{})
        .method("getAnimationDurationNS", &get_time<&mesh_instance::get_animation_duration_ns>)
        .method("asComponent", fwrapper<&mesh_instance::as_component>{})
        .method("getAnimationTimeOffsetNS", &get_time<&mesh_instance::get_animation_time_offset_ns>)
        .method("setAnimationTimeOffsetNS", &set_time<&mesh_instance::set_animation_time_offset_ns>)
        .method("getPhysicsSimulator", fwrapper<&mesh_instance::get_physics_simulator>{});
}

void register_transformation_3d(js::bind::module& target, const api_factories& factories)
{
    using interfaces::transformation_3d;

    // As with mesh instances, "create" comes from the factories and the remaining rows from the
    // interface. Translation, rotation and scale are separate pairs, so a script sets one without
    // passing the other two.
    js::bind::class_registrar<transformation_3d>(target, "Transformation3D")
        .method("create", js::bind::make_function_method(factories.make_transformation_3d))
        .method("asComponent", fwrapper<&transformation_3d::as_component>{})
        .method("setTranslation", fwrapper<&transformation_3d::set_translation>{})
        .method("getTranslation", fwrapper<&transformation_3d::get_translation>{})
        .method("setRotation", fwrapper<&transformation_3d::set_rotation>{})
        .method("getRotation", fwrapper<&transformation_3d::get_rotation>{})
        .method("setScale", fwrapper<&transformation_3d::set_scale>{})
        .method("getScale", fwrapper<&transformation_3d::get_scale>{});
}

} // namespace zvl
