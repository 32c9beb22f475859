/* A C host of the library: only the public C header and libzvl_sdk.so. */
#include <zvl/c_api.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int passed = 0;
static int failed = 0;

/* The condition is evaluated once, so calls with side effects such as take_error can stand inside
   it. A failure is printed and counted but does not stop the run; main turns the count into the
   exit status. */
#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (condition) {                                                                                               \
            ++passed;                                                                                                  \
        } else {                                                                                                       \
            ++failed;                                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                              \
        }                                                                                                              \
    } while (0)

/* Takes the error a call stored: 1 when its message and type are the given ones. */
static int take_error(zvl_error** error, const char* message, const char* type)
{
    /* The message may be a fragment, but the type must match exactly. Types come in two spellings:
       a plain "invalid_argument", and mangled C++ names such as "St16invalid_argument", which is
       std::invalid_argument with the name's length of 16 in front. */
    int matches = *error != NULL && strstr(zvl_error_get_message(*error), message) != NULL &&
                  strcmp(zvl_error_get_type(*error), type) == 0;
    if (*error != NULL && !matches)
        fprintf(stderr, "error: %s (%s)\n", zvl_error_get_message(*error), zvl_error_get_type(*error));
    /* The error is destroyed and cleared even on a mismatch, so one failed check does not leave a
       stale error for the next call. */
    zvl_error_destroy(*error);
    *error = NULL;
    return matches;
}

/* user_data must point to an int that outlives the image, as the count may rise as late as the
   last release. */
static void count_release(void* user_data) { ++*(int*)user_data; }

static int wrapper_records = 0;
static void on_record(int severity, const char* tag, const char* text, void* user_data)
{
    (void)user_data;
    /* Counts just the record for a NULL data argument. "y_plane is NULL" from the planar tests
       would not match, as it lacks the words "data is NULL". */
    if (severity == 3 && strcmp(tag, "effect_player_wrap") == 0 && strstr(text, "data is NULL") != NULL)
        ++wrapper_records;
}

static zvl_image_format_t format_of(uint32_t width, uint32_t height)
{
    zvl_image_format_t f = {width, height, zvl_camera_orientation_deg_0, false, 0};
    return f;
}

static void versions(void)
{
    char* version = NULL;
    zvl_error* error = NULL;
    zvl_get_zuvelo_sdk_version_string(&version, &error);
    CHECK(error == NULL && version != NULL && strstr(version, "-g") != NULL);
    zvl_memory_free(version);
    CHECK(zvl_get_zuvelo_sdk_version_int() > 0);
    CHECK(zvl_get_zuvelo_sdk_resources_version_int() > 0);
    zvl_get_zuvelo_sdk_version_string(NULL, &error);
    CHECK(take_error(&error, "version is NULL", "invalid_argument"));
}

static void interleaved_images(void)
{
    /* Sized for the widest case below: two rows of 20 bytes. A packed row takes 4 pixels * 4 bytes
       = 16, so stride 16 is packed, 20 leaves 4 bytes of padding and 12 is too short. */
    uint8_t pixels[2 * 20];
    zvl_error* error = NULL;
    int calls = 0;
    memset(pixels, 1, sizeof pixels);

    /* Packed rows are wrapped: the callback waits for the last copy. */
    zvl_full_image* wrapped = zvl_full_image_from_bpc8_img_no_copy(format_of(4, 2), zvl_pixel_format_bgra, pixels, 16,
                                                                   count_release, &calls, &error);
    zvl_frame_data* frame = zvl_frame_data_init(&error);
    zvl_frame_data_add_full_img(frame, wrapped, &error);
    /* The frame keeps its own share of the image, so dropping the host's handle must not run the
       callback yet; releasing the frame does. */
    zvl_full_image_release(wrapped);
    CHECK(error == NULL && calls == 0);
    zvl_frame_data_release(frame);
    CHECK(calls == 1);

    /* Padded rows are copied: the callback has run when the call returns. */
    calls = 0;
    zvl_full_image* copied = zvl_full_image_from_bpc8_img_no_copy(format_of(4, 2), zvl_pixel_format_argb, pixels, 20,
                                                                  count_release, &calls, &error);
    CHECK(copied != NULL && calls == 1);
    zvl_full_image_release(copied);
    CHECK(calls == 1);

    /* A stride shorter than a row is refused; the memory handed over comes
       back through the callback, once. */
    calls = 0;
    CHECK(zvl_full_image_from_bpc8_img_no_copy(format_of(4, 2), zvl_pixel_format_bgra, pixels, 12, count_release,
                                               &calls, &error) == NULL);
    /* take_error stands first so that it runs, and clears the error, whatever the callback count
       is. */
    CHECK(take_error(&error, "Invalid row stride", "St16invalid_argument") && calls == 1);

    /* This refusal is the one log record that main expects in wrapper_records. */
    CHECK(zvl_full_image_from_bpc8_img(format_of(4, 2), zvl_pixel_format_rgba, NULL, 16, &error) == NULL);
    CHECK(take_error(&error, "data is NULL", "invalid_argument"));
    CHECK(zvl_full_image_from_bpc8_img(format_of(0, 2), zvl_pixel_format_rgba, pixels, 16, &error) == NULL);
    CHECK(take_error(&error, "Image can not be zero size", "St13runtime_error"));
}

