#include "zvl/types/image_factories.hpp"

#include "zvl/types/image_file.hpp"

#include <zvl/utils/file_reading.hpp>
#include <zvl/utils/resource_manager.hpp>
#include <zvl/utils/log.hpp>

#include <libyuv/planar_functions.h>

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <utility>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zvl {

struct full_image_builder {
    static full_image_t yuv(color_plane&& y, color_plane&& uv, color_plane&& v, const image_format& format,
                            const yuv_format_t& yuv)
    {
        return full_image_t(std::in_place_type<yuv_image_t>, std::move(y), std::move(uv), std::move(v), format, yuv);
    }
};

namespace {

constexpr const char* zero_size_error = "Image can not be zero size";

// One plane of host memory as the factories see it.
struct host_plane {
    const std::uint8_t* pixels;
    std::int32_t row_stride;
    std::int32_t pixel_stride;
    // Samples per row, rows, bytes per sample.
    std::uint32_t columns;
    std::uint32_t rows;
    std::uint32_t sample_bytes;
    const char* name;

    std::size_t row_bytes() const { return std::size_t(columns) * sample_bytes; }
    std::size_t packed_bytes() const { return row_bytes() * rows; }
    bool packed() const { return pixel_stride == 1 && std::size_t(row_stride) == row_bytes(); }
};

[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

// A zero side wraps around to the largest value and fails as well.
bool size_fits(const image_format& format)
{
    return format.width - 1 < k_max_image_side && format.height - 1 < k_max_image_side;
}

[[noreturn, gnu::cold]] void refuse_size(const image_format& format)
{
    if (format.width == 0 || format.height == 0)
        throw std::runtime_error(zero_size_error);
    if (format.width > k_max_image_side)
        refuse("Invalid image width: " + std::to_string(format.width));
    refuse("Invalid image height: " + std::to_string(format.height));
}

// Sizes and orientations are checked on every frame: the tests stay inline
// and small, and only a refusal builds its message.
inline void check_format(const image_format& format)
{
    if (!size_fits(format))
        refuse_size(format);
    check_orientation(format.orientation);
}

enum class plane_fault { none, null, too_large, pixel_stride, row_stride };

// The plane table holds signed 32-bit sizes, and every byte count below is
// computed in size_t from values that fit them. A row's samples must lie
// within one row stride.
plane_fault fault_of(const host_plane& p)
{
    if (p.pixels == nullptr)
        return plane_fault::null;
    if (p.row_bytes() > std::size_t(INT32_MAX) || p.rows > std::uint32_t(INT32_MAX))
        return plane_fault::too_large;
    if (p.pixel_stride < 1)
        return plane_fault::pixel_stride;
    std::size_t needed = std::size_t(p.columns - 1) * std::size_t(p.pixel_stride) + p.sample_bytes;
    if (p.row_stride < 0 || std::size_t(p.row_stride) < std::max(needed, p.row_bytes()))
        return plane_fault::row_stride;
    return plane_fault::none;
}

[[noreturn, gnu::cold]] void refuse_plane(const host_plane& p, plane_fault fault)
{
    switch (fault) {
    case plane_fault::null:
        refuse(std::string("The ") + p.name + " plane is null");
    case plane_fault::too_large:
        refuse(std::string("The ") + p.name + " plane is too large");
    case plane_fault::pixel_stride:
        refuse(std::string("Invalid pixel stride of the ") + p.name + " plane: " + std::to_string(p.pixel_stride));
    default:
        refuse(std::string("Invalid row stride of the ") + p.name + " plane: " + std::to_string(p.row_stride));
    }
}

inline void check_plane(const host_plane& p)
{
    if (plane_fault fault = fault_of(p); fault != plane_fault::none)
        refuse_plane(p, fault);
}

[[noreturn, gnu::cold]] void refuse_callback(const char* name)
{
    refuse(std::string("The release callback of the ") + name + " plane is empty");
}

inline void check_callback(const release_callback& release, const char* name)
{
    if (!release)
        refuse_callback(name);
}

// The host hands its memory over with the call: when a factory refuses,
// the callbacks it was given and has not yet passed on run while the
// failure leaves, each once. An empty callback cannot run and is skipped.
class release_on_refusal {
public:
    explicit release_on_refusal(std::initializer_list<release_callback*> callbacks)
    {
        std::size_t i = 0;
        for (release_callback* c : callbacks)
            m_callbacks[i++] = c;
    }
    release_on_refusal(const release_on_refusal&) = delete;
    release_on_refusal& operator=(const release_on_refusal&) = delete;
    ~release_on_refusal()
    {
        if (!m_armed)
            return;
        for (release_callback* c : m_callbacks)
            if (c != nullptr && *c) {
                release_callback run = std::exchange(*c, nullptr);
                run();
            }
    }
    // The factory took over every callback (wrapped or already run).
    void disarm() noexcept { m_armed = false; }

private:
    std::array<release_callback*, 3> m_callbacks{};
    bool m_armed = true;
};

// Moves the callback into the plane, leaving the caller's empty, so that a
// later refusal does not run it a second time: the plane's deleter does.
color_plane wrap(const std::uint8_t* pixels, release_callback& release)
{
    return color_plane(const_cast<std::uint8_t*>(pixels),
                       [release = std::exchange(release, nullptr)](std::uint8_t*) { release(); });
}

// Two wrapped planes of one image under a single ownership record: one
// allocation for the pair, where a record per plane would be two. Nothing
// holds one plane without the image's other, so the host gets its memory
// back as early as with a record per plane. The callbacks move into the
// record only once it is allocated: if allocating fails, the refusal still
// holds them and runs them.
std::pair<color_plane, color_plane> wrap_pair(const std::uint8_t* first, release_callback& first_release,
                                              const std::uint8_t* second, release_callback& second_release)
{
    struct releases {
        releases(release_callback&& first_callback, release_callback&& second_callback)
            : first(std::move(first_callback)), second(std::move(second_callback))
        {}
        release_callback first;
        release_callback second;
        // The second plane first, as the image's planes go in reverse.
        ~releases()
        {
            second();
            first();
        }
    };
    auto owner = std::make_shared<releases>(std::move(first_release), std::move(second_release));
    // Moved-from callbacks are only valid: empty them, so a later refusal
    // does not run them a second time.
    first_release = nullptr;
    second_release = nullptr;
    color_plane first_plane(owner, const_cast<std::uint8_t*>(first));
    return {std::move(first_plane), color_plane(std::move(owner), const_cast<std::uint8_t*>(second))};
}

// A packed copy of the plane: whole rows when samples are adjacent, else
// sample by sample. Either way every byte of the copy is written.
color_plane copy_plane(const host_plane& p)
{
    color_plane out = make_color_plane_for_overwrite(p.packed_bytes());
    if (p.pixel_stride == 1) {
        libyuv::CopyPlane(p.pixels, p.row_stride, out.get(), int(p.row_bytes()), int(p.row_bytes()), int(p.rows));
        return out;
    }
    std::uint8_t* dst = out.get();
    for (std::size_t r = 0; r < p.rows; ++r) {
        const std::uint8_t* row = p.pixels + r * std::size_t(p.row_stride);
        for (std::size_t c = 0; c < p.columns; ++c, dst += p.sample_bytes)
            std::memcpy(dst, row + c * std::size_t(p.pixel_stride), p.sample_bytes);
    }
    return out;
}

host_plane y_plane(const image_format& f, const std::uint8_t* pixels, std::int32_t row_stride,
                   std::int32_t pixel_stride = 1)
{
    return {pixels, row_stride, pixel_stride, f.width, f.height, 1, "Y"};
}

host_plane chroma_plane(const image_format& f, const std::uint8_t* pixels, std::int32_t row_stride,
                        std::int32_t pixel_stride, std::uint32_t sample_bytes, const char* name)
{
    return {pixels, row_stride, pixel_stride, chroma_width(f.width), chroma_height(f.height), sample_bytes, name};
}

// The three planes of an I420 image, checked.
std::array<host_plane, 3> checked_i420_planes(const image_format& format, const std::uint8_t* y_pixels,
                                              std::int32_t y_row_stride, std::int32_t y_pixel_stride,
                                              const std::uint8_t* u_pixels, std::int32_t u_row_stride,
                                              std::int32_t u_pixel_stride, const std::uint8_t* v_pixels,
                                              std::int32_t v_row_stride, std::int32_t v_pixel_stride)
{
    check_format(format);
    std::array<host_plane, 3> planes{y_plane(format, y_pixels, y_row_stride, y_pixel_stride),
                                     chroma_plane(format, u_pixels, u_row_stride, u_pixel_stride, 1, "U"),
                                     chroma_plane(format, v_pixels, v_row_stride, v_pixel_stride, 1, "V")};
    for (const host_plane& p : planes)
        check_plane(p);
    return planes;
}

full_image_t make_yuv(color_plane y, color_plane uv, color_plane v, const image_format& format, yuv_format_t yuv,
                      yuv_layout layout)
{
    // The layout follows from the planes given, whatever the caller's
    // description says, so the plane table never names a missing plane.
    yuv.format = layout;
    return full_image_builder::yuv(std::move(y), std::move(uv), std::move(v), format, yuv);
}

// Row strides of the planes that were wrapped rather than copied.
void keep_stride(full_image_t& image, int plane, const host_plane& p, bool wrapped)
{
    if (wrapped)
        image.planes[plane].bytes_per_row = p.row_stride;
}

// argb to rgba, one row.
void argb_row_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 4) {
        dst[0] = src[1];
        dst[1] = src[2];
        dst[2] = src[3];
        dst[3] = src[0];
    }
}

// Plane deleters of the create members, bound to their plane's pointer.
color_plane own(std::uint8_t* pixels, full_image_t::plane_deleter deleter)
{
    return color_plane(pixels, [deleter = std::move(deleter)](std::uint8_t* p) {
        if (deleter)
            deleter(p);
    });
}

// Strides of create members: the pointers are already owned.
void check_created_stride(std::int32_t stride, std::size_t row_bytes, const char* name)
{
    if (stride < 0 || std::size_t(stride) < row_bytes)
        refuse(std::string("Invalid row stride of the ") + name + " plane: " + std::to_string(stride));
}

// The interleaved plane, checked but for its pointer.
host_plane checked_bpc8_plane(const image_format& format, interfaces::pixel_format layout, const std::uint8_t* pixels,
                              std::int64_t row_stride)
{
    std::uint32_t bpp = bpc8_image_t::bytes_per_pixel(layout);
    check_format(format);
    if (row_stride < 0 || row_stride > INT32_MAX)
        refuse("Invalid row stride: " + std::to_string(row_stride));
    host_plane p{pixels, std::int32_t(row_stride), 1, format.width, format.height, bpp, "pixel"};
    check_plane(p);
    return p;
}

} // namespace

