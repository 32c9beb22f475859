#pragma once

// The occlusion feature (OCCLUSION): an upright 128 x 128 crop around the
// first tracked face, in Y, V, U planes plus the network's own previous
// output, becomes a two-valued mask of what covers the face; blobs under
// 400 pixels are dropped and holes filled before it is published. The
// network runs on every frame with a face.

#include <zvl/recognizer/internal/features/feature_classes.hpp>
#include <zvl/recognizer/internal/features/feature_state.hpp>
#include <zvl/types/transformation.hpp>

#include <cstdint>
#include <vector>

namespace zvl::features {

struct occlusion_result {
    // Empty or 128 x 128 bytes, each 0 or 255.
    std::vector<std::uint8_t> mask;
    // Camera image onto mask pixels; the identity with an empty mask.
    transformation transform;
};

// Drops outer blobs of area below 400 and fills every hole, in place, on a
// side x side mask of 0 and 255.
void clean_occlusion_mask(std::vector<std::uint8_t>& mask, int side);

template <>
class occlusion<nn::coreml_runner> final : public stateful_base<occlusion<nn::coreml_runner>> {
public:
    occlusion();

    // The crop and the network run alone, for other features holding their
    // own object; changes only this object's state.
    occlusion_result run_model(const frame_data& frame);

protected:
    void process_impl(frame_data& frame) override;
    // Empties the previous-output plane.
    void clean_impl() override;
};

} // namespace zvl::features
