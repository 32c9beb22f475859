/*
 * Turns tracker entities on or off according to what the frame's results contain. Face trackers
 * are decided by their own face's detected value, skeleton and ring hand trackers and landmark
 * body trackers by whether the matching event exists at all. Other tracking types keep the flag
 * they had. The face pass also stores has_face, which morphs_updater reads, so this update has to
 * come before that one for the flag to describe the same frame.
 */
#include "zvl/scene/internal/updaters/updaters.hpp"

#include "zvl/scene/internal/components/body_tracker.hpp"
#include "zvl/scene/internal/components/face_tracker.hpp"
#include "zvl/scene/internal/components/hand_tracker.hpp"
#include "zvl/scene/internal/entity/entity_walk.hpp"
#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/updaters/updater_support.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/zor_recognition_result.hpp>

namespace zvl {

namespace {

using interfaces::component_type;

// Hand tracking types whose presence is a whole event of the frame.
constexpr std::int32_t k_skeleton = 0;
constexpr std::int32_t k_ring = 1;
// The only body tracking type: landmarks.
constexpr std::int32_t k_landmarks = 0;

// A tracker entity shows while its object is present and its parent shows.
void show_if(entity& e, bool present)
{
    bool active = false;
    if (present) {
        const auto parent = e.parent();
        active = parent == nullptr || parent->is_active();
    }
    e.set_active(active);
}

bool face_present(const zor_recognition_result* result, const components::face_tracker& tracker)
{
    const auto face = tracker.get_face();
    if (result == nullptr || face == nullptr)
        return false;
    // A negative index wraps to a large unsigned value and fails the size check, so it counts as
    // no face.
    const auto index = static_cast<std::uint32_t>(face->get_index());
    return index < result->faces.size() && result->faces[index].detected > 0;
}

} // namespace

void entities_visibility::update(scene& owner, frame_data& frame, std::int64_t, const quat&)
{
    const zor_recognition_result* faces = frame.find_event<zor_recognition_result>();
    for_each_descendant(*owner.root(), [&](entity& e) {
        if (auto* tracker = component_as<components::face_tracker>(e, component_type::face_tracker)) {
            const bool present = face_present(faces, *tracker);
            show_if(e, present);
            tracker->set_has_face(present);
        }
    });

    // The passes run one after another, so a hand tracker directly below a face tracker entity
    // sees the parent flag set in this update.
    for_each_descendant(*owner.root(), [&](entity& e) {
        auto* tracker = component_as<components::hand_tracker>(e, component_type::hand_tracker);
        if (tracker == nullptr)
            return;
        if (tracker->get_type() == k_skeleton)
            show_if(e, frame.find_event<hand_skelet_result>() != nullptr);
        else if (tracker->get_type() == k_ring)
            show_if(e, frame.find_event<ring_result>() != nullptr);
    });

    for_each_descendant(*owner.root(), [&](entity& e) {
        auto* tracker = component_as<components::body_tracker>(e, component_type::body_tracker);
        if (tracker != nullptr && tracker->get_tracking_type() == k_landmarks)
            show_if(e, frame.find_event<pose_estimation_event>() != nullptr);
    });
}

} // namespace zvl
