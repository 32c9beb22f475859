#pragma once

// The nails feature (NAILS): a network finds fingernails in the camera
// image, resized upright to 288 x 512; every nail is repainted in the
// effect's colour, keeping its shading scaled by the gloss, in a copy of
// the newest camera image (retouching may have written it since the
// network's read), which becomes the frame's camera image. The nail mask, the
// components' centroids and pixel lists go out as a nails result. The
// network reruns only when the frame-skip filter asks for it or the colour
// or gloss changes; other frames are repainted with the last mask.

#include <zvl/recognizer/internal/features/feature_classes.hpp>
#include <zvl/recognizer/internal/features/feature_state.hpp>

#include <opencv2/core/mat.hpp>

#include <array>
#include <vector>

namespace zvl {
class nails_segm_result;
}

namespace zvl::features {

// Colour (red, green, blue in 0..1) and gloss of the repainting.
struct nail_paint {
    std::array<float, 4> colour{1.f, 0.f, 0.f, 1.f};
    double gloss = 50.0;
};

// Working memory of the repainting, kept from frame to frame so that a
// frame of an unchanged size allocates nothing for it.
struct nail_buffers {
    cv::Mat bytes, mask, labels, stats, centroids;
    std::vector<int> min_x, max_x, min_y, max_y;
};

// Repaints the components of the nail probability w = 1 - u (u: one
// float channel of the image's size) in the R, G, B image in place, and
// fills the result's centroids and pixel lists, both as (row, column).
// The lists keep their memory across calls with the same result.
void recolor_nails(const nail_paint& paint, const cv::Mat& u, cv::Mat& image, nails_segm_result& result,
                   nail_buffers& buffers);
void recolor_nails(const nail_paint& paint, const cv::Mat& u, cv::Mat& image, nails_segm_result& result);

template <>
class nails<nn::coreml_runner> final : public stateful_base<nails<nn::coreml_runner>> {
public:
    nails();

protected:
    void process_impl(frame_data& frame) override;
    // The next frame runs the network.
    void clean_impl() override;
};

} // namespace zvl::features
