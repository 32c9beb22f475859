#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/morph_draw_commands_encoder.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_list_walk.hpp"
#include "zvl/scene/internal/scene/layer.hpp"
#include "zvl/scene/internal/scene/render_list.hpp"

namespace zvl {

namespace {

namespace errors = scene_errors::morph_draw_commands;

void refuse_morph_enabled(const render_list& list)
{
    for (const render_task& task : list.tasks())
        if (const layer* drawn = layer_of(task); drawn != nullptr && drawn->is_morphing_enabled())
            refuse_morphing();
}

} // namespace

void morph_draw_commands_encoder::preprocess(scene& scene)
{
    refuse_morph_enabled(render_list_of(scene, errors::k_source, errors::k_morph_list_line));
}

void morph_draw_commands_encoder::encode_commands(scene& scene, ::zvl::fxr::render_commands&)
{
    refuse_morph_enabled(render_list_of(scene, errors::k_source, errors::k_morph_draw_list_line));
}

} // namespace zvl
