/*
 * Turns the 2D pixel transformations of a recognized frame into 4x4 column-major matrices. The
 * functions build pixel rectangles, chain the steps between them with >>, where the left step
 * applies first, and widen the 3x3 result through embed. The mask and hand matrices end in the -1
 * to 1 square, while the face's texture matrix ends in target pixels. The face path also rebuilds
 * the camera projection and moves the placement's scale into it.
 */
#include "zvl/c_interface/internal/frame_matrices.hpp"

#include <zvl/types/full_image.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <cmath>

namespace zvl::c_interface {

namespace {

const pixel_rect ndc_rect{-1, -1, 2, 2};

// Maps a onto b about their centres, unturned.
transformation between(const pixel_rect& a, const pixel_rect& b, bool flip_x, bool flip_y)
{
    return transformation(a, b, transformation::deg_0, flip_x, flip_y);
}

// Matrices act on column vectors: (a * b) applies b first.
mat4 multiply(const mat4& a, const mat4& b)
{
    mat4 out{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.f;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[col * 4 + k];
            out[col * 4 + row] = sum;
        }
    return out;
}

} // namespace

// The source is row-major and the result column-major, so m[0], m[3], m[6] form the first column.
// The translation m[2], m[5] lands in elements 12 and 13, and for an affine source z passes
// through unchanged.
mat4 embed(const transformation& n)
{
    const transformation::mat_t& m = n.get_mat();
    return {m[0], m[3], m[6], 0.f, m[1], m[4], m[7], 0.f, 0.f, 0.f, 1.f, 0.f, m[2], m[5], 0.f, m[8]};
}

mat4 mask_to_frame(const transformed_mask<std::vector<std::uint8_t>>& mask, const pixel_rect& image_rect)
{
    const pixel_rect grid{0, 0, std::int32_t(mask.width), std::int32_t(mask.height)};
    // Both steps flip y because rows count downwards while the square's y points up: y = 1 becomes
    // grid row 0, and image row 0 becomes y = 1 again.
    const transformation ndc_to_grid = between(ndc_rect, grid, false, true);
    const transformation image_to_ndc = between(image_rect, ndc_rect, false, true);
    return embed(ndc_to_grid >> mask.transformation.inverse() >> image_to_ndc);
}

face_transform make_face_transform(const full_image_t& image, const zor_recognition_result& result,
                                   const face_data& face, std::uint32_t width, std::uint32_t height, fit_mode mode)
{
    const mat4& p = face.camera_position.projection;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const pixel_rect target{0, 0, std::int32_t(width), std::int32_t(height)};

    // The camera's vertical field of view, kept, with the target's aspect
    // and a fixed depth range.
    const auto fov = static_cast<float>(2.0 * std::atan(1.0 / double(p[5])));
    // The cotangent of half the angle gives p[5] back: for p[5] = 2 the angle is about 0.927 and f
    // is 2. A 720 by 1280 target then gets projection[0] = 2 * 1280 / 720, about 3.56.
    const float f = std::cos(fov / 2.f) / std::sin(fov / 2.f);
    mat4 projection = p;
    projection[0] = f * h / w;
    projection[5] = f;
    projection[10] = -0.f;
    projection[11] = -1.f;
    projection[14] = 1000.f;

    const transformation from_result = result.basis_transform.inverse();
    const transformation to_target = from_result >> make_ndc_transformation(target, image.full_roi, mode);
    const transformation placed = make_face_transformation(p, projection, result.full_roi, to_target);
    const transformation::mat_t& m = placed.get_mat();
    // The lengths of the first two columns are the scales along x and y whatever the turn: a
    // quarter turn at scale 2 has m[0] = 0 and m[3] = 2, so s0 is still 2. Both divide below, so
    // neither may be zero.
    const float s0 = std::sqrt(m[0] * m[0] + m[3] * m[3] + m[6] * m[6]);
    const float s1 = std::sqrt(m[1] * m[1] + m[4] * m[4] + m[7] * m[7]);

    // The face's placement in the target without the scale, which moves
    // into the projection.
    const mat4 l{m[0] / s0, m[3] / s0, m[6] / s0, 0.f, m[1] / s1, m[4] / s1, m[7] / s1, 0.f,
                 0.f,       0.f,       1.f,       0.f, m[2],      m[5],      0.f,       m[8]};
    face_transform out;
    out.model_view = multiply(l, face.camera_position.model_view);
    out.projection = projection;
    // Elements 0 to 3 are the x column and 4 to 7 the y column, so this equals multiplying the
    // projection on the right by a scale of s0, s1.
    for (int i = 0; i < 4; ++i) {
        out.projection[i] *= s0;
        out.projection[4 + i] *= s1;
    }
    out.projection[10] = -0.f;
    out.projection[11] = -1.f;

    pixel_rect fitted_image = image.full_roi;
    pixel_rect fitted_target = target;
    fit_rects_aspect_ratio(fitted_image, fitted_target, mode);
    const transformation mirror = between(image.full_roi, image.full_roi, image.get_mirroring(), false);
    out.texture = embed(from_result >> mirror >> between(fitted_image, fitted_target, false, false));
    return out;
}

mat4 hand_transform(const full_image_t& image, const transformation& basis, std::int32_t width, std::int32_t height,
                    fit_mode mode, bool vertical_flip)
{
    const pixel_rect target{0, 0, width, height};
    pixel_rect fitted_image = image.full_roi;
    pixel_rect fitted_target = target;
    fit_rects_aspect_ratio(fitted_image, fitted_target, mode);
    const transformation to_target = between(fitted_image, fitted_target, false, false);
    // Mirroring waits for this last step, where it flips x about the target's centre: target
    // column 0 goes to 1 instead of -1.
    const transformation to_ndc = between(target, ndc_rect, image.get_mirroring(), vertical_flip);
    return embed(basis.inverse() >> to_target >> to_ndc);
}

} // namespace zvl::c_interface
