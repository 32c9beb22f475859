/*
 * Loads one image from an effect file, an open descriptor or a ready resource and passes it to the
 * render engine. The kind of the source decides the path: a container goes on as raw bytes, while
 * other images arrive as decoded pixels. Each upload starts from a record holding the texture's
 * current settings, adds a view of the data and is sent under the texture's handle. The views
 * mostly borrow memory, so the buffers must live until the engine call returns. Sizes are stored
 * after that call, so a refused upload leaves the old ones.
 */
#include "zvl/scene/internal/assets/images/texture.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/resource.hpp"
#include "zvl/scene/internal/io/effect_file.hpp"
#include "zvl/scene/internal/io/file_extension.hpp"
#include "zvl/scene/internal/io/texture_file.hpp"
#include "zvl/scene/fxr_render_engine.hpp"

#include <zvl/fxr/fx_gpu.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp"

namespace zvl::assets {

namespace {

namespace errors = scene_errors::texture;

// Leading bytes that load_by_fd compares, since a bare descriptor has no name to judge by. The
// shortest has three bytes, so only that many of the eight read are compared with it.
constexpr std::uint8_t k_ktx2_magic[8] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB};
constexpr std::uint8_t k_png_magic[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t k_jpeg_magic[3] = {0xFF, 0xD8, 0xFF};

enum class file_kind { container, decoded, unknown };

// Goes by the name alone and opens nothing, so a wrongly named file is only noticed later, by the
// check or the decoder that receives its bytes.
file_kind kind_of_name(std::string_view name)
{
    if (io::lower_extension(name) == ".ktx")
        return file_kind::container;
    return is_decoded_image_name(name) ? file_kind::decoded : file_kind::unknown;
}

} // namespace

texture::texture(std::string name, fxr_render_engine* engine, const resource_context& context)
    : image(std::move(name), engine, true), m_resource_context(context)
{}

// The setters only store their values, so a change of filtering, tiling or mips reaches the engine
// with the next upload, when this copies them into a fresh record.
texture_upload texture::make_upload() const
{
    texture_upload upload;
    upload.name = get_name();
    upload.filtering = static_cast<std::int32_t>(m_filtering);
    upload.tiling = m_tiling ? 1 : 0;
    upload.mips = m_mips;
    return upload;
}

// The callback captures this, so it must not outlive the texture. It is given the byte count of
// the pixels, and the engine judges that count against this texture's handle.
io::decode_admission texture::admission()
{
    return [this](std::uint64_t pixel_bytes) {
        render_engine()->check_texture_bytes(static_cast<std::uint32_t>(get_texture_handle()), pixel_bytes,
                                             get_name());
    };
}

void texture::send(const texture_upload& upload)
{
    render_engine()->update_texture(static_cast<std::uint32_t>(get_texture_handle()), upload);
}

// Reached when load or load_resource gets an empty name; the getters then report 1 x 1 with one
// layer.
void texture::upload_placeholder()
{
    // Static because the record only borrows these four bytes.
    static constexpr std::uint8_t k_transparent_black[4] = {0, 0, 0, 0};
    // What a failed load leaves: the library's own pixel, never refused.
    texture_upload upload = make_upload();
    upload.width = 1;
    upload.height = 1;
    upload.format = static_cast<std::uint32_t>(interfaces::pixel_format_type::rgba8);
    upload.data = data_t::create_non_owning(k_transparent_black, sizeof k_transparent_black);
    upload.charge = fxr::charge_kind::library;
    send(upload);
    m_width = 1;
    m_height = 1;
    m_layers = 1;
}

void texture::upload_decoded(const io::texture_data& decoded, const fxr::device_hold* source_hold)
{
    // The view borrows the decoded buffer; the engine has copied the pixels
    // when update_texture returns.
    texture_upload upload = make_upload();
    upload.width = static_cast<std::uint32_t>(decoded.width);
    upload.height = static_cast<std::uint32_t>(decoded.height);
    upload.format = static_cast<std::uint32_t>(decoded.format);
    upload.data = data_t::create_non_owning(decoded.pixels, static_cast<std::size_t>(decoded.size));
    upload.source_hold = source_hold;
    send(upload);
    // Reached only if send did not throw, so the getters keep describing the last accepted pixels.
    m_width = decoded.width;
    m_height = decoded.height;
    m_layers = 1;
}

void texture::upload_container(const std::vector<std::uint8_t>& bytes, bool mips)
{
    // The back end reads the container only at the build: checked now, a
    // broken file fails the load as a broken PNG does.
    ::zvl::fxr::check_ktx_texture(bytes.data(), bytes.size());
    // Width, height and layers stay: only the GPU back end reads the
    // container.
    texture_upload upload = make_upload();
    // Replaces the value make_upload took from m_mips: load and load_by_fd pass that member,
    // load_resource passes false.
    upload.mips = mips;
    upload.is_container = true;
    upload.data = data_t::create_non_owning(bytes.data(), bytes.size());
    send(upload);
}

void texture::upload_pixels(data_t pixels, std::int32_t width, std::int32_t height,
                            interfaces::pixel_format_type format)
{
    texture_upload upload = make_upload();
    upload.width = static_cast<std::uint32_t>(width);
    upload.height = static_cast<std::uint32_t>(height);
    upload.format = static_cast<std::uint32_t>(format);
    upload.data = std::move(pixels);
    send(upload);
    m_width = width;
    m_height = height;
    m_layers = 1;
}

// Leaves the getters' sizes as they were, like upload_container; the zero width and height in the
// record carry no size.
void texture::upload_container_view(const std::uint8_t* bytes, std::size_t size)
{
    texture_upload upload = make_upload();
    upload.width = 0;
    upload.height = 0;
    upload.is_container = true;
    upload.data = data_t::create_non_owning(bytes, size);
    send(upload);
}

// Does not compare path with m_file_name, so loading the same name again reads the file again;
// load_resource skips such a repeat.
void texture::load(const std::string& path)
{
    if (path.empty()) {
        upload_placeholder();
        m_file_name.clear();
        return;
    }
    m_file_name = path;
    const Url resolved = io::find_effect_file(m_resource_context, path);
    const std::string location = resolved.to_string();
    switch (kind_of_name(path)) {
    case file_kind::container:
        // The bytes live until the end of this statement, which covers the borrowed view inside
        // upload_container.
        upload_container(scoped_singleton<resource_manager>::instance().read_resource(location), m_mips);
        return;
    case file_kind::decoded:
        upload_decoded(io::load_texture_file(location, admission()));
        return;
    case file_kind::unknown:
        raise<std::runtime_error>(errors::k_source, errors::k_unknown_format_line,
                                  errors::k_unknown_format + resolved.path);
    }
}

void texture::load_by_fd(int fd)
{
    std::uint8_t magic[8] = {};
    // Any count but 8 is refused: -1 reports errno, and a file of 5 bytes gives 5 and raises the
    // short-magic error.
    const ssize_t count = ::read(fd, magic, sizeof magic);
    if (count == -1)
        raise<std::runtime_error>(errors::k_source, errors::k_fd_read_failed_line,
                                  std::string(errors::k_fd_read_failed) + std::strerror(errno));
    if (count != static_cast<ssize_t>(sizeof magic))
        raise<std::runtime_error>(errors::k_source, errors::k_fd_short_magic_line, errors::k_fd_short_magic);
    if (std::memcmp(magic, k_ktx2_magic, sizeof k_ktx2_magic) == 0) {
        upload_container(resource_manager::read_file_by_descriptor(fd), m_mips);
        return;
    }
    if (std::memcmp(magic, k_png_magic, sizeof k_png_magic) == 0 ||
        std::memcmp(magic, k_jpeg_magic, sizeof k_jpeg_magic) == 0) {
        // The text takes the place of a file name, for example "file descriptor 7".
        upload_decoded(io::decode_texture_file(resource_manager::read_file_by_descriptor(fd),
                                               "file descriptor " + std::to_string(fd), admission()));
        return;
    }
    raise<std::runtime_error>(errors::k_source, errors::k_fd_unknown_format_line, errors::k_fd_unknown_format);
}

void texture::load_resource(const std::shared_ptr<interfaces::resource>& resource)
{
    if (resource == nullptr)
        raise<std::invalid_argument>(errors::k_source, errors::k_no_resource_line, errors::k_no_resource);
    const std::string path = resource->path();
    if (path.empty()) {
        upload_placeholder();
        return;
    }
    if (path == m_file_name)
        return;
    m_file_name = path;
    switch (kind_of_name(path)) {
    case file_kind::container: {
        // The name promises raw bytes, but the resource's real type decides: any other value gives
        // a null pointer and a logic_error instead of a misread.
        auto* bytes = dynamic_cast<const resource_value<std::vector<std::uint8_t>>*>(resource.get());
        if (bytes == nullptr)
            raise<std::logic_error>(errors::k_source, errors::k_wrong_container_line, errors::k_wrong_resource + path);
        // A resource's container never asks for generated mip maps.
        upload_container(bytes->value(), false);
        return;
    }
    case file_kind::decoded: {
        auto* decoded = dynamic_cast<const resource_value<io::texture_data>*>(resource.get());
        if (decoded == nullptr)
            raise<std::logic_error>(errors::k_source, errors::k_wrong_decoded_line, errors::k_wrong_resource + path);
        // The resource's pixels are held in the budget already: the copy
        // taken from them is not refused for their sake.
        const auto* image = dynamic_cast<const image_resource*>(resource.get());
        // Only an image_resource has a hold to pass on; any other resource with decoded pixels
        // sends null.
        upload_decoded(decoded->value(), image != nullptr ? &image->hold() : nullptr);
        return;
    }
    case file_kind::unknown:
        raise<std::runtime_error>(errors::k_source, errors::k_unknown_resource_line, errors::k_unknown_resource + path);
    }
}

} // namespace zvl::assets
