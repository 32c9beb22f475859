/*
 * Moves the frame's camera picture into one engine texture, as the plane or whole picture that the
 * chosen format asks for. Each update looks up the camera event and branches on the kind of
 * picture it holds. Planar YUV goes through a table that picks the plane; interleaved pictures are
 * either bound from a GPU texture or uploaded from memory. Both memory paths end in upload_plane,
 * which removes row padding. A format that cannot be shown from that kind of picture gives a
 * single transparent pixel instead.
 */
#include "zvl/scene/internal/assets/images/camera_texture.hpp"

#include "zvl/scene/fxr_render_engine.hpp"
#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/errors.hpp>

#include <cstring>
#include <stdexcept>
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp"

namespace zvl::assets {

namespace {

namespace errors = scene_errors::camera_texture;

using interfaces::camera_texture_format;
using interfaces::pixel_format_type;

constexpr std::uint32_t k_r8 = static_cast<std::uint32_t>(pixel_format_type::r8);
constexpr std::uint32_t k_rg8 = static_cast<std::uint32_t>(pixel_format_type::rg8);
constexpr std::uint32_t k_rgb8 = static_cast<std::uint32_t>(pixel_format_type::rgb8);
constexpr std::uint32_t k_rgba8 = static_cast<std::uint32_t>(pixel_format_type::rgba8);

// Which plane of each YUV layout a format shows: plane index, whether it is
// a chroma plane (half size, rounded up), its bytes per pixel and format.
// A plane index of -1 means the layout has no such plane.
struct yuv_plane_row {
    int plane;
    std::uint32_t bytes_per_pixel;
    std::uint32_t format;
};
// [format][layout]: layout 0 NV12, 1 I420.
constexpr yuv_plane_row k_yuv_planes[4][2] = {
    {{0, 1, k_r8}, {0, 1, k_r8}}, // Y
    {{-1, 0, 0}, {1, 1, k_r8}},   // U
    {{-1, 0, 0}, {2, 1, k_r8}},   // V
    {{1, 2, k_rg8}, {-1, 0, 0}},  // UV
};

} // namespace

camera_texture::camera_texture(std::string name, fxr_render_engine* engine) : image(std::move(name), engine, true) {}

void camera_texture::update(const frame_data& frame)
{
    if (get_texture_handle() == k_no_texture)
        return;
    const full_image_t* camera = frame.find_event<full_image_t>();
    // A frame without a camera picture leaves the texture as it was.
    if (camera == nullptr)
        return;
    const bool is_yuv = std::holds_alternative<yuv_image_t>(camera->image);
    if (!is_yuv && !std::holds_alternative<bpc8_image_t>(camera->image))
        raise<std::runtime_error>(errors::k_source, errors::k_unsupported_image_line, errors::k_unsupported_image);
    const auto format = static_cast<std::int32_t>(m_format);
    // Keeps a number cast to the enum from reaching the plane table as an index outside its rows.
    if (format < 0 || format > static_cast<std::int32_t>(camera_texture_format::rgba))
        return;
    if (is_yuv)
        upload_yuv(*camera);
    else
        upload_bpc8(*camera);
}

void camera_texture::upload_yuv(const full_image_t& camera)
{
    // The table has no row for rgba, so this return must come before the lookup.
    if (m_format == camera_texture_format::rgba) {
        upload_placeholder();
        return;
    }
    const auto& yuv = std::get<yuv_image_t>(camera.image);
    const int layout = yuv.get_yuv_format().format == yuv_layout::i420 ? 1 : 0;
    // For example, UV on NV12 picks plane 1 with 2 bytes per pixel as RG8, while U on NV12 finds
    // -1 and returns below with the texture unchanged.
    const yuv_plane_row& row = k_yuv_planes[static_cast<std::size_t>(m_format)][layout];
    if (row.plane < 0 || row.plane >= camera.number_of_planes)
        return;
    const std::uint32_t width = yuv.get_format().width;
    const std::uint32_t height = yuv.get_format().height;
    // Plane 0 is luma in both layouts; any other plane is chroma and takes the reduced size.
    const bool chroma = row.plane != 0;
    const full_image_t::plane_data& plane = camera.planes[static_cast<std::size_t>(row.plane)];
    upload_plane({plane.base_ptr, chroma ? chroma_width(width) : width, chroma ? chroma_height(height) : height,
                  row.bytes_per_pixel, plane.bytes_per_row, row.format});
}

void camera_texture::upload_bpc8(const full_image_t& camera)
{
    if (m_format != camera_texture_format::rgba) {
        upload_placeholder();
        return;
    }
    if (camera.gpu_texture_id != 0) {
        // Bound only once the engine has its textures; until then nothing.
        if (render_engine()->is_built())
            render_engine()->backend_with_added_objects()->set_external_texture(
                static_cast<std::uint32_t>(get_texture_handle()), camera.gpu_texture_id);
        // Returns even when the engine is not built yet: a picture that lives on the GPU is never
        // uploaded from memory instead.
        return;
    }
    const auto& picture = std::get<bpc8_image_t>(camera.image);
    const std::uint32_t bytes_per_pixel = bpc8_image_t::bytes_per_pixel(picture.get_pixel_format());
    const std::uint32_t width = picture.get_format().width;
    // Without plane data the rows count as tightly packed: 640 pixels of 3 bytes give 1920 bytes
    // per row. The channels are not reordered.
    upload_plane({picture.get_data(), width, picture.get_format().height, bytes_per_pixel,
                  camera.number_of_planes > 0 ? camera.planes[0].bytes_per_row
                                              : static_cast<std::int32_t>(width * bytes_per_pixel),
                  bytes_per_pixel == 4 ? k_rgba8 : k_rgb8});
}

// Sends one plane to the engine, packing it first if its rows are padded. A stride of zero or less
// is taken to mean that there is no padding.
void camera_texture::upload_plane(const plane_view& plane)
{
    if (plane.pixels == nullptr || plane.width == 0 || plane.height == 0)
        return;
    // Widened before multiplying, so that the byte counts are not computed in 32 bits.
    const std::size_t row_bytes = static_cast<std::size_t>(plane.width) * plane.bytes_per_pixel;
    const std::size_t size = row_bytes * plane.height;
    const std::uint8_t* pixels = plane.pixels;
    // Planes with padded rows are packed: the engine takes rows without gaps.
    if (plane.bytes_per_row > 0 && static_cast<std::size_t>(plane.bytes_per_row) != row_bytes) {
        // A stride shorter than a row cannot hold the pixels, and copying would read beyond the
        // last row. With 638 one-byte pixels, a stride of 640 is packed and one of 600 is dropped.
        if (static_cast<std::size_t>(plane.bytes_per_row) < row_bytes)
            return;
        m_packed.resize(size);
        for (std::uint32_t y = 0; y < plane.height; ++y)
            std::memcpy(m_packed.data() + y * row_bytes,
                        plane.pixels + static_cast<std::size_t>(y) * plane.bytes_per_row, row_bytes);
        pixels = m_packed.data();
    }
    texture_upload upload;
    upload.width = plane.width;
    upload.height = plane.height;
    upload.format = plane.format;
    // Points at the camera's memory or at m_packed without copying, so neither may change until
    // update_texture returns.
    upload.data = data_t::create_non_owning(pixels, size);
    upload.charge = fxr::charge_kind::host;
    render_engine()->update_texture(static_cast<std::uint32_t>(get_texture_handle()), upload);
}

void camera_texture::upload_placeholder()
{
    // Static, so the non-owning view below never points into a finished stack frame.
    static constexpr std::uint8_t k_transparent_black[4] = {0, 0, 0, 0};
    texture_upload upload;
    upload.width = 1;
    upload.height = 1;
    upload.format = k_rgba8;
    upload.data = data_t::create_non_owning(k_transparent_black, sizeof k_transparent_black);
    upload.charge = fxr::charge_kind::library;
    render_engine()->update_texture(static_cast<std::uint32_t>(get_texture_handle()), upload);
}

} // namespace zvl::assets
