#pragma once

// The face reconstruction: the inpainting network repaints the areas of
// the camera image that a mask marks or that the effect lists as ellipse
// regions (feature parameters under FACE_ACNE), and a copy of the camera
// image with only those pixels written back is appended to the frame as its
// newest camera image. The network sees the whole image fitted into a
// 512 x 512 square: the RGB square with the holes white, the known-pixel
// marks and a line drawing of the tracked face.
//
// Every retouching feature owns its own instance; the public ACNE feature
// is this class run without a mask.

#include <zvl/recognizer/internal/features/feature_base.hpp>
#include <zvl/recognizer/internal/features/feature_classes.hpp>
#include <zvl/types/event.hpp>
#include <zvl/types/transformation.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace zvl::features {

using byte_mask = transformed_mask<std::vector<std::uint8_t>>;

// The FACE_ACNE parameters: the target size and fit mode the regions are
// given in, and the regions (x, y, width, height) in target coordinates.
struct repaint_regions {
    std::int32_t target_width = 0;
    std::int32_t target_height = 0;
    std::uint8_t fit_mode = 1;
    std::vector<pixel_rect> regions;
};

// The newest feature parameters' FACE_ACNE list read as above; defaults
// when the frame has none.
repaint_regions read_repaint_regions(const frame_data& frame);

// The filled ellipse a region becomes on the square: 1.5 times the
// region's size about its centre, in integer arithmetic.
struct ellipse_box {
    float cx = 0.f;
    float cy = 0.f;
    std::int32_t width = 0;
    std::int32_t height = 0;
};
ellipse_box region_ellipse(const pixel_rect& square_rect);

// A network value in -1..1 as a byte (-1 -> 0, 0 -> 128, 1 -> 255).
std::uint8_t paint_byte(float v);

// The destination pixels one square pixel covers: `covered` (its rectangle
// through the square-to-image transformation) widened by one pixel to the
// right and below, clipped to the image. Empty when nothing is left.
pixel_rect write_back_tile(const pixel_rect& covered, std::int32_t cols, std::int32_t rows);

template <>
class face_reconstruction<nn::coreml_runner> : public base<face_reconstruction<nn::coreml_runner>> {
public:
    face_reconstruction();
    ~face_reconstruction() override;

    // One retouching pass over the frame; `mask` (null for none) is a mask
    // event of the same frame. Errors are thrown and leave the frame as it
    // was apart from what others published.
    void inpaint(frame_data& frame, const byte_mask* mask);

protected:
    void process_impl(frame_data& frame) override { inpaint(frame, nullptr); }
    void clean_impl() override;

private:
    struct state;
    std::unique_ptr<state> m_state;
};

} // namespace zvl::features
