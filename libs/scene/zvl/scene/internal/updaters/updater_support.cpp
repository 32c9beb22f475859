/*
 * Matrix helpers that bring tracking results from image space into the space the engine draws in.
 * The two halves of a camera setup belong together: screen_correction takes the scale out of the
 * poses, and its caller multiplies s0 and s1 into the result of perspective_projection. Each mat4
 * here is column-major, while the 3x3 matrix of a transformation is read row by row.
 */
#include "zvl/scene/internal/updaters/updater_support.hpp"

#include "zvl/scene/internal/scene/camera.hpp"
#include "zvl/scene/scene.hpp"

#include <zvl/types/full_image.hpp>
#include <zvl/types/rect_fitting.hpp>

#include <cmath>

namespace zvl {

transformation screen_transformation(const scene& owner, const full_image_t& image)
{
    const extent surface = owner.render_engine().surface_size();
    const pixel_rect surface_rect{0, 0, static_cast<std::int32_t>(surface.width),
                                  static_cast<std::int32_t>(surface.height)};
    return make_ndc_transformation(surface_rect, image.full_roi, fit_mode::fit_height);
}

screen_correction::screen_correction(const transformation& to_surface)
    : m(to_surface.get_mat()), s0(std::sqrt(m[0] * m[0] + m[3] * m[3] + m[6] * m[6])),
      s1(std::sqrt(m[1] * m[1] + m[4] * m[4] + m[7] * m[7]))
{}

mat4 screen_correction::apply(const mat4& pose) const
{
    mat4 out{};
    for (int c = 0; c < 4; ++c) {
        const float x = pose[c * 4], y = pose[c * 4 + 1], z = pose[c * 4 + 2], w = pose[c * 4 + 3];
        // The offset m[2], m[5] is weighted by w, so it shifts a position column (w = 1) and
        // leaves axis columns (w = 0) alone.
        out[c * 4] = m[0] / s0 * x + m[1] / s1 * y + m[2] * w;
        out[c * 4 + 1] = m[3] / s0 * x + m[4] / s1 * y + m[5] * w;
        out[c * 4 + 2] = z + m[6] / s0 * x + m[7] / s1 * y;
        out[c * 4 + 3] = m[8] * w;
    }
    return out;
}

mat4 perspective_projection(float fov, float near_plane, float far_plane, float width, float height)
{
    // A fov of 90 degrees gives c = 1; a 1000 x 2000 surface then gets projection[0] = 2 and
    // projection[5] = 1.
    const float c = std::cos(fov / 2.f) / std::sin(fov / 2.f);
    mat4 projection{};
    projection[0] = c * height / width;
    projection[5] = c;
    projection[10] = -(far_plane + near_plane) / (far_plane - near_plane);
    projection[11] = -1.f;
    projection[14] = -2.f * far_plane * near_plane / (far_plane - near_plane);
    return projection;
}

mat4 lift(const transformation& r, float depth)
{
    const transformation::mat_t& m = r.get_mat();
    return {m[0], m[3], m[6], 0.f, m[1], m[4], m[7], 0.f, 0.f, 0.f, depth, 0.f, m[2], m[5], 0.f, m[8]};
}

void adjust_depth_range(scene& owner)
{
    if (owner.render_engine().backend_type() != interfaces::render_backend_type::metal)
        return;
    zvl::camera& camera = owner.camera();
    mat4 metal = camera.get_projection();
    // Clip depth -w becomes 0 and w stays w. The camera's own matrix is rewritten, so a second
    // call without a new projection would squeeze the range again.
    for (int col = 0; col < 4; ++col)
        metal[col * 4 + 2] = 0.5f * metal[col * 4 + 2] + 0.5f * metal[col * 4 + 3];
    camera.set_projection(metal);
}

} // namespace zvl
