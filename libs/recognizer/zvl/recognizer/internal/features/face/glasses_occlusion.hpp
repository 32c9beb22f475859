#pragma once

// The face-occlusion network as the glasses feature runs it on its own: an
// upright 128 x 128 crop around the first tracked face in, a two-valued
// mask of the covered face pixels out. The network is recurrent (its fourth
// input plane is its previous output), so the object keeps its buffers and
// must not run on two threads at once.

#include <zvl/recognizer/internal/nn/coreml_runner.hpp>
#include <zvl/types/transformation.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl {
class frame_data;
}

namespace zvl::features {

struct occlusion_mask {
    // Empty, or side x side bytes, each 0 or 255.
    std::vector<std::uint8_t> mask;
    // From the frame space onto the mask's pixels (identity when empty).
    transformation to_mask;
};

class face_occlusion_network {
public:
    static constexpr int side = 128;
    static constexpr const char* model_resource = "cml/coreMLOcclusion.mlmodelc";

    // Looks the model up through the resource manager; a missing model
    // leaves a network that returns empty masks.
    face_occlusion_network();
    explicit face_occlusion_network(std::unique_ptr<nn::coreml_runner> runner);
    ~face_occlusion_network();

    // The mask of the frame's first tracked face; empty without a model or a
    // tracked face. Network errors propagate.
    occlusion_mask run(const frame_data& frame);
    // Forgets the previous output.
    void clean();

private:
    std::unique_ptr<nn::coreml_runner> m_runner;
    std::vector<float> m_input;
    std::vector<std::uint8_t> m_scratch;
    std::vector<float> m_output;
};

} // namespace zvl::features
