#pragma once

// These texts and their line numbers are the system's published messages, not source positions.

namespace zvl::types_errors {

inline constexpr const char* frame_data_unit = "libs/types/zvl/types/frame_data";
inline constexpr const char* full_image_unit = "libs/types/zvl/types/full_image";

// An event asked of a frame that does not carry it: the text goes on with
// the event's name and no_event_tail.
inline constexpr int no_event_line = 89;
inline constexpr const char* no_event_head = "No event with name \"";
inline constexpr const char* no_event_tail = "\" in frame_data";

// YUV images: an unknown colour standard is reported from the line of the
// conversion that met it.
inline constexpr int yuv_to_rgb_line = 200;
inline constexpr int rgb_to_yuv_line = 216;
inline constexpr const char* unknown_standard = "Can't get yuv standard";
inline constexpr int nv12_planes_line = 331;
inline constexpr const char* nv12_planes = "yuv nv12 format has only 2 planes";
inline constexpr int bad_yuv_format_line = 337;
inline constexpr const char* bad_yuv_format = "Incorrect yuv format";

// Camera images resampled for the networks and the scene; reported from
// where the conversions were first written.
inline constexpr const char* conversions_unit = "libs/recognizer/zvl/recognizer/internal/nn/helpers";
inline constexpr int conversion_coeffs_line = 52;
inline constexpr const char* conversion_incorrect_yuv = "Incorrect yuv format";
inline constexpr int conversion_pixel_format_line = 97;
inline constexpr const char* conversion_pixel_format = "Unsupported pixel format.";

} // namespace zvl::types_errors
