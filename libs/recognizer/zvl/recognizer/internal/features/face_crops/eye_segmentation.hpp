#pragma once

// The eye segmentation feature (EYES): a 128 x 128 crop around each eye of
// the first tracked face (the left one flipped, so both reach the network
// alike) with that eye's last answer as a prior gives corneosclera, iris
// and pupil masks for both eyes. Runs the network twice on every frame
// with a face; a frame without one empties both priors.

#include <zvl/recognizer/internal/features/feature_classes.hpp>
#include <zvl/recognizer/internal/features/feature_state.hpp>

namespace zvl::features {

template <>
class eye_segmentation<nn::coreml_runner> final : public stateful_base<eye_segmentation<nn::coreml_runner>> {
public:
    eye_segmentation();

protected:
    void process_impl(frame_data& frame) override;
    // Empties both eyes' priors.
    void clean_impl() override;
};

} // namespace zvl::features
