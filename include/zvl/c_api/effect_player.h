#ifndef ZVL_C_API_EFFECT_PLAYER_H
#define ZVL_C_API_EFFECT_PLAYER_H

#include <zvl/c_api/frame_data.h>
#include <zvl/c_api/frame_processor.h>
#include <zvl/c_api/full_image.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The effect player: takes camera images, recognises what the loaded
 * effect needs and draws the effect into the host's surface.
 *
 * Order of use: zvl_utility_manager_init, zvl_effect_player_set_render_backend,
 * (OpenGL) zvl_effect_player_load_gl_functions with the context current,
 * zvl_effect_player_create, zvl_effect_player_surface_created on the render
 * thread, load an effect (zvl/c_api/effect_manager.h), then push images from
 * the producer thread and draw once per displayed frame on the render
 * thread. At the end: zvl_effect_player_surface_destroyed,
 * zvl_effect_player_destroy, zvl_utility_manager_release.
 */

/* Filled by the host for zvl_effect_player_create; the layout is fixed. */
typedef struct zvl_effect_player_configuration_t {
    int32_t fx_width;    /* width of the effect's drawing area, pixels */
    int32_t fx_height;   /* height of the effect's drawing area, pixels */
    uint8_t reserved[9]; /* not read */
    bool audio_off;      /* 1: effect sounds are silent; 0: they play */
} zvl_effect_player_configuration_t;

/* The process-wide drawing interface, read by each player when created. */
typedef int32_t zvl_render_backend_type_t;
enum { zvl_render_backend_type_opengl = 0, zvl_render_backend_type_metal = 1 };

/* Called with the effect's folder URL (valid during the call only) when
 * the first frame after an effect's activation has been processed; it runs
 * on a library thread while the player's lock is held, so it must not wait
 * for the render thread. */
typedef void (*zvl_effect_activation_completion_listener)(const char* url, void* user_data);

typedef struct zvl_effect_player zvl_effect_player;
/* Declared in zvl/c_api/effect_manager.h. */
typedef struct zvl_effect_manager zvl_effect_manager;

/* A new player, owned by the host (zvl_effect_player_destroy); NULL on failure. */
ZVL_SDK_EXPORT zvl_effect_player* zvl_effect_player_create(const zvl_effect_player_configuration_t* cfg,
                                                           zvl_error** error);
/*
 * Destroys the player with its effect manager and the effect that manager
 * handed out; every zvl_effect_manager and zvl_effect obtained from it
 * becomes invalid. Call zvl_effect_player_surface_destroyed first. Listener
 * registrations still held are not released: remove them before. NULL is
 * ignored. May be called from an error listener of the player's own
 * background load, on the library thread running that load: the load then
 * ends without the player, and no listener of the player is called after
 * this returns. Not from a listener called inside another call on the
 * player (a draw, a synchronous load) nor from its activation-completion
 * listener, which runs inside the player's frame processing: both still
 * use the player when the listener returns.
 */
ZVL_SDK_EXPORT void zvl_effect_player_destroy(zvl_effect_player* ep);

/* Chooses the back end of players created afterwards; a value other than
 * 0 or 1 fails ("invalid render backend type", "St16invalid_argument") and
 * keeps the previous choice. */
ZVL_SDK_EXPORT void zvl_effect_player_set_render_backend(zvl_render_backend_type_t type, zvl_error** error);
/* Resolves the OpenGL entry points through the current context; call it
 * with the host's context current, before creating a player. */
ZVL_SDK_EXPORT void zvl_effect_player_load_gl_functions(zvl_error** error);

/* Render thread. created marks the surface as existing with its size in
 * pixels; changed ignores an unchanged size; destroyed pauses playback and
 * drops the loaded effects (their zvl_effect handles then answer "" and do
 * nothing). */
ZVL_SDK_EXPORT void zvl_effect_player_surface_created(zvl_effect_player* ep, int32_t width, int32_t height,
                                                      zvl_error** error);
ZVL_SDK_EXPORT void zvl_effect_player_surface_changed(zvl_effect_player* ep, int32_t width, int32_t height,
                                                      zvl_error** error);
