/*
 * Resolves what a render list refers to into this library's own types for the encoders, and
 * decides how a mismatch is met: a missing list or a foreign target throws, while a foreign layer
 * merely yields null for the caller to skip.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_list_walk.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/render_target.hpp"
#include "zvl/scene/internal/scene/layer.hpp"
#include "zvl/scene/internal/scene/render_list.hpp"
#include "zvl/scene/scene.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl {

namespace {

namespace errors = scene_errors::render_list_walk;
constexpr const char* k_foreign_target = "render target was not made by the asset manager";

} // namespace

const render_list& render_list_of(const scene& owner, std::string_view source, int line)
{
    const render_list* list = owner.render_tasks();
    if (list == nullptr)
        raise<std::logic_error>(source, line, errors::k_no_render_list);
    return *list;
}

layer* layer_of(const render_task& task) { return dynamic_cast<layer*>(task.drawn.get()); }

const assets::render_target& target_of(const std::shared_ptr<interfaces::render_target>& target)
{
    // A null target also casts to null, so it throws the same error as a foreign one.
    const auto* own = dynamic_cast<const assets::render_target*>(target.get());
    if (own == nullptr)
        throw std::invalid_argument(k_foreign_target);
    return *own;
}

} // namespace zvl
