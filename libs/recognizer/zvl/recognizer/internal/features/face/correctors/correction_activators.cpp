#include "zvl/recognizer/internal/features/face/correctors/correction_activators.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/utils/errors.hpp>

namespace zvl::features {

namespace {

inline constexpr const char* ears_unit =
    "libs/recognizer/zvl/recognizer/internal/features/face/correctors/ears_correction_activator";
inline constexpr int ears_disabled_line = 23;
inline constexpr const char* ears_disabled = "Ears correction is disabled for your SDK build";

template <int Id>
void mark(frame_data& frame)
{
    frame.add_event(make_event<empty_event<Id>>());
}

} // namespace

void eyes_correction_activator::process_impl(frame_data& frame) { mark<511>(frame); }
void lips_correction_activator::process_impl(frame_data& frame) { mark<512>(frame); }
void actionunits_antijitter_activator::process_impl(frame_data& frame) { mark<515>(frame); }

void ears_correction_activator::process_impl(frame_data&)
{
    raise<std::runtime_error>(ears_unit, ears_disabled_line, ears_disabled);
}

} // namespace zvl::features
