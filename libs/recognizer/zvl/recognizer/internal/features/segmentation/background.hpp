#pragma once

// The background segmentation feature (BACKGROUND): the whole camera image
// at 256 x 144 through a portrait or a landscape network, which also gets
// its own previous output; the network reruns only when the frame-skip
// filter asks for it, and every frame carries the newest mask.

#include <zvl/recognizer/internal/features/feature_classes.hpp>
#include <zvl/recognizer/internal/features/feature_state.hpp>

namespace zvl::features {

template <>
class background<nn::coreml_runner> final : public stateful_base<background<nn::coreml_runner>> {
public:
    background();

protected:
    void process_impl(frame_data& frame) override;
    // Empties the previous-output plane and resets the frame-skip filter.
    void clean_impl() override;
};

} // namespace zvl::features
