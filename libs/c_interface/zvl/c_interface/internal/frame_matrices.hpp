#pragma once

// The matrices the frame-data getters hand to a host: masks, faces and the
// hand placed in the camera image or in the host's target.

#include <zvl/types/event.hpp>
#include <zvl/types/face_data.hpp>
#include <zvl/types/pose.hpp>
#include <zvl/types/rect_fitting.hpp>

#include <cstdint>
#include <vector>

namespace zvl {
class full_image_t;
class zor_recognition_result;
} // namespace zvl

namespace zvl::c_interface {

// A 3 x 3 matrix as a 4 x 4 one (column by column) that acts on x, y and w
// and passes z through.
mat4 embed(const transformation& n);

// The mask's normalised coordinates (-1..1, y up) into those of the camera
// image whose centred rectangle is image_rect.
mat4 mask_to_frame(const transformed_mask<std::vector<std::uint8_t>>& mask, const pixel_rect& image_rect);

struct face_transform {
    mat4 model_view{};
    mat4 projection{};
    mat4 texture{};
};

// A face's camera matrices for a width x height target that shows the camera
// image with mode, and the image's texture transform there.
face_transform make_face_transform(const full_image_t& image, const zor_recognition_result& result,
                                   const face_data& face, std::uint32_t width, std::uint32_t height, fit_mode mode);

// The hand's points (in the coordinates `basis` maps into the camera image)
// into the normalised coordinates of a width x height target.
mat4 hand_transform(const full_image_t& image, const transformation& basis, std::int32_t width, std::int32_t height,
                    fit_mode mode, bool vertical_flip);

} // namespace zvl::c_interface
