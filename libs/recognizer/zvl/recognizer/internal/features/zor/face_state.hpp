#pragma once

// What the classic tracking path keeps per face slot from frame to frame.

#include "zvl/recognizer/internal/features/zor/landmark_filter.hpp"
#include "zvl/recognizer/internal/features/zor/projection_model.hpp"

#include <zvl/types/transformation.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zvl::features {

// The post-processing's latent smoothing: gain 1 / (1 + 1 / (a + b step^2))
// per latent, from the last step and output.
struct latent_anti_jitter {
    float gain_offset = 1.4f;
    float gain_slope = 15.0f;
    std::vector<float> last_step;
    std::vector<float> last_output;
};

struct face_state {
    std::vector<float> landmarks;          // 136: x, y of landmarks 0..67; empty while untracked
    std::vector<bool> landmarks_mask;      // 68: landmark takes part in the fit and the rectangle
    std::vector<float> previous_landmarks; // the landmarks of the last fit
    std::vector<float> landmarks_brows;    // 40: x, y of the 20 brow landmarks
    std::vector<float> latents;            // 36 once fitted
    std::vector<float> ears_landmarks;
    std::vector<float> ears_latents;
    pixel_rect face_rect;
    std::uint64_t frame_counter = 0;
    landmark_filter filter;
    latent_anti_jitter anti_jitter;
    landmark_filter brows_filter;
    landmark_filter ears_filter;
    bool mouth_flag = true;
    // The slot's input was refused and that has been logged.
    bool refused = false;
    std::unique_ptr<projection_model> landmark_model;
    std::unique_ptr<projection_model> vertex_model;
    std::unique_ptr<projection_model> default_landmark_model;
};

} // namespace zvl::features
