/*
 * Calls the C interface the way a host does and checks what comes back across it: returned
 * handles, error objects, log records and release callbacks. Most cases are tables of calls run by
 * one loop, each with a fresh `c_error` to receive the error. Handles are also opened from the
 * inside, through `frame->data` and `image->image`, to look at the pixels that were stored. The
 * listener registry, the utility manager and the built-in resources folder are shared by the whole
 * process, so the tests that touch them compare with an earlier state or put things back.
 */
#include "c_error.hpp"

#include <zvl/c_api.h>

#include "zvl/c_interface/internal/call_guard.hpp"
#include "zvl/c_interface/internal/full_image_releaser.hpp"
#include "zvl/c_interface/internal/handles.hpp"
#include "zvl/c_interface/internal/listener_wrapper_registry.hpp"

#include <zvl/test_support/log_recorder.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/utils/default_paths.hpp>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using zvl::severity_level;
using zvl::test::log_recorder;

using zvl::test::c_error;

// An upright, unmirrored image with face orientation 0, for tests in which only the size matters.
zvl_image_format_t image_format(std::uint32_t width, std::uint32_t height)
{
    return {width, height, zvl_camera_orientation_deg_0, false, 0};
}

int release_calls = 0;
// The releaser handed to no-copy calls. `user_data` is null or points to the test's own `int`
// counter, which has to outlive every image made with it.
void count_release(void* user_data)
{
    ++release_calls;
    if (user_data != nullptr)
        ++*static_cast<int*>(user_data);
}

// A null argument is logged whether or not the caller asked for the error, unlike an exception,
// which the next test covers. Each row therefore runs twice, with and without an error slot, and
// has to leave two equal log records.
TEST(c_conventions, null_arguments_fail_with_their_name_and_are_always_logged)
{
    struct row {
        const char* what;
        std::function<void(zvl_error**)> call;
        const char* tag;
        const char* line;
    };
    std::vector<std::uint8_t> pixels(64);
    zvl_image_format_t f = image_format(4, 2);
    // The lines are compared to the letter, so they also fix which function is named: the plain
    // NV12 call reports under its `_ex` form, and the nn version call under the resources
    // version's name. Where several arguments are null, the line names only one, such as `image`
    // for `zvl_full_image_get_format`.
    const row rows[] = {
        {"no y plane through the plain form",
         [&](zvl_error** e) { zvl_full_image_from_yuv_nv12_img(f, nullptr, 4, pixels.data(), 4, e); },
         "effect_player_wrap", "effect_player: zvl_full_image_from_yuv_nv12_img_ex() y_plane is NULL"},
        {"no releaser",
         [&](zvl_error** e) {
             zvl_full_image_from_bpc8_img_no_copy(f, zvl_pixel_format_rgba, pixels.data(), 16, nullptr, nullptr, e);
         },
         "effect_player_wrap", "effect_player: zvl_full_image_from_bpc8_img_no_copy() releaser is NULL"},
        {"no format", [&](zvl_error** e) { zvl_full_image_get_format(nullptr, nullptr, e); }, "effect_player_wrap",
         "effect_player: zvl_full_image_get_format() image is NULL"},
        {"no version", [&](zvl_error** e) { zvl_get_zuvelo_sdk_nn_version_string(nullptr, e); }, "effect_player_wrap",
         "effect_player: zvl_get_zuvelo_sdk_resources_version_string() version is NULL"},
        {"no rectangle", [&](zvl_error** e) { zvl_fit_rects_aspect_ratio(nullptr, nullptr, 0, e); }, "recognizer_wrap",
         "recorgnizer: zvl_fit_rects_aspect_ratio() first is NULL"},
        {"no paths", [&](zvl_error** e) { zvl_utility_manager_init(nullptr, e); }, "effect_player_wrap",
         "effect_player: zvl_utility_manager_init() resource_paths is NULL"},
    };
    for (const row& r : rows) {
        log_recorder recorder;
        c_error error;
        // The slot starts out filled, to show that a call overwrites the pointer without
        // destroying the old error. That one stays the host's to free, which is why the test keeps
        // its address and destroys it itself.
        error.error = zvl_error_create("earlier", "kept by the host");
        zvl_error* earlier = error.error;
        // `c_error` overloads `&` to give the address of the pointer it holds, which is what the C
        // functions take.
        r.call(&error);
        EXPECT_NE(error.error, earlier) << r.what;
        zvl_error_destroy(earlier);
        // The error message is the log line without the family and function name: "effect_player:
        // zvl_full_image_get_format() image is NULL" leaves "image is NULL". The 3 skips the two
        // brackets and the space.
        std::string expected_message = std::string(r.line).substr(std::string(r.line).rfind("() ") + 3);
        EXPECT_EQ(error.message(), expected_message) << r.what;
        EXPECT_EQ(error.type(), "invalid_argument") << r.what;
        r.call(nullptr);
        EXPECT_EQ(recorder.count(severity_level::error, r.tag, r.line), 2u) << r.what;
    }
}

