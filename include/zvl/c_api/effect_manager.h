#ifndef ZVL_C_API_EFFECT_MANAGER_H
#define ZVL_C_API_EFFECT_MANAGER_H

#include <zvl/c_api/effect_player.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The effect manager of a player (zvl_effect_player_get_effect_manager) and
 * the effects it loads.
 *
 * A manager keeps one zvl_effect record for the host. Each load replaces it:
 * the record a previous load or zvl_effect_manager_get_current_effect
 * returned is freed and must not be used again. The host never frees either
 * record; both go with the player. The record is not guarded: a host that
 * loads on one thread while another uses the record serialises the two.
 */

typedef struct zvl_effect zvl_effect;

/* The host's Metal objects, copied by value; unused by the OpenGL back end. */
typedef struct zvl_render_surface_t {
    void* device;
    void* command_queue;
    void* layer;
} zvl_render_surface_t;

/* Called with the domain ("effect_manager") and the message, both valid
 * during the call only, on the thread that met the error (the loading task
 * or the render thread). On the loading task the listener may destroy the
 * player (zvl_effect_player_destroy); inside a call on the player (a draw,
 * a synchronous load) it must not. */
typedef void (*zvl_error_listener)(const char* domain, const char* message, void* user_data);
/* Called once with the result of a script evaluation, on the render thread
 * during a draw; the text is valid during the call only. */
typedef void (*zvl_js_callback)(const char* result);

/*
 * Loads the effect folder at effect_path (a folder path or a "file://" URL
 * resolved through the resource folders). The synchronous form runs on the
 * render thread and returns when the effect is active; the asynchronous one
 * may be called from any thread and the effect becomes active at a later
 * draw. An effect that cannot be loaded is reported to the error listeners
 * and the empty effect (the camera image alone) is shown instead. Returns
 * the manager's new effect record (see above), NULL on failure.
 */
ZVL_SDK_EXPORT zvl_effect* zvl_effect_manager_load_effect(zvl_effect_manager* em, const char* effect_path,
                                                          zvl_error** error);
ZVL_SDK_EXPORT zvl_effect* zvl_effect_manager_load_effect_async(zvl_effect_manager* em, const char* effect_path,
                                                                zvl_error** error);
/* The manager's effect record: the last load's when there was one (even
 * before it is active), otherwise a new one for the current effect. */
ZVL_SDK_EXPORT zvl_effect* zvl_effect_manager_get_current_effect(zvl_effect_manager* em, zvl_error** error);
ZVL_SDK_EXPORT void zvl_effect_manager_set_effect_size(zvl_effect_manager* em, int32_t width, int32_t height,
                                                       zvl_error** error);
/* Its three handles are copied; a NULL surface fails ("surface is NULL"). */
ZVL_SDK_EXPORT void zvl_effect_manager_set_render_surface(zvl_effect_manager* em, const zvl_render_surface_t* surface,
                                                          zvl_error** error);
/* Returns an identifier for removal, 0 on failure (l NULL: "l is NULL"). The
 * registration lives until removed (or process exit). */
ZVL_SDK_EXPORT uint64_t zvl_effect_manager_add_error_listener(zvl_effect_manager* em, zvl_error_listener l,
                                                              void* user_data, zvl_error** error);
/* An unknown identifier is ignored; one of an activation-completion
 * listener fails ("St12bad_any_cast") and stays registered. */
ZVL_SDK_EXPORT void zvl_effect_manager_remove_error_listener(zvl_effect_manager* em, uint64_t listener_id,
                                                             zvl_error** error);

/*
 * An effect record refers to its effect without keeping it: once the
 * effect is gone (replaced, or dropped by
 * zvl_effect_player_surface_destroyed) the URL is "" and the other calls do
 * nothing, without an error.
 */

/* A new string with the effect folder's URL; release it with zvl_memory_free. */
ZVL_SDK_EXPORT char* zvl_effect_get_url(zvl_effect* effect, zvl_error** error);
/* Queued for the next draw: calls the script function named by method
 * (dotted names reach into objects) with param as its one text argument. */
ZVL_SDK_EXPORT void zvl_effect_call_js_method(zvl_effect* effect, const char* method, const char* param,
                                              zvl_error** error);
/* Queued for the next draw: evaluates script in the effect's script
 * context and calls callback (when not NULL) with the result as text
 * ("null" when the script throws). */
ZVL_SDK_EXPORT void zvl_effect_eval_js(zvl_effect* effect, const char* script, zvl_js_callback callback,
                                       zvl_error** error);
ZVL_SDK_EXPORT void zvl_effect_reset(zvl_effect* effect, zvl_error** error);

#ifdef __cplusplus
}
#endif

#endif
