#pragma once

// Whether the first tracked face wears glasses: its own run of the
// face-occlusion network, then the unoccluded pixels around each eye.
// Publishes an answer with every frame, false without a face.

#include <zvl/recognizer/internal/features/face/glasses_occlusion.hpp>
#include <zvl/recognizer/internal/features/feature_base.hpp>

#include <cstdint>
#include <span>

namespace zvl::features {

// The decision on one occlusion mask (side x side bytes) whose
// transformation from the frame space is to_mask, for landmarks (68 x, y
// pairs) in the coordinates that to_landmarks maps the frame space into:
// more than 10 zero bytes in either eye square. The squares are clipped to
// the mask.
bool wears_glasses(std::span<const std::uint8_t> mask, const transformation& to_mask, std::span<const float> landmarks,
                   const transformation& to_landmarks);

class glasses final : public base<glasses> {
public:
    glasses();
    explicit glasses(std::unique_ptr<nn::coreml_runner> runner);

    static constexpr int zero_bytes_limit = 10;

protected:
    void process_impl(frame_data& frame) override;
    void clean_impl() override { m_network.clean(); }

private:
    face_occlusion_network m_network;
};

} // namespace zvl::features
