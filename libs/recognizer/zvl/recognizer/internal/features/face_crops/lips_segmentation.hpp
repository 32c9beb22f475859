#pragma once

// The lips segmentation feature (LIPS): a 96 x 96 crop around the mouth of
// the first tracked face, with the last lips probabilities as a fourth
// plane, gives a lips and a teeth mask. The network reruns only when the
// crop changed enough; other frames republish the last masks with the
// current frame's transformation.

#include <zvl/recognizer/internal/features/feature_classes.hpp>
#include <zvl/recognizer/internal/features/feature_state.hpp>

namespace zvl::features {

template <>
class lips_segm<nn::coreml_runner> final : public stateful_base<lips_segm<nn::coreml_runner>> {
public:
    lips_segm();

protected:
    void process_impl(frame_data& frame) override;
    // Empties the prior plane; the next frame with a face runs the network.
    void clean_impl() override;
};

} // namespace zvl::features
