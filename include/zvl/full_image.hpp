#pragma once

#include <zvl/event.hpp>
#include <zvl/planar_image.hpp>
#include <zvl/sdk_export.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace zvl {

// The camera image of a frame: interleaved or YUV pixels, a table of planes
// through which consumers read them without knowing the kind, and the basis
// transformation that maps the upright, unmirrored basis (origin at the
// image centre, one unit per pixel) into the stored pixels. Copies share
// the pixel buffers. Not synchronised: once in a frame it is only read,
// except for camera_transform, which the scene writes on the render thread.
//
// Hosts make images with the factories of <zvl/image_factories.hpp>, the
// create members or load, and hand them to frame_data::add_full_img or the
// player's push_frame, process_video_frame and process_image, which keep
// copies: the pixels stay shared until the last copy goes, and a wrapped
// host plane is released then.
class ZVL_SDK_EXPORT full_image_t : public transformable_event<full_image_t> {
public:
    using image_t = std::variant<yuv_image_t, bpc8_image_t>;

    struct plane_data {
        // Not owning: the buffers belong to image.
        std::uint8_t* base_ptr = nullptr;
        std::int32_t bytes_per_row = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t bytes_per_pixel = 0;
    };

    // An empty YUV image with orientation deg_270 and no planes.
    full_image_t();
    explicit full_image_t(bpc8_image_t image);
    explicit full_image_t(yuv_image_t image);
    // Copies share the pixel buffers. The destructor is defined in the
    // library so that every image, a host's copies included, uses the
    // library's own event identity.
    full_image_t(const full_image_t&) = default;
    full_image_t(full_image_t&&) = default;
    full_image_t& operator=(const full_image_t&) = default;
    full_image_t& operator=(full_image_t&&) = default;
    ~full_image_t() override;

    // Recomputes full_roi and basis_transform from the image's size,
    // orientation and mirroring. An orientation outside 0..3 throws
    // std::invalid_argument "Invalid image orientation: <value>", so the
    // constructors refuse it too.
    void update_basis_transform();
    // Describes the image's buffers in the plane table. A row size or height
    // beyond its 32-bit fields throws std::invalid_argument.
    void init_planes_data();
    // Throws std::runtime_error "Invalid plane number." unless 0 <= index < 3.
    void init_plane(int index, std::uint8_t* base_ptr, std::int32_t bytes_per_row, std::int32_t width,
                    std::int32_t height, std::int32_t bytes_per_pixel);

    // Throws std::runtime_error "Invalid plane number." unless
    // index < number of planes.
    void validate_plane_number(int index) const;
    std::uint8_t* get_base_ptr_of_plane(int index) const { return plane(index).base_ptr; }
    std::int32_t get_bytes_per_row_of_plane(int index) const { return plane(index).bytes_per_row; }
    std::int32_t get_width_of_plane(int index) const { return plane(index).width; }
    std::int32_t get_height_of_plane(int index) const { return plane(index).height; }
    std::int32_t get_bytes_per_pixel_of_plane(int index) const { return plane(index).bytes_per_pixel; }
    std::uint8_t* get_base_ptr() const { return get_base_ptr_of_plane(0); }
    std::int32_t get_bytes_per_row() const { return get_bytes_per_row_of_plane(0); }
    std::int32_t get_width() const { return get_width_of_plane(0); }
    std::int32_t get_height() const { return get_height_of_plane(0); }
    std::int32_t get_bytes_per_pixel() const { return get_bytes_per_pixel_of_plane(0); }
    std::int32_t get_number_of_planes() const { return number_of_planes; }
    zvl::pixel_buffer_format get_pixel_buffer_format() const { return pixel_buffer_format; }

    // These throw std::runtime_error "Unsupported image type" on a valueless
    // image.
    image_format get_format() const;
    camera_orientation get_orientation() const;
    bool get_mirroring() const;
    bool is_landscape() const;

    // The YUV image's; full range and BT.709 for other images.
    color_range get_color_range() const;
    color_std get_color_standard() const;

    void set_fov(float fov);
    // camera_transform = [[c, 0, a], [0, d, b], [0, 0, 1]].
    void set_camera_transform(float a, float b, float c, float d);

    // Resamples the pixels upright and unmirrored into new buffers and
    // updates the transformation and the plane table to match.
    void normalize_orientation();

    // Called with a wrapped plane's pointer when the last copy of the image
    // lets go of it.
    using plane_deleter = std::function<void(std::uint8_t*)>;

    // Images over the caller's planes, never copied; the plane table keeps
    // the given row strides. The planes are taken over at once: when the
    // arguments are refused (a buffer format outside bpc8 throws
    // std::logic_error "Format is not bpc8.", a zero size
    // std::runtime_error, a short row stride std::invalid_argument) the
    // deleters have run by the time the exception leaves.
    static full_image_t create_bpc8(std::uint8_t* pixels, std::int32_t row_stride, std::uint32_t width,
                                    std::uint32_t height, zvl::pixel_buffer_format format,
                                    camera_orientation orientation, bool require_mirroring, plane_deleter deleter);
    static full_image_t create_nv12(std::uint8_t* y_pixels, std::int32_t y_row_stride, std::uint8_t* uv_pixels,
                                    std::int32_t uv_row_stride, std::uint32_t width, std::uint32_t height,
                                    color_std standard, color_range range, camera_orientation orientation,
                                    bool require_mirroring, plane_deleter y_deleter, plane_deleter uv_deleter);
    static full_image_t create_i420(std::uint8_t* y_pixels, std::int32_t y_row_stride, std::uint8_t* u_pixels,
                                    std::int32_t u_row_stride, std::uint8_t* v_pixels, std::int32_t v_row_stride,
                                    std::uint32_t width, std::uint32_t height, color_std standard, color_range range,
                                    camera_orientation orientation, bool require_mirroring, plane_deleter y_deleter,
                                    plane_deleter u_deleter, plane_deleter v_deleter);

    // Decodes an image file read through the resource manager into rgb, or
    // rgba with_alpha, upright. Undecodable bytes are logged and throw
    // std::runtime_error "Image can not be zero size"; a header declaring a
    // side above 16384 or more pixels than the image budget throws before
    // decoding.
    static full_image_t load(const std::string& url, bool with_alpha);

    image_t image;
    std::array<plane_data, 3> planes{};
    std::int32_t number_of_planes = 0;
    zvl::pixel_buffer_format pixel_buffer_format{};
    // Non-zero when the picture already lives in this GPU texture; an 8-bit
    // picture is then shown from it instead of its pixel buffer.
    std::uint32_t gpu_texture_id = 0;

private:
    // The library's factories build the image of the given kind where it
    // stays, from that kind's constructor arguments, instead of moving it in.
    friend struct full_image_builder;
    template <class Image, class... Args>
    explicit full_image_t(std::in_place_type_t<Image> kind, Args&&... args) : image(kind, std::forward<Args>(args)...)
    {
        update_basis_transform();
        init_planes_data();
    }

    const plane_data& plane(int index) const;
    const image_format& format_ref() const;
};

} // namespace zvl
