#pragma once

// What the face-crop features share: the first tracked face with enough
// landmarks, the roll angle between two landmarks, the transformation from
// the camera image through its mirroring and basis onto a crop, and the
// conversion of probabilities into mask bytes.

#include <zvl/types/transformation.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvl {
class face_data;
class frame_data;
class full_image_t;
} // namespace zvl

namespace zvl::features {

// Floats of the 68 landmarks and of the 20 brow points (x, y pairs).
inline constexpr std::size_t landmark_floats = 136;
inline constexpr std::size_t brow_floats = 40;

// The first face of the frame's newest face-tracking result when it carries
// all 68 landmarks (and, with brows set, all 20 brow points); null when the
// frame has no result, no face or a shorter vector.
const face_data* first_tracked_face(const frame_data& frame, bool brows = false);

// Degrees by which the line from landmark b to landmark a is turned from
// the horizontal pointing left; 0 for an upright face whose landmark a lies
// left of b.
float roll_angle(const std::vector<float>& landmarks, int a, int b);

// The camera image's own mirroring, then its basis: a crop transformation
// composed after it maps camera-image pixels onto the crop.
transformation mirror_then_basis(const full_image_t& image);

// Probabilities as mask bytes: lroundf(p * 255) clamped to 0..255.
void probabilities_to_bytes(const float* p, std::size_t count, std::uint8_t* bytes);

} // namespace zvl::features
