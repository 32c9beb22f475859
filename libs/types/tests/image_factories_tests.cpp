/*
 * Checks how images are built from raw pixel memory and from encoded files, and when borrowed
 * memory goes back to its owner. The memory tests hand over buffers with callbacks or deleters
 * that record themselves, then compare the record: a wrapped buffer is released when its last
 * holder goes, a copied one before the factory returns, a refused one during the refusal. Many
 * cases are table rows holding a closure, so that one loop can build each image and check its
 * outcome. The load tests write files into a temporary folder, register it with utility_manager
 * and load by bare name. Buffers and logs are declared before the images that use them, since
 * locals are destroyed in reverse order.
 */
#include <zvl/camera_image.hpp>
#include <zvl/test_support/image_files.hpp>
#include <zvl/test_support/image_headers.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/types/image_factories.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

using zvl::full_image_t;
using zvl::image_format;
using zvl::interfaces::pixel_format;

// Counts the calls of the callbacks it hands out, in order.
struct release_log {
    std::vector<std::string> calls;

    // The returned callback keeps a pointer to this log, so the log must stay in place and outlive
    // every image that holds the callback. The name is copied into it.
    zvl::release_callback callback(std::string name)
    {
        return [this, name] { calls.push_back(name); };
    }
};

// Consecutive bytes make each pixel value tell its own source offset. Values wrap to 0 after 255,
// so offsets stay unique only for up to 256 bytes.
std::vector<std::uint8_t> sequence(std::size_t size, std::uint8_t first = 0)
{
    std::vector<std::uint8_t> v(size);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// The I420 factories receive this too although it says nv12; a test further down expects their
// image to report i420 all the same.
const zvl::yuv_format_t full_601{zvl::color_range::full, zvl::color_std::bt601, zvl::yuv_layout::nv12};

TEST(bpc8_factory, wraps_packed_rows_until_the_last_copy_goes)
{
    auto pixels = sequence(4 * 2 * 4);
    release_log log;
    std::optional<full_image_t> copy;
    {
        // Four pixels of four bytes fill the stride of 16 exactly, so no repacking is needed and
        // the image can point straight at the caller's buffer.
        full_image_t image = zvl::make_full_image_from_nonplanar_bpc8_no_copy(
            image_format(4, 2), pixel_format::bgra, pixels.data(), 16, log.callback("pixels"));
        EXPECT_EQ(image.get_base_ptr(), pixels.data());
        EXPECT_EQ(image.get_bytes_per_row(), 16);
        // The copy shares the wrapped memory, so the end of the inner scope must not release it
        // yet; only the reset below drops the last holder.
        copy = image;
    }
    EXPECT_TRUE(log.calls.empty());
    copy.reset();
    EXPECT_EQ(log.calls, std::vector<std::string>{"pixels"});
}

TEST(bpc8_factory, repacks_padded_rows_and_releases_before_returning)
{
    struct row {
        pixel_format layout;
        pixel_format packed_layout;
        std::array<std::uint8_t, 4> first_pixel;
    };
    // An argb pixel with bytes 0, 1, 2, 3 has its alpha first. Repacking moves alpha to the end,
    // giving 1, 2, 3, 0 and the layout rgba, while bgra keeps its byte order.
    const row rows[] = {
        {pixel_format::bgra, pixel_format::bgra, {0, 1, 2, 3}},
        {pixel_format::argb, pixel_format::rgba, {1, 2, 3, 0}},
    };
    for (const row& r : rows) {
        auto pixels = sequence(20 * 2);
        release_log log;
        // A stride of 20 leaves four padding bytes after each 16-byte row, which forces a copy.
        full_image_t image = zvl::make_full_image_from_nonplanar_bpc8_no_copy(image_format(4, 2), r.layout,
                                                                              pixels.data(), 20, log.callback("p"));
        EXPECT_EQ(log.calls.size(), 1u);
        // Overwrites the source after its release: if the image still pointed into it, the pixel
        // checks below would read 0xee.
        std::fill(pixels.begin(), pixels.end(), 0xee);
        const auto& bpc8 = std::get<zvl::bpc8_image_t>(image.image);
        EXPECT_EQ(bpc8.get_pixel_format(), r.packed_layout);
        EXPECT_EQ(image.get_bytes_per_row(), 16);
        const std::uint8_t* p = image.get_base_ptr();
        // Byte 20 is the first byte of the second source row. For bgra it lands at offset 16 of
        // the packed image; for argb it is an alpha value and moves to offset 16 + 3.
        EXPECT_EQ((std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}), r.first_pixel);
        // The second row starts at source byte 20.
        EXPECT_EQ(image.get_base_ptr()[16 + (r.layout == pixel_format::argb ? 3 : 0)], 20);
    }
}