void refuse_orientation(camera_orientation orientation)
{
    refuse("Invalid image orientation: " + std::to_string(static_cast<std::int32_t>(orientation)));
}

interfaces::pixel_format layout_of_buffer(pixel_buffer_format format)
{
    switch (format) {
    case pixel_buffer_format::bpc8_rgb:
        return interfaces::pixel_format::rgb;
    case pixel_buffer_format::bpc8_bgr:
        return interfaces::pixel_format::bgr;
    case pixel_buffer_format::bpc8_rgba:
        return interfaces::pixel_format::rgba;
    case pixel_buffer_format::bpc8_bgra:
        return interfaces::pixel_format::bgra;
    case pixel_buffer_format::bpc8_argb:
        return interfaces::pixel_format::argb;
    default:
        throw std::logic_error("Format is not bpc8.");
    }
}

void check_nonplanar_bpc8_geometry(const image_format& format, interfaces::pixel_format layout, std::int64_t row_stride)
{
    // Any non-null pointer: only the geometry is checked.
    static const std::uint8_t unread = 0;
    checked_bpc8_plane(format, layout, &unread, row_stride);
}

full_image_t make_full_image_from_nonplanar_bpc8_no_copy(const image_format& format, interfaces::pixel_format layout,
                                                         const std::uint8_t* pixels, std::uint32_t row_stride,
                                                         release_callback release)
{
    release_on_refusal refused{&release};
    host_plane p = checked_bpc8_plane(format, layout, pixels, row_stride);
    check_callback(release, "pixel");

    if (p.packed()) {
        full_image_t image(bpc8_image_t(wrap(pixels, release), layout, format));
        keep_stride(image, 0, p, true);
        return image;
    }
    color_plane packed = make_color_plane_for_overwrite(p.packed_bytes());
    interfaces::pixel_format packed_layout = layout;
    if (layout == interfaces::pixel_format::argb) {
        packed_layout = interfaces::pixel_format::rgba;
        for (std::size_t r = 0; r < p.rows; ++r)
            argb_row_to_rgba(pixels + r * p.row_stride, packed.get() + r * p.row_bytes(), format.width);
    } else {
        libyuv::CopyPlane(pixels, p.row_stride, packed.get(), int(p.row_bytes()), int(p.row_bytes()), int(p.rows));
    }
    full_image_t image(bpc8_image_t(std::move(packed), packed_layout, format));
    refused.disarm();
    release();
    return image;
}

