#ifndef ZVL_C_API_FRAME_PROCESSOR_H
#define ZVL_C_API_FRAME_PROCESSOR_H

#include <zvl/c_api/common.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One share of a frame processor: a player that has the processor attached
 * keeps its own share, so destroying the handle never detaches it. */
typedef struct zvl_frame_processor zvl_frame_processor;

/* Releases the handle's share and frees the handle; NULL is ignored. */
ZVL_SDK_EXPORT void zvl_frame_processor_destroy(zvl_frame_processor* self);

#ifdef __cplusplus
}
#endif

#endif
