#pragma once

// These texts and their line numbers are the system's published messages, not source positions.

namespace zvl::fxr_errors {

inline constexpr const char* texture_unit = "libs/fxr/fxr/fxr_gl/texture";

inline constexpr int unknown_attachment_line = 28;
inline constexpr const char* unknown_attachment = "unknown attachment_format";
inline constexpr int unsupported_attachment_line = 101;
inline constexpr const char* unsupported_attachment = "unsupported attachment_format";

} // namespace zvl::fxr_errors
