#pragma once

#include <zvl/pixel_formats.hpp>
#include <zvl/sdk_export.h>
#include <zvl/transformation.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zvl {

// One pixel plane in shared ownership; copies of an image share it.
using color_plane = std::shared_ptr<std::uint8_t>;

// A new zero-filled plane of the given size.
ZVL_SDK_EXPORT color_plane make_color_plane(std::size_t bytes);

// A new plane of the given size whose bytes are left as the allocator gives
// them, in one allocation with its ownership record: for buffers that the
// caller overwrites in full, where filling them first would only double the
// memory traffic of a frame.
ZVL_SDK_EXPORT color_plane make_color_plane_for_overwrite(std::size_t bytes);

// 4x4 row-major colour matrix acting on (c1, c2, c3, 1) with channels in
// 0..1.
using color_matrix = std::array<float, 16>;

enum class yuv_layout : std::int32_t { nv12 = 0, i420 = 1 };

struct yuv_format_t {
    color_range range = color_range::video;
    color_std standard = color_std::bt601;
    yuv_layout format = yuv_layout::nv12;
};

struct image_format {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<float> fov;
    camera_orientation orientation = camera_orientation::deg_0;
    // The stored image must be mirrored left to right to be upright.
    bool require_mirroring = false;
    // Degrees; 0 unless the host gives one.
    std::int32_t face_orientation = 0;

    image_format() = default;
    image_format(std::uint32_t width, std::uint32_t height, camera_orientation orientation = camera_orientation::deg_0,
                 bool require_mirroring = false, std::int32_t face_orientation = 0, std::optional<float> fov = {})
        : width(width), height(height), fov(fov), orientation(orientation), require_mirroring(require_mirroring),
          face_orientation(face_orientation)
    {}

    std::uint32_t size() const { return width * height; }
};

// Chroma geometry shared by every YUV path: halves rounded up, so odd sizes
// keep their last column and row.
inline std::uint32_t chroma_width(std::uint32_t width) { return (width + 1) / 2; }
inline std::uint32_t chroma_height(std::uint32_t height) { return (height + 1) / 2; }

class ZVL_SDK_EXPORT base_image_t {
public:
    const image_format& get_format() const { return m_format; }
    image_format& get_format() { return m_format; }

protected:
    base_image_t() = default;
    // Throws std::runtime_error "Image can not be zero size" for a zero width
    // or height.
    explicit base_image_t(const image_format& format);

    image_format m_format;
};

// Interleaved 8-bit pixels, rows of width x bytes per pixel without gaps.
class ZVL_SDK_EXPORT bpc8_image_t : public base_image_t {
public:
    bpc8_image_t(color_plane&& data, interfaces::pixel_format layout, const image_format& format);

    // Both throw std::invalid_argument for a layout outside 0..4.
    static std::uint8_t bytes_per_pixel(interfaces::pixel_format layout);
    // Red, green and blue byte offsets within a pixel.
    static std::array<int, 3> rgb_offsets(interfaces::pixel_format layout);

    interfaces::pixel_format get_pixel_format() const { return m_pixel_format; }
    std::uint8_t* get_data() const { return m_data.get(); }
    const color_plane& get_plane() const { return m_data; }

    // Red, green, blue of pixel (x, y); the caller keeps (x, y) inside.
    std::array<std::uint8_t, 3> rgb_pixel_at(std::uint32_t x, std::uint32_t y) const;

    // Resamples the pixels upright (orientation 0, no mirroring) into a new
    // buffer. basis maps basis coordinates to stored pixels; roi is the basis
    // rectangle.
    void normalize_orientation(const transformation& basis, const pixel_rect& roi);

private:
    interfaces::pixel_format m_pixel_format;
    color_plane m_data;
};

// Planar YUV: plane 0 Y (width x height); i420: plane 1 U and plane 2 V,
// each chroma_width x chroma_height; nv12: plane 1 the U,V pairs
// (2 chroma_width x chroma_height bytes, U at even offsets), plane 2 empty.
// Held by value (in the full image), never as a base: final, so its
// destruction needs no virtual destructor.
class ZVL_SDK_EXPORT yuv_image_t final : public base_image_t {
public:
    // An empty image with a zero format; only the camera image's default
    // state uses it.
    yuv_image_t() = default;
    yuv_image_t(color_plane&& plane0, color_plane&& plane1, color_plane&& plane2, const image_format& format,
                const yuv_format_t& yuv_format)
        : base_image_t(format),
          m_yuv_format(yuv_format), m_planes{std::move(plane0), std::move(plane1), std::move(plane2)}
    {}

    // Chosen by the image's standard and range; a standard other than BT.601
    // or BT.709 throws std::invalid_argument.
    virtual color_matrix get_yuv_to_rgb_matrix() const;
    virtual color_matrix get_rgb_to_yuv_matrix() const;
    // Standard 0 is BT.601, anything else BT.709; range 0 is video, anything
    // else full.
    static color_matrix get_yuv_to_rgb_matrix(color_std standard, color_range range);
    static color_matrix get_rgb_to_yuv_matrix(color_std standard, color_range range);

    const yuv_format_t& get_yuv_format() const { return m_yuv_format; }

    // Bytes of the planes; 0 outside the addressed plane.
    std::uint8_t y_pixel_at(std::uint32_t x, std::uint32_t y) const;
    std::uint8_t u_pixel_at(std::uint32_t x, std::uint32_t y) const { return uv_pixel_at(x, y, 0); }
    std::uint8_t v_pixel_at(std::uint32_t x, std::uint32_t y) const { return uv_pixel_at(x, y, 1); }
    // k 0 selects U, 1 selects V.
    std::uint8_t uv_pixel_at(std::uint32_t x, std::uint32_t y, std::uint32_t k) const;

    std::size_t y_size() const;
    // Bytes of all chroma samples: both i420 chroma planes together, or the
    // nv12 pair plane.
    std::size_t uv_size() const;

    const color_plane& get_y_plane() const { return m_planes[0]; }
    // U of i420, the U,V pairs of nv12.
    const color_plane& get_uv_plane() const { return m_planes[1]; }
    // V of i420; nv12 and unknown layouts throw std::invalid_argument.
    color_plane get_v_plane() const;

    // As bpc8_image_t::normalize_orientation for every plane; uv_basis maps
    // basis coordinates to stored chroma coordinates.
    void normalize_orientation(const transformation& basis, const transformation& uv_basis, const pixel_rect& roi);

private:
    yuv_format_t m_yuv_format;
    std::array<color_plane, 3> m_planes;
};

// Interleaved pixels produced on demand by a getter.
class ZVL_SDK_EXPORT android_gpu_image_t : public base_image_t {
public:
    using getter_t = std::function<color_plane()>;

    android_gpu_image_t(getter_t getter, interfaces::pixel_format layout, const image_format& format);

    // Calls the getter; an empty getter throws std::bad_function_call.
    bpc8_image_t get_bpc8_image() const;

    getter_t getter;

private:
    interfaces::pixel_format m_pixel_format;
};

} // namespace zvl
