#ifndef ZVL_C_API_UTILITY_MANAGER_H
#define ZVL_C_API_UTILITY_MANAGER_H

#include <zvl/c_api/common.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Log levels: 0 DEBUG, 1 INFO, 2 WARNING, 3 ERROR. */
typedef void (*zvl_log_record_callback)(int severity, const char* tag, const char* text, void* user_data);

typedef struct zvl_utility_manager zvl_utility_manager;

/*
 * Sets up logging and resource lookup for the process: the resource
 * folders are the NULL-terminated array's paths in order, then the
 * library's own "zvl-resources" folder beside it, then the folders of the
 * SDK configuration file. Call it once, before anything that needs
 * resources or logging, from one thread while no other zvl_ call runs; a
 * second call before zvl_utility_manager_release fails (type
 * "St11logic_error") and leaves the first set-up untouched. The handle
 * belongs to the host.
 */
ZVL_SDK_EXPORT zvl_utility_manager* zvl_utility_manager_init(const char** resource_paths, zvl_error** error);
/*
 * Tears the set-up down (the log level and callback with it); NULL is
 * ignored. Reads of effect files that the library still runs in the
 * background (for a player destroyed while loading) finish first.
 */
ZVL_SDK_EXPORT void zvl_utility_manager_release(zvl_utility_manager* utility_manager);

/* Both need a live set-up; the handle itself is not read. */
ZVL_SDK_EXPORT void zvl_utility_manager_set_log_level(zvl_utility_manager* utility_manager, int level,
                                                      zvl_error** error);
/*
 * Replaces the host's record callback; records of at least `level` reach
 * it, with texts valid only during the call. It runs on the logging thread
 * while the log's lock is held: it must return quickly and must not call
 * the library.
 */
ZVL_SDK_EXPORT void zvl_utility_manager_set_log_record_callback(zvl_utility_manager* utility_manager,
                                                                zvl_log_record_callback cb, int level, void* user_data,
                                                                zvl_error** error);

/* Versions: major * 10000000 + minor * 100000 + patch * 1000. */
ZVL_SDK_EXPORT int32_t zvl_get_zuvelo_sdk_version_int(void);
ZVL_SDK_EXPORT int32_t zvl_get_zuvelo_sdk_resources_version_int(void);
/* Store a new string ("major.minor.patch", the library's with "-g<revision>")
 * in *version; release it with zvl_memory_free. */
ZVL_SDK_EXPORT void zvl_get_zuvelo_sdk_version_string(char** version, zvl_error** error);
ZVL_SDK_EXPORT void zvl_get_zuvelo_sdk_resources_version_string(char** version, zvl_error** error);
/* The same text as the resources version. */
ZVL_SDK_EXPORT void zvl_get_zuvelo_sdk_nn_version_string(char** version, zvl_error** error);

#ifdef __cplusplus
}
#endif

#endif
