/*
 * Gives recognizer failures a fixed identity: a unit path, a line number and a message, kept apart
 * from the code that raises them. A raise site passes the three together, as set_mode does with
 * unit, bad_mode_line and bad_mode. Texts that end in a space are beginnings, to be completed with
 * a value. All are inline constants, so many sources can include the header and share one
 * definition of each.
 */
#pragma once

// These texts and their line numbers are the system's published messages, not source positions.

namespace zvl::recognizer_errors {

// Inside face_tracker the same name means another path, so code there must qualify this one.
inline constexpr const char* unit = "libs/recognizer/zvl/recognizer/recognizer";
inline constexpr const char* interface_unit = "libs/recognizer/zvl/recognizer/recognizer_djinni";
inline constexpr const char* registry_unit = "libs/recognizer/zvl/recognizer/internal/features/feature_registry";

inline constexpr int no_full_image_line = 429;
inline constexpr const char* no_full_image = "full image does not exist!";

inline constexpr int dependency_order_line = 524;
// Three pieces with room for two ids between them; the spaces at the joints are part of the texts.
// With ids 12 and 30 they read "no feature instance with id 12 exists when requested as dependency
// for feature 30. ensure ...".
inline constexpr const char* dependency_order_head = "recognizer: no feature instance with id ";
inline constexpr const char* dependency_order_middle = " exists when requested as dependency for feature ";
inline constexpr const char* dependency_order_tail = ". ensure feature list order is correct.";

inline constexpr int not_registered_line = 897;
inline constexpr const char* not_registered = "recognizer: feature is requested but not registered. id ";

inline constexpr int bad_mode_line = 190;
// set_mode appends the mode as a number, so a value of 7 ends the text in "mode 7". It raises
// before it touches m_mode, which keeps its old value.
inline constexpr const char* bad_mode = "recognizer: unsupported recognizer mode ";

inline constexpr int null_feature_line = 930;
inline constexpr const char* null_feature = "recognizer: feature is null";

inline constexpr int no_instance_line = 950;
inline constexpr const char* no_instance = "recognizer: feature factory returned no instance. id ";

inline constexpr int bad_frame_line = 60;
inline constexpr const char* bad_frame = "recognizer: frame data is null or not made by frame_data::create";

inline constexpr int unsupported_id_line = 107;
inline constexpr const char* unsupported_id = "Unsupported Feature ID";

// Image conversions of the networks.
inline constexpr const char* conversions_unit = "libs/recognizer/zvl/recognizer/internal/nn/helpers";
// The NV12 and I420 layout errors share one text, so only the line number tells them apart.
inline constexpr int conversion_nv12_layout_line = 168;
inline constexpr int conversion_i420_layout_line = 191;
inline constexpr const char* conversion_incorrect_yuv = "Incorrect yuv format";
inline constexpr int conversion_pixel_format_line = 97;
inline constexpr const char* conversion_pixel_format = "Unsupported pixel format.";
inline constexpr int conversion_color_range_line = 412;
inline constexpr const char* conversion_color_range = "Unsupported color_range";

// Acne detection.
inline constexpr const char* acne_unit = "libs/recognizer/zvl/recognizer/internal/features/face/acne/acne";
inline constexpr int acne_bad_format_line = 103;
inline constexpr const char* acne_bad_format = "unsupported img format";

// Pupillary distance.
inline constexpr const char* pupillary_distance_unit =
    "libs/recognizer/zvl/recognizer/internal/features/face/eyes/pupillary_distance";
inline constexpr int pupillary_distance_no_mask_line = 206;
inline constexpr const char* pupillary_distance_no_mask = "There is no result in fd to process";

// Ears correction.
inline constexpr const char* ears_unit =
    "libs/recognizer/zvl/recognizer/internal/features/face/correctors/ears_correction_activator";
inline constexpr int ears_disabled_line = 23;
inline constexpr const char* ears_disabled = "Ears correction is disabled for your SDK build";

// A face from the host's own tracker whose arrays have the wrong sizes.
namespace face_tracker {
inline constexpr const char* unit = "libs/recognizer/zvl/recognizer/internal/features/zor/face_tracker";
inline constexpr int landmarks_line = 158;
inline constexpr const char* landmarks = "Incorrect landmarks size in external_face_data.";
// The condition is plain text, which the compiler does not compare with any real check: a changed
// size rule must be changed here too. It asks for two values per landmark where the mask asks for
// one, so 10 landmarks would mean 20 and 10 entries.
inline constexpr const char* landmarks_condition = "external_face.landmarks.size() == NEURO_ZOR_LNDS_CNT * 2";
inline constexpr int mask_line = 159;
inline constexpr const char* mask = "Incorrect landmarks_mask size in external_face_data.";
inline constexpr const char* mask_condition = "external_face.landmarks_mask.size() == NEURO_ZOR_LNDS_CNT";
inline constexpr int brows_line = 160;
inline constexpr const char* brows = "Incorrect landmarks_brows size in external_face_data.";
inline constexpr const char* brows_condition = "external_face.landmarks_brows.size() == NEURO_ZOR_BROWS_LNDS_CNT * 2";
inline constexpr int latents_line = 161;
inline constexpr const char* latents = "Incorrect latents size in external_face_data.";
// The one condition of the four that also accepts an empty array.
inline constexpr const char* latents_condition =
    "external_face.latents.empty() || external_face.latents.size() == ZOR_LATENTS_CNT";
} // namespace face_tracker

} // namespace zvl::recognizer_errors
