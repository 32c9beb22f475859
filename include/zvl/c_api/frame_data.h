#ifndef ZVL_C_API_FRAME_DATA_H
#define ZVL_C_API_FRAME_DATA_H

#include <zvl/c_api/full_image.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pixels packed row after row (width x bytes per pixel). */
typedef struct zvl_bpc8_image_t {
    const uint8_t* data;
    zvl_image_format_t format;
    zvl_pixel_format_t pixel_format;
} zvl_bpc8_image_t;

/* NV12, packed: a width-byte Y row per line; U,V pairs 2 x ((width + 1) / 2)
 * bytes a row, (height + 1) / 2 rows. */
typedef struct zvl_yuv_image_t {
    const uint8_t* y_plane;
    const uint8_t* uv_plane;
    zvl_image_format_t format;
} zvl_yuv_image_t;

/* The results of one frame; it starts empty and belongs to the host. */
typedef struct zvl_frame_data zvl_frame_data;

ZVL_SDK_EXPORT zvl_frame_data* zvl_frame_data_init(zvl_error** error);
/* Destroys the frame data and everything it holds; NULL is ignored. */
ZVL_SDK_EXPORT void zvl_frame_data_release(zvl_frame_data* frame_data);

/*
 * Add the camera image of the frame from a copy of the host's pixels (the
 * host may reuse its memory when the call returns); a later image hides
 * the earlier ones. A NULL record or plane is only logged ("image not
 * valid"); a zero width or height fails with "Image can not be zero size".
 */
ZVL_SDK_EXPORT void zvl_frame_data_set_bpc8_img(zvl_frame_data* frame_data, const zvl_bpc8_image_t* image,
                                                zvl_error** error);
/* Full range, BT.601. */
ZVL_SDK_EXPORT void zvl_frame_data_set_yuv_img(zvl_frame_data* frame_data, const zvl_yuv_image_t* image,
                                               zvl_error** error);
/* Adds a copy of the image, sharing its pixels; the host keeps its handle. */
ZVL_SDK_EXPORT void zvl_frame_data_add_full_img(zvl_frame_data* frame_data, const zvl_full_image* image,
                                                zvl_error** error);

/*
 * Reading the results.
 *
 * Every getter reads the newest event of its kind. Pointers in the records
 * point into the frame data and stay valid until it is released, cleared
 * (pushed to a recognizer, or filled by a pop) or its event is replaced;
 * the host never frees them. A NULL frame data fails with "frame_data is
 * NULL" where the getter has an error parameter; the others log it and
 * return their "absent" value.
 */

/* The rectangle of a tracked face: a validity flag and its four corners
 * (x, y each: top left, top right, bottom right, bottom left) in camera
 * image pixels. */
typedef struct zvl_face_rect_t {
    int32_t valid;
    float corners[8];
} zvl_face_rect_t;

/* One tracked face. Matrices are 4 x 4, column by column. Counts are
 * numbers of floats. */
typedef struct zvl_face_data_t {
    zvl_face_rect_t rect;
    float model_view[16];
    float projection[16];
    int32_t landmarks_count;
    const float* landmarks;
    int32_t latents_count;
    const float* latents;
    int32_t vertices_count;
    const float* vertices;
} zvl_face_data_t;

/* Head rotation about x, y and z, and the unit weights of one face (51). */
typedef struct zvl_action_units_t {
    float rot_x;
    float rot_y;
    float rot_z;
    const float* units;
} zvl_action_units_t;

/* The centres of the two eyes in camera image pixels: the first is the mean
 * of the 68-point landmarks 36..41, the second of 42..47. */
typedef struct zvl_pupils_t {
    float first_eye[2];
    float second_eye[2];
} zvl_pupils_t;

