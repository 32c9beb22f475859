#pragma once

#include <string_view>

namespace zvl {

// The configuration of the built-in empty effect: the camera image and
// nothing else.
extern const std::string_view k_empty_effect_configuration;

} // namespace zvl
