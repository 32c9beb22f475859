#include "zvl/recognizer/internal/features/face/glasses.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zvl::features {

namespace {

constexpr std::size_t landmark_floats = 2 * 68;
constexpr int side = face_occlusion_network::side;

// The square around the eye whose corners are landmarks a and b, half as
// wide as the larger of their distances along x and y.
pixel_rect eye_square(std::span<const float> l, std::size_t a, std::size_t b)
{
    const float ax = l[2 * a], ay = l[2 * a + 1], bx = l[2 * b], by = l[2 * b + 1];
    const auto s = std::int32_t(std::max(std::fabs(bx - ax), std::fabs(by - ay)) * 0.5f);
    const std::int32_t h = s / 2;
    return {std::int32_t((ax + bx) * 0.5f - float(h)), std::int32_t((ay + by) * 0.5f - float(h)), s, s};
}

int zero_bytes(std::span<const std::uint8_t> mask, pixel_rect r)
{
    // Clipped to the mask: a square reaching past its edge only counts
    // what lies inside.
    const int left = std::max(r.x, 0), top = std::max(r.y, 0);
    const int right = std::min(r.x + r.width, side), bottom = std::min(r.y + r.height, side);
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += mask[std::size_t(y) * side + std::size_t(x)] == 0;
    return count;
}

} // namespace

bool wears_glasses(std::span<const std::uint8_t> mask, const transformation& to_mask, std::span<const float> landmarks,
                   const transformation& to_landmarks)
{
    if (mask.size() < std::size_t(side) * side || landmarks.size() < landmark_floats)
        return false;
    const transformation landmarks_to_mask = to_landmarks.inverse() >> to_mask;
    for (auto [a, b] : {std::pair<std::size_t, std::size_t>{36, 39}, {42, 45}}) {
        const pixel_rect r = landmarks_to_mask.transform_rect(eye_square(landmarks, a, b));
        if (r.width > 0 && r.height > 0 && zero_bytes(mask, r) > glasses::zero_bytes_limit)
            return true;
    }
    return false;
}

glasses::glasses() : base("glasses")
{
    // The inner network is no feature and raises no flag of its own.
    m_aux_flag = false;
}

glasses::glasses(std::unique_ptr<nn::coreml_runner> runner) : base("glasses"), m_network(std::move(runner)) {}

void glasses::process_impl(frame_data& frame)
{
    const occlusion_mask occlusion = m_network.run(frame);
    bool answer = false;
    if (!occlusion.mask.empty()) {
        const auto& result = frame.get_event<zor_recognition_result>();
        answer =
            wears_glasses(occlusion.mask, occlusion.to_mask, result.faces.front().landmarks, result.basis_transform);
    }
    frame.add_event(make_event<glasses_event>(answer));
}

} // namespace zvl::features
