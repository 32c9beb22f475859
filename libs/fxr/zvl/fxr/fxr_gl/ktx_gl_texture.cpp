#include "zvl/fxr/fxr_gl/internal/ktx_gl_texture.hpp"

#include "zvl/fxr/device_bytes.hpp"
#include "zvl/fxr/fx_gpu.hpp"

#include "zvl/fxr/fxr_gl/internal/compressed_format_list.hpp"
#include "zvl/fxr/fxr_gl/texture.hpp"
#include "zvl/fxr/gl/gl_functions.hpp"
#include "zvl/fxr/ktx/internal/block_image.hpp"
#include "zvl/fxr/ktx/internal/ktx_reader.hpp"
#include "zvl/fxr/ktx/texture_decoder.hpp"
#include "zvl/utils/file_reading.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

namespace zvl::fxr {

namespace {

[[noreturn]] void bad_file() { throw std::runtime_error("Bad KTX file"); }

// The images a texture holds at each level: its array layers, cube faces
// or depth slices, each counted against the per-image pixel budget.
std::uint64_t planes_of(std::uint64_t faces, std::uint64_t layers, std::uint64_t depth)
{
    return saturating_times(saturating_times(faces, layers), depth);
}

// Largest CPU-decoded texture: a 16384 x 16384 RGBA8 image.
constexpr std::uint64_t k_max_decoded_bytes = std::uint64_t{1} << 30;

GLenum choose_target(const ktx_texture_info& info)
{
    if (info.number_of_array_elements != 0) {
        if (info.number_of_faces != 1)
            throw std::runtime_error("Cubemap array KTX unsupported");
        if (info.pixel_depth != 0)
            throw std::runtime_error("3D array KTX unsupported");
        if (info.pixel_height == 0)
            throw std::runtime_error("1D array KTX unsupported");
        return GL_TEXTURE_2D_ARRAY;
    }
    if (info.number_of_faces != 1)
        return GL_TEXTURE_CUBE_MAP;
    if (info.pixel_depth != 0) {
        if (info.pixel_height == 0)
            throw std::runtime_error("Bad pixelHeight in 3D KTX file");
        return GL_TEXTURE_3D;
    }
    if (info.pixel_height == 0)
        throw std::runtime_error("1D KTX unsupported");
    return GL_TEXTURE_2D;
}

// Uncompressed data as OpenGL ES 3.0 takes it: each sized internal format
// with the formats and types it may be given, then the unsized RGB and RGBA
// forms. A desktop core context takes all of these too, so a file loads
// alike on every context; a combination OpenGL refuses would leave the
// texture incomplete and drawing black with nothing thrown. The unsized
// luminance and alpha forms are left out: core contexts refuse them.
struct uncompressed_format {
    GLenum internal_format;
    GLenum format;
    GLenum type;
    std::uint32_t pixel_bytes; // as the level stores them
};

constexpr uncompressed_format k_uncompressed_formats[] = {
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1},
    {GL_R8_SNORM, GL_RED, GL_BYTE, 1},
    {GL_R16F, GL_RED, GL_HALF_FLOAT, 2},
    {GL_R16F, GL_RED, GL_FLOAT, 4},
    {GL_R32F, GL_RED, GL_FLOAT, 4},
    {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 1},
    {GL_R8I, GL_RED_INTEGER, GL_BYTE, 1},
    {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 2},
    {GL_R16I, GL_RED_INTEGER, GL_SHORT, 2},
    {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4},
    {GL_R32I, GL_RED_INTEGER, GL_INT, 4},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2},
    {GL_RG8_SNORM, GL_RG, GL_BYTE, 2},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT, 4},
    {GL_RG16F, GL_RG, GL_FLOAT, 8},
    {GL_RG32F, GL_RG, GL_FLOAT, 8},
    {GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE, 2},
    {GL_RG8I, GL_RG_INTEGER, GL_BYTE, 2},
    {GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, 4},
    {GL_RG16I, GL_RG_INTEGER, GL_SHORT, 4},
    {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 8},
    {GL_RG32I, GL_RG_INTEGER, GL_INT, 8},
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3},
    {GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE, 3},
    {GL_RGB565, GL_RGB, GL_UNSIGNED_BYTE, 3},
    {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
    {GL_RGB8_SNORM, GL_RGB, GL_BYTE, 3},
    {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 4},
    {GL_R11F_G11F_B10F, GL_RGB, GL_HALF_FLOAT, 6},
    {GL_R11F_G11F_B10F, GL_RGB, GL_FLOAT, 12},
    {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 4},
    {GL_RGB9_E5, GL_RGB, GL_HALF_FLOAT, 6},
    {GL_RGB9_E5, GL_RGB, GL_FLOAT, 12},
    {GL_RGB16F, GL_RGB, GL_HALF_FLOAT, 6},
    {GL_RGB16F, GL_RGB, GL_FLOAT, 12},
    {GL_RGB32F, GL_RGB, GL_FLOAT, 12},
    {GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE, 3},
    {GL_RGB8I, GL_RGB_INTEGER, GL_BYTE, 3},
    {GL_RGB16UI, GL_RGB_INTEGER, GL_UNSIGNED_SHORT, 6},
    {GL_RGB16I, GL_RGB_INTEGER, GL_SHORT, 6},
    {GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, 12},
    {GL_RGB32I, GL_RGB_INTEGER, GL_INT, 12},
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 4},
    {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2},
    {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4},
    {GL_RGBA4, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
    {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8},
    {GL_RGBA16F, GL_RGBA, GL_FLOAT, 16},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16},
    {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4},
    {GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, 4},
    {GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, 4},
    {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 8},
    {GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, 8},
    {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 16},
    {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 16},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4},
    {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4},
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4},
    {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8},
    {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 3},
    {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2},
};