full_image_t make_full_image_from_biplanar_yuv(const image_format& format, const std::uint8_t* y_pixels,
                                               std::int32_t y_row_stride, const std::uint8_t* uv_pixels,
                                               std::int32_t uv_row_stride, yuv_format_t yuv_format)
{
    check_format(format);
    host_plane y = y_plane(format, y_pixels, y_row_stride);
    host_plane uv = chroma_plane(format, uv_pixels, uv_row_stride, 1, 2, "U,V");
    check_plane(y);
    check_plane(uv);
    return make_yuv(copy_plane(y), copy_plane(uv), {}, format, yuv_format, yuv_layout::nv12);
}

full_image_t make_full_image_from_biplanar_yuv_no_copy(const image_format& format, const std::uint8_t* y_pixels,
                                                       std::int32_t y_row_stride, release_callback y_release,
                                                       const std::uint8_t* uv_pixels, std::int32_t uv_row_stride,
                                                       release_callback uv_release, yuv_format_t yuv_format)
{
    release_on_refusal refused{&y_release, &uv_release};
    check_format(format);
    host_plane y = y_plane(format, y_pixels, y_row_stride);
    host_plane uv = chroma_plane(format, uv_pixels, uv_row_stride, 1, 2, "U,V");
    check_plane(y);
    check_plane(uv);
    check_callback(y_release, "Y");
    check_callback(uv_release, "U,V");

    // One image for both roads, so that it is built in the caller's
    // storage rather than moved there.
    bool wrapped = y.packed() && uv.packed();
    std::pair<color_plane, color_plane> buffers =
        wrapped ? wrap_pair(y_pixels, y_release, uv_pixels, uv_release) : std::pair{copy_plane(y), copy_plane(uv)};
    full_image_t image =
        make_yuv(std::move(buffers.first), std::move(buffers.second), {}, format, yuv_format, yuv_layout::nv12);
    keep_stride(image, 0, y, wrapped);
    keep_stride(image, 1, uv, wrapped);
    refused.disarm();
    if (!wrapped) {
        y_release();
        uv_release();
    }
    return image;
}

