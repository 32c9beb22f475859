#pragma once

// Small dark spots on the skin of the first tracked face: the grey camera
// image thresholded against its local mean, opened, and its contours kept
// when their size and shape are plausible, they sit on skin and they are
// not inside the region around the nose and mouth. Publishes their
// bounding rectangles in camera-image pixels.

#include <zvl/recognizer/internal/features/face/input_warning.hpp>
#include <zvl/recognizer/internal/features/feature_base.hpp>

#include <array>
#include <cstddef>

namespace zvl::features {

// Detection sizes for a face whose landmark box spans s pixels.
struct acne_parameters {
    int block_size = 0;
    int open_size = 0;
    int erode_size = 0;
    int max_area = 0;
    int min_area = 0;

    bool operator==(const acne_parameters&) const = default;
};

acne_parameters acne_parameters_for(float face_size);

class acne_detector final : public base<acne_detector> {
public:
    acne_detector() : base("ACNE_DETECTOR") {}

    // Nostrils, mouth corners and the nose tip: spots inside their hull are
    // the nose's and the lips' own shading.
    static constexpr std::array<std::size_t, 5> exclusion_points{31, 35, 48, 30, 54};

protected:
    void process_impl(frame_data& frame) override;

private:
    input_warning m_warn;
};

} // namespace zvl::features
