/*
 * Holds the names and numbers of the script enums as constant data. Each enum has an array of name
 * and number pairs, private to this file, and an enum_table that joins the array to the enum's
 * script name. The numbers are written out by hand, so an entry can be moved without changing its
 * value, but a change on the native side has to be repeated here. Some lists have gaps, so a
 * position in an array must not be taken for a number.
 */
#include "zvl/js_engine/internal/api/script_enums.hpp"

namespace zvl::api {

namespace {

// Number 2 has no script name: RG8 is 1 and RGBA8 is 3. From there on a member's number is one
// more than its index, so BGRA8 at index 3 is 4.
constexpr enum_member pixel_format_type_members[] = {
    {"R8", 0},   {"RG8", 1},     {"RGBA8", 3},    {"BGRA8", 4},    {"R16F", 5},     {"RG16F", 6},     {"RGBA16F", 7},
    {"R32F", 8}, {"RGBA32F", 9}, {"RGB10A2", 10}, {"DEPTH16", 11}, {"DEPTH24", 12}, {"DEPTH32F", 13},
};

// The recognizer's public feature numbers; 31 and 34 have no script name.
constexpr enum_member feature_id_members[] = {
    {"ZOR", 0},
    {"ACTION_UNITS", 2},
    {"BACKGROUND", 3},
    {"HAIR", 4},
    {"BROWS", 6},
    {"EYES", 5},
    {"SKIN", 7},
    {"FACE", 8},
    {"LIPS", 9},
    {"LIPS_SHINE", 10},
    {"OCCLUSION", 11},
    {"GLASSES", 12},
    {"ACNE", 13},
    {"HAND_SKELET", 14},
    {"RING", 19},
    {"EYE_BAGS", 15},
    {"FACE_ACNE", 16},
    {"RULER", 17},
    {"HAIR_STRAND", 18},
    {"NECK", 20},
    {"POSE_ESTIMATION", 21},
    {"BODY", 22},
    {"NAILS", 23},
    {"TEX_NAILS", 26},
    {"ACNE_EYEBAGS", 24},
    {"HAND_GESTURES", 25},
    {"EYES_CORRECTION", 27},
    {"LIPS_CORRECTION", 28},
    {"PULSE", 1},
    {"LIGHT_CORRECTION", 29},
    {"WATCH", 30},
    {"EARS", 32},
    {"ACTION_UNITS_ANTIJITTER", 33},
    {"FACE_ATTRIBUTES", 35},
    {"PUPILLARY_DISTANCE", 36},
    {"FROWN_DETECTION", 37},
    {"GENDER_DETECT", 38},
    {"TEETH_TONE", 39},
    {"LIGHT_SOURCE", 40},
    {"CHROMAKEY", 41},
    {"LIPS_GLARE", 42},
};

constexpr enum_member texture_filtering_mode_members[] = {{"POINT", 0}, {"LINEAR", 1}, {"TRILINEAR", 2}};

constexpr enum_member animation_mode_members[] = {
    {"OFF", 0}, {"LOOP", 1}, {"ONCE", 2}, {"ONCE_REVERSED", 3}, {"FIXED", 4}};

constexpr enum_member attachment_type_members[] = {{"COLOR", 0}, {"DEPTH", 1}};

// A State constructed without arguments has blending OFF, which a script reads as 0.
constexpr enum_member blending_mode_members[] = {
    {"OFF", 0}, {"ALPHA", 1},    {"PREMUL_ALPHA", 2}, {"ALPHA_RGBA", 3}, {"SCREEN", 4},
    {"ADD", 5}, {"MULTIPLY", 6}, {"MIN", 7},          {"MAX", 8},
};

// Hand and body tracker components (4, 5) have no script name.
constexpr enum_member component_type_members[] = {
    {"FACE_TRACKER", 0}, {"TRANSFORMATION", 1}, {"MESH_INSTANCE", 2}, {"FACE_MORPHING", 3}};

constexpr enum_member morphing_type_members[] = {{"BEAUTY", 0}, {"MESH", 1}, {"LIPS", 2}};

constexpr enum_member image_type_members[] = {
    {"ATTACHMENT", 0}, {"CUBEMAP", 1},        {"SEGM_MASK", 2},
    {"TEXTURE", 3},    {"CAMERA_TEXTURE", 4}, {"VIDEO", 5},
    {"LUT", 6},        {"TEXT_TEXTURE", 7},   {"PROCEDURAL_TEXTURE", 8},
};

// A single member still needs an array, as the table below is built from one like the others.
constexpr enum_member procedural_algorithm_type_members[] = {{"CAMERA_COMPOSER", 0}};

// These are the numbers a script gives as the first constructor argument of CameraParameters, for
// instance 1 for PERSPECTIVE.
constexpr enum_member projection_type_members[] = {{"ORTHOGRAPHIC", 0}, {"PERSPECTIVE", 1}};

constexpr enum_member camera_texture_format_members[] = {{"Y", 0}, {"U", 1}, {"V", 2}, {"UV", 3}, {"RGBA", 4}};

// These numbers are not those of FeatureID, even where the names agree: SKIN is 2 here and 7
// there, BACKGROUND 0 here and 3 there. Number 18 has no script name, so the list goes from
// R_BROW, 17, to FACE, 19.
constexpr enum_member segmentation_mask_type_members[] = {
    {"BACKGROUND", 0},
    {"HAIR", 1},
    {"SKIN", 2},
    {"LIPS", 3},
    {"TEETH", 4},
    {"L_EYE", 5},
    {"R_EYE", 6},
    {"L_EYE_PUPIL", 7},
    {"R_EYE_PUPIL", 8},
    {"L_EYE_CORNEOSCLERA", 9},
    {"R_EYE_CORNEOSCLERA", 10},
    {"LIPS_SHINING", 11},
    {"OCCLUSION", 12},
    {"BODY", 13},
    {"HAIR_STRAND", 14},
    {"NECK", 15},
    {"L_BROW", 16},
    {"R_BROW", 17},
    {"FACE", 19},
    {"FACE_SKIN", 20},
};

constexpr enum_member trigger_type_members[] = {
    {"LEFT_EYE_STATUS", 0},     {"RIGHT_EYE_STATUS", 1},     {"SMILE_STATUS", 2},   {"MOUTH_STATUS", 3},
    {"BROWS_RAISED_STATUS", 4}, {"BROWS_SHIFTED_STATUS", 5}, {"GLASSES_STATUS", 6},
};

// NO_GESTURE is 0, which is false in JavaScript, so a plain truth test tells it from the named
// gestures.
constexpr enum_member gesture_type_members[] = {{"NO_GESTURE", 0}, {"LIKE", 1}, {"OK", 2},
                                                {"PALM", 3},       {"ROCK", 4}, {"VICTORY", 5}};

// OPENED is 0 and so counts as false in a script, while CLOSED counts as true. Scripts have to
// compare with a member instead of testing the status itself.
constexpr enum_member trigger_status_type_members[] = {
    {"OPENED", 0}, {"CLOSED", 1}, {"EXISTS", 2}, {"DOESNT_EXIST", 3}};

constexpr enum_member attachment_load_op_members[] = {{"DONT_CARE", 0}, {"CLEAR", 1}, {"LOAD", 2}};

// Load and store operations are the first two constructor arguments of AttachmentInfo, followed by
// the pixel format. The numbers 1, 0, 3 in that order mean CLEAR, SAVE and RGBA8.
constexpr enum_member attachment_store_op_members[] = {{"SAVE", 0}, {"DISCARD", 1}};

// UNDEFINED is an ordinary member with the number 0, not JavaScript's undefined value.
constexpr enum_member gender_type_members[] = {{"UNDEFINED", 0}, {"MALE", 1}, {"FEMALE", 2}};

} // namespace

// A const object at namespace scope has internal linkage unless an earlier declaration says
// extern. A new table therefore needs such a declaration in the header before other files can
// refer to it.
const enum_table pixel_format_type{"PixelFormatType", pixel_format_type_members};
// The members are not sorted by number: BROWS, 6, comes before EYES, 5, and PULSE, 1, stands
// between 28 and 29.
const enum_table feature_id{"FeatureID", feature_id_members};
const enum_table texture_filtering_mode{"TextureFilteringMode", texture_filtering_mode_members};
const enum_table animation_mode{"AnimationMode", animation_mode_members};
const enum_table attachment_type{"AttachmentType", attachment_type_members};
const enum_table blending_mode{"BlendingMode", blending_mode_members};
const enum_table component_type{"ComponentType", component_type_members};
const enum_table morphing_type{"MorphingType", morphing_type_members};
const enum_table image_type{"ImageType", image_type_members};
const enum_table procedural_algorithm_type{"ProceduralAlgorithmType", procedural_algorithm_type_members};
const enum_table projection_type{"ProjectionType", projection_type_members};
const enum_table camera_texture_format{"CameraTextureFormat", camera_texture_format_members};
const enum_table segmentation_mask_type{"SegmentationMaskType", segmentation_mask_type_members};
const enum_table trigger_type{"TriggerType", trigger_type_members};
const enum_table gesture_type{"GestureType", gesture_type_members};
const enum_table trigger_status_type{"TriggerStatusType", trigger_status_type_members};
const enum_table attachment_load_op{"AttachmentLoadOp", attachment_load_op_members};
const enum_table attachment_store_op{"AttachmentStoreOp", attachment_store_op_members};
const enum_table gender_type{"GenderType", gender_type_members};

} // namespace zvl::api