// The host hands its memory over with the call: a refused image runs each
// callback it was given once (an empty one cannot run), so a host that
// frees its buffer in the callback leaks nothing, and never twice.
TEST(image_factories, refusals_run_each_given_callback_once)
{
    auto pixels = sequence(64);
    const std::uint8_t* p = pixels.data();
    struct row {
        const char* what;
        // Takes the log as an argument so that each row builds its callbacks against the fresh log
        // of its own loop pass.
        std::function<full_image_t(release_log&)> make;
        std::vector<std::string> calls;
    };
    auto bpc8 = [p](image_format f, pixel_format layout, const std::uint8_t* data, std::uint32_t stride) {
        // The closure runs after this helper has returned, so the arguments are captured by value;
        // the log reference comes in only when it is called.
        return [=](release_log& log) {
            return zvl::make_full_image_from_nonplanar_bpc8_no_copy(f, layout, data, stride, log.callback("p"));
        };
    };
    // The V plane is fixed at valid strides, 2 and 1 for a 4-pixel row, so that a refusal comes
    // from the Y or U values, the size or the empty callback.
    auto planes = [p](image_format f, std::int32_t y_stride, std::int32_t y_pixel, std::int32_t u_stride,
                      std::int32_t u_pixel, bool empty_u = false) {
        return [=](release_log& log) {
            return zvl::make_full_image_from_yuv_planes_no_copy(
                f, p, y_stride, y_pixel, log.callback("y"), p, u_stride, u_pixel, p, 2, 1,
                empty_u ? zvl::release_callback{} : log.callback("u"), log.callback("v"), full_601);
        };
    };
    auto nv12 = [p](image_format f, const std::uint8_t* y, std::int32_t y_stride, std::int32_t uv_stride) {
        return [=](release_log& log) {
            return zvl::make_full_image_from_biplanar_yuv_no_copy(f, y, y_stride, log.callback("y"), p, uv_stride,
                                                                  log.callback("uv"), full_601);
        };
    };
    const std::vector<std::string> p_once{"p"}, yuv_once{"y", "u", "v"}, nv12_once{"y", "uv"};
    // Some rows sit right at a limit. Four rgba pixels need 16 bytes, so 15 is short. At width
    // 0x40000000 the row needs 2^32 bytes, which wraps to 0 in 32 bits and would then seem to fit
    // in 16. A U row of two samples with pixel stride 2 ends at byte 3, beyond its stride of 2. In
    // the copying NV12 case, a width of 5 needs three pairs, 6 bytes, against a stride of 5.
    const row rows[] = {
        {"bpc8 layout 300", bpc8(image_format(4, 2), static_cast<pixel_format>(300), p, 16), p_once},
        {"bpc8 zero width", bpc8(image_format(0, 2), pixel_format::rgba, p, 16), p_once},
        {"bpc8 short stride", bpc8(image_format(4, 2), pixel_format::rgba, p, 15), p_once},
        {"bpc8 null pixels", bpc8(image_format(4, 2), pixel_format::rgba, nullptr, 16), p_once},
        {"bpc8 too wide", bpc8(image_format(0x40000000u, 2), pixel_format::rgba, p, 16), p_once},
        {"bpc8 empty callback",
         [p](release_log&) {
             return zvl::make_full_image_from_nonplanar_bpc8_no_copy(image_format(4, 2), pixel_format::rgba, p, 16, {});
         },
         {}},
        {"i420 negative Y stride", planes(image_format(4, 2), -4, 1, 2, 1), yuv_once},
        {"i420 Y pixel stride 0", planes(image_format(4, 2), 4, 0, 2, 1), yuv_once},
        {"i420 U pixel stride -1", planes(image_format(4, 2), 4, 1, 2, -1), yuv_once},
        {"i420 short U stride", planes(image_format(4, 2), 4, 1, 1, 1), yuv_once},
        {"i420 U pixel stride past the row", planes(image_format(4, 2), 4, 1, 2, 2), yuv_once},
        {"i420 zero height", planes(image_format(4, 0), 4, 1, 2, 1), yuv_once},
        {"i420 empty U callback", planes(image_format(4, 2), 4, 1, 2, 1, true), {"y", "v"}},
        {"nv12 zero height, packed", nv12(image_format(4, 0), p, 4, 4), nv12_once},
        {"nv12 null Y, strided", nv12(image_format(4, 2), nullptr, 8, 4), nv12_once},
        {"nv12 short pair stride", nv12(image_format(4, 2), p, 4, 3), nv12_once},
        {"nv12 copy, short stride",
         [p](release_log&) { return zvl::make_full_image_from_biplanar_yuv(image_format(5, 3), p, 5, p, 5, full_601); },
         {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        release_log log;
        // Only the fact of a refusal is checked here, not its type or text. No image comes back,
        // so any call in the log was made while refusing.
        EXPECT_ANY_THROW(r.make(log));
        EXPECT_EQ(log.calls, r.calls);
    }
}

// Sizes no back end could show, and strides that overflow or contradict
// the row, are refused from the numbers alone: the planes handed in are a
// few bytes, so a factory that sized a copy or read rows first would fail
// otherwise (or read far out of bounds).
TEST(image_factories, refuse_absurd_geometry_naming_the_value_before_reading_pixels)
{
    auto pixels = sequence(64);
    const std::uint8_t* p = pixels.data();
    std::vector<std::uint8_t*> deleted;
    // Passed by one row only, create_bpc8, which is why the list is expected to hold exactly one
    // entry after the loop.
    auto deleter = [&](std::uint8_t* plane) { deleted.push_back(plane); };
    auto noop = [] {};
    struct row {
        const char* what;
        std::function<full_image_t()> make;
        std::string message;
    };
    // Each message names the value expected to be refused first, which pins the order of the
    // checks: size comes before strides. Several rows carry products that do not fit in 32 bits,
    // such as 262144 * 65536 = 2^34 bytes. For the chroma row, the 8192nd sample would lie 8191 *
    // INT32_MAX bytes into the row, and the message names the row stride of 16384, not the pixel
    // stride.
    const row rows[] = {
        {"65536 x 65536 rgba",
         [&] {
             return zvl::make_full_image_from_nonplanar_bpc8_no_copy(image_format(65536, 65536), pixel_format::rgba, p,
                                                                     262144, noop);
         },
         "Invalid image width: 65536"},
        {"width 2^31, stride INT32_MAX",
         [&] {
             return zvl::make_full_image_from_nonplanar_bpc8_no_copy(image_format(0x80000000u, 64), pixel_format::rgba,
                                                                     p, INT32_MAX, noop);
         },
         "Invalid image width: 2147483648"},
        {"one row too high",
         [&] {
             return zvl::make_full_image_from_nonplanar_bpc8_no_copy(image_format(4, zvl::k_max_image_side + 1),
                                                                     pixel_format::rgb, p, 12, noop);
         },
         "Invalid image height: 16385"},
        {"widest row, stride one short",
         [&] {
             return zvl::make_full_image_from_nonplanar_bpc8_no_copy(image_format(zvl::k_max_image_side, 1),
                                                                     pixel_format::rgba, p, 65535, noop);
         },
         "Invalid row stride of the pixel plane: 65535"},
        {"nv12 copy 65536 high",
         [&] { return zvl::make_full_image_from_biplanar_yuv(image_format(2, 65536), p, 2, p, 2, full_601); },
         "Invalid image height: 65536"},
        {"i420 copy 65536 wide",
         [&] {
             return zvl::make_full_image_from_yuv_planes(image_format(65536, 2), p, 65536, 1, p, 32768, 1, p, 32768, 1,
                                                         full_601);
         },
         "Invalid image width: 65536"},
        {"i420 chroma pixel stride past a row",
         [&] {
             return zvl::make_full_image_from_yuv_planes(image_format(16384, 2), p, 16384, 1, p, 16384, INT32_MAX, p,
                                                         8192, 1, full_601);
         },
         "Invalid row stride of the U plane: 16384"},
        {"create_bpc8 65536 wide",
         [&] {
             return full_image_t::create_bpc8(pixels.data(), 262144, 65536, 1, zvl::pixel_buffer_format::bpc8_rgba,
                                              zvl::camera_orientation::deg_0, false, deleter);
         },
         "Invalid image width: 65536"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Only std::invalid_argument is caught, so another exception type escapes and fails the
        // test. ADD_FAILURE does not return, which lets the remaining rows run.
        try {
            r.make();
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), r.message);
        }
    }
    // The owned plane of the refused create member went back to its owner.
    EXPECT_EQ(deleted, std::vector<std::uint8_t*>{pixels.data()});

    // The widest and highest images are taken.
    std::vector<std::uint8_t> wide(std::size_t(zvl::k_max_image_side) * 4),
        high(std::size_t(zvl::k_max_image_side) * 3);
    // The side limit of 16384 is inclusive. One rgba row of that width takes 65536 bytes, and that
    // many rgb rows of one pixel take 16384 * 3 bytes, so both buffers are exactly as large as the
    // images need.
    EXPECT_EQ(zvl::make_full_image_from_nonplanar_bpc8_no_copy(image_format(zvl::k_max_image_side, 1),
                                                               pixel_format::rgba, wide.data(), 65536, noop)
                  .get_width(),
              16384);
    EXPECT_EQ(zvl::make_full_image_from_nonplanar_bpc8_no_copy(image_format(1, zvl::k_max_image_side),
                                                               pixel_format::rgb, high.data(), 3, noop)
                  .get_height(),
              16384);
}

// An orientation is a quarter turn, 0..3. Any other value is refused on
// every road that makes an image, naming it, before the image computes its
// turn from it; the host's planes go back once as for any refusal.
TEST(image_factories, refuse_orientations_outside_the_four_quarter_turns)
{
    auto pixels = sequence(64);
    std::uint8_t* p = pixels.data();
    using zvl::camera_orientation;
    struct road {
        const char* what;
        // Returns the image by value, so that the same roads serve the refusals and, further down,
        // the accepted orientations.
        std::function<full_image_t(camera_orientation, release_log&)> make;
        std::vector<std::string> calls;
    };
    // Building the format must not throw for a bad orientation itself: the wrapping roads expect
    // their callbacks to run, which takes a call that reaches the factory.
    auto at = [](camera_orientation o) { return image_format(4, 2, o); };
    auto deleter = [](release_log& log, std::string name) {
        // Holds the log by reference and the name by value, because the name is a parameter of the
        // helper and would be gone by the time the deleter runs.
        return [&log, name](std::uint8_t*) { log.calls.push_back(name); };
    };
    // The expected lists also fix the order of release. The free factories release in argument
    // order, for example y, u, v, whereas the create members release from the last plane to the
    // first: v, u, y. Roads that copy or take no callback leave the log empty.
    const road roads[] = {
        {"bpc8 wrapped",
         [&](camera_orientation o, release_log& log) {
             return zvl::make_full_image_from_nonplanar_bpc8_no_copy(at(o), pixel_format::rgba, p, 16,
                                                                     log.callback("p"));
         },
         {"p"}},
        {"camera image",
         [&](camera_orientation o, release_log&) {
             return *zvl::make_camera_image(p, 16, 4, 2, zvl::pixel_buffer_format::bpc8_rgba, o, false);
         },
         {}},
        {"nv12 copied",
         [&](camera_orientation o, release_log&) {
             return zvl::make_full_image_from_biplanar_yuv(at(o), p, 4, p, 4, full_601);
         },
         {}},
        {"nv12 wrapped",
         [&](camera_orientation o, release_log& log) {
             return zvl::make_full_image_from_biplanar_yuv_no_copy(at(o), p, 4, log.callback("y"), p, 4,
                                                                   log.callback("uv"), full_601);
         },
         {"y", "uv"}},
        {"i420 copied",
         [&](camera_orientation o, release_log&) {
             return zvl::make_full_image_from_yuv_planes(at(o), p, 4, 1, p, 2, 1, p, 2, 1, full_601);
         },
         {}},
        {"i420 wrapped",
         [&](camera_orientation o, release_log& log) {
             return zvl::make_full_image_from_yuv_planes_no_copy(at(o), p, 4, 1, log.callback("y"), p, 2, 1, p, 2, 1,
                                                                 log.callback("u"), log.callback("v"), full_601);
         },
         {"y", "u", "v"}},
        {"create_bpc8",
         [&](camera_orientation o, release_log& log) {
             return full_image_t::create_bpc8(p, 16, 4, 2, zvl::pixel_buffer_format::bpc8_rgba, o, false,
                                              deleter(log, "p"));
         },
         {"p"}},
        {"create_nv12",
         [&](camera_orientation o, release_log& log) {
             // The planes are parts of one 64-byte buffer: a 4 x 2 image has 8 luma bytes, so the
             // chroma data starts at p + 8.
             return full_image_t::create_nv12(p, 4, p + 8, 4, 4, 2, zvl::color_std::bt601, zvl::color_range::full, o,
                                              false, deleter(log, "y"), deleter(log, "uv"));
         },
         {"uv", "y"}},
        {"create_i420",
         [&](camera_orientation o, release_log& log) {
             return full_image_t::create_i420(p, 4, p + 8, 2, p + 12, 2, 4, 2, zvl::color_std::bt601,
                                              zvl::color_range::full, o, false, deleter(log, "y"), deleter(log, "u"),
                                              deleter(log, "v"));
         },
         {"v", "u", "y"}},
        {"constructor",
         [&](camera_orientation o, release_log& log) {
             zvl::color_plane plane(p, deleter(log, "p"));
             // Moving the plane hands over ownership of p. The deleter still has to run exactly
             // once, so neither the emptied local nor the failed construction may add a second
             // call.
             return full_image_t(zvl::bpc8_image_t(std::move(plane), pixel_format::rgba, at(o)));
         },
         {"p"}},
    };
    // 4 and -1 are the nearest values outside the valid range. The two extremes cover a check that
    // does arithmetic on the value before comparing it.
    for (const std::int32_t value : {INT32_MAX, 4, -1, INT32_MIN}) {
        for (const road& r : roads) {
            SCOPED_TRACE(std::string(r.what) + ", orientation " + std::to_string(value));
            release_log log;
            try {
                r.make(static_cast<camera_orientation>(value), log);
                ADD_FAILURE() << "taken";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()), "Invalid image orientation: " + std::to_string(value));
            }
            EXPECT_EQ(log.calls, r.calls);
        }
    }
    // The four quarter turns are taken on every road.
    for (const std::int32_t value : {0, 1, 2, 3}) {
        for (const road& r : roads) {
            SCOPED_TRACE(std::string(r.what) + ", orientation " + std::to_string(value));
            release_log log;
            // The image is a temporary that dies at the end of this statement while log is still
            // alive, so the callbacks of the wrapping roads have somewhere to write.
            EXPECT_EQ(static_cast<std::int32_t>(r.make(static_cast<camera_orientation>(value), log).get_orientation()),
                      value);
        }
    }
}

