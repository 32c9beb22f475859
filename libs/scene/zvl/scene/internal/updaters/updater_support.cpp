#include "zvl/scene/internal/updaters/updater_support.hpp"

#include "zvl/scene/scene.hpp"

#include <zvl/types/full_image.hpp>
#include <zvl/types/rect_fitting.hpp>

namespace zvl {

transformation screen_transformation(const scene& owner, const full_image_t& image)
{
    const extent surface = owner.render_engine().surface_size();
    const pixel_rect surface_rect{0, 0, static_cast<std::int32_t>(surface.width),
                                  static_cast<std::int32_t>(surface.height)};
    return make_ndc_transformation(surface_rect, image.full_roi, fit_mode::fit_height);
}

} // namespace zvl
