#pragma once

// Conversions from the scene's enumerations (the ones scripts and effect
// configurations use) to the render framework's. Every value the framework
// cannot represent fails with std::runtime_error.

#include "zvl/fxr/frame_resources.hpp"
#include "zvl/scene/internal/scene/attribute_type.hpp"

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

namespace zvl {

// Scene parameter type 0 vec4, 1 mat2x4, 2 mat3x4, 3 mat4.
::zvl::fxr::parameter_type fxr_parameter_type_cast(std::uint32_t type);

// (component type, component count, normalized, name) -> (format, bytes).
// The name plays no part in the result.
std::pair<::zvl::fxr::attrib_type, std::uint32_t>
gl_scene_attrib_type_cast(std::tuple<attribute_type, std::uint32_t, bool, std::string> attribute);

// Blending mode (script enum BlendingMode), 0 OFF to 8 MAX.
::zvl::fxr::blend_mode fxr_blend_mode_cast(std::uint32_t mode);

// A zvl::interfaces::pixel_format_type value.
::zvl::fxr::attachment_format fxr_attachment_format_cast(std::uint32_t pixel_format);

// Script enum AttachmentLoadOp: DONT_CARE 0, CLEAR 1, LOAD 2.
::zvl::fxr::load_operation fxr_load_operation_cast(std::uint32_t operation);

// Script enum AttachmentStoreOp: SAVE 0, DISCARD 1 (SAVE becomes store 1,
// DISCARD becomes discard 0).
::zvl::fxr::store_operation fxr_store_operation_cast(std::uint32_t operation);

} // namespace zvl
