/*
 * Picks the face the crop features work on and supplies the geometry and byte conversion around
 * their crops.
 */
#include "zvl/recognizer/internal/features/face_crops/face_crop_common.hpp"

#include "zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <cmath>
#include <numbers>

namespace zvl::features {

// The pointer refers into the frame's own result, so it must not outlive that result.
const face_data* first_tracked_face(const frame_data& frame, bool brows)
{
    const auto* result = frame.find_event<zor_recognition_result>();
    if (!result || result->faces.empty())
        return nullptr;
    const face_data& face = result->faces.front();
    if (face.landmarks.size() < landmark_floats)
        return nullptr;
    if (brows && face.brows_lms.size() < brow_floats)
        return nullptr;
    return &face;
}

// With a at (100, 100) and b at (200, 100), atan2 gives 180 degrees and the result is 0. With a at
// y 110 it is about -5.7; at y 90 it is about -354.3, the same turn as 5.7, so compare angles
// modulo 360.
float roll_angle(const std::vector<float>& landmarks, int a, int b)
{
    const auto at = [&](int i) { return landmarks[std::size_t(i)]; };
    const float turn = std::atan2(at(2 * a + 1) - at(2 * b + 1), at(2 * a) - at(2 * b)) * 180.f;
    return static_cast<float>(static_cast<double>(turn) / std::numbers::pi - 180.0);
}

transformation mirror_then_basis(const full_image_t& image)
{
    const transformation mirror(image.full_roi, image.full_roi, transformation::deg_0, image.get_mirroring(), false);
    return mirror >> image.basis_transform;
}

void probabilities_to_bytes(const float* p, std::size_t count, std::uint8_t* bytes)
{
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = to_mask_byte(p[i] * 255.f);
}

} // namespace zvl::features