// Bytes per pixel of uncompressed data; 0 for a combination outside the
// table.
std::uint64_t uncompressed_pixel_bytes(const ktx_texture_info& info)
{
    for (const uncompressed_format& f : k_uncompressed_formats)
        if (f.internal_format == info.gl_internal_format && f.format == info.gl_format && f.type == info.gl_type)
            return f.pixel_bytes;
    return 0;
}

// Bytes per pixel the device stores uncompressed data in: a sized internal
// format holds its own size whatever the data was given as (half floats
// given as floats, say), an unsized one the given format and type.
std::uint64_t stored_pixel_bytes(const ktx_texture_info& info)
{
    const bool unsized = info.gl_internal_format == GL_RGB || info.gl_internal_format == GL_RGBA;
    std::uint64_t least = 0;
    for (const uncompressed_format& f : k_uncompressed_formats)
        if (f.internal_format == info.gl_internal_format &&
            (!unsized || (f.format == info.gl_format && f.type == info.gl_type)))
            least = least == 0 ? f.pixel_bytes : std::min<std::uint64_t>(least, f.pixel_bytes);
    return least;
}

// Compressed formats OpenGL knows besides those of known block layout
// (get_compressed_block): S3TC and its sRGB forms, RGTC, BPTC, ETC1.
bool other_compressed_format(std::uint32_t format)
{
    constexpr std::pair<std::uint32_t, std::uint32_t> k_ranges[] = {
        {0x83F0, 0x83F3}, {0x8C4C, 0x8C4F}, {0x8DBB, 0x8DBE}, {0x8E8C, 0x8E8F}, {0x8D64, 0x8D64}};
    for (const auto& [first, last] : k_ranges)
        if (format >= first && format <= last)
            return true;
    return false;
}

// What no context can take, whatever its limits: checked before any GL
// call, and by effects while they load.
void check_texture_info(const ktx_texture_info& info)
{
    if (info.pixel_width == 0)
        throw std::runtime_error("Bad pixelWidth in KTX file");
    if (info.levels.empty())
        bad_file();
    choose_target(info);
    if (info.gl_format != 0) {
        if (uncompressed_pixel_bytes(info) == 0)
            bad_file();
    } else if (get_compressed_block(info.gl_internal_format).bytes == 0 &&
               !other_compressed_format(info.gl_internal_format)) {
        throw std::runtime_error("Unsupported KTX internal format");
    }
}

GLint gl_limit(GLenum name)
{
    GLint value = 0;
    gl::glGetIntegerv(name, &value);
    return value;
}

std::uint32_t halve(std::uint32_t size) { return std::max<std::uint32_t>(size / 2, 1); }

// A level as it goes up: its size and, for uncompressed data, the row
// alignment its bytes are stored with.
struct level_plan {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    GLint alignment = 4;
};

struct upload_plan {
    GLenum target = 0;
    std::uint32_t layers = 1;
    texture_decoder decoder;
    std::vector<level_plan> levels;
};

