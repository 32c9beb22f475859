#include "zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl {

namespace {
constexpr const char* k_source = "libs/scene/zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager";
}

pass_view& fxr_resources_manager::get_pass(std::uint64_t handler)
{
    if (!has_pass(handler))
        raise_assert<std::logic_error>(k_source, 34, "cannot find pass.", "has_pass(handler)");
    return passes[handler];
}

const params_list_view& fxr_resources_manager::get_params_list(std::uint64_t handler) const
{
    if (!has_params_list(handler))
        raise_assert<std::logic_error>(k_source, 60, "cannot find params list.", "has_params_list(handler)");
    return params_lists[handler];
}

params_list_view& fxr_resources_manager::get_params_list(std::uint64_t handler)
{
    if (!has_params_list(handler))
        raise_assert<std::logic_error>(k_source, 67, "cannot find params list.", "has_params_list(handler)");
    return params_lists[handler];
}

const mesh_view& fxr_resources_manager::get_mesh(std::uint64_t handler) const
{
    if (!has_mesh(handler))
        raise_assert<std::logic_error>(k_source, 81, "cannot find mesh.", "has_mesh(handler)");
    return meshes[handler];
}

mesh_view& fxr_resources_manager::get_mesh(std::uint64_t handler)
{
    if (!has_mesh(handler))
        raise_assert<std::logic_error>(k_source, 88, "cannot find mesh.", "has_mesh(handler)");
    return meshes[handler];
}

morph_view& fxr_resources_manager::get_morph(std::uint64_t handler)
{
    if (!has_morph(handler))
        raise_assert<std::logic_error>(k_source, 115, "cannot find morph.", "has_morph(handler)");
    return morphs[handler];
}

} // namespace zvl
