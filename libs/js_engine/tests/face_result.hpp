#pragma once

#include "zvl/types/event_pool.hpp"
#include "zvl/types/zor_recognition_result.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zvl::test {

// A recognition result with one face: its detection flag, its landmarks
// and `latents` latents of 0.5.
inline std::unique_ptr<::zvl::zor_recognition_result, ::zvl::event_deleter>
one_face(std::int32_t detected, std::size_t latents, std::vector<float> landmarks)
{
    auto result = ::zvl::make_event<::zvl::zor_recognition_result>();
    ::zvl::face_data face;
    face.detected = detected;
    face.landmarks = std::move(landmarks);
    face.latents.assign(latents, 0.5f);
    result->faces = {face};
    return result;
}

} // namespace zvl::test