// Checks sizes against the context's limits and every level's bytes
// against what its dimensions need, before any GL object is made.
upload_plan plan_upload(const ktx_texture_info& info, GLenum target, const texture_decoder& decoder)
{
    upload_plan plan;
    plan.target = target;
    plan.decoder = decoder;
    plan.layers = std::max<std::uint32_t>(info.number_of_array_elements, 1);

    std::uint32_t width = info.pixel_width;
    std::uint32_t height = std::max<std::uint32_t>(info.pixel_height, 1);
    std::uint32_t depth = target == GL_TEXTURE_3D ? info.pixel_depth : 1;

    GLint max_size = gl_limit(target == GL_TEXTURE_3D         ? GL_MAX_3D_TEXTURE_SIZE
                              : target == GL_TEXTURE_CUBE_MAP ? GL_MAX_CUBE_MAP_TEXTURE_SIZE
                                                              : GL_MAX_TEXTURE_SIZE);
    const auto limit = static_cast<std::uint32_t>(std::max(max_size, 1));
    if (width > limit || height > limit || depth > limit)
        bad_file();
    // Decoding and upload cost memory by the declared pixels, as for any
    // image file.
    check_image_extent(width, height, limit, "KTX file",
                       planes_of(target == GL_TEXTURE_CUBE_MAP ? 6 : 1, plan.layers, depth));
    if (target == GL_TEXTURE_2D_ARRAY &&
        plan.layers > static_cast<std::uint32_t>(gl_limit(GL_MAX_ARRAY_TEXTURE_LAYERS)))
        bad_file();
    std::size_t max_levels = 1;
    for (std::uint32_t size = limit; size > 1; size /= 2)
        ++max_levels;
    if (info.levels.size() > max_levels)
        bad_file();

    const bool compressed = info.gl_format == 0;
    const compressed_block block = get_compressed_block(info.gl_internal_format);
    const std::uint64_t pixel_bytes = uncompressed_pixel_bytes(info);
    if (!compressed && pixel_bytes == 0)
        bad_file();
    if (decoder.decode != nullptr && block.bytes == 0)
        bad_file();
    // One decode buffer holds level 0 of every layer; anything larger than
    // the largest decoded texture the system takes is refused, not allocated.
    std::uint64_t decoded_bytes = 0;
    if (decoder.decode != nullptr &&
        !(internal::multiply(std::uint64_t{width} * height, decoder.bytes_per_pixel, decoded_bytes) &&
          internal::multiply(decoded_bytes, plan.layers, decoded_bytes) && decoded_bytes <= k_max_decoded_bytes))
        bad_file();

    const std::uint64_t images = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    for (const ktx_level& level : info.levels) {
        level_plan current{width, height, depth, 4};
        // Bytes one face holds; rows of every layer or slice follow each other.
        const std::uint64_t available = level.size / images;
        const std::uint64_t slices = target == GL_TEXTURE_3D ? depth : plan.layers;
        if (compressed) {
            if (block.bytes != 0) {
                const std::uint64_t blocks_x = (width + block.width - 1) / block.width;
                const std::uint64_t blocks_y = (height + block.height - 1) / block.height;
                if (blocks_x * blocks_y * slices * block.bytes > available)
                    bad_file();
            }
            // Other compressed formats: OpenGL reads exactly the given size.
        } else {
            const std::uint64_t row = width * pixel_bytes;
            const std::uint64_t rows = std::uint64_t{height} * slices;
            if ((row + 3) / 4 * 4 * rows <= available)
                current.alignment = 4;
            else if (row * rows <= available)
                current.alignment = 1; // rows stored without padding
            else
                bad_file();
        }
        plan.levels.push_back(current);
        width = halve(width);
        height = halve(height);
        depth = halve(depth);
    }
    return plan;
}

GLenum base_filter(GLenum filter)
{
    switch (filter) {
    case GL_LINEAR_MIPMAP_NEAREST:
    case GL_LINEAR_MIPMAP_LINEAR:
        return GL_LINEAR;
    case GL_NEAREST_MIPMAP_NEAREST:
    case GL_NEAREST_MIPMAP_LINEAR:
        return GL_NEAREST;
    default:
        return filter;
    }
}

class upload {
public:
    upload(const ktx_texture_info& info, const upload_plan& plan) : m_plan(plan)
    {
        m_type = info.gl_type;
        m_format = info.gl_format;
        m_internal_format = info.gl_internal_format;
        if (plan.decoder.decode != nullptr) {
            m_type = plan.decoder.type;
            m_format = plan.decoder.format;
            m_internal_format = plan.decoder.internal_format;
            m_buffer.resize(std::uint64_t{info.pixel_width} * std::max<std::uint32_t>(info.pixel_height, 1) *
                            plan.decoder.bytes_per_pixel * plan.layers);
        }
    }

