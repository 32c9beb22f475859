/*
 * Raises a std::runtime_error built from the ears error constants, without reading the frame or
 * adding a marker event to it.
 */
#include "zvl/recognizer/internal/features/face/correctors/correction_activators.hpp"

#include "zvl/recognizer/internal/recognizer_errors.hpp"

#include <zvl/utils/errors.hpp>

namespace zvl::features {

void ears_correction_activator::process_impl(frame_data&)
{
    raise<std::runtime_error>(recognizer_errors::ears_unit, recognizer_errors::ears_disabled_line,
                              recognizer_errors::ears_disabled);
}

} // namespace zvl::features