// `guarded` runs a body and, if it throws, returns the fallback value it was given, so that no
// exception crosses into C code. Without an error slot the exception leaves no log record; with
// one it is stored and logged once.
TEST(c_conventions, exceptions_become_errors_logged_only_when_asked_for)
{
    const auto& f = zvl::c_interface::effect_player_family();
    {
        log_recorder recorder;
        // The fallback is -1 here and 0 in the table below, which shows that it comes from the
        // caller.
        EXPECT_EQ(zvl::c_interface::guarded<int>(f, nullptr, -1, []() -> int { throw std::out_of_range("vector"); }),
                  -1);
        EXPECT_TRUE(recorder.with_tag("effect_player_wrap").empty());
    }
    struct row {
        std::function<int()> body;
        const char* message;
        const char* type;
        const char* line;
    };
    // The type of a standard exception is its mangled name: `St` for the namespace `std`, then 12,
    // the length of `out_of_range`. Something thrown that is no `std::exception`, like 42, has
    // neither text nor type to report and gets fixed words, with "unknown" rather than "null" in
    // the log.
    const row rows[] = {
        {[]() -> int { throw std::out_of_range("vector"); }, "vector", "St12out_of_range", "effect_player: vector"},
        {[]() -> int { throw 42; }, "null", "unknown", "effect_player: unknown"},
    };
    for (const row& r : rows) {
        log_recorder recorder;
        c_error error;
        EXPECT_EQ(zvl::c_interface::guarded<int>(f, &error, 0, r.body), 0);
        EXPECT_EQ(error.message(), r.message);
        EXPECT_EQ(error.type(), r.type);
        EXPECT_EQ(recorder.count(severity_level::error, "effect_player_wrap", r.line), 1u);
    }
}

// A host may release whatever handle it holds without checking it first, as with `free`.
TEST(c_conventions, error_objects_and_freed_memory_accept_null)
{
    zvl_error_destroy(nullptr);
    zvl_memory_free(nullptr);
    zvl_full_image_release(nullptr);
    zvl_frame_data_release(nullptr);
    zvl_utility_manager_release(nullptr);
    zvl_error* e = zvl_error_create("message", "type");
    EXPECT_STREQ(zvl_error_get_message(e), "message");
    EXPECT_STREQ(zvl_error_get_type(e), "type");
    zvl_error_destroy(e);
}

// Two types of the same layout, so that only the stored type can tell them apart.
struct wrapper_a {
    int listener = 0;
};
struct wrapper_b {
    int listener = 0;
};

// The identifier is the listener's address as a number. An unknown identifier gives null, while a
// known one asked for as the wrong type throws.
TEST(listener_wrapper_registry, finds_by_identifier_and_refuses_the_other_kind)
{
    auto& registry = zvl::c_interface::listener_wrapper_registry::instance();
    auto a = std::make_shared<wrapper_a>();
    std::uint64_t id = registry.add(a, &a->listener);
    EXPECT_EQ(id, reinterpret_cast<std::uintptr_t>(&a->listener));
    EXPECT_EQ(registry.find<wrapper_a>(id), a);
    EXPECT_EQ(registry.find<wrapper_a>(id + 1), nullptr);
    EXPECT_THROW(registry.find<wrapper_b>(id), std::bad_any_cast);
    // The failed cast must leave the entry in place.
    EXPECT_EQ(registry.find<wrapper_a>(id), a);
    // Erasing twice is allowed. The use count of 1 afterwards shows that the registry gave up its
    // share of the wrapper.
    registry.erase(id);
    registry.erase(id);
    EXPECT_EQ(a.use_count(), 1);
}

