#pragma once

#include <cstdint>
#include <span>

namespace zvl::api {

struct enum_member {
    const char* name;
    std::int32_t value;
};

// One script enum: the numbers of a native enumeration under script names,
// members in registration order (which is not always numeric order).
struct enum_table {
    const char* name;
    std::span<const enum_member> members;
};

// The script enums, by name.
extern const enum_table pixel_format_type;
extern const enum_table feature_id;
extern const enum_table texture_filtering_mode;
extern const enum_table animation_mode;
extern const enum_table attachment_type;
extern const enum_table blending_mode;
extern const enum_table component_type;
extern const enum_table morphing_type;
extern const enum_table image_type;
extern const enum_table procedural_algorithm_type;
extern const enum_table projection_type;
extern const enum_table camera_texture_format;
extern const enum_table segmentation_mask_type;
extern const enum_table trigger_type;
extern const enum_table gesture_type;
extern const enum_table trigger_status_type;
extern const enum_table attachment_load_op;
extern const enum_table attachment_store_op;
extern const enum_table gender_type;

} // namespace zvl::api
