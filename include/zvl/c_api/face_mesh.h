#ifndef ZVL_C_API_FACE_MESH_H
#define ZVL_C_API_FACE_MESH_H

#include <zvl/c_api/common.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The face model's 3308 vertices as x, y, z in model units. */
typedef struct zvl_static_pos_data_t {
    int32_t size;      /* floats */
    const float* data; /* lives for the process; never freed by the host */
} zvl_static_pos_data_t;

typedef struct zvl_pixel_rect_t {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} zvl_pixel_rect_t;

/* Fit modes: 0 by the widths' ratio, 1 by the heights', 2 by the smaller
 * (the first rectangle stays whole), 3 by the larger (the second stays
 * whole); any other value scales by 1. */
typedef int32_t zvl_rect_fit_mode_t;
enum {
    zvl_rect_fit_mode_fit_width = 0,
    zvl_rect_fit_mode_fit_height = 1,
    zvl_rect_fit_mode_fit_inside = 2,
    zvl_rect_fit_mode_fill = 3
};

ZVL_SDK_EXPORT zvl_static_pos_data_t get_static_pos_data(void);
/* Texture coordinates: u, v per vertex, 0..1 (v grows downwards). */
ZVL_SDK_EXPORT int32_t get_static_uv_size(void);
/* Copies get_static_uv_size() floats into buffer and returns it (NULL for
 * a NULL buffer). */
ZVL_SDK_EXPORT float* get_static_uv(float* buffer);

/* The face mesh with a ring of border vertices: x, y, z, u, v per vertex
 * and three indices per triangle. */
ZVL_SDK_EXPORT int32_t get_extended_static_pos_vertices_size(void);
ZVL_SDK_EXPORT int32_t get_extended_static_pos_indices_size(void);
/* Fills buffers of at least the two sizes above (floats, indices); a NULL
 * buffer is skipped. */
ZVL_SDK_EXPORT void get_extended_static_pos_data(float* vertices, int32_t* indices);

/* Crops both rectangles about their centres to one common aspect ratio; a
 * zero width or height in either leaves both unchanged, and so does a fit
 * whose result leaves 32 bits, which is reported as an error. */
ZVL_SDK_EXPORT void zvl_fit_rects_aspect_ratio(zvl_pixel_rect_t* first, zvl_pixel_rect_t* second, int fit_mode,
                                               zvl_error** error);

#ifdef __cplusplus
}
#endif

#endif
