#pragma once

// The face detector's result: a transformation into the detector's
// coordinates and one record of eleven 32-bit fields per detection, whose
// second and third fields hold the top-left corner and sixth and seventh
// the bottom-right corner.

#include <zvl/types/event.hpp>

#include <array>
#include <vector>

namespace zvl::features {

struct face_detection {
    std::array<float, 11> fields{};

    float x0() const { return fields[1]; }
    float y0() const { return fields[2]; }
    float x1() const { return fields[5]; }
    float y1() const { return fields[6]; }
};

class zor_detection_result final : public transformable_event<zor_detection_result> {
public:
    std::vector<face_detection> detections;
};

} // namespace zvl::features
