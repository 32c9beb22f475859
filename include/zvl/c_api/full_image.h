#ifndef ZVL_C_API_FULL_IMAGE_H
#define ZVL_C_API_FULL_IMAGE_H

#include <zvl/c_api/common.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The value types are plain 32-bit integers, so any value a host passes is
 * well defined and checked by the library. */

/* Turn of the stored pixels needed to make them upright. */
typedef int32_t zvl_camera_orientation_t;
enum {
    zvl_camera_orientation_deg_0 = 0,
    zvl_camera_orientation_deg_90 = 1,
    zvl_camera_orientation_deg_180 = 2,
    zvl_camera_orientation_deg_270 = 3
};

/* Interleaved 8-bit layouts, bytes in memory order. */
typedef int32_t zvl_pixel_format_t;
enum {
    zvl_pixel_format_rgb = 0,
    zvl_pixel_format_rgba = 1,
    zvl_pixel_format_bgr = 2,
    zvl_pixel_format_bgra = 3,
    zvl_pixel_format_argb = 4
};

typedef int32_t zvl_color_range_t;
enum { zvl_color_range_video = 0, zvl_color_range_full = 1 };
typedef int32_t zvl_color_std_t;
enum { zvl_color_std_bt601 = 0, zvl_color_std_bt709 = 1 };

typedef struct zvl_image_format_t {
    uint32_t width; /* of the luma plane for YUV */
    uint32_t height;
    zvl_camera_orientation_t orientation; /* 0..3; any other value is refused */
    bool require_mirroring;
    int32_t face_orientation; /* degrees, passed through */
} zvl_image_format_t;

/* Called once with user_data when the library no longer needs the host's
 * memory of a no-copy image; it may run on any library thread. */
typedef void (*zvl_full_image_releaser)(void* user_data);

typedef struct zvl_full_image zvl_full_image;

/*
 * Images from host pixels. Strides are bytes: a row stride between the
 * starts of two rows, a pixel stride between neighbouring samples of a row
 * (1 for a packed plane). Chroma planes are (width + 1) / 2 samples wide
 * and (height + 1) / 2 rows high; an NV12 pair plane holds two bytes per
 * sample. A row stride shorter than a row, a pixel stride below 1, a zero
 * width or height, a width or height above 16384, a colour range or
 * standard other than 0 or 1 and a pixel format outside 0..4 are refused,
 * before anything is allocated or read.
 *
 * The copying forms own a copy of the pixels when they return. The no-copy
 * forms keep planes whose strides describe packed rows and copy the others;
 * `releaser` runs exactly once, when the last plane that refers to host
 * memory is released (before the function returns when everything was
 * copied). The host keeps the memory valid and unchanged until then. The
 * memory is handed over with the call: when a no-copy function fails (for
 * a NULL argument too), `releaser` has run once by the time it returns,
 * unless it is NULL itself.
 *
 * Every image returned belongs to the host (zvl_full_image_release); copies
 * held by the library share the pixels.
 */
ZVL_SDK_EXPORT zvl_full_image* zvl_full_image_from_bpc8_img(zvl_image_format_t format, zvl_pixel_format_t pixel_format,
                                                            const uint8_t* data, int32_t stride, zvl_error** error);
ZVL_SDK_EXPORT zvl_full_image* zvl_full_image_from_bpc8_img_no_copy(zvl_image_format_t format,
                                                                    zvl_pixel_format_t pixel_format,
                                                                    const uint8_t* data, int32_t stride,
                                                                    zvl_full_image_releaser releaser, void* user_data,
                                                                    zvl_error** error);

/* Full range, BT.601; failures are reported under the _ex form's name. */
ZVL_SDK_EXPORT zvl_full_image* zvl_full_image_from_yuv_nv12_img(zvl_image_format_t format, const uint8_t* y_plane,
                                                                int32_t y_stride, const uint8_t* uv_plane,
                                                                int32_t uv_stride, zvl_error** error);
ZVL_SDK_EXPORT zvl_full_image* zvl_full_image_from_yuv_nv12_img_ex(const zvl_image_format_t* format,
                                                                   zvl_color_range_t color_range,
                                                                   zvl_color_std_t color_std, const uint8_t* y_plane,
                                                                   int32_t y_stride, const uint8_t* uv_plane,
                                                                   int32_t uv_stride, zvl_error** error);
ZVL_SDK_EXPORT zvl_full_image*
zvl_full_image_from_yuv_nv12_img_no_copy_ex(const zvl_image_format_t* format, zvl_color_range_t color_range,
                                            zvl_color_std_t color_std, const uint8_t* y_plane, int32_t y_stride,
                                            const uint8_t* uv_plane, int32_t uv_stride,
                                            zvl_full_image_releaser releaser, void* user_data, zvl_error** error);

/* Full range, BT.601; failures are reported under the _ex form's name. */
ZVL_SDK_EXPORT zvl_full_image* zvl_full_image_from_yuv_i420_img(zvl_image_format_t format, const uint8_t* y_plane,
                                                                int32_t y_stride, int32_t y_pixel_stride,
                                                                const uint8_t* u_plane, int32_t u_stride,
                                                                int32_t u_pixel_stride, const uint8_t* v_plane,
                                                                int32_t v_stride, int32_t v_pixel_stride,
                                                                zvl_error** error);
ZVL_SDK_EXPORT zvl_full_image* zvl_full_image_from_yuv_i420_img_ex(
    const zvl_image_format_t* format, zvl_color_range_t color_range, zvl_color_std_t color_std, const uint8_t* y_plane,
    int32_t y_stride, int32_t y_pixel_stride, const uint8_t* u_plane, int32_t u_stride, int32_t u_pixel_stride,
    const uint8_t* v_plane, int32_t v_stride, int32_t v_pixel_stride, zvl_error** error);
ZVL_SDK_EXPORT zvl_full_image* zvl_full_image_from_yuv_i420_img_no_copy_ex(
    const zvl_image_format_t* format, zvl_color_range_t color_range, zvl_color_std_t color_std, const uint8_t* y_plane,
    int32_t y_stride, int32_t y_pixel_stride, const uint8_t* u_plane, int32_t u_stride, int32_t u_pixel_stride,
    const uint8_t* v_plane, int32_t v_stride, int32_t v_pixel_stride, zvl_full_image_releaser releaser, void* user_data,
    zvl_error** error);

/* Writes the image's geometry into *format. */
ZVL_SDK_EXPORT void zvl_full_image_get_format(const zvl_full_image* image, zvl_image_format_t* format,
                                              zvl_error** error);
/* NULL is ignored. */
ZVL_SDK_EXPORT void zvl_full_image_release(zvl_full_image* image);

#ifdef __cplusplus
}
#endif

#endif