// The two planes are treated as one unit: if either has padding, both are copied and both
// callbacks run before the factory returns. The three-plane factory tested below can keep Y
// wrapped while it copies chroma.
TEST(biplanar_factory, wraps_packed_planes_and_copies_strided_ones)
{
    auto y = sequence(4 * 2), uv = sequence(8, 100);
    {
        release_log log;
        {
            // A 4-pixel row has two chroma pairs, 4 bytes, so both strides are packed and plane 1
            // must be the caller's own pointer.
            full_image_t image = zvl::make_full_image_from_biplanar_yuv_no_copy(
                image_format(4, 2), y.data(), 4, log.callback("y"), uv.data(), 4, log.callback("uv"), full_601);
            EXPECT_EQ(image.get_base_ptr_of_plane(1), uv.data());
            EXPECT_EQ(image.get_pixel_buffer_format(), zvl::pixel_buffer_format::nv12);
        }
        EXPECT_EQ(log.calls.size(), 2u);
    }
    release_log log;
    // Only the chroma stride of 6 is padded, yet the Y pointer also has to differ from the
    // caller's, and the copied chroma rows shrink back to 4 bytes.
    full_image_t image = zvl::make_full_image_from_biplanar_yuv_no_copy(
        image_format(4, 2), y.data(), 4, log.callback("y"), uv.data(), 6, log.callback("uv"), full_601);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"y", "uv"}));
    EXPECT_NE(image.get_base_ptr_of_plane(0), y.data());
    EXPECT_EQ(image.get_bytes_per_row_of_plane(1), 4);
    // Pixel (3, 1) belongs to chroma pair 1 of row 0. That pair holds the bytes 102 and 103, with
    // V second.
    EXPECT_EQ(std::get<zvl::yuv_image_t>(image.image).v_pixel_at(3, 1), 103);
}

