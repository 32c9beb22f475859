/*
 * Chooses which procedural textures take part and forwards preprocess and encode_commands to their
 * encoders. Both calls go through visit, which collects the textures once, finds the last one that
 * has an encoder, and then walks them in ascending key order. The choice is made again at each
 * visit, so a texture that becomes sampled later joins in from then on.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/procedural_textures_commands_encoder.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/scene.hpp"

#include <zvl/interfaces/image.hpp>

namespace zvl {

template <class Visit>
void procedural_textures_commands_encoder::visit(scene& scene, Visit&& visit_encoder)
{
    if (m_textures_by_order.empty()) {
        if (const asset_manager* assets = scene.assets())
            for (const auto& [name, image] : assets->images())
                if (image->get_type() == interfaces::image_type::procedural_texture)
                    if (auto* texture = dynamic_cast<procedural_commands_source*>(image.get()))
                        m_textures_by_order[texture->order_key()].push_back(texture);
    }
    // The last texture with passes, from the back: in practice the last
    // texture itself.
    const procedural_commands_source* last = nullptr;
    for (auto group = m_textures_by_order.rbegin(); group != m_textures_by_order.rend() && last == nullptr; ++group)
        for (auto texture = group->second.rbegin(); texture != group->second.rend(); ++texture)
            if ((*texture)->commands_encoder(m_resources_manager) != nullptr) {
                // Ends the search in two steps: the break leaves this group, and the outer loop
                // stops because last is no longer null.
                last = *texture;
                break;
            }
    for (const auto& [key, textures] : m_textures_by_order)
        for (procedural_commands_source* texture : textures) {
            const bool drawn = texture == last || texture->sampled();
            // Told before the skip, so that a texture left out of this visit learns it too.
            texture->set_drawn(drawn);
            if (!drawn)
                continue;
            if (render_commands_encoder* encoder = texture->commands_encoder(m_resources_manager))
                visit_encoder(*encoder);
        }
}

void procedural_textures_commands_encoder::preprocess(scene& scene)
{
    visit(scene, [&](render_commands_encoder& encoder) { encoder.preprocess(scene); });
}

void procedural_textures_commands_encoder::encode_commands(scene& scene, ::zvl::fxr::render_commands& commands)
{
    visit(scene, [&](render_commands_encoder& encoder) { encoder.encode_commands(scene, commands); });
}

} // namespace zvl