full_image_t make_full_image_from_yuv_planes(const image_format& format, const std::uint8_t* y_pixels,
                                             std::int32_t y_row_stride, std::int32_t y_pixel_stride,
                                             const std::uint8_t* u_pixels, std::int32_t u_row_stride,
                                             std::int32_t u_pixel_stride, const std::uint8_t* v_pixels,
                                             std::int32_t v_row_stride, std::int32_t v_pixel_stride,
                                             yuv_format_t yuv_format)
{
    auto [y, u, v] = checked_i420_planes(format, y_pixels, y_row_stride, y_pixel_stride, u_pixels, u_row_stride,
                                         u_pixel_stride, v_pixels, v_row_stride, v_pixel_stride);
    return make_yuv(copy_plane(y), copy_plane(u), copy_plane(v), format, yuv_format, yuv_layout::i420);
}

full_image_t make_full_image_from_yuv_planes_no_copy(const image_format& format, const std::uint8_t* y_pixels,
                                                     std::int32_t y_row_stride, std::int32_t y_pixel_stride,
                                                     release_callback y_release, const std::uint8_t* u_pixels,
                                                     std::int32_t u_row_stride, std::int32_t u_pixel_stride,
                                                     const std::uint8_t* v_pixels, std::int32_t v_row_stride,
                                                     std::int32_t v_pixel_stride, release_callback u_release,
                                                     release_callback v_release, yuv_format_t yuv_format)
{
    release_on_refusal refused{&y_release, &u_release, &v_release};
    auto [y, u, v] = checked_i420_planes(format, y_pixels, y_row_stride, y_pixel_stride, u_pixels, u_row_stride,
                                         u_pixel_stride, v_pixels, v_row_stride, v_pixel_stride);
    check_callback(y_release, "Y");
    check_callback(u_release, "U");
    check_callback(v_release, "V");

    bool wrap_y = y.packed();
    color_plane y_buffer;
    if (wrap_y) {
        y_buffer = wrap(y_pixels, y_release);
    } else {
        y_buffer = copy_plane(y);
        std::exchange(y_release, nullptr)();
    }
    // U and V go together: both wrapped, or both copied with their own
    // strides.
    bool wrap_chroma = u.packed() && v.packed();
    color_plane u_buffer, v_buffer;
    if (wrap_chroma) {
        u_buffer = wrap(u_pixels, u_release);
        v_buffer = wrap(v_pixels, v_release);
    } else {
        u_buffer = copy_plane(u);
        v_buffer = copy_plane(v);
        std::exchange(u_release, nullptr)();
        std::exchange(v_release, nullptr)();
    }
    full_image_t image =
        make_yuv(std::move(y_buffer), std::move(u_buffer), std::move(v_buffer), format, yuv_format, yuv_layout::i420);
    keep_stride(image, 0, y, wrap_y);
    keep_stride(image, 1, u, wrap_chroma);
    keep_stride(image, 2, v, wrap_chroma);
    return image;
}