    void level(GLint index, const ktx_level& level, const level_plan& size)
    {
        switch (m_plan.target) {
        case GL_TEXTURE_CUBE_MAP: {
            const std::uint64_t face_bytes = level.size / 6;
            for (GLenum face = 0; face < 6; ++face)
                image_2d(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, index, size, level.data + face * face_bytes,
                         face_bytes);
            break;
        }
        case GL_TEXTURE_2D:
            image_2d(GL_TEXTURE_2D, index, size, level.data, level.size);
            break;
        case GL_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_3D:
            image_3d(index, level, size);
            break;
        }
    }

private:
    bool decoding() const { return m_plan.decoder.decode != nullptr && m_plan.target != GL_TEXTURE_3D; }

    // The plan has checked every level against its blocks; a decoder that
    // still finds a buffer short refuses the file instead of reading past it.
    void decode(std::span<const std::uint8_t> source, const level_plan& size, std::span<std::uint8_t> destination) const
    {
        if (!m_plan.decoder.decode(size.width, size.height, m_plan.decoder.block_bytes, m_plan.decoder.bytes_per_pixel,
                                   source, destination))
            bad_file();
    }

    // Uncompressed or decoded pixels with the row alignment they are stored
    // with; 4 stays the unpack alignment outside uploads.
    template <class F>
    void with_alignment(GLint alignment, F&& upload_pixels)
    {
        if (alignment != 4)
            gl::glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        upload_pixels();
        if (alignment != 4)
            gl::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }

    void image_2d(GLenum target, GLint index, const level_plan& size, const std::uint8_t* bytes, std::uint64_t count)
    {
        const auto w = static_cast<GLsizei>(size.width);
        const auto h = static_cast<GLsizei>(size.height);
        const auto internal = static_cast<GLint>(m_internal_format);
        if (decoding()) {
            decode({bytes, count}, size, m_buffer);
            with_alignment(
                1, [&] { gl::glTexImage2D(target, index, internal, w, h, 0, m_format, m_type, m_buffer.data()); });
        } else if (m_format != 0) {
            with_alignment(size.alignment,
                           [&] { gl::glTexImage2D(target, index, internal, w, h, 0, m_format, m_type, bytes); });
        } else {
            gl::glCompressedTexImage2D(target, index, m_internal_format, w, h, 0, static_cast<GLsizei>(count), bytes);
        }
    }

    void image_3d(GLint index, const ktx_level& level, const level_plan& size)
    {
        const auto w = static_cast<GLsizei>(size.width);
        const auto h = static_cast<GLsizei>(size.height);
        const auto d = static_cast<GLsizei>(m_plan.target == GL_TEXTURE_3D ? size.depth : m_plan.layers);
        const auto internal = static_cast<GLint>(m_internal_format);
        if (decoding()) {
            const std::uint64_t source_layer = level.size / m_plan.layers;
            const std::uint64_t target_layer = std::uint64_t{size.width} * size.height * m_plan.decoder.bytes_per_pixel;
            for (std::uint32_t layer = 0; layer < m_plan.layers; ++layer)
                decode({level.data + layer * source_layer, source_layer}, size,
                       std::span(m_buffer).subspan(layer * target_layer, target_layer));
            with_alignment(1, [&] {
                gl::glTexImage3D(m_plan.target, index, internal, w, h, d, 0, m_format, m_type, m_buffer.data());
            });
        } else if (m_format != 0) {
            with_alignment(size.alignment, [&] {
                gl::glTexImage3D(m_plan.target, index, internal, w, h, d, 0, m_format, m_type, level.data);
            });
        } else {
            gl::glCompressedTexImage3D(m_plan.target, index, m_internal_format, w, h, d, 0,
                                       static_cast<GLsizei>(level.size), level.data);
        }
    }

    const upload_plan& m_plan;
    GLenum m_type = 0;
    GLenum m_format = 0;
    GLenum m_internal_format = 0;
    std::vector<std::uint8_t> m_buffer;
};

// The CPU decoder for compressed 2D data the context cannot take (all zero
// for data it takes, or that has no decoder); without the context's list
// every format with a decoder is taken as decoded.
texture_decoder decoder_for(const ktx_texture_info& info, GLenum target, const std::vector<GLint>* supported)
{
    if (info.gl_format != 0 || target == GL_TEXTURE_3D)
        return {};
    if (supported != nullptr && std::find(supported->begin(), supported->end(),
                                          static_cast<GLint>(info.gl_internal_format)) != supported->end())
        return {};
    return get_texture_decoder(info.gl_internal_format);
}

} // namespace

void check_ktx_texture(const void* bytes, std::uint64_t size) { check_texture_info(read_ktx(bytes, size)); }

