#include <zvl/types/full_image.hpp>
#include <zvl/types/mat_ops.hpp>
#include <zvl/types/planar_image.hpp>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <numeric>

namespace {

using zvl::camera_orientation;
using zvl::color_plane;
using zvl::full_image_t;
using zvl::image_format;
using zvl::yuv_layout;
using pf = zvl::interfaces::pixel_format;

// A plane whose byte i is i modulo 251, so every position is recognisable.
color_plane numbered_plane(std::size_t bytes, std::uint8_t offset = 0)
{
    color_plane p = zvl::make_color_plane(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        p.get()[i] = static_cast<std::uint8_t>((i + offset) % 251);
    return p;
}

zvl::yuv_image_t make_yuv(std::uint32_t w, std::uint32_t h, yuv_layout layout,
                          camera_orientation o = camera_orientation::deg_0, bool mirror = false)
{
    std::size_t cw = zvl::chroma_width(w), ch = zvl::chroma_height(h);
    image_format f(w, h, o, mirror);
    zvl::yuv_format_t yf{zvl::color_range::video, zvl::color_std::bt601, layout};
    if (layout == yuv_layout::nv12)
        return zvl::yuv_image_t(numbered_plane(w * h), numbered_plane(2 * cw * ch, 100), nullptr, f, yf);
    return zvl::yuv_image_t(numbered_plane(w * h), numbered_plane(cw * ch, 50), numbered_plane(cw * ch, 150), f, yf);
}

zvl::bpc8_image_t make_rgba(std::uint32_t w, std::uint32_t h, camera_orientation o, bool mirror = false)
{
    // Pixel (x, y) holds (x % 256, y % 256, x / 256, y / 256).
    color_plane p = zvl::make_color_plane(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.get() + (std::size_t(y) * w + x) * 4;
            px[0] = x % 256;
            px[1] = y % 256;
            px[2] = x / 256;
            px[3] = y / 256;
        }
    return zvl::bpc8_image_t(std::move(p), pf::rgba, image_format(w, h, o, mirror));
}

std::pair<int, int> stored_xy_of(const std::uint8_t* px) { return {px[0] + 256 * px[2], px[1] + 256 * px[3]}; }

template <class F>
std::string thrown_text(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST(interleaved_layout, bytes_and_offsets)
{
    EXPECT_EQ(zvl::bpc8_image_t::bytes_per_pixel(pf::argb), 4);
    EXPECT_EQ(zvl::bpc8_image_t::bytes_per_pixel(pf::bgr), 3);
    EXPECT_EQ(zvl::bpc8_image_t::rgb_offsets(pf::argb), (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(zvl::bpc8_image_t::rgb_offsets(pf::bgra), (std::array<int, 3>{2, 1, 0}));
    EXPECT_EQ(thrown_text([] { zvl::bpc8_image_t::bytes_per_pixel(static_cast<pf>(300)); }),
              "Unexpected pixel format value: 44");
    EXPECT_EQ(thrown_text([] { zvl::bpc8_image_t::rgb_offsets(static_cast<pf>(5)); }),
              "Unexpected pixel format value: 5. In: zvl::bpc8_image_t::rgb_offsets");
    EXPECT_THROW(zvl::bpc8_image_t::rgb_offsets(static_cast<pf>(-1)), std::invalid_argument);
}

TEST(interleaved_image, rgb_pixel_at_reads_by_layout)
{
    color_plane p = zvl::make_color_plane(2 * 2 * 4);
    std::uint8_t bytes[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 10, 20, 30};
    std::memcpy(p.get(), bytes, sizeof bytes);
    zvl::bpc8_image_t argb(std::move(p), pf::argb, image_format(2, 2));
    EXPECT_EQ(argb.rgb_pixel_at(1, 1), (std::array<std::uint8_t, 3>{10, 20, 30}));
}

TEST(images, zero_size_is_refused)
{
    image_format empty(0, 4);
    EXPECT_EQ(thrown_text([&] { zvl::bpc8_image_t(zvl::make_color_plane(4), pf::rgba, empty); }),
              "Image can not be zero size");
    EXPECT_EQ(thrown_text([&] { zvl::yuv_image_t(zvl::make_color_plane(4), nullptr, nullptr, empty, {}); }),
              "Image can not be zero size");
    zvl::android_gpu_image_t gpu([] { return zvl::make_color_plane(16); }, pf::rgba, image_format(2, 2));
    EXPECT_EQ(gpu.get_bpc8_image().get_format().width, 2u);
    zvl::android_gpu_image_t no_getter({}, pf::rgba, image_format(2, 2));
    EXPECT_THROW(no_getter.get_bpc8_image(), std::bad_function_call);
}

TEST(yuv_image, nv12_accessors_read_the_right_bytes)
{
    auto img = make_yuv(4, 4, yuv_layout::nv12);
    const std::uint8_t* uv = img.get_uv_plane().get();
    EXPECT_EQ(img.uv_pixel_at(3, 3, 0), uv[6]);
    EXPECT_EQ(img.u_pixel_at(2, 2), uv[6]);
    EXPECT_EQ(img.uv_pixel_at(3, 3, 1), uv[7]);
    EXPECT_EQ(img.v_pixel_at(3, 2), uv[7]);
    EXPECT_EQ(img.y_pixel_at(3, 2), img.get_y_plane().get()[11]);
    EXPECT_EQ(img.uv_size(), 8u);
}

TEST(yuv_image, odd_sizes_keep_the_last_chroma_column_and_row)
{
    // 5 x 3: chroma is 3 x 2; nv12 rows hold 6 bytes.
    auto nv12 = make_yuv(5, 3, yuv_layout::nv12);
    const std::uint8_t* uv = nv12.get_uv_plane().get();
    EXPECT_EQ(nv12.u_pixel_at(4, 2), uv[6 + 4]);
    EXPECT_EQ(nv12.v_pixel_at(4, 2), uv[6 + 5]);
    EXPECT_EQ(nv12.v_pixel_at(4, 0), uv[5]);
    EXPECT_EQ(nv12.uv_size(), 12u);

    auto i420 = make_yuv(5, 3, yuv_layout::i420);
    EXPECT_EQ(i420.u_pixel_at(4, 2), i420.get_uv_plane().get()[5]);
    EXPECT_EQ(i420.v_pixel_at(4, 2), i420.get_v_plane().get()[5]);
    EXPECT_EQ(i420.u_pixel_at(4, 1), i420.get_uv_plane().get()[2]);
}

TEST(yuv_image, i420_accessors_and_out_of_plane_reads)
{
    auto img = make_yuv(6, 4, yuv_layout::i420);
    EXPECT_EQ(img.v_pixel_at(5, 3), img.get_v_plane().get()[5]);
    EXPECT_EQ(img.y_pixel_at(6, 3), 0);
    EXPECT_EQ(img.u_pixel_at(7, 4), 0);
    EXPECT_EQ(img.y_size(), 24u);
    EXPECT_EQ(img.uv_size(), 12u);
}

TEST(yuv_image, matrices)
{
    using zvl::color_range;
    using zvl::color_std;
    auto m = zvl::yuv_image_t::get_yuv_to_rgb_matrix(static_cast<color_std>(7), static_cast<color_range>(9));
    EXPECT_EQ(m, zvl::yuv_image_t::get_yuv_to_rgb_matrix(color_std::bt709, color_range::full));
    EXPECT_FLOAT_EQ(m[2], 1.5748f);
    auto v = zvl::yuv_image_t::get_rgb_to_yuv_matrix(color_std::bt601, color_range::video);
    EXPECT_FLOAT_EQ(v[0], 0.2567882f);
    EXPECT_FLOAT_EQ(v[3], 0.0627451f);
    EXPECT_EQ((std::array<float, 4>{v[12], v[13], v[14], v[15]}), (std::array<float, 4>{0, 0, 0, 1}));

    // The matrices invert each other: white and a saturated red survive the
    // round trip.
    for (color_std s : {color_std::bt601, color_std::bt709})
        for (color_range r : {color_range::video, color_range::full}) {
            auto to_rgb = zvl::yuv_image_t::get_yuv_to_rgb_matrix(s, r);
            auto to_yuv = zvl::yuv_image_t::get_rgb_to_yuv_matrix(s, r);
            for (auto rgb : {std::array<float, 4>{1, 1, 1, 1}, std::array<float, 4>{1, 0, 0, 1}}) {
                std::array<float, 4> yuv{}, back{};
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        yuv[i] += to_yuv[i * 4 + j] * rgb[j];
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        back[i] += to_rgb[i * 4 + j] * yuv[j];
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(back[i], rgb[i], 1e-4f);
            }
        }

    zvl::yuv_image_t bad(zvl::make_color_plane(4), zvl::make_color_plane(2), nullptr, image_format(2, 2),
                         {zvl::color_range::video, static_cast<color_std>(7), yuv_layout::nv12});
    testing::internal::CaptureStderr();
    EXPECT_EQ(thrown_text([&] { bad.get_yuv_to_rgb_matrix(); }),
              "At libs/types/zvl/types/full_image:200. Can't get yuv standard");
    EXPECT_EQ(thrown_text([&] { bad.get_rgb_to_yuv_matrix(); }),
              "At libs/types/zvl/types/full_image:216. Can't get yuv standard");
    testing::internal::GetCapturedStderr();
}

TEST(yuv_image, v_plane_of_two_plane_layouts_is_refused)
{
    auto nv12 = make_yuv(4, 4, yuv_layout::nv12);
    testing::internal::CaptureStderr();
    EXPECT_EQ(thrown_text([&] { nv12.get_v_plane(); }),
              "At libs/types/zvl/types/full_image:331. yuv nv12 format has only 2 planes");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ZuveloSDK error: At libs/types/zvl/types/full_image:331. yuv nv12 format has only 2 planes\n");

    zvl::yuv_image_t odd(zvl::make_color_plane(4), nullptr, nullptr, image_format(2, 2),
                         {zvl::color_range::video, zvl::color_std::bt601, static_cast<yuv_layout>(5)});
    testing::internal::CaptureStderr();
    EXPECT_EQ(thrown_text([&] { odd.get_v_plane(); }), "At libs/types/zvl/types/full_image:337. Incorrect yuv format");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(odd.u_pixel_at(0, 0), 0);
}

TEST(full_image, default_state)
{
    full_image_t img;
    EXPECT_EQ(img.get_orientation(), camera_orientation::deg_270);
    EXPECT_EQ(img.get_number_of_planes(), 0);
    EXPECT_EQ(img.full_roi, (zvl::pixel_rect{0, 0, 0, 0}));
    EXPECT_EQ(img.basis_transform, zvl::transformation());
    EXPECT_EQ(thrown_text([&] { img.get_width(); }), "Invalid plane number.");
}

struct basis_case {
    camera_orientation orientation;
    bool mirror;
    zvl::pixel_rect roi;
    zvl::point2d upright_top_left;
    zvl::point2d stored;
};

class full_image_basis : public testing::TestWithParam<basis_case> {};

TEST_P(full_image_basis, maps_upright_corner_into_stored_pixels)
{
    const basis_case& c = GetParam();
    full_image_t img(make_rgba(640, 480, c.orientation, c.mirror));
    EXPECT_EQ(img.full_roi, c.roi);
    zvl::point2d p = img.basis_transform * c.upright_top_left;
    EXPECT_NEAR(p.x, c.stored.x, 1e-3f);
    EXPECT_NEAR(p.y, c.stored.y, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    cases, full_image_basis,
    testing::Values(basis_case{camera_orientation::deg_90, false, {-240, -320, 480, 640}, {-240, -320}, {0, 480}},
                    basis_case{camera_orientation::deg_90, false, {-240, -320, 480, 640}, {240, -320}, {0, 0}},
                    basis_case{camera_orientation::deg_270, false, {-240, -320, 480, 640}, {-240, -320}, {640, 0}},
                    basis_case{camera_orientation::deg_0, true, {-320, -240, 640, 480}, {-320, -240}, {640, 0}},
                    basis_case{camera_orientation::deg_0, false, {-320, -240, 640, 480}, {-320, -240}, {0, 0}},
                    basis_case{camera_orientation::deg_180, false, {-320, -240, 640, 480}, {-320, -240}, {640, 480}}));

// The basis as the general rectangle mapping computes it, with sine and
// cosine: a mirror within the upright rectangle, then the turn by
// 360 - 90 * o degrees onto the stored pixels. Stored results and peers
// were made with these values, so a quarter turn must give every float
// bit-equal, its rounding residue included.
zvl::transformation trig_basis(std::int32_t w, std::int32_t h, std::int32_t o, bool mirror)
{
    bool quarter = o == 1 || o == 3;
    std::int32_t upright_w = quarter ? h : w, upright_h = quarter ? w : h;
    zvl::pixel_rect roi{-upright_w / 2, -upright_h / 2, upright_w, upright_h};
    zvl::transformation mirrored(roi, roi, zvl::transformation::deg_0, mirror, false);
    zvl::transformation to_stored(roi, {0, 0, w, h}, static_cast<zvl::transformation::rotate_t>(360 - 90 * o), false,
                                  false);
    return mirrored >> to_stored;
}

TEST(full_image, basis_of_every_orientation_and_mirror_equals_the_trigonometric_form)
{
    struct size {
        std::uint32_t w, h;
    };
    // Odd sides, single rows and columns, the largest side a factory takes
    // and one past it.
    const size sizes[] = {{1, 1},     {2, 3},     {5, 3},         {640, 480}, {1280, 720}, {1279, 721},
                          {16384, 1}, {1, 16384}, {16384, 16384}, {16385, 9}, {9, 16385},  {4096, 16383}};
    for (const size& s : sizes)
        for (std::int32_t o = 0; o < 4; ++o)
            for (bool mirror : {false, true}) {
                full_image_t img;
                std::get<zvl::yuv_image_t>(img.image).get_format() =
                    image_format(s.w, s.h, static_cast<camera_orientation>(o), mirror);
                img.update_basis_transform();
                SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " o=" << o << " mirror=" << mirror);
                EXPECT_EQ(img.basis_transform, trig_basis(std::int32_t(s.w), std::int32_t(s.h), o, mirror))
                    << img.basis_transform.to_string();
                bool quarter = o == 1 || o == 3;
                std::int32_t uw = std::int32_t(quarter ? s.h : s.w), uh = std::int32_t(quarter ? s.w : s.h);
                EXPECT_EQ(img.full_roi, (zvl::pixel_rect{-uw / 2, -uh / 2, uw, uh}));
            }
    // A fifth quarter turn is no orientation: refused before it is turned.
    full_image_t fifth;
    std::get<zvl::yuv_image_t>(fifth.image).get_format() =
        image_format(640, 480, static_cast<camera_orientation>(4), false);
    EXPECT_EQ(thrown_text([&] { fifth.update_basis_transform(); }), "Invalid image orientation: 4");
    // Orientation 0 is a full turn, not the exact translation.
    full_image_t upright(make_rgba(4, 2, camera_orientation::deg_0));
    EXPECT_EQ(upright.basis_transform.get_mat()[1], -0x1.777a5cp-23f);
}

TEST(full_image, landscape_and_colour_defaults)
{
    zvl::bpc8_image_t bpc8 = make_rgba(640, 480, camera_orientation::deg_90);
    full_image_t img(bpc8);
    EXPECT_FALSE(img.is_landscape());
    std::get<zvl::bpc8_image_t>(img.image).get_format().face_orientation = 90;
    EXPECT_TRUE(img.is_landscape());
    EXPECT_EQ(img.get_color_range(), zvl::color_range::full);
    EXPECT_EQ(img.get_color_standard(), zvl::color_std::bt709);
    img.set_fov(60.f);
    EXPECT_EQ(img.get_format().fov, 60.f);
    img.set_camera_transform(1, 2, 3, 4);
    EXPECT_EQ(img.camera_transform.get_mat(), (zvl::transformation::mat_t{3, 0, 1, 0, 4, 2, 0, 0, 1}));
}

TEST(full_image, plane_tables)
{
    full_image_t rgba(make_rgba(7, 3, camera_orientation::deg_0));
    EXPECT_EQ(rgba.get_number_of_planes(), 1);
    EXPECT_EQ(rgba.get_pixel_buffer_format(), zvl::pixel_buffer_format::bpc8_rgba);
    EXPECT_EQ(rgba.get_bytes_per_row(), 28);

    full_image_t i420(make_yuv(5, 3, yuv_layout::i420));
    EXPECT_EQ(i420.get_number_of_planes(), 3);
    EXPECT_EQ(i420.get_pixel_buffer_format(), zvl::pixel_buffer_format::i420);
    for (int k : {1, 2}) {
        EXPECT_EQ(i420.get_width_of_plane(k), 3);
        EXPECT_EQ(i420.get_height_of_plane(k), 2);
        EXPECT_EQ(i420.get_bytes_per_row_of_plane(k), 3);
    }
    full_image_t nv12(make_yuv(5, 3, yuv_layout::nv12));
    EXPECT_EQ(nv12.get_number_of_planes(), 2);
    const auto& uv = nv12.planes[1];
    EXPECT_EQ(uv.base_ptr, std::get<zvl::yuv_image_t>(nv12.image).get_uv_plane().get());
    // Pair rows are two rounded-up chroma widths long, as the buffer is.
    EXPECT_EQ((std::array<int, 4>{uv.bytes_per_row, uv.width, uv.height, uv.bytes_per_pixel}),
              (std::array<int, 4>{6, 3, 2, 2}));
    EXPECT_EQ(thrown_text([&] { nv12.get_width_of_plane(2); }), "Invalid plane number.");
}

// The plane table holds 32-bit sizes and three planes: an image built by
// hand past them is refused, not given wrapped sizes or written past the
// table.
TEST(full_image, plane_table_refuses_what_it_cannot_hold)
{
    zvl::color_plane one = zvl::make_color_plane(1);
    EXPECT_EQ(
        thrown_text([&] { full_image_t(zvl::bpc8_image_t(color_plane(one), pf::rgb, image_format(0x40000000u, 1u))); }),
        "Invalid image width: 1073741824");
    EXPECT_EQ(thrown_text([&] {
                  full_image_t(zvl::yuv_image_t(color_plane(one), color_plane(one), {}, image_format(0xFFFFFFFEu, 1u),
                                                {zvl::color_range::full, zvl::color_std::bt601, yuv_layout::nv12}));
              }),
              "Invalid image width: 4294967294");
    EXPECT_EQ(
        thrown_text([&] { full_image_t(zvl::bpc8_image_t(color_plane(one), pf::rgb, image_format(1u, 0x80000000u))); }),
        "Invalid image height: 2147483648");

    full_image_t image(make_rgba(2, 2, camera_orientation::deg_0));
    for (int index : {-1, 3})
        EXPECT_EQ(thrown_text([&] { image.init_plane(index, nullptr, 1, 1, 1, 1); }), "Invalid plane number.");
    image.init_plane(2, nullptr, 1, 1, 1, 1);
    EXPECT_EQ(image.planes[2].bytes_per_row, 1);
    EXPECT_EQ(image.get_number_of_planes(), 1);
}

TEST(full_image, copies_share_buffers_and_outlive_the_original)
{
    auto original = std::make_unique<full_image_t>(make_yuv(4, 4, yuv_layout::nv12));
    std::uint8_t expected = original->planes[1].base_ptr[5];
    full_image_t copy = *original;
    EXPECT_EQ(copy.planes[1].base_ptr, original->planes[1].base_ptr);
    original.reset();
    EXPECT_EQ(copy.planes[1].base_ptr[5], expected);
}

TEST(full_image, normalize_orientation_of_rgba)
{
    full_image_t img(make_rgba(640, 480, camera_orientation::deg_90));
    img.normalize_orientation();
    EXPECT_EQ(img.get_orientation(), camera_orientation::deg_0);
    EXPECT_EQ(img.get_number_of_planes(), 1);
    EXPECT_EQ(
        (std::array<int, 4>{img.get_bytes_per_row(), img.get_width(), img.get_height(), img.get_bytes_per_pixel()}),
        (std::array<int, 4>{1920, 480, 640, 4}));
    EXPECT_EQ(img.get_base_ptr(), std::get<zvl::bpc8_image_t>(img.image).get_data());
    const std::uint8_t* px = img.get_base_ptr();
    EXPECT_EQ(stored_xy_of(px), std::make_pair(0, 479));
    // Upright (x, y) is stored (y, 479 - x).
    EXPECT_EQ(stored_xy_of(px + (100 * 480 + 30) * 4), std::make_pair(100, 449));
    EXPECT_EQ(img.full_roi, (zvl::pixel_rect{-240, -320, 480, 640}));
}

TEST(full_image, normalize_orientation_mirrors_and_keeps_upright_images)
{
    full_image_t mirrored(make_rgba(8, 4, camera_orientation::deg_0, true));
    mirrored.normalize_orientation();
    EXPECT_FALSE(mirrored.get_mirroring());
    EXPECT_EQ(stored_xy_of(mirrored.get_base_ptr()), std::make_pair(7, 0));

    full_image_t upright(make_rgba(8, 4, camera_orientation::deg_0));
    const std::uint8_t* before = upright.get_base_ptr();
    upright.normalize_orientation();
    EXPECT_EQ(upright.get_base_ptr(), before);
}

// Upright (x, y) of a w x h stored image comes from stored pixel
// (sx, sy); every orientation with and without mirroring.
class rgba_normalize : public testing::TestWithParam<std::tuple<camera_orientation, bool>> {};

TEST_P(rgba_normalize, pixels_come_from_the_turned_position)
{
    auto [o, mirror] = GetParam();
    const int w = 8, h = 6;
    full_image_t img(make_rgba(w, h, o, mirror));
    img.normalize_orientation();
    bool quarter = o == camera_orientation::deg_90 || o == camera_orientation::deg_270;
    int uw = quarter ? h : w, uh = quarter ? w : h;
    ASSERT_EQ(img.get_width(), uw);
    ASSERT_EQ(img.get_height(), uh);
    for (int y = 0; y < uh; ++y)
        for (int x = 0; x < uw; ++x) {
            int ux = mirror ? uw - 1 - x : x;
            std::pair<int, int> stored;
            switch (o) {
            case camera_orientation::deg_0:
                stored = {ux, y};
                break;
            case camera_orientation::deg_90:
                stored = {y, h - 1 - ux};
                break;
            case camera_orientation::deg_180:
                stored = {w - 1 - ux, h - 1 - y};
                break;
            case camera_orientation::deg_270:
                stored = {w - 1 - y, ux};
                break;
            }
            ASSERT_EQ(stored_xy_of(img.get_base_ptr() + (y * uw + x) * 4), stored) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(cases, rgba_normalize,
                         testing::Combine(testing::Values(camera_orientation::deg_0, camera_orientation::deg_90,
                                                          camera_orientation::deg_180, camera_orientation::deg_270),
                                          testing::Bool()));

TEST(mat_ops, quarter_turn_matches_the_nearest_warp)
{
    // A quarter turn that does not land exactly on the destination still
    // goes through the warp: the uncovered column keeps the border value.
    std::vector<std::uint8_t> src{1, 2, 3, 4, 5, 6};
    cv::Mat s(2, 3, CV_8UC1, src.data());
    std::vector<std::uint8_t> dst(9, 0);
    cv::Mat d(3, 3, CV_8UC1, dst.data());
    zvl::transformation turn(zvl::pixel_rect{0, 0, 3, 2}, zvl::pixel_rect{0, 0, 2, 3}, zvl::transformation::deg_90,
                             false, false);
    zvl::apply_transformation_to_mat(s, d, turn, 9, 0);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{4, 1, 9, 5, 2, 9, 6, 3, 9}));
    std::vector<std::uint8_t> exact(6, 0);
    cv::Mat e(3, 2, CV_8UC1, exact.data());
    zvl::apply_transformation_to_mat(s, e, turn, 9, 0);
    EXPECT_EQ(exact, (std::vector<std::uint8_t>{4, 1, 5, 2, 6, 3}));
}

class yuv_normalize : public testing::TestWithParam<std::tuple<yuv_layout, int, int>> {};

TEST_P(yuv_normalize, every_plane_turns_upright)
{
    auto [layout, w, h] = GetParam();
    auto src = make_yuv(w, h, layout, camera_orientation::deg_90);
    zvl::yuv_image_t kept = src;
    full_image_t img(std::move(src));
    img.normalize_orientation();
    const auto& out = std::get<zvl::yuv_image_t>(img.image);
    ASSERT_EQ(out.get_format().width, std::uint32_t(h));
    ASSERT_EQ(out.get_format().height, std::uint32_t(w));
    // Upright (x, y) is stored (y, h - 1 - x), for luma and, at half
    // resolution, for chroma.
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < h; ++x)
            ASSERT_EQ(out.y_pixel_at(x, y), kept.y_pixel_at(y, h - 1 - x)) << x << "," << y;
    int cw = int(zvl::chroma_width(w)), ch = int(zvl::chroma_height(h));
    for (int y = 0; y < cw; ++y)
        for (int x = 0; x < ch; ++x) {
            ASSERT_EQ(out.u_pixel_at(2 * x, 2 * y), kept.u_pixel_at(2 * y, 2 * (ch - 1 - x))) << x << "," << y;
            ASSERT_EQ(out.v_pixel_at(2 * x, 2 * y), kept.v_pixel_at(2 * y, 2 * (ch - 1 - x))) << x << "," << y;
        }
    EXPECT_EQ(img.get_width_of_plane(1), int(zvl::chroma_width(h)));
}

INSTANTIATE_TEST_SUITE_P(cases, yuv_normalize,
                         testing::Combine(testing::Values(yuv_layout::nv12, yuv_layout::i420), testing::Values(8),
                                          testing::Values(6)));

// Every plane of every layout turned upright at a size whose rows are not
// a multiple of any vector width, for each orientation with and without
// mirroring: each byte must come from the turned position.
struct plane_view {
    const std::uint8_t* data;
    int cols;
    int rows;
    int channels;
};

std::pair<int, int> stored_position(int x, int y, int w, int h, camera_orientation o, bool mirror)
{
    const bool quarter = o == camera_orientation::deg_90 || o == camera_orientation::deg_270;
    const int uw = quarter ? h : w;
    const int ux = mirror ? uw - 1 - x : x;
    switch (o) {
    case camera_orientation::deg_90:
        return {y, h - 1 - ux};
    case camera_orientation::deg_180:
        return {w - 1 - ux, h - 1 - y};
    case camera_orientation::deg_270:
        return {w - 1 - y, ux};
    default:
        return {ux, y};
    }
}

void expect_turned(const plane_view& out, const plane_view& in, camera_orientation o, bool mirror, const char* plane)
{
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x) {
            auto [sx, sy] = stored_position(x, y, in.cols, in.rows, o, mirror);
            for (int k = 0; k < in.channels; ++k)
                ASSERT_EQ(out.data[(y * out.cols + x) * in.channels + k],
                          in.data[(sy * in.cols + sx) * in.channels + k])
                    << plane << " " << x << "," << y << "," << k;
        }
}

enum class test_layout { rgb, rgba, nv12, i420 };

class turned_planes : public testing::TestWithParam<std::tuple<test_layout, camera_orientation, bool>> {};

TEST_P(turned_planes, every_byte_comes_from_the_turned_position)
{
    auto [layout, o, mirror] = GetParam();
    const int w = 38, h = 22;
    const bool quarter = o == camera_orientation::deg_90 || o == camera_orientation::deg_270;
    const int uw = quarter ? h : w, uh = quarter ? w : h;
    if (layout == test_layout::rgb || layout == test_layout::rgba) {
        const int c = layout == test_layout::rgb ? 3 : 4;
        color_plane pixels = numbered_plane(std::size_t(w) * h * c);
        color_plane kept = pixels;
        full_image_t img(zvl::bpc8_image_t(std::move(pixels), layout == test_layout::rgb ? pf::rgb : pf::rgba,
                                           image_format(w, h, o, mirror)));
        img.normalize_orientation();
        ASSERT_EQ(std::make_pair(img.get_width(), img.get_height()), std::make_pair(uw, uh));
        expect_turned({img.get_base_ptr(), uw, uh, c}, {kept.get(), w, h, c}, o, mirror, "pixels");
        return;
    }
    const yuv_layout yl = layout == test_layout::nv12 ? yuv_layout::nv12 : yuv_layout::i420;
    zvl::yuv_image_t src = make_yuv(w, h, yl, o, mirror);
    zvl::yuv_image_t kept = src;
    full_image_t img(std::move(src));
    img.normalize_orientation();
    const auto& out = std::get<zvl::yuv_image_t>(img.image);
    ASSERT_EQ(out.get_yuv_format().format, yl);
    ASSERT_EQ(std::make_pair(img.get_width(), img.get_height()), std::make_pair(uw, uh));
    const int cw = w / 2, ch = h / 2, ucw = uw / 2, uch = uh / 2;
    expect_turned({out.get_y_plane().get(), uw, uh, 1}, {kept.get_y_plane().get(), w, h, 1}, o, mirror, "Y");
    if (yl == yuv_layout::nv12) {
        expect_turned({out.get_uv_plane().get(), ucw, uch, 2}, {kept.get_uv_plane().get(), cw, ch, 2}, o, mirror, "UV");
    } else {
        expect_turned({out.get_uv_plane().get(), ucw, uch, 1}, {kept.get_uv_plane().get(), cw, ch, 1}, o, mirror, "U");
        expect_turned({out.get_v_plane().get(), ucw, uch, 1}, {kept.get_v_plane().get(), cw, ch, 1}, o, mirror, "V");
    }
}

INSTANTIATE_TEST_SUITE_P(cases, turned_planes,
                         testing::Combine(testing::Values(test_layout::rgb, test_layout::rgba, test_layout::nv12,
                                                          test_layout::i420),
                                          testing::Values(camera_orientation::deg_0, camera_orientation::deg_90,
                                                          camera_orientation::deg_180, camera_orientation::deg_270),
                                          testing::Bool()));

TEST(mat_ops, identity_copies_overlapping_rows)
{
    // 4 x 3 source (columns x rows), 2 x 5 destination.
    std::vector<std::uint8_t> src(12);
    std::iota(src.begin(), src.end(), 1);
    std::vector<std::uint8_t> dst(10, 0);
    cv::Mat s(3, 4, CV_8UC1, src.data()), d(5, 2, CV_8UC1, dst.data());
    zvl::apply_transformation_to_mat(s, d, zvl::transformation(), 0, 0);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{1, 2, 5, 6, 9, 10, 0, 0, 0, 0}));
}

TEST(mat_ops, warps_follow_pixel_area_convention)
{
    // Doubling enlarges, so it blends linearly: destination pixel 1 sits a
    // quarter of the way from source pixel 0 to source pixel 1. The corners
    // reach past the source and take the replicated border.
    std::vector<std::uint8_t> src{10, 20, 30, 40};
    std::vector<std::uint8_t> dst(16, 0);
    cv::Mat s(2, 2, CV_8UC1, src.data()), d(4, 4, CV_8UC1, dst.data());
    zvl::transformation twice(2.f, 2.f, 0.f, 0.f, zvl::transformation::deg_0, false, false);
    zvl::apply_transformation_to_mat(s, d, twice, 0, cv::BORDER_REPLICATE);
    EXPECT_EQ(dst[0], 10);
    EXPECT_EQ(dst[1], 13);
    EXPECT_EQ(dst[15], 40);

    // A shift by one pixel leaves the border value in the first column.
    std::vector<std::uint8_t> shifted(4, 0);
    cv::Mat sh(2, 2, CV_8UC1, shifted.data());
    zvl::transformation right(zvl::transformation::mat_t{1, 0, 1, 0, 1, 0, 0, 0, 1});
    zvl::apply_transformation_to_mat(s, sh, right, 7, 0);
    EXPECT_EQ(shifted, (std::vector<std::uint8_t>{7, 10, 7, 30}));

    // A projective map with w = 2 everywhere halves the coordinates.
    std::vector<std::uint8_t> halved(1, 0);
    cv::Mat hv(1, 1, CV_8UC1, halved.data());
    zvl::transformation proj(zvl::transformation::mat_t{1, 0, 0, 0, 1, 0, 0, 0, 2});
    zvl::apply_transformation_to_mat(s, hv, proj, 0, 0);
    EXPECT_EQ(halved[0], 10);
}

TEST(mat_ops, full_image_as_mat_views_interleaved_pixels_only)
{
    full_image_t rgba(make_rgba(5, 3, camera_orientation::deg_0));
    cv::Mat m = zvl::full_image_as_mat(rgba);
    EXPECT_EQ(m.rows, 3);
    EXPECT_EQ(m.cols, 5);
    EXPECT_EQ(m.channels(), 4);
    EXPECT_EQ(m.data, rgba.get_base_ptr());
    full_image_t yuv(make_yuv(4, 4, yuv_layout::nv12));
    EXPECT_EQ(thrown_text([&] { zvl::full_image_as_mat(yuv); }), "Unsupported image type");
}

} // namespace
