#ifndef ZVL_C_API_H
#define ZVL_C_API_H

/* The C interface of the library. */
#include <zvl/c_api/common.h>
#include <zvl/c_api/effect_manager.h>
#include <zvl/c_api/effect_player.h>
#include <zvl/c_api/face_mesh.h>
#include <zvl/c_api/frame_data.h>
#include <zvl/c_api/frame_processor.h>
#include <zvl/c_api/full_image.h>
#include <zvl/c_api/recognizer.h>
#include <zvl/c_api/utility_manager.h>

#endif
