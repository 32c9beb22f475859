/*
 * Builds six camera programs up front and picks one per picture by index arithmetic. The
 * constructor lays the array out with the three opaque programs first and the three masked ones
 * after; select computes the same position without creating anything. The two index formulas
 * therefore have to change together.
 */
#include "zvl/scene/internal/assets/images/procedural_textures/camera_pass_variants.hpp"

namespace zvl::assets {

namespace {

constexpr const char* k_mask_sampler = "tex_bg_mask";
constexpr const char* k_layout_suffixes[] = {"_interleaved", "_y_uv", "_y_u_v"};

} // namespace

camera_pass_variants::camera_pass_variants(const std::string& name, fxr_render_engine& engine,
                                           const camera_material& generic)
{
    const std::vector<std::string> samplers = generic.get_samplers();
    const std::vector<std::shared_ptr<interfaces::image>> images = generic.get_images();
    for (std::size_t i = 0; i < m_variants.size(); ++i) {
        const bool masked = i >= k_layouts;
        // Adding 1 skips layout value 0, which has no variant. For example, i = 4 gives layout 2,
        // masked, with the suffix "_y_uv_masked".
        const auto layout = static_cast<camera_material::plane_layout>(i % k_layouts + 1);
        auto variant = std::make_shared<camera_material>(
            name + k_layout_suffixes[i % k_layouts] + (masked ? "_masked" : ""), engine, generic, layout, masked);
        // The opaque program has no mask sampler.
        for (std::size_t s = 0; s < samplers.size() && s < images.size(); ++s)
            if (masked || samplers[s] != k_mask_sampler)
                variant->add_image(samplers[s], images[s]);
        m_variants[i] = std::move(variant);
    }
}

const std::shared_ptr<camera_material>& camera_pass_variants::select(camera_material::plane_layout layout,
                                                                     float camera_alpha) const
{
    // Static, so the reference returned for "no variant" stays valid after the call.
    static const std::shared_ptr<camera_material> none;
    const auto index = static_cast<std::size_t>(layout);
    // Rejecting 0 here also keeps index - 1 below from wrapping around.
    if (index == 0 || index > k_layouts)
        return none;
    // The comparison is exact, so an alpha of 0.999 already takes the masked half: layout 2 then
    // gives 3 + 2 - 1 = 4.
    return m_variants[(camera_alpha != 1.0f ? k_layouts : 0) + index - 1];
}

} // namespace zvl::assets