TEST(listener_wrapper_registry, takes_registrations_from_several_threads)
{
    auto& registry = zvl::c_interface::listener_wrapper_registry::instance();
    // The registry outlives single tests, so the end is compared with this size and not with 0.
    std::size_t before = registry.size();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&registry] {
            for (int i = 0; i < 500; ++i) {
                // The wrapper stays alive until its entry is erased. Were it freed first, another
                // thread could get the same address, and with it the same identifier, while the
                // old entry still existed.
                auto w = std::make_shared<wrapper_a>();
                std::uint64_t id = registry.add(w, &w->listener);
                if (registry.find<wrapper_a>(id) != w)
                    ADD_FAILURE() << "lost a wrapper";
                registry.erase(id);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(registry.size(), before);
}

// An image of several planes has one release for each plane, but the host expects a single
// callback. The planes share one holder, which calls the host when the last of them is released.
// All 6 orders of three planes are tried; `order` starts sorted because `next_permutation` ends
// after the highest order.
TEST(full_image_releaser, calls_back_once_whatever_the_release_order)
{
    std::vector<int> order{0, 1, 2};
    do {
        int calls = 0;
        auto holder = std::make_shared<zvl::c_interface::full_image_releaser>(count_release, &calls);
        std::vector<zvl::release_callback> planes;
        // All three releases are taken before the first one runs, so the holder knows of every
        // plane that is still outstanding.
        for (int i = 0; i < 3; ++i)
            planes.push_back(zvl::c_interface::full_image_releaser::plane_release(holder));
        for (int i : order) {
            EXPECT_EQ(calls, 0);
            planes[i]();
        }
        EXPECT_EQ(calls, 1);
        // One release too many is logged and does not reach the host a second time. The recorder
        // starts only now, so it sees nothing but this extra call.
        log_recorder recorder;
        planes[0]();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(recorder.count(severity_level::error, "effect_player_wrap",
                                 "effect_player: release() The releaser() callback has already been called, or the "
                                 "retain() method has not been called."),
                  1u);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(c_full_image, no_copy_planes_call_back_once_when_the_last_copy_goes)
{
    // Planes for 4 x 2 pixels: 8 luma bytes and, at half the size both ways, 2 x 1 chroma samples.
    // These are 2 bytes each in `u` and `v`, or 4 bytes as pairs in `uv`.
    std::vector<std::uint8_t> y(4 * 2, 16), u(2, 128), v(2, 128), uv(4, 128);
    zvl_image_format_t f = image_format(4, 2);
    int calls = 0;
    c_error error;
    zvl_full_image* nv12 = zvl_full_image_from_yuv_nv12_img_no_copy_ex(
        &f, zvl_color_range_video, zvl_color_std_bt709, y.data(), 4, uv.data(), 4, count_release, &calls, &error);
    // Each I420 plane is given as a pointer, a row stride and a pixel stride; 1 means that its
    // samples lie side by side.
    zvl_full_image* i420 =
        zvl_full_image_from_yuv_i420_img_no_copy_ex(&f, zvl_color_range_full, zvl_color_std_bt601, y.data(), 4, 1,
                                                    u.data(), 2, 1, v.data(), 2, 1, count_release, &calls, &error);
    ASSERT_NE(nv12, nullptr);
    ASSERT_NE(i420, nullptr);
    zvl_frame_data* frame = zvl_frame_data_init(&error);
    // The frame keeps its own hold on the image, so releasing the handles below does not yet give
    // the planes back.
    zvl_frame_data_add_full_img(frame, nv12, &error);
    zvl_frame_data_add_full_img(frame, i420, &error);
    zvl_full_image_release(nv12);
    zvl_full_image_release(i420);
    EXPECT_EQ(calls, 0);
    zvl_frame_data_release(frame);
    // Both images count into the same `calls`, one callback each, although the NV12 image has two
    // planes and the I420 image three.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(error.error, nullptr);
}

// The host hands its memory over with a no-copy call: a refused call gives
// it back at once, through the releaser, exactly once.
TEST(c_full_image, refused_no_copy_images_call_back_once)
{
    std::vector<std::uint8_t> y(4 * 2, 16), u(2, 128), v(2, 128), uv(4, 128);
    // `empty` has a height but no width, which is enough to be refused.
    const zvl_image_format_t f = image_format(4, 2), empty = image_format(0, 2);
    struct row {
        const char* what;
        std::function<zvl_full_image*(int*, zvl_error**)> call;
    };
    // Each row spoils one argument and leaves the others plausible: rgba rows of 4 pixels are 16
    // bytes, NV12 rows 4 bytes in both planes. The refusal thus comes from the argument named in
    // the row.
    const row rows[] = {
        {"bpc8 without pixels",
         [&](int* calls, zvl_error** e) {
             return zvl_full_image_from_bpc8_img_no_copy(f, zvl_pixel_format_rgba, nullptr, 16, count_release, calls,
                                                         e);
         }},
        {"bpc8 negative stride",
         [&](int* calls, zvl_error** e) {
             return zvl_full_image_from_bpc8_img_no_copy(f, zvl_pixel_format_rgba, y.data(), -16, count_release, calls,
                                                         e);
         }},
        {"bpc8 zero width",
         [&](int* calls, zvl_error** e) {
             return zvl_full_image_from_bpc8_img_no_copy(empty, zvl_pixel_format_rgba, y.data(), 16, count_release,
                                                         calls, e);
         }},
        {"nv12 colour range 7",
         [&](int* calls, zvl_error** e) {
             return zvl_full_image_from_yuv_nv12_img_no_copy_ex(&f, static_cast<zvl_color_range_t>(7),
                                                                zvl_color_std_bt709, y.data(), 4, uv.data(), 4,
                                                                count_release, calls, e);
         }},
        {"nv12 short pair stride",
         [&](int* calls, zvl_error** e) {
             // A row of 4 pixels has two chroma pairs, 4 bytes, so a stride of 3 is one short.
             return zvl_full_image_from_yuv_nv12_img_no_copy_ex(&f, zvl_color_range_video, zvl_color_std_bt709,
                                                                y.data(), 4, uv.data(), 3, count_release, calls, e);
         }},
        {"nv12 without a format",
         [&](int* calls, zvl_error** e) {
             // The releaser must run even when the format is missing and nothing is known about
             // the image.
             return zvl_full_image_from_yuv_nv12_img_no_copy_ex(nullptr, zvl_color_range_video, zvl_color_std_bt709,
                                                                y.data(), 4, uv.data(), 4, count_release, calls, e);
         }},
        {"i420 zero width",
         [&](int* calls, zvl_error** e) {
             return zvl_full_image_from_yuv_i420_img_no_copy_ex(&empty, zvl_color_range_full, zvl_color_std_bt601,
                                                                y.data(), 4, 1, u.data(), 2, 1, v.data(), 2, 1,
                                                                count_release, calls, e);
         }},
        {"i420 U pixel stride 0",
         [&](int* calls, zvl_error** e) {
             // With a pixel stride of 0 all samples of a row would lie on the same byte.
             return zvl_full_image_from_yuv_i420_img_no_copy_ex(&f, zvl_color_range_full, zvl_color_std_bt601,
                                                                y.data(), 4, 1, u.data(), 2, 0, v.data(), 2, 1,
                                                                count_release, calls, e);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new counter for each row, so that a second callback in one row cannot hide a missing
        // one in another.
        int calls = 0;
        c_error error;
        EXPECT_EQ(r.call(&calls, &error), nullptr);
        EXPECT_NE(error.error, nullptr);
        EXPECT_EQ(calls, 1);
    }
}

// The refused call hands the host's planes back at once, through the
// releaser.
TEST(c_full_image, refuses_bad_colour_values_and_calls_back_once)
{
    std::vector<std::uint8_t> y(8), uv(4);
    zvl_image_format_t f = image_format(4, 2);
    struct row {
        int range, standard;
        const char* message;
    };
    // One value is bad in each row and the other is 0, a valid one. They are plain integers, cast
    // at the call, because a C host can pass numbers that the enumerations lack.
    const row rows[] = {{2, 0, "invalid YUV color range"}, {0, -1, "invalid YUV color space"}};
    for (const row& r : rows) {
        int calls = 0;
        c_error error;
        EXPECT_EQ(zvl_full_image_from_yuv_nv12_img_no_copy_ex(&f, zvl_color_range_t(r.range),
                                                              zvl_color_std_t(r.standard), y.data(), 4, uv.data(), 4,
                                                              count_release, &calls, &error),
                  nullptr);
        EXPECT_EQ(error.message(), r.message);
        // The mangled name shows that this refusal came from an exception; the checks for null
        // arguments report a plain "invalid_argument".
        EXPECT_EQ(error.type(), "St16invalid_argument");
        EXPECT_EQ(calls, 1);
    }
}

TEST(c_full_image, reports_the_format_it_was_given)
{
    // Four rows of 5 pixels at 3 bytes each, which makes the stride 15.
    std::vector<std::uint8_t> pixels(3 * 5 * 4);
    // Width and height differ and no field is left at zero, so a swapped or lost field shows up.
    zvl_image_format_t f{5, 4, zvl_camera_orientation_deg_270, true, 90};
    c_error error;
    zvl_full_image* image = zvl_full_image_from_bpc8_img(f, zvl_pixel_format_bgr, pixels.data(), 15, &error);
    ASSERT_NE(image, nullptr) << error.message();
    zvl_image_format_t out{};
    zvl_full_image_get_format(image, &out, &error);
    EXPECT_EQ(out.width, 5u);
    EXPECT_EQ(out.height, 4u);
    EXPECT_EQ(out.orientation, zvl_camera_orientation_deg_270);
    EXPECT_TRUE(out.require_mirroring);
    EXPECT_EQ(out.face_orientation, 90);
    zvl_full_image_release(image);

    // A pixel format outside the enumeration gives no image but an error. The error slot is still
    // empty at this point, so nothing is overwritten.
    EXPECT_EQ(zvl_full_image_from_bpc8_img(f, zvl_pixel_format_t(7), pixels.data(), 15, &error), nullptr);
    EXPECT_EQ(error.type(), "St16invalid_argument");
}

TEST(c_frame_data, keeps_copies_of_the_host_pixels)
{
    // The buffer holds 7, then 9, then 0, and each value points to one outcome. Reading 9 at the
    // end is right; 7 would mean that the first image was returned, and 0 that the frame still
    // refers to the host's buffer.
    std::vector<std::uint8_t> pixels(2 * 2 * 3, 7);
    zvl_frame_data* frame = zvl_frame_data_init(nullptr);
    c_error error;
    zvl_bpc8_image_t image{pixels.data(), image_format(2, 2), zvl_pixel_format_rgb};
    zvl_frame_data_set_bpc8_img(frame, &image, &error);
    std::fill(pixels.begin(), pixels.end(), 9);
    // The second image is narrower, which tells the two apart by size as well.
    image.format.width = 1;
    zvl_frame_data_set_bpc8_img(frame, &image, &error);
    std::fill(pixels.begin(), pixels.end(), 0);
    EXPECT_EQ(error.error, nullptr);

    // The newest image hides the first; neither refers to the host buffer.
    const auto& newest = frame->data.get_event<zvl::full_image_t>();
    EXPECT_EQ(newest.get_width(), 1);
    EXPECT_EQ(newest.get_base_ptr()[0], 9);

    std::vector<std::uint8_t> y(4, 1), uv(4, 2);
    zvl_yuv_image_t yuv{y.data(), uv.data(), image_format(2, 2)};
    // This struct has no colour range; the stored image is expected to be full range.
    zvl_frame_data_set_yuv_img(frame, &yuv, &error);
    y[0] = 99;
    const auto& yuv_image = frame->data.get_event<zvl::full_image_t>();
    EXPECT_EQ(yuv_image.get_pixel_buffer_format(), zvl::pixel_buffer_format::nv12);
    EXPECT_EQ(yuv_image.get_base_ptr_of_plane(0)[0], 1);
    EXPECT_EQ(yuv_image.get_color_range(), zvl::color_range::full);

    // A null image is only logged and leaves the error slot empty, while an image of zero width is
    // reported through it.
    log_recorder recorder;
    zvl_frame_data_set_bpc8_img(frame, nullptr, &error);
    EXPECT_EQ(error.error, nullptr);
    EXPECT_EQ(recorder.count(severity_level::error, "recognizer_wrap", "image not valid"), 1u);
    image.format.width = 0;
    zvl_frame_data_set_bpc8_img(frame, &image, &error);
    EXPECT_EQ(error.message(), "Image can not be zero size");
    EXPECT_EQ(error.type(), "St13runtime_error");
    zvl_frame_data_release(frame);
}

// Host images whose numbers cannot describe real memory are refused from
// the numbers, before anything is allocated or a byte of the host's read:
// every host buffer here is 64 bytes.
TEST(c_host_images, absurd_geometry_is_refused_naming_the_value)
{
    std::vector<std::uint8_t> bytes(64);
    const std::uint8_t* p = bytes.data();
    zvl_frame_data* frame = zvl_frame_data_init(nullptr);
    struct row {
        const char* what;
        std::function<void(zvl_error**)> call;
        const char* message;
    };
    // The strides fit the widths wherever possible, so that the value named in the message is the
    // one at fault. 65536 x 4 = 262144 is a correct stride, and the row has to fail on its width.
    // The size in bytes, 65536 x 262144 = 2^34, would come out as 0 in 32 bits.
    const row rows[] = {
        {"65536 x 65536 rgba",
         [&](zvl_error** e) {
             EXPECT_EQ(zvl_full_image_from_bpc8_img(image_format(65536, 65536), zvl_pixel_format_rgba, p, 262144, e),
                       nullptr);
         },
         "Invalid image width: 65536"},
        {"width 2^31, stride INT32_MAX",
         [&](zvl_error** e) {
             // As a signed 32 bit number this width would be negative, so the message has to show
             // it unsigned. No 32 bit stride could hold such a row, hence the largest one.
             EXPECT_EQ(
                 zvl_full_image_from_bpc8_img(image_format(0x80000000u, 64), zvl_pixel_format_rgba, p, INT32_MAX, e),
                 nullptr);
         },
         "Invalid image width: 2147483648"},
        {"64 x 64, short stride",
         [&](zvl_error** e) {
             // One byte less than the 64 x 4 = 256 a row needs.
             EXPECT_EQ(zvl_full_image_from_bpc8_img(image_format(64, 64), zvl_pixel_format_rgba, p, 255, e), nullptr);
         },
         "Invalid row stride of the pixel plane: 255"},
        {"64 x 64, negative stride",
         [&](zvl_error** e) {
             // The right length with the wrong sign. It has its own message, without the name of a
             // plane.
             EXPECT_EQ(zvl_full_image_from_bpc8_img(image_format(64, 64), zvl_pixel_format_rgba, p, -256, e), nullptr);
         },
         "Invalid row stride: -256"},
        {"frame data rgba 65536 x 65536",
         [&](zvl_error** e) {
             zvl_bpc8_image_t image{p, image_format(65536, 65536), zvl_pixel_format_rgba};
             zvl_frame_data_set_bpc8_img(frame, &image, e);
         },
         "Invalid image width: 65536"},
        {"frame data nv12 16 x 65536",
         [&](zvl_error** e) {
             // The width is acceptable here, so the check must go on to the height.
             zvl_yuv_image_t image{p, p, image_format(16, 65536)};
             zvl_frame_data_set_yuv_img(frame, &image, e);
         },
         "Invalid image height: 65536"},
        {"nv12 2^31 wide",
         [&](zvl_error** e) {
             const zvl_image_format_t f = image_format(0x80000000u, 2);
             EXPECT_EQ(zvl_full_image_from_yuv_nv12_img_ex(&f, 0, 0, p, INT32_MAX, p, INT32_MAX, e), nullptr);
         },
         "Invalid image width: 2147483648"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        c_error error;
        r.call(&error);
        EXPECT_EQ(error.message(), r.message);
        EXPECT_EQ(error.type(), "St16invalid_argument");
    }
    // No refused image may stay behind in the frame.
    EXPECT_EQ(frame->data.find_event<zvl::full_image_t>(), nullptr);
    zvl_frame_data_release(frame);
}

// A padded image's last row ends with its pixels: the copy reads nothing
// after them, shown by an unreadable page right behind the last pixel.
TEST(c_host_images, copies_read_no_padding_after_the_last_row)
{
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    // Two pages in one mapping, so that the second is certain to follow the first. Once it is
    // protected, reading a single byte too far ends the test with a memory fault instead of
    // passing unnoticed.
    void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* base = static_cast<std::uint8_t*>(mapped);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    // 3 x 4 rgba rows 16 bytes apart: 3 x 16 + 12 bytes, the last at the
    // page's end.
    constexpr std::size_t size = 3 * 16 + 12;
    std::uint8_t* pixels = base + page - size;
    // Each byte holds its own offset, padding included. The offsets stay below 60, so no value
    // repeats and a copied byte tells where it came from.
    std::iota(pixels, pixels + size, std::uint8_t(0));
    c_error error;
    zvl_full_image* image = zvl_full_image_from_bpc8_img(image_format(3, 4), zvl_pixel_format_rgba, pixels, 16, &error);
    ASSERT_NE(image, nullptr) << error.message();
    // The copy has no padding: its rows are 3 x 4 = 12 bytes apart, so the last byte, at 3 x 12 +
    // 11 = 47, must hold the one from offset 59 of the source.
    EXPECT_EQ(image->image.get_base_ptr()[3 * 12 + 11], 3 * 16 + 11);
    zvl_full_image_release(image);

    zvl_frame_data* frame = zvl_frame_data_init(nullptr);
    // Packed: 3 x 4 rgb, the last byte at the page's end (bytes 24 to 59 of
    // the pattern).
    zvl_bpc8_image_t packed{base + page - 36, image_format(3, 4), zvl_pixel_format_rgb};
    zvl_frame_data_set_bpc8_img(frame, &packed, &error);
    EXPECT_EQ(error.error, nullptr) << error.message();
    const std::uint8_t* copied = frame->data.get_event<zvl::full_image_t>().get_base_ptr();
    EXPECT_EQ(copied[0], 24);
    EXPECT_EQ(copied[35], 59);
    zvl_frame_data_release(frame);
    munmap(mapped, 2 * page);
}

// The sizes count floats, not points: 9924 = 3308 x 3 and 6616 = 3308 x 2, so positions and
// texture coordinates cover the same number of points.
TEST(c_face_mesh, serves_the_face_model_tables)
{
    zvl_static_pos_data_t positions = get_static_pos_data();
    EXPECT_EQ(positions.size, 9924);
    EXPECT_FLOAT_EQ(positions.data[0], 80.5f);
    ASSERT_EQ(get_static_uv_size(), 6616);
    std::vector<float> uv(6616), again(6616);
    // Fills a buffer of the caller, who has to make room for `get_static_uv_size()` floats, and
    // returns that same buffer.
    EXPECT_EQ(get_static_uv(uv.data()), uv.data());
    get_static_uv(again.data());
    EXPECT_EQ(uv, again);
    EXPECT_FLOAT_EQ(uv[0], 1.f);
    EXPECT_NEAR(uv[1], 0.369406f, 1e-6);

    // Five floats for each of 3444 vertices, of which the first three are the position, as the
    // comparison below shows.
    ASSERT_EQ(get_extended_static_pos_vertices_size(), 3444 * 5);
    ASSERT_EQ(get_extended_static_pos_indices_size(), 20250);
    std::vector<float> vertices(3444 * 5);
    std::vector<std::int32_t> indices(20250);
    get_extended_static_pos_data(vertices.data(), indices.data());
    EXPECT_EQ(std::vector<float>(vertices.begin(), vertices.begin() + 3),
              std::vector<float>(positions.data, positions.data + 3));
    // The highest index is the last of the 3444 vertices, so no index points outside the vertex
    // table.
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 3443);
}

TEST(c_face_mesh, fits_rectangles_like_the_core_types)
{
    zvl_pixel_rect_t first{0, 0, 1280, 720}, second{0, 0, 720, 1280};
    c_error error;
    zvl_fit_rects_aspect_ratio(&first, &second, 0, &error);
    // In mode 0 the second rectangle keeps its width of 720 and takes the first one's proportions:
    // 720 x 720 / 1280 = 405 high. Centred, it starts at (1280 - 405) / 2 = 437.5, which becomes
    // 438.
    EXPECT_EQ(second.y, 438);
    EXPECT_EQ(second.height, 405);
    // Only the low eight bits of the mode count: 256 is mode 0.
    zvl_pixel_rect_t a{0, 0, 1280, 720}, b{0, 0, 720, 1280};
    // 256 + 7 = 263 has 7 in its low eight bits. Both offsets are those of a centred 720 x 720
    // square: (1280 - 720) / 2 = 280.
    zvl_fit_rects_aspect_ratio(&a, &b, 256 + 7, &error);
    EXPECT_EQ(a.x, 280);
    EXPECT_EQ(b.y, 280);
    // A rectangle without width is no error; the other one keeps its width.
    zvl_pixel_rect_t empty{0, 0, 0, 10}, other{1, 2, 3, 4};
    zvl_fit_rects_aspect_ratio(&empty, &other, 2, &error);
    EXPECT_EQ(other.width, 3);
    EXPECT_EQ(error.error, nullptr);
}

struct recorded_records {
    std::vector<std::pair<int, std::string>> lines;
};

// Copies tag and text into a string of its own, so that the record does not depend on the pointers
// once the callback has returned. `user_data` must point to a `recorded_records`.
void record_line(int severity, const char* tag, const char* text, void* user_data)
{
    static_cast<recorded_records*>(user_data)->lines.emplace_back(severity, std::string(tag) + "|" + text);
}

// The steps build on each other: a refused set-up, a use without a manager, the real set-up, a
// second attempt, and then logging through the first manager.
TEST(c_utility_manager, sets_up_once_and_reports_a_second_set_up)
{
    zvl::test::temp_folder folder;
    // A folder that does not exist, so that the search for the built-in bundle fails in a known
    // way.
    zvl::default_paths::set_builtin_resources_folder((folder.path() / "missing").string());
    log_recorder recorder;
    c_error error;
    EXPECT_EQ(zvl_utility_manager_init(nullptr, &error), nullptr);
    c_error before;
    // Shows that the refused set-up above left no manager behind.
    zvl_utility_manager_set_log_level(nullptr, 3, &before);
    EXPECT_NE(before.message().find("You are trying to use singleton which doesn't exist."), std::string::npos);

    // The list of paths ends with a null entry, so this one is empty; that is allowed, unlike a
    // null list.
    const char* paths[] = {nullptr};
    c_error none;
    zvl_utility_manager* manager = zvl_utility_manager_init(paths, &none);
    ASSERT_NE(manager, nullptr) << none.message();
    // A missing bundle is logged as an error but does not stop the set-up.
    EXPECT_EQ(recorder.count(severity_level::error, "effect_player_wrap",
                             "Bundle with id `zuvelo.sdk.effect-player-c` was not found."),
              1u);

    // The refused second set-up must not harm the first manager, which is used from here on.
    c_error second;
    EXPECT_EQ(zvl_utility_manager_init(paths, &second), nullptr);
    EXPECT_EQ(second.type(), "St11logic_error");
    EXPECT_NE(second.message().find("You are trying to create the second instance of the singleton."),
              std::string::npos);

    recorded_records records;
    zvl_utility_manager_set_log_record_callback(manager, record_line, 0, &records, &none);
    zvl::log_info(zvl::log_tag("host_test"), "visible");
    // The level is the lowest severity let through: info records have 1 and are dropped, error
    // records have 3 and still arrive.
    zvl_utility_manager_set_log_level(manager, 3, &none);
    zvl::log_info(zvl::log_tag("host_test"), "hidden");
    zvl::log_error(zvl::log_tag("host_test"), "shown");
    EXPECT_EQ(none.error, nullptr);
    ASSERT_EQ(records.lines.size(), 2u);
    EXPECT_EQ(records.lines[0].first, 1);
    // The text is only searched for the message and not compared as a whole, which leaves room for
    // anything logged around it.
    EXPECT_NE(records.lines[0].second.find("host_test|"), std::string::npos);
    EXPECT_NE(records.lines[0].second.find("visible"), std::string::npos);
    EXPECT_EQ(records.lines[1].first, 3);

    // The manager goes before `records`, which its callback points to, and before other tests,
    // which could not set up one of their own while it exists. The folder is set again so that the
    // missing path does not outlast this test.
    zvl_utility_manager_release(manager);
    zvl::default_paths::set_builtin_resources_folder({});
}

TEST(c_versions, strings_match_the_integers)
{
    // With no error slot passed below, a failed call would show only as a pointer that is still
    // null.
    char* sdk = nullptr;
    char* resources = nullptr;
    char* nn = nullptr;
    zvl_get_zuvelo_sdk_version_string(&sdk, nullptr);
    zvl_get_zuvelo_sdk_resources_version_string(&resources, nullptr);
    zvl_get_zuvelo_sdk_nn_version_string(&nn, nullptr);
    ASSERT_NE(sdk, nullptr);
    EXPECT_STREQ(nn, resources);
    int major = 0, minor = 0, patch = 0;
    // `sscanf` counts only the three numbers, so the result is 3 whether or not "-g" follows them.
    ASSERT_EQ(std::sscanf(sdk, "%d.%d.%d-g", &major, &minor, &patch), 3);
    // Minor and patch have two decimal digits each, and the last three digits stay zero: 1.2.3
    // becomes 10203000.
    EXPECT_EQ(zvl_get_zuvelo_sdk_version_int(), major * 10000000 + minor * 100000 + patch * 1000);
    ASSERT_EQ(std::sscanf(resources, "%d.%d.%d", &major, &minor, &patch), 3);
    EXPECT_EQ(zvl_get_zuvelo_sdk_resources_version_int(), major * 10000000 + minor * 100000 + patch * 1000);
    // The strings belong to the caller and go back through the interface's own free function, not
    // the host's.
    zvl_memory_free(sdk);
    zvl_memory_free(resources);
    zvl_memory_free(nn);
}

} // namespace
