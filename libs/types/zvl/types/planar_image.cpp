/*
 * Holds camera images as planes of bytes, either one interleaved plane or separate luma and chroma
 * planes, and turns them upright on request. A plane is allocated through one pair of helpers,
 * large overwrite buffers coming from a pool shared by the whole process. Normalizing an image
 * resamples each plane into a fresh buffer, and only afterwards rewrites the format to the upright
 * size with no turn or mirroring, so a second call returns at once. Pixel lookups and colour
 * matrices are table driven, and rely on the tables keeping the order of their enums.
 */
#include "zvl/types/planar_image.hpp"

#include "zvl/types/frame_buffers.hpp"

#include "zvl/types/internal/types_errors.hpp"
#include "zvl/types/mat_ops.hpp"

#include <zvl/utils/buffer_pool.hpp>
#include <zvl/utils/errors.hpp>

#include <opencv2/core/mat.hpp>

#include <cstring>
#include <stdexcept>
#include <string>

namespace zvl {

namespace {

constexpr const char* zero_size_error = "Image can not be zero size";

// rgb holds the byte offset of red, green and blue inside one pixel. In a bgra pixel red is at
// byte 2, and in an argb pixel the offsets start at 1 because alpha comes first.
struct interleaved_layout {
    std::uint8_t bytes_per_pixel;
    std::array<int, 3> rgb;
};

// Indexed by interfaces::pixel_format.
constexpr interleaved_layout interleaved_layouts[] = {
    {3, {0, 1, 2}}, // rgb
    {4, {0, 1, 2}}, // rgba
    {3, {2, 1, 0}}, // bgr
    {4, {2, 1, 0}}, // bgra
    {4, {1, 2, 3}}, // argb
};

const interleaved_layout& layout_of(interfaces::pixel_format layout, const char* suffix)
{
    // The unsigned cast lets one comparison reject values at both ends, since a negative one would
    // become very large.
    auto value = static_cast<std::uint32_t>(layout);
    if (value >= std::size(interleaved_layouts))
        throw std::invalid_argument("Unexpected pixel format value: " + std::to_string(value & 0xffu) + suffix);
    return interleaved_layouts[value];
}

// Both matrices are row-major 4x4 and apply to (c0, c1, c2, 1), the fourth column being an offset.
// With the BT.601 full matrix and V at 0.5019608, red is Y + 1.402 * 0.5019608 - 0.703749, which
// is Y again, so neutral chroma gives grey.
struct color_matrices {
    color_matrix yuv_to_rgb;
    color_matrix rgb_to_yuv;
};

// [BT.601 video, BT.601 full, BT.709 video, BT.709 full].
constexpr color_matrices matrix_table[] = {
    {{1.1643835f, 0.f, 1.5960268f, -0.8742022f, 1.1643835f, -0.3917623f, -0.8129677f, 0.5316678f, 1.1643835f,
      2.0172322f, 0.f, -1.0856308f, 0.f, 0.f, 0.f, 1.f},
     {0.2567882f, 0.5041294f, 0.0979059f, 0.0627451f, -0.1482229f, -0.2909928f, 0.4392157f, 0.5019608f, 0.4392157f,
      -0.3677883f, -0.0714274f, 0.5019608f, 0.f, 0.f, 0.f, 1.f}},
    {{1.f, 0.f, 1.402f, -0.703749f, 1.f, -0.3441363f, -0.7141363f, 0.5312113f, 1.f, 1.772f, 0.f, -0.8894745f, 0.f, 0.f,
      0.f, 1.f},
     {0.299f, 0.587f, 0.114f, 0.f, -0.1687359f, -0.3312641f, 0.5f, 0.5019608f, 0.5f, -0.4186876f, -0.0813124f,
      0.5019608f, 0.f, 0.f, 0.f, 1.f}},
    {{1.1643835f, 0.f, 1.7927411f, -0.9729451f, 1.1643835f, -0.2132486f, -0.5329093f, 0.3014827f, 1.1643835f,
      2.1124017f, 0.f, -1.1334022f, 0.f, 0.f, 0.f, 1.f},
     {0.1825859f, 0.6142306f, 0.0620071f, 0.0627451f, -0.1006437f, -0.338572f, 0.4392157f, 0.5019608f, 0.4392157f,
      -0.3989422f, -0.0402735f, 0.5019608f, 0.f, 0.f, 0.f, 1.f}},
    {{1.f, 0.f, 1.5748f, -0.7904878f, 1.f, -0.1873243f, -0.4681243f, 0.3290095f, 1.f, 1.8556f, 0.f, -0.9314384f, 0.f,
      0.f, 0.f, 1.f},
     {0.2126f, 0.7152f, 0.0722f, 0.f, -0.1145721f, -0.3854279f, 0.5f, 0.5019608f, 0.5f, -0.4541529f, -0.0458471f,
      0.5019608f, 0.f, 0.f, 0.f, 1.f}},
};

const color_matrices& matrices_of(color_std standard, color_range range)
{
    // The index follows the row order of matrix_table: BT.709 full is 2 + 1 = 3. A standard other
    // than bt601 selects the BT.709 pair, which is why the member getters call check_standard
    // first.
    int index = (standard == color_std::bt601 ? 0 : 2) + (range == color_range::video ? 0 : 1);
    return matrix_table[index];
}

// Each getter passes its own line value, so the error identifies which conversion was asked for.
void check_standard(color_std standard, int line)
{
    if (standard != color_std::bt601 && standard != color_std::bt709)
        raise<std::invalid_argument>(types_errors::full_image_unit, line, types_errors::unknown_standard);
}

// The stored size turned upright.
std::pair<std::uint32_t, std::uint32_t> upright_size(const image_format& f)
{
    // Only a quarter turn swaps the sides: 640x480 stored at deg_90 is 480x640 upright. Mirroring
    // leaves the size alone.
    bool quarter = f.orientation == camera_orientation::deg_90 || f.orientation == camera_orientation::deg_270;
    return quarter ? std::pair{f.height, f.width} : std::pair{f.width, f.height};
}

// A mirrored image counts as not upright even at deg_0, because its pixels still have to move.
bool is_upright(const image_format& f) { return f.orientation == camera_orientation::deg_0 && !f.require_mirroring; }

// Resamples one plane of rows x cols x channels from stored to upright
// through the map from stored to upright coordinates.
color_plane resample_plane(const color_plane& src, std::uint32_t cols, std::uint32_t rows, std::uint32_t new_cols,
                           std::uint32_t new_rows, int channels, const transformation& stored_to_upright)
{
    // Every map of a turned image covers the whole upright frame, so every
    // byte is written.
    color_plane dst = make_color_plane_for_overwrite(std::size_t(new_cols) * new_rows * channels);
    // Both Mats are only headers over the planes, so the warp writes straight into dst. Note that
    // bytes_as_mat takes rows before columns, the reverse of this function's parameters.
    cv::Mat from = bytes_as_mat(src.get(), int(rows), int(cols), channels);
    cv::Mat to = bytes_as_mat(dst.get(), int(new_rows), int(new_cols), channels);
    apply_transformation_to_mat(from, to, stored_to_upright, 0, 0);
    return dst;
}

// Must run after the planes are resampled, since resampling reads the stored size from the same
// format.
void make_upright(image_format& f, std::uint32_t width, std::uint32_t height)
{
    f.width = width;
    f.height = height;
    f.orientation = camera_orientation::deg_0;
    f.require_mirroring = false;
}

} // namespace

color_plane make_color_plane(std::size_t bytes)
{
    // The trailing parentheses zero every byte. The array deleter is needed to match new[].
    return color_plane(new std::uint8_t[bytes](), std::default_delete<std::uint8_t[]>());
}

namespace {

// Below this a plane comes from the allocator's own caches, which serve
// small sizes from reused memory anyway.
constexpr std::size_t pooled_plane_bytes = std::size_t{64} << 10;

// A camera stream holds planes of a few sizes at once (luma, chroma,
// interleaved, their turned copies and the recognizer's images), and a
// few frames of each are in flight between pushes.
buffer_pool& frame_buffers()
{
    // Built on first use and shared by every caller in the process.
    static buffer_pool pool(3, 8);
    return pool;
}

} // namespace

void release_frame_buffers() { frame_buffers().release_kept(); }

// Planes below pooled_plane_bytes, and those from make_color_plane, bypass the pool and so do not
// show up here.
std::size_t frame_buffer_allocations() { return frame_buffers().allocated(); }

// The bytes start with unspecified contents, so the caller has to write all of them. The limit is
// 65536 bytes: a 320x240 luma plane (76800) comes from the pool, while one of its 160x120 chroma
// planes (19200) does not.
color_plane make_color_plane_for_overwrite(std::size_t bytes)
{
    if (bytes >= pooled_plane_bytes)
        return frame_buffers().acquire(bytes);
    std::shared_ptr<std::uint8_t[]> buffer = std::make_shared_for_overwrite<std::uint8_t[]>(bytes);
    std::uint8_t* data = buffer.get();
    // The aliasing constructor shares ownership of the array while pointing at its first byte, so
    // the array lives as long as the plane.
    return color_plane(std::move(buffer), data);
}

base_image_t::base_image_t(const image_format& format) : m_format(format)
{
    // Applies to every image type here, so code working on a constructed image can count on both
    // sides being at least 1.
    if (format.width == 0 || format.height == 0)
        throw std::runtime_error(zero_size_error);
}

// The base is built first, so a zero-size format throws before data is moved from and the caller
// keeps its plane.
bpc8_image_t::bpc8_image_t(color_plane&& data, interfaces::pixel_format layout, const image_format& format)
    : base_image_t(format), m_pixel_format(layout), m_data(std::move(data))
{}

std::uint8_t bpc8_image_t::bytes_per_pixel(interfaces::pixel_format layout)
{
    return layout_of(layout, "").bytes_per_pixel;
}

std::array<int, 3> bpc8_image_t::rgb_offsets(interfaces::pixel_format layout)
{
    return layout_of(layout, ". In: zvl::bpc8_image_t::rgb_offsets").rgb;
}

// x and y must lie inside the image. Rows are packed without padding: with width 4 in bgra, pixel
// (1, 2) starts at byte (2 * 4 + 1) * 4 = 36 and its red is byte 38.
std::array<std::uint8_t, 3> bpc8_image_t::rgb_pixel_at(std::uint32_t x, std::uint32_t y) const
{
    const interleaved_layout& l = layout_of(m_pixel_format, ". In: zvl::bpc8_image_t::rgb_offsets");
    const std::uint8_t* p = m_data.get() + (std::size_t(y) * m_format.width + x) * l.bytes_per_pixel;
    return {p[l.rgb[0]], p[l.rgb[1]], p[l.rgb[2]]};
}

void bpc8_image_t::normalize_orientation(const transformation& basis, const pixel_rect& roi)
{
    if (is_upright(m_format))
        return;
    auto [w, h] = upright_size(m_format);
    int channels = bytes_per_pixel(m_pixel_format);
    // basis.inverse() takes stored coordinates into the space roi is given in, and the second map
    // moves roi onto the upright frame at the origin.
    transformation to_upright =
        basis.inverse() >> transformation(roi, {0, 0, int(w), int(h)}, transformation::deg_0, false, false);
    // The result is a new plane, so anyone still sharing the old one keeps the unturned pixels.
    m_data = resample_plane(m_data, m_format.width, m_format.height, w, h, channels, to_upright);
    make_upright(m_format, w, h);
}

color_matrix yuv_image_t::get_yuv_to_rgb_matrix() const
{
    check_standard(m_yuv_format.standard, types_errors::yuv_to_rgb_line);
    return get_yuv_to_rgb_matrix(m_yuv_format.standard, m_yuv_format.range);
}

color_matrix yuv_image_t::get_rgb_to_yuv_matrix() const
{
    check_standard(m_yuv_format.standard, types_errors::rgb_to_yuv_line);
    return get_rgb_to_yuv_matrix(m_yuv_format.standard, m_yuv_format.range);
}

// Static form for callers without an image. It does not go through check_standard, so matrices_of
// decides what an unlisted standard maps to.
color_matrix yuv_image_t::get_yuv_to_rgb_matrix(color_std standard, color_range range)
{
    return matrices_of(standard, range).yuv_to_rgb;
}

color_matrix yuv_image_t::get_rgb_to_yuv_matrix(color_std standard, color_range range)
{
    return matrices_of(standard, range).rgb_to_yuv;
}

std::uint8_t yuv_image_t::y_pixel_at(std::uint32_t x, std::uint32_t y) const
{
    std::size_t index = std::size_t(y) * m_format.width + x;
    // The bound is on the position in the plane, not on x, so x has to stay below the width: x
    // equal to the width would read the next row's first pixel.
    return index < y_size() ? m_planes[0].get()[index] : 0;
}

// k is 0 for U and 1 for V. Each chroma sample covers a 2x2 block of luma pixels, so x and y are
// full-size coordinates. A position past the end of the plane, or another layout, gives 0.
std::uint8_t yuv_image_t::uv_pixel_at(std::uint32_t x, std::uint32_t y, std::uint32_t k) const
{
    std::size_t cw = chroma_width(m_format.width);
    std::size_t ch = chroma_height(m_format.height);
    switch (m_yuv_format.format) {
    case yuv_layout::i420: {
        std::size_t index = std::size_t(y / 2) * cw + x / 2;
        return index < cw * ch ? m_planes[k == 0 ? 1 : 2].get()[index] : 0;
    }
    case yuv_layout::nv12: {
        // Clearing the low bit of x gives the byte where its UV pair starts. With a chroma width
        // of 3, pixel (4, 2) is at 1 * 2 * 3 + 4 = 10 for U and 11 for V; in i420 the same pixel
        // is at 1 * 3 + 2 = 5 of either plane.
        std::size_t index = std::size_t(y / 2) * 2 * cw + (x & ~1u) + k;
        return index < 2 * cw * ch ? m_planes[1].get()[index] : 0;
    }
    default:
        return 0;
    }
}

std::size_t yuv_image_t::y_size() const { return std::size_t(m_format.width) * m_format.height; }

std::size_t yuv_image_t::uv_size() const
{
    // Counts U and V together, so it is the same for both layouts even though i420 splits it over
    // two planes.
    return 2 * std::size_t(chroma_width(m_format.width)) * chroma_height(m_format.height);
}

// Only i420 has a V plane of its own; nv12 interleaves V with U in plane 1, so asking for it
// raises std::invalid_argument.
color_plane yuv_image_t::get_v_plane() const
{
    switch (m_yuv_format.format) {
    case yuv_layout::i420:
        return m_planes[2];
    case yuv_layout::nv12:
        raise<std::invalid_argument>(types_errors::full_image_unit, types_errors::nv12_planes_line,
                                     types_errors::nv12_planes);
    default:
        raise<std::invalid_argument>(types_errors::full_image_unit, types_errors::bad_yuv_format_line,
                                     types_errors::bad_yuv_format);
    }
}

void yuv_image_t::normalize_orientation(const transformation& basis, const transformation& uv_basis,
                                        const pixel_rect& roi)
{
    if (is_upright(m_format))
        return;
    auto [w, h] = upright_size(m_format);
    transformation basis_to_upright(roi, {0, 0, int(w), int(h)}, transformation::deg_0, false, false);
    m_planes[0] =
        resample_plane(m_planes[0], m_format.width, m_format.height, w, h, 1, basis.inverse() >> basis_to_upright);

    // Chroma keeps the rounded-up half geometry; mapping through the full
    // upright frame and halving keeps odd sizes exact.
    transformation half(0.5f, 0.5f, 0.f, 0.f, transformation::deg_0, false, false);
    // uv_basis.inverse() goes from stored chroma samples to the full-size coordinates of roi,
    // which is why the halving comes last.
    transformation chroma_to_upright = uv_basis.inverse() >> basis_to_upright >> half;
    // Both chroma sizes are needed: a 640x480 image at deg_90 has 320x240 chroma that becomes
    // 240x320.
    std::uint32_t cw = chroma_width(m_format.width), ch = chroma_height(m_format.height);
    std::uint32_t new_cw = chroma_width(w), new_ch = chroma_height(h);
    if (m_yuv_format.format == yuv_layout::i420) {
        m_planes[1] = resample_plane(m_planes[1], cw, ch, new_cw, new_ch, 1, chroma_to_upright);
        m_planes[2] = resample_plane(m_planes[2], cw, ch, new_cw, new_ch, 1, chroma_to_upright);
    } else {
        // Two channels keep each U and V together as one pixel while it moves.
        m_planes[1] = resample_plane(m_planes[1], cw, ch, new_cw, new_ch, 2, chroma_to_upright);
    }
    make_upright(m_format, w, h);
}

// Only stores the getter; no pixels are fetched until get_bpc8_image.
android_gpu_image_t::android_gpu_image_t(getter_t getter, interfaces::pixel_format layout, const image_format& format)
    : base_image_t(format), getter(std::move(getter)), m_pixel_format(layout)
{}

// Every call runs the getter again. The image carries the stored format, so it may still need
// normalize_orientation.
bpc8_image_t android_gpu_image_t::get_bpc8_image() const { return bpc8_image_t(getter(), m_pixel_format, m_format); }

} // namespace zvl