TEST(biplanar_factory, wrapped_planes_go_back_once_when_the_last_holder_goes)
{
    auto y = sequence(4 * 2), uv = sequence(4, 100);
    release_log log;
    std::optional<zvl::yuv_image_t> kept;
    {
        full_image_t image = zvl::make_full_image_from_biplanar_yuv_no_copy(
            image_format(4, 2), y.data(), 4, log.callback("y"), uv.data(), 4, log.callback("uv"), full_601);
        EXPECT_EQ(image.get_base_ptr_of_plane(0), y.data());
        // Takes just the inner YUV image. It has to keep both planes alive by itself after the
        // full_image_t around it is destroyed.
        kept = std::get<zvl::yuv_image_t>(image.image);
    }
    EXPECT_TRUE(log.calls.empty());
    // The pixels are read through the remaining holder: luma (3, 1) is byte 1 * 4 + 3 = 7, and V
    // at (2, 0) is the second byte of pair 1, 103.
    EXPECT_EQ(kept->y_pixel_at(3, 1), 7);
    EXPECT_EQ(kept->v_pixel_at(2, 0), 103);
    kept.reset();
    // The chroma plane goes first, the reverse of the order in which the planes were passed in.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"uv", "y"}));
}

TEST(yuv_planes_factory, wraps_or_copies_each_plane_by_its_own_strides)
{
    // 5 x 3: chroma planes of 3 x 2.
    auto y = sequence(5 * 3), u = sequence(4 * 2, 50), v = sequence(3 * 2, 80);
    release_log log;
    {
        // U padded to 4 bytes a row, V packed: both are copied, each with
        // its own stride.
        full_image_t image = zvl::make_full_image_from_yuv_planes_no_copy(
            image_format(5, 3), y.data(), 5, 1, log.callback("y"), u.data(), 4, 1, v.data(), 3, 1, log.callback("u"),
            log.callback("v"), full_601);
        // Both chroma callbacks have run by the time the factory returns, although V alone was
        // packed, while Y stays wrapped and is released only with the image.
        EXPECT_EQ(log.calls, (std::vector<std::string>{"u", "v"}));
        EXPECT_EQ(image.get_base_ptr_of_plane(0), y.data());
        const auto& yuv = std::get<zvl::yuv_image_t>(image.image);
        // Pixel (4, 2) maps to chroma column 2, row 1. U is read with its stride of 4, giving 50 +
        // 4 + 2 = 56, and V with its stride of 3, giving 80 + 3 + 2 = 85. Using one stride for
        // both planes would get one of them wrong.
        EXPECT_EQ(yuv.u_pixel_at(4, 2), 50 + 4 + 2);
        EXPECT_EQ(yuv.v_pixel_at(4, 2), 80 + 3 + 2);
        EXPECT_EQ(image.get_bytes_per_row_of_plane(1), 3);
    }
    EXPECT_EQ(log.calls, (std::vector<std::string>{"u", "v", "y"}));
}