static void planar_images(void)
{
    /* Chroma is halved both ways: a 4 x 2 image needs 8 luma bytes, 2 x 1 samples in u and in v,
       and 4 interleaved bytes in uv. */
    uint8_t y[4 * 2], u[2], v[2], uv[4];
    zvl_image_format_t f = format_of(4, 2);
    zvl_error* error = NULL;
    int calls = 0;
    memset(y, 16, sizeof y);
    memset(u, 128, sizeof u);
    memset(v, 128, sizeof v);
    memset(uv, 128, sizeof uv);

    zvl_full_image* nv12 = zvl_full_image_from_yuv_nv12_img_no_copy_ex(&f, zvl_color_range_video, zvl_color_std_bt709,
                                                                       y, 4, uv, 4, count_release, &calls, &error);
    zvl_full_image* i420 = zvl_full_image_from_yuv_i420_img_no_copy_ex(
        &f, zvl_color_range_full, zvl_color_std_bt601, y, 4, 1, u, 2, 1, v, 2, 1, count_release, &calls, &error);
    CHECK(nv12 != NULL && i420 != NULL && error == NULL && calls == 0);
    zvl_full_image_release(nv12);
    zvl_full_image_release(i420);
    /* The callback runs once per image, not per plane: an image of two planes and one of three
       give 2 calls in total, not 5. */
    CHECK(calls == 2);

    zvl_full_image* copied = zvl_full_image_from_yuv_i420_img(f, y, 4, 1, u, 2, 1, v, 2, 1, &error);
    zvl_image_format_t out;
    /* Zeroed so that leftover stack bytes cannot pass for the expected size if the call writes
       nothing. */
    memset(&out, 0, sizeof out);
    zvl_full_image_get_format(copied, &out, &error);
    CHECK(error == NULL && out.width == 4 && out.height == 2);
    zvl_full_image_release(copied);

    CHECK(zvl_full_image_from_yuv_nv12_img(f, NULL, 4, uv, 4, &error) == NULL);
    CHECK(take_error(&error, "y_plane is NULL", "invalid_argument"));
    /* C lets the cast through, so the library itself has to reject a value outside its range. */
    CHECK(zvl_full_image_from_yuv_nv12_img_ex(&f, (zvl_color_range_t)2, zvl_color_std_bt601, y, 4, uv, 4, &error) ==
          NULL);
    CHECK(take_error(&error, "invalid YUV color range", "St16invalid_argument"));
}

static void frame_images(void)
{
    uint8_t pixels[2 * 2 * 4];
    zvl_error* error = NULL;
    zvl_frame_data* frame = zvl_frame_data_init(&error);
    zvl_bpc8_image_t image;
    memset(pixels, 3, sizeof pixels);
    image.data = pixels;
    image.format = format_of(2, 2);
    image.pixel_format = zvl_pixel_format_rgba;
    zvl_frame_data_set_bpc8_img(frame, &image, &error);
    CHECK(error == NULL);
    image.format.height = 0;
    zvl_frame_data_set_bpc8_img(frame, &image, &error);
    CHECK(take_error(&error, "Image can not be zero size", "St13runtime_error"));
    zvl_frame_data_release(frame);
}

static void face_mesh(void)
{
    zvl_pixel_rect_t first = {0, 0, 1280, 720};
    zvl_pixel_rect_t second = {0, 0, 720, 1280};
    zvl_error* error = NULL;
    float* uv = malloc(sizeof(float) * (size_t)get_static_uv_size());
    /* The second rectangle is cut to the first one's shape: 720 * 720 / 1280 = 405 high, centred
       at (1280 - 405) / 2 = 437.5, which becomes 438. */
    zvl_fit_rects_aspect_ratio(&first, &second, zvl_rect_fit_mode_fit_width, &error);
    CHECK(error == NULL && first.width == 1280 && second.x == 0 && second.y == 438 && second.width == 720 &&
          second.height == 405);
    /* The call writes its results into the rectangles, so both are reset before the next mode.
       Fill narrows the first one instead: width 720 * 720 / 1280 = 405, and x = 437.5 becomes 438. */
    first.x = 0, first.y = 0, first.width = 1280, first.height = 720;
    second.x = 0, second.y = 0, second.width = 720, second.height = 1280;
    zvl_fit_rects_aspect_ratio(&first, &second, zvl_rect_fit_mode_fill, &error);
    CHECK(first.x == 438 && first.width == 405 && first.height == 720 && second.height == 1280);

    CHECK(get_static_pos_data().size == 9924);
    CHECK(get_static_uv(uv) == uv && uv[0] == 1.0f);
    CHECK(get_extended_static_pos_vertices_size() == 3444 * 5 && get_extended_static_pos_indices_size() == 20250);
    free(uv);
}

int main(void)
{
    const char* no_paths[] = {NULL};
    zvl_error* error = NULL;
    zvl_utility_manager* manager;

    /* Runs before the manager is created, since the version functions work without one. */
    versions();

    manager = zvl_utility_manager_init(no_paths, &error);
    CHECK(manager != NULL && error == NULL);
    zvl_utility_manager_set_log_record_callback(manager, on_record, 0, NULL, &error);
    CHECK(error == NULL);
    /* The second init must fail and leave the first manager usable, as the tests below still rely
       on it. */
    CHECK(zvl_utility_manager_init(no_paths, &error) == NULL);
    CHECK(take_error(&error, "You are trying to create the second instance of the singleton.", "St11logic_error"));

    interleaved_images();
    CHECK(wrapper_records == 1);
    planar_images();
    frame_images();
    face_mesh();

    zvl_utility_manager_release(manager);
    /* Has to follow the release: the expected error says that the singleton no longer exists. */
    zvl_utility_manager_set_log_level(NULL, 1, &error);
    CHECK(take_error(&error, "You are trying to use singleton which doesn't exist.", "St11logic_error"));

    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
