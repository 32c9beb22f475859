#include "zvl/recognizer/internal/features/face/face_triggers.hpp"

#include "zvl/recognizer/internal/features/face/action_units_model.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <span>

namespace zvl::features {

namespace {

// Sums are formed in float and every comparison is strict, against the
// threshold as a float: a unit of exactly 0.4f is not above 0.4 (in double
// it would be, by the float's rounding).
bool above(float value, float threshold) { return value > threshold; }

// Per trigger: the event it publishes, from the units or, without them,
// from the default.
template <class Self>
struct trigger_rule;

template <>
struct trigger_rule<open_mouth> {
    static event_ptr make(const float* u)
    {
        bool open = u && above(u[au::jaw_open] - u[au::mouth_close] + u[au::mouth_funnel], 0.2f);
        return make_event<mouth_open_event>(open);
    }
};

template <>
struct trigger_rule<smile> {
    static event_ptr make(const float* u)
    {
        return make_event<smile_event>(u && above(u[au::mouth_smile_right], 0.2f) &&
                                       above(u[au::mouth_smile_left], 0.2f));
    }
};

template <>
struct trigger_rule<raised_brows> {
    static event_ptr make(const float* u)
    {
        return make_event<brows_raised_event>(
            u && (above(u[au::brow_outer_up_right], 0.6f) || above(u[au::brow_outer_up_left], 0.6f)));
    }
};

template <>
struct trigger_rule<shifted_brows> {
    static event_ptr make(const float* u)
    {
        return make_event<brows_shifted_event>(
            u && (above(u[au::brow_down_right], 0.4f) || above(u[au::brow_down_left], 0.4f)));
    }
};

// A blink weight that is not a number leaves the eye open.
template <>
struct trigger_rule<eyes_closed> {
    static event_ptr make(const float* u)
    {
        bool left_open = !(u && above(u[au::eye_blink_right], 0.4f));
        bool right_open = !(u && above(u[au::eye_blink_left], 0.4f));
        return make_event<eye_state>(left_open, right_open);
    }
};

// The first face's 51 units, or null. Records from elsewhere (a host adds
// action units to a frame) may be short; those count as none.
const float* first_face_units(const frame_data& frame)
{
    const auto* units = frame.find_event<action_units_data>();
    if (!units || units->faces.empty() || units->faces.front().units.size() < action_unit_count)
        return nullptr;
    return units->faces.front().units.data();
}

} // namespace

template <class Self>
void face_trigger<Self>::postprocess_impl(frame_data& frame, frame_data&)
{
    if (!frame.find_event<zor_recognition_result>())
        return;
    frame.add_event(trigger_rule<Self>::make(first_face_units(frame)));
}

template class face_trigger<open_mouth>;
template class face_trigger<smile>;
template class face_trigger<raised_brows>;
template class face_trigger<shifted_brows>;
template class face_trigger<eyes_closed>;

} // namespace zvl::features