TEST(yuv_planes_factory, gathers_interleaved_chroma_into_separate_planes)
{
    auto y = sequence(4 * 2);
    std::vector<std::uint8_t> pairs = {10, 20, 11, 21};
    // U and V point into the same pairs, one byte apart, with a pixel stride of 2. V starts at
    // byte 1 and its last sample is byte 3, the end of the buffer, so a read of a full 4-byte
    // stride from there would run past it.
    full_image_t image = zvl::make_full_image_from_yuv_planes(image_format(4, 2), y.data(), 4, 1, pairs.data(), 4, 2,
                                                              pairs.data() + 1, 4, 2, full_601);
    const auto& yuv = std::get<zvl::yuv_image_t>(image.image);
    EXPECT_EQ(yuv.get_yuv_format().format, zvl::yuv_layout::i420);
    EXPECT_EQ(yuv.u_pixel_at(0, 0), 10);
    // Luma column 2 is chroma column 1, so U comes from byte 2 of the pairs and V, below, from
    // byte 3.
    EXPECT_EQ(yuv.u_pixel_at(2, 0), 11);
    EXPECT_EQ(yuv.v_pixel_at(2, 1), 21);
}

TEST(create_members, wrap_with_the_given_strides_and_run_deleters_on_refusal)
{
    std::vector<std::uint8_t> pixels(2 * 24);
    std::vector<std::uint8_t*> deleted;
    auto deleter = [&](std::uint8_t* p) { deleted.push_back(p); };
    {
        // The rows need 16 bytes but the stride is 24. Unlike the bpc8 factory above, this member
        // keeps the padding and wraps the memory, as the unchanged stride shows.
        full_image_t image = full_image_t::create_bpc8(pixels.data(), 24, 4, 2, zvl::pixel_buffer_format::bpc8_rgba,
                                                       zvl::camera_orientation::deg_0, false, deleter);
        EXPECT_EQ(std::get<zvl::bpc8_image_t>(image.image).get_pixel_format(), pixel_format::rgba);
        EXPECT_EQ(image.get_bytes_per_row(), 24);
    }
    EXPECT_EQ(deleted, std::vector<std::uint8_t*>{pixels.data()});
    // nv12 is no single-plane format, so the call is refused. The deleter must run even so, which
    // makes the second entry in deleted.
    EXPECT_THROW(full_image_t::create_bpc8(pixels.data(), 24, 4, 2, zvl::pixel_buffer_format::nv12,
                                           zvl::camera_orientation::deg_0, false, deleter),
                 std::logic_error);
    EXPECT_EQ(deleted.size(), 2u);

    std::vector<std::uint8_t> u(8), v(8);
    // V has a wider stride than U to show that each plane keeps its own. The deleters run when
    // i420 is destroyed at the end of the test, before u, v and deleted go.
    full_image_t i420 = full_image_t::create_i420(pixels.data(), 4, u.data(), 2, v.data(), 3, 4, 2,
                                                  zvl::color_std::bt709, zvl::color_range::video,
                                                  zvl::camera_orientation::deg_90, true, deleter, deleter, deleter);
    EXPECT_EQ(i420.get_bytes_per_row_of_plane(2), 3);
    EXPECT_EQ(i420.get_color_standard(), zvl::color_std::bt709);
    EXPECT_TRUE(i420.get_mirroring());
}