std::uint64_t ktx_device_bytes_with(const void* bytes, std::uint64_t size, bool generate_mipmaps,
                                    const std::vector<GLint>* supported)
{
    const ktx_texture_info info = read_ktx(bytes, size);
    check_texture_info(info);
    const GLenum target = choose_target(info);
    const texture_decoder decoder = decoder_for(info, target, supported);
    const compressed_block block = get_compressed_block(info.gl_internal_format);
    const bool compressed = info.gl_format == 0;
    const std::uint64_t pixel_bytes = decoder.decode != nullptr ? decoder.bytes_per_pixel : stored_pixel_bytes(info);
    const std::uint64_t faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    const std::uint64_t layers = std::max<std::uint32_t>(info.number_of_array_elements, 1);

    std::uint64_t width = info.pixel_width;
    std::uint64_t height = std::max<std::uint32_t>(info.pixel_height, 1);
    std::uint64_t depth = target == GL_TEXTURE_3D ? info.pixel_depth : 1;
    // The loaders refuse what the device would: the sides are checked
    // against the context's limits when the texture is made.
    check_image_extent(width, height, std::numeric_limits<std::uint64_t>::max(), "KTX file",
                       planes_of(faces, layers, depth));
    // A single level with generated mipmaps holds the whole chain below it,
    // made by glGenerateMipmap in the level's own format.
    std::size_t levels = info.levels.size();
    if (levels == 1 && generate_mipmaps)
        for (std::uint64_t side = std::max({width, height, depth}); side > 1; side /= 2)
            ++levels;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < levels; ++i) {
        std::uint64_t level_bytes = 0;
        if (!compressed || decoder.decode != nullptr)
            level_bytes = texture_bytes(pixel_bytes, width, height, depth, faces * layers, false);
        else if (block.bytes != 0)
            level_bytes = saturating_times(
                saturating_times((width + block.width - 1) / block.width, (height + block.height - 1) / block.height),
                saturating_times(saturating_times(block.bytes, depth), faces * layers));
        else if (i < info.levels.size())
            level_bytes = info.levels[i].size; // taken as given
        total = saturating_plus(total, level_bytes);
        width = std::max<std::uint64_t>(width / 2, 1);
        height = std::max<std::uint64_t>(height / 2, 1);
        depth = std::max<std::uint64_t>(depth / 2, 1);
    }
    return total;
}

std::uint64_t ktx_device_bytes(const void* bytes, std::uint64_t size, bool generate_mipmaps)
{
    return ktx_device_bytes_with(bytes, size, generate_mipmaps, internal::known_compressed_format_list());
}

std::pair<std::uint32_t, std::uint32_t> load_ktx_gl_texture(const void* bytes, std::uint64_t size,
                                                            bool generate_mipmaps, std::uint32_t mag_filter,
                                                            std::uint32_t min_filter, std::uint32_t wrap_s,
                                                            std::uint32_t wrap_t, std::uint32_t wrap_r)
{
    const ktx_texture_info info = read_ktx(bytes, size);
    check_texture_info(info);
    const GLenum target = choose_target(info);

    // CPU decoding only for compressed 2D data the context cannot take.
    const texture_decoder decoder = decoder_for(info, target, &internal::compressed_format_list());
    const upload_plan plan = plan_upload(info, target, decoder);

    GLuint name = 0;
    gl::glGenTextures(1, &name);
    try {
        gl::glBindTexture(target, name);
        GLenum min = min_filter;
        if (info.levels.size() == 1 && !generate_mipmaps)
            min = base_filter(min);
        if (target == GL_TEXTURE_CUBE_MAP && min == GL_LINEAR_MIPMAP_NEAREST)
            min = GL_LINEAR_MIPMAP_LINEAR;

        gl::glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mag_filter));
        gl::glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
        gl::glTexParameteri(target, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap_s));
        gl::glTexParameteri(target, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap_t));
        if (target == GL_TEXTURE_3D || target == GL_TEXTURE_CUBE_MAP)
            gl::glTexParameteri(target, GL_TEXTURE_WRAP_R, static_cast<GLint>(wrap_r));
        gl::glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        if (!generate_mipmaps) {
            // A container without levels still gets a valid maximum level.
            const auto last_level = static_cast<GLint>(std::max<std::size_t>(info.levels.size(), 1) - 1);
            gl::glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, last_level);
        }

        upload uploader(info, plan);
        for (std::size_t i = 0; i < info.levels.size(); ++i)
            uploader.level(static_cast<GLint>(i), info.levels[i], plan.levels[i]);
        if (info.levels.size() == 1 && generate_mipmaps)
            gl::glGenerateMipmap(target);
    } catch (...) {
        gl::glDeleteTextures(1, &name);
        throw;
    }
    return {target, name};
}

} // namespace zvl::fxr
