#ifndef ZVL_C_API_FRAME_PROCESSOR_H
#define ZVL_C_API_FRAME_PROCESSOR_H

#include <zvl/c_api/common.h>
#include <zvl/c_api/frame_data.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The recognizer options a frame processor sets when it is attached to a
 * player. A processor copies them when it is created: later changes reach
 * only processors created afterwards. */
typedef struct zvl_processor_configuration zvl_processor_configuration;

/* One share of a frame processor: a player that has the processor attached
 * keeps its own share, so destroying the handle never detaches it. */
typedef struct zvl_frame_processor zvl_frame_processor;

/* What zvl_frame_processor_pop gives.
 *
 * status: 0 a newly processed frame; 1 no processed frame is ready (also
 * after a failed pop, which stores an error); 2 the processor hands out its
 * previous frame again (a realtime processor its last input without new
 * results, a photo processor its last result); 3 the processor is not
 * attached to an effect player.
 *
 * frame_data: NULL whenever there is no frame (statuses 1 and 3, and 2
 * before the processor has any); otherwise a new frame data that belongs to
 * the host, released with zvl_frame_data_release. A frame the processor
 * keeps for later pops is handed out as a copy, so releasing one result
 * never changes another. */
typedef struct zvl_processor_result_t {
    int32_t status;
    zvl_frame_data* frame_data;
} zvl_processor_result_t;

/* use_future_filter true, use_future_interpolate false, use_offline_mode
 * false. NULL on failure. */
ZVL_SDK_EXPORT zvl_processor_configuration* zvl_processor_configuration_create(zvl_error** error);
ZVL_SDK_EXPORT void zvl_processor_configuration_set_use_future_filter(zvl_processor_configuration* configuration,
                                                                      bool value, zvl_error** error);
ZVL_SDK_EXPORT void zvl_processor_configuration_set_use_future_interpolate(zvl_processor_configuration* configuration,
                                                                           bool value, zvl_error** error);
ZVL_SDK_EXPORT void zvl_processor_configuration_set_use_offline_mode(zvl_processor_configuration* configuration,
                                                                     bool value, zvl_error** error);
/* NULL is ignored. */
ZVL_SDK_EXPORT void zvl_processor_configuration_destroy(zvl_processor_configuration* configuration);

/* mode: 0 synchronous, 1 synchronous and feature-consistent, 2
 * asynchronous, 3 asynchronous and feature-consistent, 4 asynchronous,
 * restarted on attach. Any other value is accepted here; attaching such a
 * processor and its pops then fail with "unknown realtime processor mode".
 * Each factory returns a new handle (free it with zvl_frame_processor_destroy)
 * or NULL on failure. */
ZVL_SDK_EXPORT zvl_frame_processor*
zvl_frame_processor_create_realtime_processor(int32_t mode, const zvl_processor_configuration* configuration,
                                              zvl_error** error);
/* One still image, recognized three times over by the first pop after a
 * push. */
ZVL_SDK_EXPORT zvl_frame_processor*
zvl_frame_processor_create_photo_processor(const zvl_processor_configuration* config, zvl_error** error);
/* Frames of a recorded video, each processed before it is popped. */
ZVL_SDK_EXPORT zvl_frame_processor*
zvl_frame_processor_create_video_processor(const zvl_processor_configuration* config, zvl_error** error);

/* 0 realtime, 1 photo, 2 video; 0 on failure. */
ZVL_SDK_EXPORT int32_t zvl_frame_processor_get_type(zvl_frame_processor* self, zvl_error** error);
/* Takes over the content of the host's frame data: it is left empty and
 * may be filled again. A processor that is not attached ignores the frame
 * (a photo processor keeps it for when it is attached). */
ZVL_SDK_EXPORT void zvl_frame_processor_push(zvl_frame_processor* self, zvl_frame_data* frame_data, zvl_error** error);
/* See zvl_processor_result_t. Failure: status 1, NULL frame data. */
ZVL_SDK_EXPORT zvl_processor_result_t zvl_frame_processor_pop(zvl_frame_processor* self, zvl_error** error);

/* Releases the handle's share and frees the handle; NULL is ignored. */
ZVL_SDK_EXPORT void zvl_frame_processor_destroy(zvl_frame_processor* self);

#ifdef __cplusplus
}
#endif

#endif
