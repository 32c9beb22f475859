#pragma once

// The brows feature (BROWS): no network; each brow of the first tracked
// face is drawn as a filled, smoothed polygon through its ten points into
// an upright 256 x 256 crop around it and softened by a blur that grows
// with the brow's length. Keeps nothing between frames.

#include <zvl/recognizer/internal/features/feature_base.hpp>
#include <zvl/recognizer/internal/features/feature_classes.hpp>

#include <cstdint>
#include <vector>

namespace zvl::features {

// Side of the blur kernel for a brow whose ends lie (dx, dy) apart in its
// crop: odd, 1 (no softening) for brows shorter than 15 pixels.
int brow_blur_kernel(int dx, int dy);

// The 256 x 256 mask of one brow from its ten points in crop pixels.
std::vector<std::uint8_t> draw_brow_mask(const std::vector<float>& crop_points);

class brows_segm final : public base<brows_segm> {
public:
    brows_segm();

protected:
    void process_impl(frame_data& frame) override;
};

} // namespace zvl::features
