#pragma once

// The face segmentation feature (FACE): a square 256 x 256 crop holding the
// whole first tracked face, forehead included, turned upright by the jaw
// line, gives the face-region mask. The network reruns only when the crop
// changed enough; other frames republish the last mask.

#include <zvl/recognizer/internal/features/feature_classes.hpp>
#include <zvl/recognizer/internal/features/feature_state.hpp>

namespace zvl::features {

template <>
class face_segm<nn::coreml_runner> final : public stateful_base<face_segm<nn::coreml_runner>> {
public:
    // Loads the model at once.
    face_segm();

protected:
    void process_impl(frame_data& frame) override;
    void clean_impl() override;
};

} // namespace zvl::features