/* Which mask zvl_frame_data_get_segmentation_mask_data reads. */
typedef uint32_t zvl_segmentation_mask_type_t;
enum {
    zvl_segmentation_mask_background = 0,
    zvl_segmentation_mask_body = 1,
    zvl_segmentation_mask_face = 2,
    zvl_segmentation_mask_hair = 3,
    zvl_segmentation_mask_neck = 4,
    zvl_segmentation_mask_skin = 5,
    zvl_segmentation_mask_lips = 6,
    zvl_segmentation_mask_brow_left = 7,
    zvl_segmentation_mask_brow_right = 8,
    zvl_segmentation_mask_eye_pupil_left = 9,
    zvl_segmentation_mask_eye_pupil_right = 10,
    zvl_segmentation_mask_eye_corneosclera_left = 11,
    zvl_segmentation_mask_eye_corneosclera_right = 12,
    zvl_segmentation_mask_eye_iris_left = 13,
    zvl_segmentation_mask_eye_iris_right = 14,
    zvl_segmentation_mask_face_skin = 15
};

/*
 * A mask of width x height bytes, row by row. mask_transformation is the
 * mask's own 3 x 3 matrix (row-major) from camera image coordinates onto
 * the mask grid; mask_to_frame (4 x 4, column by column) takes the mask's
 * normalised coordinates (-1..1, y up) to those of the camera image.
 */
typedef struct zvl_segmentation_mask_data_t {
    uint32_t width;
    uint32_t height;
    uint32_t aux_value;
    int32_t aux_flag;
    float mask_transformation[9];
    float mask_to_frame[16];
    const uint8_t* data;
} zvl_segmentation_mask_data_t;

/* The lips shine mask, laid out as a segmentation mask, with the lower and
 * upper shine brightness (0..1). */
typedef struct zvl_lips_shine_mask_t {
    uint32_t width;
    uint32_t height;
    uint32_t aux_value;
    int32_t aux_flag;
    float brightness[2];
    float mask_transformation[9];
    float mask_to_frame[16];
    const uint8_t* data;
} zvl_lips_shine_mask_t;

/* Camera matrices of one face for drawing into a target of the given size
 * (4 x 4, column by column), and the camera picture's texture transform. */
typedef struct zvl_face_transform_t {
    float model_view[16];
    float projection[16];
    float texture_transform[16];
} zvl_face_transform_t;

/* The hand: its gesture, 21 points (x, y each; vertices_count floats) and
 * the transform (4 x 4, column by column) of the points into the target's
 * normalised coordinates. */
typedef struct zvl_hand_data_t {
    int32_t gesture;
    int32_t vertices_count;
    const float* vertices;
    float transform[16];
} zvl_hand_data_t;

