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

#ifdef __cplusplus
}
#endif

#endif