full_image_t full_image_t::create_bpc8(std::uint8_t* pixels, std::int32_t row_stride, std::uint32_t width,
                                       std::uint32_t height, zvl::pixel_buffer_format format,
                                       camera_orientation orientation, bool require_mirroring, plane_deleter deleter)
{
    color_plane plane = own(pixels, std::move(deleter));
    interfaces::pixel_format layout = layout_of_buffer(format);
    image_format f(width, height, orientation, require_mirroring);
    check_format(f);
    check_created_stride(row_stride, std::size_t(width) * bpc8_image_t::bytes_per_pixel(layout), "pixel");
    full_image_t image(bpc8_image_t(std::move(plane), layout, f));
    image.planes[0].bytes_per_row = row_stride;
    return image;
}

full_image_t full_image_t::create_nv12(std::uint8_t* y_pixels, std::int32_t y_row_stride, std::uint8_t* uv_pixels,
                                       std::int32_t uv_row_stride, std::uint32_t width, std::uint32_t height,
                                       color_std standard, color_range range, camera_orientation orientation,
                                       bool require_mirroring, plane_deleter y_deleter, plane_deleter uv_deleter)
{
    color_plane y = own(y_pixels, std::move(y_deleter));
    color_plane uv = own(uv_pixels, std::move(uv_deleter));
    image_format f(width, height, orientation, require_mirroring);
    check_format(f);
    check_created_stride(y_row_stride, width, "Y");
    check_created_stride(uv_row_stride, 2 * std::size_t(chroma_width(width)), "U,V");
    full_image_t image =
        make_yuv(std::move(y), std::move(uv), {}, f, {range, standard, yuv_layout::nv12}, yuv_layout::nv12);
    image.planes[0].bytes_per_row = y_row_stride;
    image.planes[1].bytes_per_row = uv_row_stride;
    return image;
}

full_image_t full_image_t::create_i420(std::uint8_t* y_pixels, std::int32_t y_row_stride, std::uint8_t* u_pixels,
                                       std::int32_t u_row_stride, std::uint8_t* v_pixels, std::int32_t v_row_stride,
                                       std::uint32_t width, std::uint32_t height, color_std standard, color_range range,
                                       camera_orientation orientation, bool require_mirroring, plane_deleter y_deleter,
                                       plane_deleter u_deleter, plane_deleter v_deleter)
{
    color_plane y = own(y_pixels, std::move(y_deleter));
    color_plane u = own(u_pixels, std::move(u_deleter));
    color_plane v = own(v_pixels, std::move(v_deleter));
    image_format f(width, height, orientation, require_mirroring);
    check_format(f);
    check_created_stride(y_row_stride, width, "Y");
    check_created_stride(u_row_stride, chroma_width(width), "U");
    check_created_stride(v_row_stride, chroma_width(width), "V");
    full_image_t image =
        make_yuv(std::move(y), std::move(u), std::move(v), f, {range, standard, yuv_layout::i420}, yuv_layout::i420);
    image.planes[0].bytes_per_row = y_row_stride;
    image.planes[1].bytes_per_row = u_row_stride;
    image.planes[2].bytes_per_row = v_row_stride;
    return image;
}

full_image_t full_image_t::load(const std::string& url, bool with_alpha)
{
    const std::vector<std::uint8_t> bytes = scoped_singleton<resource_manager>::instance().read_resource(url);
    decoded_image_file decoded;
    try {
        // The header alone tells what decoding would allocate; the GPU's own
        // limit is out of reach here, so the largest side a host image may
        // have stands in for it.
        const image_file_info info = read_image_file_info(bytes);
        check_image_extent(info.width, info.height, k_max_image_side, url);
        decoded = decode_image_file(bytes, with_alpha ? 4 : 3);
    } catch (const image_file_error&) {
        log_message(severity_level::error, "zvl::full_image_t", "Couldn't process image `%s`. Failed to decode it!",
                    url.c_str());
        throw std::runtime_error(zero_size_error);
    }
    color_plane plane(decoded.pixels.release(), [](std::uint8_t* p) { std::free(p); });
    image_format f{decoded.width, decoded.height};
    return full_image_t(
        bpc8_image_t(std::move(plane), with_alpha ? interfaces::pixel_format::rgba : interfaces::pixel_format::rgb, f));
}

} // namespace zvl
