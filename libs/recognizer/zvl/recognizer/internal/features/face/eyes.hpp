#pragma once

// The eye contours and centres of the first tracked face, once per frame,
// as an eye_position record in landmark coordinates.

#include <zvl/recognizer/internal/features/face/input_warning.hpp>
#include <zvl/recognizer/internal/features/feature_base.hpp>

namespace zvl::features {

class eyes final : public base<eyes> {
public:
    eyes() : base("Eyes") {}

protected:
    // Needs the frame's face-tracking result; a first face without
    // landmarks adds nothing.
    void process_impl(frame_data& frame) override;

private:
    input_warning m_warn;
};

} // namespace zvl::features
