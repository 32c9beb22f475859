#include "zvl/types/face_data.hpp"

#include "zvl/types/internal/wide_coordinates.hpp"

#include <algorithm>
#include <stdexcept>

namespace zvl {

interfaces::camera_position face_data::get_camera_position() const
{
    return {{camera_position.model_view.begin(), camera_position.model_view.end()},
            {camera_position.projection.begin(), camera_position.projection.end()}};
}

void face_data::set_camera_position(const interfaces::camera_position& position)
{
    if (position.model_view.size() < 16 || position.projection.size() < 16)
        throw std::invalid_argument("face_data::set_camera_position needs two matrices of 16 values");
    std::copy_n(position.model_view.begin(), 16, camera_position.model_view.begin());
    std::copy_n(position.projection.begin(), 16, camera_position.projection.begin());
}

interfaces::pixel_rect face_data::get_face_rect() const
{
    const point2d& first = rect_corners[0];
    const point2d& third = rect_corners[2];
    // The corners are floats of a host's rectangle: a side of one at the
    // edge of 32 bits need not fit back into them.
    return {wide::truncate_to_32_bits(first.x), wide::truncate_to_32_bits(first.y),
            wide::truncate_to_32_bits(third.x - first.x), wide::truncate_to_32_bits(third.y - first.y)};
}

void face_data::set_face_rect(const interfaces::pixel_rect& r)
{
    detected = 1;
    // Far corners in 64 bits: x + width may leave 32 bits.
    auto f = [](std::int64_t v) { return static_cast<float>(v); };
    rect_corners = {point2d{f(r.x), f(r.y)}, point2d{f(std::int64_t{r.x} + r.width), f(r.y)},
                    point2d{f(std::int64_t{r.x} + r.width), f(std::int64_t{r.y} + r.height)},
                    point2d{f(r.x), f(std::int64_t{r.y} + r.height)}};
}

std::shared_ptr<interfaces::face_data> interfaces::face_data::create() { return std::make_shared<zvl::face_data>(); }

} // namespace zvl
