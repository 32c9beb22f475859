#pragma once

// The hair strand feature (HAIR_STRAND): from the frame's hair mask and
// camera image, a map of the hair region (shorter side 256 pixels) whose
// hair pixels hold the rank 0..4 of their cluster of horizontal luminance
// derivatives. Runs no network and keeps nothing between frames.

#include <zvl/recognizer/internal/features/feature_base.hpp>
#include <zvl/recognizer/internal/features/feature_classes.hpp>

namespace zvl::features {

class hair_strand final : public base<hair_strand> {
public:
    hair_strand();

protected:
    void process_impl(frame_data& frame) override;
};

} // namespace zvl::features
