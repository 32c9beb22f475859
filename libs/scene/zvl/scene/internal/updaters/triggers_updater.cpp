#include "zvl/scene/internal/updaters/updaters.hpp"

#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/components/face_tracker.hpp"
#include "zvl/scene/internal/updaters/updater_support.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>

namespace zvl {

namespace {

// The first face tracker below root in the updaters' walk order.
components::face_tracker* first_face_tracker(const entity& root)
{
    for (const auto& child : root.children()) {
        if (auto* tracker = component_as<components::face_tracker>(*child, interfaces::component_type::face_tracker))
            return tracker;
        if (auto* below = first_face_tracker(*child))
            return below;
    }
    return nullptr;
}

template <class Event>
bool flag_of(const frame_data& frame)
{
    const Event* event = frame.find_event<Event>();
    return event != nullptr && event->value;
}

} // namespace

void triggers_updater::update(scene& owner, frame_data& frame, std::int64_t, const quat&)
{
    // The trigger features publish one value per frame, not per face, so
    // only one tracker receives them.
    components::face_tracker* tracker = first_face_tracker(*owner.root());
    if (tracker == nullptr)
        return;
    tracker->set_mouth_open(flag_of<mouth_open_event>(frame));
    tracker->set_smiling(flag_of<smile_event>(frame));
    tracker->set_eyebrows_up(flag_of<brows_raised_event>(frame));
    tracker->set_disgust(flag_of<brows_shifted_event>(frame));
    // Without an eye-state result the eyes count as open here, although
    // the scene's own trigger statuses report them closed.
    const eye_state* eyes = frame.find_event<eye_state>();
    tracker->set_eyes_status(eyes != nullptr ? interfaces::eyes_status{eyes->left_open, eyes->right_open}
                                             : interfaces::eyes_status{true, true});
}

} // namespace zvl