ZVL_SDK_EXPORT void zvl_effect_player_surface_destroyed(zvl_effect_player* ep, zvl_error** error);

/* Producer thread. Numbers the image with the player's frame counter and
 * hands it to recognition. The player keeps a copy that shares the image's
 * pixels, so the host may release its image when the call returns. */
ZVL_SDK_EXPORT void zvl_effect_player_push_frame(zvl_effect_player* ep, const zvl_full_image* img, zvl_error** error);

/* Render thread: draws the newest processed frame into the bound
 * framebuffer. Returns that frame's number, or -1 when nothing was drawn
 * (no new frame, no surface) and on failure; the error tells them apart. */
ZVL_SDK_EXPORT int64_t zvl_effect_player_draw(zvl_effect_player* ep, zvl_error** error);
/* Render thread: draws with the host's frame data instead of a processed
 * frame. Its events move into the player: the host's frame data is left
 * empty (still to be released by the host). Returns the frame number, or
 * -1 (also for a zero-sized surface, without an error). */
ZVL_SDK_EXPORT int64_t zvl_effect_player_draw_with_external_frame_data(zvl_effect_player* ep, zvl_frame_data* fd,
                                                                       zvl_error** error);

/* Any thread, listeners included; pause and stop wait for the frame being
 * recognized (not from a listener inside its processing). Calls from
 * several threads at once are carried out one after another in the order
 * they were made: one made while another thread's is being carried out is
 * left to that thread, which carries it out before its own call returns. */
ZVL_SDK_EXPORT void zvl_effect_player_playback_play(zvl_effect_player* ep, zvl_error** error);
ZVL_SDK_EXPORT void zvl_effect_player_playback_pause(zvl_effect_player* ep, zvl_error** error);
ZVL_SDK_EXPORT void zvl_effect_player_playback_stop(zvl_effect_player* ep, zvl_error** error);
/* Does nothing: audio is chosen once, by the configuration's audio_off. */
ZVL_SDK_EXPORT void zvl_effect_player_enable_audio(zvl_effect_player* ep, bool enable, zvl_error** error);
/* Volume of the effects' sounds, passed on unchanged. */
ZVL_SDK_EXPORT void zvl_effect_player_set_effect_volume(zvl_effect_player* ep, float volume, zvl_error** error);
/* Stored unchecked and read by the next draws (thread-safe). */
ZVL_SDK_EXPORT void zvl_effect_player_set_render_consistency_mode(zvl_effect_player* ep, int32_t mode,
                                                                  zvl_error** error);

/* A new handle on every call, holding the processor attached to the player
 * (an empty one when none is); free it with zvl_frame_processor_destroy.
 * NULL on failure. */
ZVL_SDK_EXPORT zvl_frame_processor* zvl_effect_player_frame_processor(zvl_effect_player* ep, zvl_error** error);
/* Attaches the handle's processor; the player shares it from then on, so
 * the handle may be destroyed at once. */
ZVL_SDK_EXPORT void zvl_effect_player_set_frame_processor(zvl_effect_player* ep, zvl_frame_processor* processor,
                                                          zvl_error** error);

/* Returns an identifier for removal, 0 on failure. The registration lives
 * until removed (or process exit), also past the player's destruction. */
ZVL_SDK_EXPORT uint64_t zvl_effect_player_add_effect_activation_completion_listener(
    zvl_effect_player* ep, zvl_effect_activation_completion_listener listener, void* user_data, zvl_error** error);
/* An unknown identifier is ignored; one of an error listener fails
 * ("St12bad_any_cast") and stays registered. */
ZVL_SDK_EXPORT void zvl_effect_player_remove_effect_activation_completion_listener(zvl_effect_player* ep,
                                                                                   uint64_t listener_id,
                                                                                   zvl_error** error);

/* The player's effect manager: the same record on every call, owned by the
 * player (never freed by the host); NULL on failure. */
ZVL_SDK_EXPORT zvl_effect_manager* zvl_effect_player_get_effect_manager(zvl_effect_player* ep, zvl_error** error);

#ifdef __cplusplus
}
#endif

#endif
