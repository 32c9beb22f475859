#pragma once

// Error texts of the recognizer and the places they are reported from.

namespace zvl::recognizer_errors {

inline constexpr const char* unit = "libs/recognizer/zvl/recognizer/recognizer";
inline constexpr const char* interface_unit = "libs/recognizer/zvl/recognizer/recognizer_djinni";
inline constexpr const char* registry_unit = "libs/recognizer/zvl/recognizer/internal/features/feature_registry";

inline constexpr int no_full_image_line = 429;
inline constexpr const char* no_full_image = "full image does not exist!";

inline constexpr int dependency_order_line = 524;
inline constexpr const char* dependency_order_head = "recognizer: no feature instance with id ";
inline constexpr const char* dependency_order_middle = " exists when requested as dependency for feature ";
inline constexpr const char* dependency_order_tail = ". ensure feature list order is correct.";

inline constexpr int not_registered_line = 897;
inline constexpr const char* not_registered = "recognizer: feature is requested but not registered. id ";

inline constexpr int bad_mode_line = 190;
inline constexpr const char* bad_mode = "recognizer: unsupported recognizer mode ";

inline constexpr int null_feature_line = 930;
inline constexpr const char* null_feature = "recognizer: feature is null";

inline constexpr int no_instance_line = 950;
inline constexpr const char* no_instance = "recognizer: feature factory returned no instance. id ";

inline constexpr int bad_frame_line = 60;
inline constexpr const char* bad_frame = "recognizer: frame data is null or not made by frame_data::create";

inline constexpr int unsupported_id_line = 107;
inline constexpr const char* unsupported_id = "Unsupported Feature ID";

} // namespace zvl::recognizer_errors
