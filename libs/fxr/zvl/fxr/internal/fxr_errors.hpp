#pragma once

// These texts and their line numbers are the system's published messages, not source positions.

namespace zvl::fxr_errors {

inline constexpr const char* texture_unit = "libs/fxr/fxr/fxr_gl/texture";

inline constexpr int unknown_attachment_line = 28;
inline constexpr const char* unknown_attachment = "unknown attachment_format";
inline constexpr int unsupported_attachment_line = 101;
inline constexpr const char* unsupported_attachment = "unsupported attachment_format";

} // namespace zvl::fxr_errors

namespace zvl::fxr_errors {

inline constexpr const char* account_unit = "libs/fxr/zvl/fxr/device_account";
inline constexpr int over_limit_line = 64;
// The kind of what is charged, the bytes asked, its name, the others'
// bytes and the limit.
inline constexpr const char* over_limit =
    "The effect's %s would hold %llu bytes for %s beside the %llu bytes of the others, past their limit of %llu bytes";
inline constexpr const char* kind_images = "images";
inline constexpr const char* kind_render_targets = "render targets";
inline constexpr const char* kind_geometry = "geometry";
inline constexpr const char* kind_parameters = "parameters";

} // namespace zvl::fxr_errors
