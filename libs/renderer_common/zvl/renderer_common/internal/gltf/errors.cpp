/*
 * Funnels the import's failures through one throw, with the line taken from each record.
 */
#include "zvl/renderer_common/internal/renderer_common_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl::gltf::errors {

void raise(const failure& f) { zvl::raise<std::runtime_error>(source, f.line, f.text); }

} // namespace zvl::gltf::errors
