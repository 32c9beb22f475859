/*
 * Turns a handler into a reference to its view: a getter first asks the matching has_ test, raises
 * when the handler is not below the list's size, and otherwise indexes the public vector. The
 * references point into vector storage, so appending to the same list may reallocate it and leave
 * an earlier reference dangling; look the view up again after adding.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl {

namespace {
namespace errors = scene_errors::resources_manager;
}

pass_view& fxr_resources_manager::get_pass(std::uint64_t handler)
{
    if (!has_pass(handler))
        raise_assert<std::logic_error>(errors::k_source, errors::k_no_pass_line, errors::k_no_pass,
                                       errors::k_no_pass_condition);
    // The test above makes the unchecked index valid: with three passes, handlers 0 to 2 get here
    // and 3 raises.
    return passes[handler];
}

const params_list_view& fxr_resources_manager::get_params_list(std::uint64_t handler) const
{
    if (!has_params_list(handler))
        raise_assert<std::logic_error>(errors::k_source, errors::k_no_params_list_const_line, errors::k_no_params_list,
                                       errors::k_no_params_list_condition);
    return params_lists[handler];
}

// Passes its own line constant to the error, apart from the const version's, with the same
// message.
params_list_view& fxr_resources_manager::get_params_list(std::uint64_t handler)
{
    if (!has_params_list(handler))
        raise_assert<std::logic_error>(errors::k_source, errors::k_no_params_list_line, errors::k_no_params_list,
                                       errors::k_no_params_list_condition);
    return params_lists[handler];
}

const mesh_view& fxr_resources_manager::get_mesh(std::uint64_t handler) const
{
    if (!has_mesh(handler))
        raise_assert<std::logic_error>(errors::k_source, errors::k_no_mesh_const_line, errors::k_no_mesh,
                                       errors::k_no_mesh_condition);
    return meshes[handler];
}

mesh_view& fxr_resources_manager::get_mesh(std::uint64_t handler)
{
    if (!has_mesh(handler))
        raise_assert<std::logic_error>(errors::k_source, errors::k_no_mesh_line, errors::k_no_mesh,
                                       errors::k_no_mesh_condition);
    return meshes[handler];
}

// The view holds only handlers, so its blur_mesh needs get_mesh in turn.
morph_view& fxr_resources_manager::get_morph(std::uint64_t handler)
{
    if (!has_morph(handler))
        raise_assert<std::logic_error>(errors::k_source, errors::k_no_morph_line, errors::k_no_morph,
                                       errors::k_no_morph_condition);
    return morphs[handler];
}

} // namespace zvl
