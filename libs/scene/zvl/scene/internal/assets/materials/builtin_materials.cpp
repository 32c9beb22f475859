/*
 * Defines the copy and retouch passes and registers builders for the built-in materials.
 * Registering creates no material: a builder does its work when it is called, taking the manager's
 * engine of that moment and constructing its class. The constructor reads the two shader texts and
 * hands them to the base material, which creates the pipeline.
 */
#include "zvl/scene/internal/assets/materials/builtin_materials.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/internal/assets/materials/camera_material.hpp"
#include "zvl/scene/internal/parameter.hpp"

#include <stdexcept>
#include <utility>

namespace zvl::assets {

namespace {

struct default_strength {
    const char* name;
    float value;
};
// Each value goes into the x component of a vec4 whose w is 1: "skin_soft" becomes (0.7, 0, 0, 1).
constexpr default_strength k_retouch_defaults[] = {
    {"teeth_whitening", 1.0f}, {"eyes_whitening", 0.5f}, {"skin_soft", 0.7f},
    {"teeth_sharpen", 0.2f},   {"eyes_sharpen", 0.3f},   {"psi", 0.1f},
};

using builder = asset_manager::builtin_material_builder;

constexpr const char* k_no_engine = "the render engine is not set.";

// Reports a missing engine when a material is built, so the builders can be registered before the
// engine is set.
fxr_render_engine& engine_of(const asset_manager& manager)
{
    if (manager.render_engine() == nullptr)
        throw std::logic_error(k_no_engine);
    return *manager.render_engine();
}

// The manager is captured by reference and must outlive the builder; the extra constructor
// arguments are copied into it.
template <class Material, class... Extra>
builder builder_of(asset_manager& manager, Extra... extra)
{
    return [&manager, extra...](const std::string& name, const std::string&) -> std::shared_ptr<material> {
        return std::make_shared<Material>(name, engine_of(manager), extra...);
    };
}

} // namespace

// Delegates so that one read supplies both texts: the base needs them as two arguments, and they
// can be moved out of a single builtin_program parameter.
copy_pixels_material::copy_pixels_material(std::string name, fxr_render_engine& engine)
    : copy_pixels_material(std::move(name), engine, read_builtin_program("copy_pixels"))
{}

copy_pixels_material::copy_pixels_material(std::string name, fxr_render_engine& engine, builtin_program program)
    : material(std::move(name), engine, std::move(program.vertex), std::move(program.fragment), {}, {}, {})
{}

retouch_material::retouch_material(std::string name, fxr_render_engine& engine)
    : retouch_material(std::move(name), engine, read_builtin_program("retouch"))
{}

retouch_material::retouch_material(std::string name, fxr_render_engine& engine, builtin_program program)
    : material(std::move(name), engine, std::move(program.vertex), std::move(program.fragment), {}, {}, {})
{
    set_state(k_fullscreen_pass_state);
    for (const default_strength& strength : k_retouch_defaults) {
        auto made = make_parameter(strength.name);
        made->set_vector4({strength.value, 0, 0, 1});
        add_parameter(made);
    }
}

void register_builtin_materials(asset_manager& manager)
{
    // False selects the camera program without the background mask.
    manager.register_builtin_material("materials/camera", builder_of<camera_material>(manager, false));
    manager.register_builtin_material("materials/copy_pixels", builder_of<copy_pixels_material>(manager));
    manager.register_builtin_material("materials/retouch", builder_of<retouch_material>(manager));
}

} // namespace zvl::assets
