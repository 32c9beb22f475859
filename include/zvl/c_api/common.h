#ifndef ZVL_C_API_COMMON_H
#define ZVL_C_API_COMMON_H

/*
 * Conventions shared by every zvl_ function.
 *
 * A function that can fail takes, as its last parameter, the address of the
 * host's zvl_error pointer, which may be NULL. On success it is not written.
 * On failure a new error is stored there without reading or freeing what it
 * held, so initialise the variable to NULL, check it after each call and
 * destroy every error received with zvl_error_destroy. A failing function
 * returns NULL, zero, false or an all-zero record.
 *
 * A NULL argument fails with the message "<parameter name> is NULL" and the
 * type "invalid_argument", and is logged at ERROR even when no error is
 * requested. Any other failure carries the text of the exception that
 * stopped the call and its run-time type name (for example
 * "St16invalid_argument" or "St11logic_error"), or the message "null" and
 * the type "unknown"; those are logged only when an error is requested.
 * No exception ever leaves the library.
 *
 * Strings that the library allocates for the host are released with
 * zvl_memory_free. Strings the host passes in are copied during the call.
 */

#include <zvl/sdk_export.h>

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zvl_error zvl_error;

/* A new error holding copies of both texts (NULL counts as ""). */
ZVL_SDK_EXPORT zvl_error* zvl_error_create(const char* message, const char* type);
/* The texts belong to the error and live until it is destroyed. */
ZVL_SDK_EXPORT const char* zvl_error_get_message(const zvl_error* error);
ZVL_SDK_EXPORT const char* zvl_error_get_type(const zvl_error* error);
/* NULL is ignored. */
ZVL_SDK_EXPORT void zvl_error_destroy(zvl_error* error);

/* Releases a string the library allocated for the host; NULL is ignored. */
ZVL_SDK_EXPORT void zvl_memory_free(void* memory);

#ifdef __cplusplus
}
#endif

#endif