TEST(load, decodes_an_image_file_and_reports_undecodable_bytes)
{
    zvl::test::temp_folder folder;
    // A 1 x 1 PNG: red.
    {
        const std::uint8_t red[3] = {255, 0, 0};
        ASSERT_NE(stbi_write_png((folder.path() / "red.png").c_str(), 1, 1, 3, red, 3), 0);
        // The inner scope closes the stream, so the bytes are on disk before load opens the file.
        std::ofstream bad(folder.path() / "bad.png", std::ios::binary);
        bad << "not an image";
    }
    // load gets a bare file name, so the folder has to be registered here before the first call.
    auto manager = zvl::utility_manager::initialize({folder.path().string()}, zvl::severity_level::info);
    // The file has three channels; passing true asks for alpha as well, hence rgba.
    full_image_t image = full_image_t::load("red.png", true);
    const auto& bpc8 = std::get<zvl::bpc8_image_t>(image.image);
    EXPECT_EQ(bpc8.get_pixel_format(), pixel_format::rgba);
    EXPECT_EQ(bpc8.rgb_pixel_at(0, 0), (std::array<std::uint8_t, 3>{255, 0, 0}));

    // The recorder is in place before the failing load, because that load reports twice: through a
    // log entry that names the file and through an exception with a general text.
    zvl::test::log_recorder recorder;
    try {
        full_image_t::load("bad.png", false);
        FAIL() << "undecodable bytes were accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Image can not be zero size");
    }
    EXPECT_EQ(recorder.count(zvl::severity_level::error, "zvl::full_image_t",
                             "Couldn't process image `bad.png`. Failed to decode it!"),
              1u);
}

