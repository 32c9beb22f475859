#include "zvl/recognizer/internal/features/face/correctors/correction_activators.hpp"

#include <zvl/utils/errors.hpp>

namespace zvl::features {

namespace {

inline constexpr const char* ears_unit =
    "libs/recognizer/zvl/recognizer/internal/features/face/correctors/ears_correction_activator";
inline constexpr int ears_disabled_line = 23;
inline constexpr const char* ears_disabled = "Ears correction is disabled for your SDK build";

} // namespace

void ears_correction_activator::process_impl(frame_data&)
{
    raise<std::runtime_error>(ears_unit, ears_disabled_line, ears_disabled);
}

} // namespace zvl::features
