#pragma once

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <cstddef>
#include <cstdint>

namespace zvl {

// The entry of the result for the face a face-tracker component follows.
// Null when it follows no face or the result holds no face at its index,
// which happens for a frame or two after a face is lost.
inline const face_data* tracked_face(interfaces::component& tracker, const zor_recognition_result& result)
{
    const auto face = tracker.as_face_tracker()->get_face();
    if (face == nullptr)
        return nullptr;
    const std::int32_t index = face->get_index();
    if (index < 0 || static_cast<std::size_t>(index) >= result.faces.size())
        return nullptr;
    return &result.faces[static_cast<std::size_t>(index)];
}

} // namespace zvl