// Images reach load from resource folders: a file that would corrupt the
// decoder's memory, and formats other than PNG and JPEG, fail as undecodable
// bytes do; PNG and JPEG of every channel layout decode to the asked
// channels.
TEST(load, hostile_and_foreign_image_files_are_refused_and_png_and_jpeg_decode)
{
    zvl::test::temp_folder folder;
    auto write = [&](const std::string& name, const std::vector<std::uint8_t>& content) {
        std::ofstream(folder.path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    };
    std::filesystem::copy_file(ZVL_TEST_DATA_DIR "/hostile/jpeg_huffman_size_list.jpg",
                               folder.path() / "jpeg_huffman_size_list.jpg");
    // The same Huffman table given in full, after a sound frame header.
    std::vector<std::uint8_t> huffman = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0,
                                         0xFF, 0xC4, 0x02, 0x72, 0x00};
    // Writes sixteen code counts, fifteen of 32 and one of 127. They add up to 15 * 32 + 127 = 607
    // codes, far more than the 256 values a one-byte symbol can take.
    for (int i = 0; i < 16; ++i)
        huffman.push_back(i == 15 ? 0x7F : 0x20);
    // Supplies one symbol byte for each of the 607 codes, so the table is complete and cannot be
    // turned away merely for ending early.
    huffman.insert(huffman.end(), 0x20 * 15 + 0x7F, 0x01);
    huffman.insert(huffman.end(), {0xFF, 0xD9});
    write("huffman.jpg", huffman);
    const std::uint8_t pixels[4 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9,
                                            1,   2, 3, 4, 5,   6, 7, 8, 9,   10, 11, 12};
    ASSERT_NE(stbi_write_tga((folder.path() / "image.tga").c_str(), 4, 2, 3, pixels), 0);
    ASSERT_NE(stbi_write_bmp((folder.path() / "image.bmp").c_str(), 4, 2, 3, pixels), 0);
    write("image.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0,
                        1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B});
    {
        // The zero bytes are streamed as single characters because a zero inside the string
        // literal would end the output there.
        std::ofstream(folder.path() / "image.ppm", std::ios::binary) << "P6\n1 1\n255\n" << '\xff' << '\x00'
                                                                    << '\x00';
    }
    write("grey_alpha.png", zvl::test::png_file({4, 8}, 5, 3));
    write("rgba16.png", zvl::test::png_file({6, 16}, 5, 3));
    write("palette.png", zvl::test::png_file({3, 4, true, true}, 5, 3));
    write("grey.jpg", zvl::test::jpeg_file({1}, 5, 3));
    write("progressive.jpg", zvl::test::jpeg_file({3, 2, 2, true}, 5, 3));
    auto manager = zvl::utility_manager::initialize({folder.path().string()}, zvl::severity_level::info);

    for (const char* name :
         {"jpeg_huffman_size_list.jpg", "huffman.jpg", "image.tga", "image.bmp", "image.gif", "image.ppm"}) {
        // A new recorder for each file makes the expected count of 1 refer to this file's load
        // alone.
        zvl::test::log_recorder recorder;
        try {
            full_image_t::load(name, false);
            ADD_FAILURE() << name << " was decoded";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Image can not be zero size") << name;
        }
        EXPECT_EQ(recorder.count(zvl::severity_level::error, "zvl::full_image_t",
                                 "Couldn't process image `" + std::string(name) + "`. Failed to decode it!"),
                  1u)
            << name;
    }

    for (const char* name : {"grey_alpha.png", "rgba16.png", "palette.png", "grey.jpg", "progressive.jpg"}) {
        // Loads each file both ways. The result follows the argument and not the file's own
        // channels: a grey JPEG comes out as rgba when alpha is asked for, and a PNG that has
        // alpha comes out as rgb when it is not.
        for (bool with_alpha : {false, true}) {
            const full_image_t image = full_image_t::load(name, with_alpha);
            const auto& bpc8 = std::get<zvl::bpc8_image_t>(image.image);
            EXPECT_EQ(bpc8.get_pixel_format(), with_alpha ? pixel_format::rgba : pixel_format::rgb) << name;
            EXPECT_EQ(image.get_width(), 5) << name;
            EXPECT_EQ(image.get_height(), 3) << name;
        }
    }
}

