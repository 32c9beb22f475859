/* A C host that runs the recognizer on its own: only the public C header and
 * libzvl_sdk.so. argv[1] is a resource folder whose background network
 * answers 0.5 everywhere. */
#include <zvl/c_api.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failed = 0;

#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            ++failed;                                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                              \
        }                                                                                                              \
    } while (0)

int main(int argc, char** argv)
{
    enum { width = 640, height = 360 };
    zvl_error* error = NULL;
    if (argc < 2) {
        fprintf(stderr, "usage: %s <resource folder>\n", argv[0]);
        return 2;
    }

    /* The environment brackets the recognizer's life: it is set up before zvl_recognizer_init and
       released after the recognizer at the end. */
    zvl_recognizer_env_init(&error);
    CHECK(error == NULL);
    zvl_recognizer* recognizer = zvl_recognizer_init(argv[1], 0, &error);
    CHECK(recognizer != NULL && error == NULL);
    /* A failed CHECK does not stop the run, so a null recognizer has to be caught here before the
       calls below use it. */
    if (recognizer == NULL)
        return 1;

    zvl_features_id_t ids = zvl_recognizer_get_features_id();
    /* Takes the address of the ids and their number; a single id is passed with a count of 1. */
    zvl_recognizer_set_features(recognizer, &ids.background, 1, &error);
    CHECK(error == NULL);
    /* Offline, each popped frame holds its own results. */
    zvl_recognizer_set_offline_mode(recognizer, true);

    /* The cast makes the product a size_t: 640 * 360 * 3 = 691200 bytes of tightly packed RGB. */
    uint8_t* pixels = malloc((size_t)width * height * 3);
    memset(pixels, 100, (size_t)width * height * 3);
    zvl_bpc8_image_t image = {pixels, {width, height, zvl_camera_orientation_deg_0, false, 0}, zvl_pixel_format_rgb};
    zvl_frame_data* frame = zvl_frame_data_init(&error);
    zvl_frame_data_set_bpc8_img(frame, &image, &error);
    CHECK(error == NULL);

    zvl_recognizer_push_frame_data(recognizer, frame);
    /* The frame that was pushed is also the one popped into, and the results are read from it
       below. */
    CHECK(zvl_recognizer_pop_frame_data(recognizer, frame));

    zvl_segmentation_mask_data_t mask =
        zvl_frame_data_get_segmentation_mask_data(frame, zvl_segmentation_mask_background, &error);
    CHECK(error == NULL);
    CHECK(mask.data != NULL && mask.width > 0 && mask.height > 0);
    if (mask.data != NULL) {
        /* The network's 0.5 scales to 0.5 * 255 = 127.5, which rounds to 128. Differing bytes are
           tallied first so that a bad mask gives one failure message, not one per pixel. */
        size_t wrong = 0;
        for (size_t i = 0; i < (size_t)mask.width * mask.height; ++i)
            wrong += mask.data[i] != 128;
        CHECK(wrong == 0);
    }

    /* No face tracking ran: the count names the missing result. */
    CHECK(zvl_frame_data_get_face_count(frame, &error) == 0);
    /* The mangled name in the message is zvl::zor_recognition_result, with the class name's length
       of 22 in front. */
    CHECK(error != NULL && strcmp(zvl_error_get_type(error), "St13runtime_error") == 0 &&
          strstr(zvl_error_get_message(error), "N3zvl22zor_recognition_resultE") != NULL);
    zvl_error_destroy(error);

    /* The pixels are freed after the frame, so the order holds whether the frame copied them or
       still points to them. */
    zvl_frame_data_release(frame);
    free(pixels);
    zvl_recognizer_release(recognizer);
    zvl_recognizer_env_release();
    if (failed == 0)
        printf("all checks passed\n");
    return failed == 0 ? 0 : 1;
}
