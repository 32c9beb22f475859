/*
 * Translates plain scene values into the render framework's enumerations. Where both sides number
 * their values alike, a range check and a cast are enough; where they differ, a switch or computed
 * code does the mapping. The functions share no state, and each rejected value ends in the same
 * throwing helper with its own line and message.
 */
#include "zvl/scene/internal/render/fxr_renderer/misc/types_casts.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl {

namespace {

namespace errors = scene_errors::types_casts;

// Being noreturn, this can end a switch branch or a whole function without a return statement
// after it.
[[noreturn]] void fail(int line, const char* message) { raise<std::runtime_error>(errors::k_source, line, message); }

} // namespace

::zvl::fxr::parameter_type fxr_parameter_type_cast(std::uint32_t type)
{
    if (type > 3)
        fail(errors::k_parameter_type_line, errors::k_parameter_type);
    return static_cast<::zvl::fxr::parameter_type>(type);
}

// Builds the framework's format code from the component type and count: float32 takes codes 0 to
// 3, uint32 4 to 7, and the other types fixed codes. Three uint32 components give code 3 + 3 = 6
// and 4 * 3 = 12 bytes. Four bits8 components are handled before the switch; other bits8 counts
// reach its default and fail.
std::pair<::zvl::fxr::attrib_type, std::uint32_t>
gl_scene_attrib_type_cast(std::tuple<attribute_type, std::uint32_t, bool, std::string> attribute)
{
    const auto [type, components, normalized, name] = std::move(attribute);
    const auto format = [](std::uint32_t value) { return static_cast<::zvl::fxr::attrib_type>(value); };
    if (type == attribute_type::bits8 && components == 4)
        return {format(normalized ? 11 : 10), 4};
    switch (type) {
    case attribute_type::float32:
        if (components < 1 || components > 4)
            fail(errors::k_float_components_line, errors::k_vertices_count);
        return {format(components - 1), 4 * components};
    case attribute_type::uint32:
        if (components < 1 || components > 4)
            fail(errors::k_uint_components_line, errors::k_vertices_count);
        return {format(components + 3), 4 * components};
    case attribute_type::bits16:
        if (components == 2)
            return {format(8), 4};
        if (components == 4)
            return {format(9), 8};
        // This call throws, so control cannot fall through into the packed case.
        fail(errors::k_short_components_line, errors::k_vertices_count);
    case attribute_type::packed_2_10_10_10:
        return {format(normalized ? 15 : 14), 4};
    default:
        fail(errors::k_vertex_format_line, errors::k_vertex_format);
    }
}

::zvl::fxr::blend_mode fxr_blend_mode_cast(std::uint32_t mode)
{
    if (mode > 8)
        fail(errors::k_blend_mode_line, errors::k_blend_mode);
    return static_cast<::zvl::fxr::blend_mode>(mode);
}

::zvl::fxr::attachment_format fxr_attachment_format_cast(std::uint32_t pixel_format)
{
    // Scene value -> fxr value; RGBA32F pixels are converted to 16-bit
    // floats before upload, so both float RGBA formats become RGBA16F.
    switch (pixel_format) {
    case 0:
        return ::zvl::fxr::attachment_format::R8;
    case 1:
        return ::zvl::fxr::attachment_format::RG8;
    case 2:
        return ::zvl::fxr::attachment_format::RGB8;
    case 3:
        return ::zvl::fxr::attachment_format::RGBA8;
    case 4:
        return ::zvl::fxr::attachment_format::BGRA8;
    case 5:
        return ::zvl::fxr::attachment_format::R16F;
    case 6:
        return ::zvl::fxr::attachment_format::RG16F;
    case 7:
        return ::zvl::fxr::attachment_format::RGBA16F;
    case 9:
        return ::zvl::fxr::attachment_format::RGBA16F;
    case 10:
        return ::zvl::fxr::attachment_format::RGB10A2;
    case 11:
        return ::zvl::fxr::attachment_format::DEPTH16;
    case 12:
        return ::zvl::fxr::attachment_format::DEPTH24;
    // Value 8 has no case above, so it fails here like anything over 12.
    default:
        fail(errors::k_attachment_format_line, errors::k_attachment_format);
    }
}

::zvl::fxr::load_operation fxr_load_operation_cast(std::uint32_t operation)
{
    if (operation > 2)
        fail(errors::k_load_op_line, errors::k_load_op);
    return static_cast<::zvl::fxr::load_operation>(operation);
}

::zvl::fxr::store_operation fxr_store_operation_cast(std::uint32_t operation)
{
    // The two sides number these operations in opposite order, so a plain cast would swap storing
    // and discarding.
    switch (operation) {
    case 0:
        return ::zvl::fxr::store_operation::store;
    case 1:
        return ::zvl::fxr::store_operation::discard;
    default:
        fail(errors::k_store_op_line, errors::k_store_op);
    }
}

} // namespace zvl
