#pragma once

// A face of 68 landmarks in the classic layout (jaw 0..16, brows 17..21 and
// 22..26, nose 27..35, eyes 36..41 and 42..47, mouth 48..67; x and y
// interleaved, image pixels) turned into the record a host hands to the
// face tracker: the 68 landmarks, 68 mask flags and 20 brow points.

#include <zvl/interfaces/frame_values.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <vector>

namespace zvl::test {

inline constexpr std::size_t face_landmark_count = 68;
inline constexpr std::size_t brow_point_count = 20;

// The 68-point landmark at each of the five stations of a brow, from its
// outer end to its inner end, as the tracker reads both brows: the first
// brow is the one of landmarks 17..21, which already run outer to inner;
// the second runs 22 (inner) to 26 (outer) and is taken backwards.
inline constexpr std::array<std::array<int, 5>, 2> brow_stations = {{{17, 18, 19, 20, 21}, {26, 25, 24, 23, 22}}};

// The 20 brow points: per brow (first 17..21, then 26..22) five pairs from
// the outer end to the inner end, each pair the brow's upper edge, then its
// lower edge. The 68-point brow landmarks run along the brow's middle line,
// so the edges lie half a brow's thickness either side of them, across the
// face: the thickness is a fourteenth of the distance between the eye
// centres (as on the head model), "up" is perpendicular to the line
// through the eye centres, on the side away from the mouth. At the outer
// end the edges meet, so its pair is the landmark twice.
inline std::vector<float> brow_points_of(std::span<const float> landmarks)
{
    if (landmarks.size() != 2 * face_landmark_count)
        throw std::invalid_argument("68 landmarks (136 floats) expected");
    auto mean = [&](int first, int last) {
        std::array<float, 2> m{0.0f, 0.0f};
        for (int i = first; i <= last; ++i) {
            m[0] += landmarks[static_cast<std::size_t>(2 * i)];
            m[1] += landmarks[static_cast<std::size_t>(2 * i + 1)];
        }
        const auto n = static_cast<float>(last - first + 1);
        return std::array<float, 2>{m[0] / n, m[1] / n};
    };
    const auto eye_a = mean(36, 41), eye_b = mean(42, 47), mouth = mean(48, 67);
    const float ex = eye_b[0] - eye_a[0], ey = eye_b[1] - eye_a[1];
    const float distance = std::hypot(ex, ey);
    float ux = 0.0f, uy = 0.0f;
    if (distance > 0.0f) {
        ux = -ey / distance;
        uy = ex / distance;
        // Away from the mouth.
        const float mx = mouth[0] - 0.5f * (eye_a[0] + eye_b[0]), my = mouth[1] - 0.5f * (eye_a[1] + eye_b[1]);
        if (ux * mx + uy * my > 0.0f) {
            ux = -ux;
            uy = -uy;
        }
    }
    const float half = distance / 28.0f;
    std::vector<float> brows;
    brows.reserve(2 * brow_point_count);
    for (const auto& stations : brow_stations)
        for (std::size_t k = 0; k < stations.size(); ++k) {
            const float x = landmarks[static_cast<std::size_t>(2 * stations[k])];
            const float y = landmarks[static_cast<std::size_t>(2 * stations[k] + 1)];
            const float h = k == 0 ? 0.0f : half;
            brows.insert(brows.end(), {x + h * ux, y + h * uy, x - h * ux, y - h * uy});
        }
    return brows;
}

// The face as the host supplies it: every landmark takes part in the fit.
inline zvl::interfaces::external_face external_face_of(std::span<const float> landmarks)
{
    zvl::interfaces::external_face face;
    face.landmarks_brows = brow_points_of(landmarks);
    face.landmarks.assign(landmarks.begin(), landmarks.end());
    face.landmarks_mask.assign(face_landmark_count, true);
    return face;
}

} // namespace zvl::test
