/*
 * Publishes the landmarks of the first face as an eye position event; without a face, or with too
 * few landmarks, the frame gets no event.
 */
#include "zvl/recognizer/internal/features/face/eyes.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/zor_recognition_result.hpp>

namespace zvl::features {

namespace {

constexpr const char* short_landmarks = "Eyes: face with fewer than 48 landmarks skipped";
// The last eye landmark is 47.
constexpr std::size_t landmark_floats = 2 * 48;

} // namespace

void eyes::process_impl(frame_data& frame)
{
    const auto& result = frame.get_event<zor_recognition_result>();
    if (result.faces.empty()) {
        m_warn(tag(), input_texts::no_faces);
        return;
    }
    const auto& landmarks = result.faces.front().landmarks;
    // Empty landmarks pass without a warning; a list of 1 to 95 floats is warned about, since 48
    // points need 96.
    if (landmarks.empty())
        return;
    if (landmarks.size() < landmark_floats) {
        m_warn(tag(), short_landmarks);
        return;
    }
    frame.add_event(make_event<eye_position>(std::span<const float>(landmarks)));
}

} // namespace zvl::features
