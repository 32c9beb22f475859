/*
 * Gathers the static type ids of the five face triggers, so that callers get them without
 * including the internal trigger header.
 */
#include <zvl/recognizer/face_trigger_ids.hpp>
#include <zvl/recognizer/internal/features/face/face_triggers.hpp>

namespace zvl {

std::array<unsigned long, 5> face_trigger_type_ids()
{
    return {features::open_mouth::static_type_id(), features::smile::static_type_id(),
            features::raised_brows::static_type_id(), features::shifted_brows::static_type_id(),
            features::eyes_closed::static_type_id()};
}

} // namespace zvl