#ifdef __cplusplus
#define ZVL_C_API_LAYOUT(condition) static_assert(condition, #condition)
#else
#define ZVL_C_API_LAYOUT(condition) _Static_assert(condition, #condition)
#endif
/* The byte layout of the records is part of the interface. */
ZVL_C_API_LAYOUT(sizeof(zvl_face_data_t) == 208);
ZVL_C_API_LAYOUT(offsetof(zvl_face_data_t, model_view) == 36);
ZVL_C_API_LAYOUT(offsetof(zvl_face_data_t, projection) == 100);
ZVL_C_API_LAYOUT(offsetof(zvl_face_data_t, landmarks_count) == 164);
ZVL_C_API_LAYOUT(offsetof(zvl_face_data_t, landmarks) == 168);
ZVL_C_API_LAYOUT(offsetof(zvl_face_data_t, latents_count) == 176);
ZVL_C_API_LAYOUT(offsetof(zvl_face_data_t, latents) == 184);
ZVL_C_API_LAYOUT(offsetof(zvl_face_data_t, vertices_count) == 192);
ZVL_C_API_LAYOUT(offsetof(zvl_face_data_t, vertices) == 200);
ZVL_C_API_LAYOUT(sizeof(zvl_action_units_t) == 24);
ZVL_C_API_LAYOUT(offsetof(zvl_action_units_t, units) == 16);
ZVL_C_API_LAYOUT(sizeof(zvl_pupils_t) == 16);
ZVL_C_API_LAYOUT(sizeof(zvl_segmentation_mask_data_t) == 128);
ZVL_C_API_LAYOUT(offsetof(zvl_segmentation_mask_data_t, aux_value) == 8);
ZVL_C_API_LAYOUT(offsetof(zvl_segmentation_mask_data_t, aux_flag) == 12);
ZVL_C_API_LAYOUT(offsetof(zvl_segmentation_mask_data_t, mask_transformation) == 16);
ZVL_C_API_LAYOUT(offsetof(zvl_segmentation_mask_data_t, mask_to_frame) == 52);
ZVL_C_API_LAYOUT(offsetof(zvl_segmentation_mask_data_t, data) == 120);
ZVL_C_API_LAYOUT(sizeof(zvl_lips_shine_mask_t) == 136);
ZVL_C_API_LAYOUT(offsetof(zvl_lips_shine_mask_t, brightness) == 16);
ZVL_C_API_LAYOUT(offsetof(zvl_lips_shine_mask_t, mask_transformation) == 24);
ZVL_C_API_LAYOUT(offsetof(zvl_lips_shine_mask_t, mask_to_frame) == 60);
ZVL_C_API_LAYOUT(offsetof(zvl_lips_shine_mask_t, data) == 128);
ZVL_C_API_LAYOUT(sizeof(zvl_face_transform_t) == 192);
ZVL_C_API_LAYOUT(offsetof(zvl_face_transform_t, projection) == 64);
ZVL_C_API_LAYOUT(offsetof(zvl_face_transform_t, texture_transform) == 128);
ZVL_C_API_LAYOUT(sizeof(zvl_hand_data_t) == 80);
ZVL_C_API_LAYOUT(offsetof(zvl_hand_data_t, vertices) == 8);
ZVL_C_API_LAYOUT(offsetof(zvl_hand_data_t, transform) == 16);
#undef ZVL_C_API_LAYOUT

/* Faces: the face-tracking result is required; without it the count and
 * the records fail naming the missing event. An index outside 0..count-1
 * fails with the type "St12out_of_range" and an all-zero record. */
ZVL_SDK_EXPORT int32_t zvl_frame_data_get_face_count(const zvl_frame_data* frame_data, zvl_error** error);
ZVL_SDK_EXPORT bool zvl_frame_data_has_zor_result(const zvl_frame_data* frame_data);
ZVL_SDK_EXPORT zvl_face_data_t zvl_frame_data_get_face(const zvl_frame_data* frame_data, int32_t index,
                                                       zvl_error** error);
/* For a target of width x height pixels that shows the camera image with
 * fit_mode (zvl_rect_fit_mode_t); needs the camera image too. */
ZVL_SDK_EXPORT zvl_face_transform_t zvl_frame_data_get_face_transform(const zvl_frame_data* frame_data, int32_t index,
                                                                      uint32_t width, uint32_t height, int fit_mode,
                                                                      zvl_error** error);

/* Action units: missing ones fail like the face records; an index outside
 * 0..faces-1 fails with "St12out_of_range". */
ZVL_SDK_EXPORT zvl_action_units_t zvl_frame_data_get_action_units(const zvl_frame_data* frame_data, int32_t index,
                                                                  zvl_error** error);
ZVL_SDK_EXPORT bool zvl_frame_data_has_action_units(const zvl_frame_data* frame_data);

