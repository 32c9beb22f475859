#pragma once

// The hair segmentation feature (HAIR): the whole camera image through a
// portrait (288 x 384) or a landscape (416 x 240) recurrent network that
// also gets its three previous outputs; reruns only when the frame-skip
// filter asks for it. When the effect turns the hair parameter on, the
// probabilities are smoothed over time before they become the mask.

#include <zvl/recognizer/internal/features/feature_classes.hpp>
#include <zvl/recognizer/internal/features/feature_state.hpp>

namespace zvl::features {

template <>
class hair_segmentation<nn::coreml_runner> final : public stateful_base<hair_segmentation<nn::coreml_runner>> {
public:
    hair_segmentation();

protected:
    void process_impl(frame_data& frame) override;
    // Empties the previous outputs, resets the frame-skip filter and
    // restarts the temporal filter.
    void clean_impl() override;
};

} // namespace zvl::features
