/*
 * Fills the sixteen points of eye_position in one pass over six mirrored landmark pairs, summing
 * each eye on the way to get its centre.
 */
#include "zvl/types/frame_results.hpp"

#include <stdexcept>

namespace zvl {

eye_position::eye_position(std::span<const float> landmarks)
{
    // Contour points of the first eye and their mirrors on the second.
    constexpr int pairs[6][2] = {{36, 45}, {37, 44}, {38, 43}, {39, 42}, {40, 47}, {41, 46}};
    // The last value read is the y of point 47, at index 95, so 96 floats suffice.
    if (landmarks.size() < 2 * 48)
        throw std::invalid_argument("eye_position needs the landmarks up to point 47");
    auto point = [&](int i) { return point2d{landmarks[2 * i], landmarks[2 * i + 1]}; };
    point2d first{}, second{};
    for (int k = 0; k < 6; ++k) {
        point2d a = point(pairs[k][0]);
        point2d b = point(pairs[k][1]);
        points[2 * k] = a;
        points[2 * k + 1] = b;
        first = {first.x + a.x, first.y + a.y};
        second = {second.x + b.x, second.y + b.y};
    }
    first = {first.x / 6.f, first.y / 6.f};
    second = {second.x / 6.f, second.y / 6.f};
    points[12] = first;
    points[13] = second;
    points[14] = {(first.x + second.x) / 2.f, (first.y + second.y) / 2.f};
    // An offset, not a position: centres (100, 50) and (160, 54) give (-60, -4).
    points[15] = {first.x - second.x, first.y - second.y};
}

} // namespace zvl