/* Single values: an absent result gives 0, 0.0 or false without an error. */
ZVL_SDK_EXPORT uint32_t zvl_frame_data_get_gesture(const zvl_frame_data* frame_data, zvl_error** error);
ZVL_SDK_EXPORT float zvl_frame_data_get_ruller(const zvl_frame_data* frame_data, zvl_error** error);
ZVL_SDK_EXPORT bool zvl_frame_data_is_light_from_right(const zvl_frame_data* frame_data, zvl_error** error);
ZVL_SDK_EXPORT bool zvl_frame_data_get_is_mouth_open(const zvl_frame_data* frame_data, zvl_error** error);
ZVL_SDK_EXPORT bool zvl_frame_data_get_is_smile(const zvl_frame_data* frame_data, zvl_error** error);
ZVL_SDK_EXPORT bool zvl_frame_data_get_is_brows_raised(const zvl_frame_data* frame_data, zvl_error** error);
ZVL_SDK_EXPORT bool zvl_frame_data_get_is_brows_shifted(const zvl_frame_data* frame_data, zvl_error** error);
/* -1.0 when there is none. */
ZVL_SDK_EXPORT float zvl_frame_data_get_pupillary_distance(const zvl_frame_data* frame_data);
ZVL_SDK_EXPORT bool zvl_frame_data_get_left_eye_is_open(const zvl_frame_data* frame_data, zvl_error** error);
ZVL_SDK_EXPORT bool zvl_frame_data_get_right_eye_is_open(const zvl_frame_data* frame_data, zvl_error** error);
/* left: true for the left eye, false for the right one. */
ZVL_SDK_EXPORT bool zvl_frame_data_is_eye_open(const zvl_frame_data* frame_data, bool left);

/* Eye centres: without them extract fails and leaves *pupils as it was. */
ZVL_SDK_EXPORT bool zvl_frame_data_has_pupils(const zvl_frame_data* frame_data);
ZVL_SDK_EXPORT void zvl_frame_data_extract_pupils(const zvl_frame_data* frame_data, zvl_pupils_t* pupils,
                                                  zvl_error** error);

/* Masks: an absent mask, or a type above 15, gives the all-zero record
 * without an error; a mask without a camera image fails. */
ZVL_SDK_EXPORT zvl_segmentation_mask_data_t zvl_frame_data_get_segmentation_mask_data(const zvl_frame_data* frame_data,
                                                                                      zvl_segmentation_mask_type_t type,
                                                                                      zvl_error** error);
ZVL_SDK_EXPORT zvl_lips_shine_mask_t zvl_frame_data_get_lips_shine_mask(const zvl_frame_data* frame_data,
                                                                        zvl_error** error);

/* Without a hand: gesture 0, vertices_count -1, vertices NULL, a zero
 * transform and no error. vertical_flip turns the target upside down. */
ZVL_SDK_EXPORT zvl_hand_data_t zvl_frame_data_get_hand(const zvl_frame_data* frame_data, int32_t width, int32_t height,
                                                       int fit_mode, bool vertical_flip, zvl_error** error);

/*
 * The face mesh's tables, the same for every frame (frame_data is not read
 * and may be NULL). They are built once per process and live until it
 * ends; the host never frees them. Texture coordinates: u, v per vertex
 * (0..1). Triangles: three vertex indices each. Wire indices: every edge of
 * the mesh once, as (larger index, smaller index), ordered by the smaller
 * index and then the larger.
 */
ZVL_SDK_EXPORT const float* zvl_frame_data_get_tex_coords(const zvl_frame_data* frame_data, zvl_error** error);
ZVL_SDK_EXPORT int32_t zvl_frame_data_get_tex_coords_size(const zvl_frame_data* frame_data);
ZVL_SDK_EXPORT const int32_t* zvl_frame_data_get_triangles(const zvl_frame_data* frame_data, zvl_error** error);
ZVL_SDK_EXPORT int32_t zvl_frame_data_get_triangles_size(const zvl_frame_data* frame_data, zvl_error** error);
ZVL_SDK_EXPORT const int32_t* zvl_frame_data_get_wire_indicies(const zvl_frame_data* frame_data, zvl_error** error);
ZVL_SDK_EXPORT int32_t zvl_frame_data_get_wire_indicies_size(const zvl_frame_data* frame_data, zvl_error** error);

#ifdef __cplusplus
}
#endif

#endif
