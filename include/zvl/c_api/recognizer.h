#ifndef ZVL_C_API_RECOGNIZER_H
#define ZVL_C_API_RECOGNIZER_H

/*
 * The recognizer on its own, without an effect player: set up the
 * environment once, create recognizers, choose their features by type id
 * and push, pop or process frame data (zvl/c_api/frame_data.h) that carries
 * a camera image. The results are read with the frame-data getters.
 *
 * Order: zvl_recognizer_env_init, zvl_recognizer_init for each recognizer,
 * frames, zvl_recognizer_release for each, zvl_recognizer_env_release.
 * zvl_recognizer_env_init, _env_release and zvl_recognizer_init must not
 * overlap; feature-set changes of one recognizer must not overlap either.
 * A NULL recognizer or frame data fails with "recognizer is NULL" or
 * "frame_data is NULL" where there is an error parameter; elsewhere it is
 * logged and nothing happens.
 */

#include <zvl/c_api/frame_data.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zvl_recognizer zvl_recognizer;

/* The type ids of the features a host can choose. They differ from process
 * to process: take them from zvl_recognizer_get_features_id. */
typedef struct zvl_features_id_t {
    uint64_t zor;
    uint64_t ruler;
    uint64_t eyes_closed;
    uint64_t open_mouth;
    uint64_t smile;
    uint64_t raised_brows;
    uint64_t shifted_brows;
    uint64_t occlusion;
    uint64_t action_units;
    uint64_t background;
    uint64_t body;
    uint64_t face;
    uint64_t hair;
    uint64_t neck;
    uint64_t skin;
    uint64_t lips;
    uint64_t brows;
    uint64_t eyes;
    uint64_t hand_skelet;
    uint64_t hand_gestures;
    uint64_t lips_shine;
    uint64_t eyes_correction;
    uint64_t lips_correction;
    uint64_t action_units_antijitter;
    uint64_t face_skin;
    uint64_t pupillary_distance;
    uint64_t frown_detection;
    uint64_t teeth_tone;
    uint64_t lips_glare;
} zvl_features_id_t;

/* Sets up logging and resource lookup for the process. A second set-up, or
 * one while zvl_utility_manager_init's is in effect, fails with
 * "St11logic_error" and leaves the first as it was. */
ZVL_SDK_EXPORT void zvl_recognizer_env_init(zvl_error** error);
/* Tears the set-up down; nothing happens without one. */
ZVL_SDK_EXPORT void zvl_recognizer_env_release(void);

/*
 * A recognizer that also finds resources in resource_folder (a path or a
 * "file://" URL). mode 0: push runs on the caller's thread and pop waits for
 * the frames in flight; 1: everything runs on the library's threads; any
 * other low byte fails with "St16invalid_argument". It starts with the face
 * tracker (`zor`) as its only feature. Without zvl_recognizer_env_init it
 * only logs and returns NULL.
 */
ZVL_SDK_EXPORT zvl_recognizer* zvl_recognizer_init(const char* resource_folder, int32_t mode, zvl_error** error);
/* Stops and destroys the recognizer; NULL is ignored. */
ZVL_SDK_EXPORT void zvl_recognizer_release(zvl_recognizer* recognizer);

ZVL_SDK_EXPORT zvl_features_id_t zvl_recognizer_get_features_id(void);

/*
 * The features to run, with everything they depend on. An id that is not a
 * feature fails ("recognizer: feature is requested but not registered. id
 * <id>") and leaves the earlier set running. Insert and remove change one
 * feature of the active set; a feature that another active one needs stays.
 */
ZVL_SDK_EXPORT void zvl_recognizer_set_features(zvl_recognizer* recognizer, const uint64_t* ids, uint32_t count,
                                                zvl_error** error);
ZVL_SDK_EXPORT void zvl_recognizer_insert_feature(zvl_recognizer* recognizer, uint64_t id, zvl_error** error);
ZVL_SDK_EXPORT void zvl_recognizer_remove_feature(zvl_recognizer* recognizer, uint64_t id, zvl_error** error);

/* A negative count is logged and changes nothing. Offline mode turns the
 * smoothing over two frames off. */
ZVL_SDK_EXPORT void zvl_recognizer_set_max_faces(zvl_recognizer* recognizer, int32_t count);
ZVL_SDK_EXPORT void zvl_recognizer_set_offline_mode(zvl_recognizer* recognizer, bool offline);

/* They do nothing and read no argument. */
ZVL_SDK_EXPORT void zvl_recognizer_surface_created(zvl_recognizer* recognizer, int32_t width, int32_t height);
ZVL_SDK_EXPORT void zvl_recognizer_surface_destroyed(zvl_recognizer* recognizer);

/* Takes the frame's content; the host's frame data is left empty and can be
 * filled again. */
ZVL_SDK_EXPORT void zvl_recognizer_push_frame_data(zvl_recognizer* recognizer, zvl_frame_data* frame_data);
/* Moves the oldest processed frame into frame_data (its content is
 * replaced) and returns true; false, with frame_data untouched, when none
 * is ready. In mode 0 it first waits for the frames in flight. Unless
 * offline mode is on, results are smoothed over two frames and each frame
 * comes out one push later: the first pop gives the first camera image
 * without results. */
ZVL_SDK_EXPORT bool zvl_recognizer_pop_frame_data(zvl_recognizer* recognizer, zvl_frame_data* frame_data);
/* Runs the features on frame_data in place on the caller's thread; false
 * when they failed (also for a frame without camera image, which is only
 * logged). Not while a push or pop of the same recognizer runs. */
ZVL_SDK_EXPORT bool zvl_recognizer_process_frame_data(zvl_recognizer* recognizer, zvl_frame_data* frame_data,
                                                      zvl_error** error);
/* Drops every queued frame and resets the features' state. */
ZVL_SDK_EXPORT void zvl_recognizer_clear(zvl_recognizer* recognizer);

#ifdef __cplusplus
}
#endif

#endif