TEST(load, image_files_declaring_too_many_pixels_are_refused_before_decoding)
{
    zvl::test::temp_folder folder;
    // The two files meet different limits. 16384 x 16384 keeps to the side limit but makes
    // 268435456 pixels, four times the budget of 67108864. 16385 x 1 has few pixels but is one too
    // wide.
    const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
        {"square.png", zvl::test::png_header_declaring(16384, 16384)},
        {"wide.jpg", zvl::test::jpeg_header_declaring(16385, 1)},
    };
    for (const auto& [name, content] : files)
        std::ofstream(folder.path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    auto manager = zvl::utility_manager::initialize({folder.path().string()}, zvl::severity_level::info);
    const std::pair<const char*, std::string> expected[] = {
        {"square.png", "The image declares 16384x16384 pixels, beyond the budget of 67108864 pixels: square.png"},
        {"wide.jpg", "The image declares 16385x1 pixels, beyond the largest texture side of 16384: wide.jpg"},
    };
    for (const auto& [name, text] : expected) {
        try {
            full_image_t::load(name, true);
            ADD_FAILURE() << name << " was decoded";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // Compares only what follows the first ". ", so the opening sentence of the message is
            // left open. The file names contain a dot but no space after it, so they cannot be
            // taken for that break.
            EXPECT_EQ(what.substr(what.find(". ") + 2), text);
        }
    }
}

} // namespace
