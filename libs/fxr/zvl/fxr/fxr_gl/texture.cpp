/*
 * Creates OpenGL textures and uploads pixels into them, and turns numeric format, filter and wrap
 * codes into GL enums. A gl_texture carries the state between calls: the name it owns, the name it
 * binds, its target, its sampler settings and the storage last allocated. Sampler settings have to
 * be in the struct before the texture is created, because creation is where they reach OpenGL; an
 * upload creates the texture itself when the target differs. The list of compressed formats is
 * read from the context once and then published for callers that must not touch OpenGL.
 */
#include "zvl/fxr/fxr_gl/texture.hpp"

#include "zvl/fxr/internal/fxr_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace zvl::fxr {

namespace {

// Indexed by ::zvl::fxr::attachment_format; 7 is not a format. BGRA8 pixels are
// swizzled by OpenGL on upload into RGBA8 storage.
const gl_pixel_format k_pixel_formats[] = {
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1},     {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2},
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3},   {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4}, {GL_R16F, GL_RED, GL_HALF_FLOAT, 2},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT, 4},      {0, 0, 0, 0},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8},  {GL_RGB10_A2, 0, GL_UNSIGNED_INT_2_10_10_10_REV, 0},
    {GL_DEPTH_COMPONENT16, 0, 0, 0},          {GL_DEPTH_COMPONENT24, 0, 0, 0},
    {GL_DEPTH_COMPONENT32F, 0, GL_FLOAT, 0},
};

// Acts on whatever is bound to the target, so the texture must be bound first. With mipmaps off
// the maximum level is set to 0, since OpenGL's default of 1000 would leave a single-level texture
// incomplete under a mipmap filter.
void set_sampler_parameters(const gl_texture& texture)
{
    gl::glTexParameteri(texture.target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(texture.mag_filter));
    gl::glTexParameteri(texture.target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(texture.min_filter));
    gl::glTexParameteri(texture.target, GL_TEXTURE_WRAP_S, static_cast<GLint>(texture.wrap_s));
    gl::glTexParameteri(texture.target, GL_TEXTURE_WRAP_T, static_cast<GLint>(texture.wrap_t));
    if (texture.target == GL_TEXTURE_3D)
        gl::glTexParameteri(texture.target, GL_TEXTURE_WRAP_R, static_cast<GLint>(texture.wrap_r));
    gl::glTexParameteri(texture.target, GL_TEXTURE_BASE_LEVEL, 0);
    if (!texture.mipmaps)
        gl::glTexParameteri(texture.target, GL_TEXTURE_MAX_LEVEL, 0);
}

} // namespace

// Deletes the previous own texture first, so repeated calls don't leak names. The new texture
// stays bound and has no storage yet.
void gl_create_own_texture(gl_texture& texture, GLenum target)
{
    texture.delete_own();
    gl::glGenTextures(1, &texture.own_name);
    texture.bound_name = texture.own_name;
    texture.target = target;
    gl::glBindTexture(target, texture.own_name);
    set_sampler_parameters(texture);
}

// Deletes just the owned name; an external texture in bound_name is forgotten, not deleted.
void gl_texture::delete_own()
{
    if (own_name != 0)
        gl::glDeleteTextures(1, &own_name);
    own_name = 0;
    bound_name = 0;
}

// The range test has to come before the table lookup. Formats 9 to 12 pass here although they have
// no upload format; gl_upload_texture refuses those itself.
gl_pixel_format gl_attachment_pixel_format(std::uint32_t format)
{
    if (format >= std::size(k_pixel_formats) || k_pixel_formats[format].internal_format == 0)
        raise<std::runtime_error>(fxr_errors::texture_unit, fxr_errors::unknown_attachment_line,
                                  fxr_errors::unknown_attachment);
    return k_pixel_formats[format];
}

GLenum gl_attachment_internal_format(std::uint32_t format)
{
    return gl_attachment_pixel_format(format).internal_format;
}

GLenum gl_mag_filter(const ::zvl::fxr::texture_info& info) { return info.mag_filter == 1 ? GL_LINEAR : GL_NEAREST; }

// Example: min_filter 1 and mip_filter 1 add 3, which gives GL_LINEAR_MIPMAP_LINEAR.
GLenum gl_min_filter(const ::zvl::fxr::texture_info& info, bool mip_variants)
{
    if (!mip_variants)
        return info.min_filter == 1 ? GL_LINEAR : GL_NEAREST;
    // GL_NEAREST_MIPMAP_NEAREST + 1 for a linear base filter, + 2 for linear
    // filtering between levels.
    return GL_NEAREST_MIPMAP_NEAREST + (info.min_filter == 1 ? 1 : 0) + (info.mip_filter == 1 ? 2 : 0);
}

// Every nonzero code repeats.
GLenum gl_wrap(std::uint32_t wrap) { return wrap == 0 ? GL_CLAMP_TO_EDGE : GL_REPEAT; }

void gl_take_sampler_state(gl_texture& texture, const ::zvl::fxr::texture_info& info)
{
    texture.mipmaps = info.mipmaps;
    texture.mag_filter = gl_mag_filter(info);
    // Supplied data selects a mipmap filter even with mipmaps off.
    texture.min_filter = gl_min_filter(info, info.mipmaps || !info.data.empty());
    texture.wrap_s = gl_wrap(info.wrap_s);
    texture.wrap_t = gl_wrap(info.wrap_t);
    texture.wrap_r = gl_wrap(info.wrap_r);
}

void gl_upload_texture(gl_texture& texture, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                       std::uint32_t depth, std::uint64_t row_stride, const void* pixels)
{
    const gl_pixel_format pixel = gl_attachment_pixel_format(format);
    const GLenum target = depth == 1 ? GL_TEXTURE_2D : GL_TEXTURE_3D;

    // A GL texture keeps the target it was first bound to, so going between 2D and 3D takes a new
    // name.
    if (texture.target != target)
        gl_create_own_texture(texture, target);

    gl::glBindTexture(texture.target, texture.bound_name);
    GLint bound = 0;
    gl::glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (bound == 0) {
        // The external texture is gone; fall back to the own one.
        texture.bound_name = texture.own_name;
        gl::glBindTexture(texture.target, texture.bound_name);
    }

    // Checked before any unpack state changes, so a refused upload leaves
    // the unpack state as it was.
    if (pixel.upload_format == 0)
        raise<std::runtime_error>(fxr_errors::texture_unit, fxr_errors::unsupported_attachment_line,
                                  fxr_errors::unsupported_attachment);

    // The divisions by bytes_per_pixel below rely on the refusal above: each table entry with 0
    // bytes also has no upload format.
    const std::uint64_t row_bytes = std::uint64_t{width} * pixel.bytes_per_pixel;
    // OpenGL counts row lengths in whole pixels: rows that lie a fraction of
    // a pixel apart are packed tightly first.
    std::vector<std::uint8_t> packed;
    // Example: RGBA8, width 2, stride 10: 10 % 4 is 2, so rows at offsets 0, 10, 20 are copied to
    // 0, 8, 16. A stride of 0 means the rows are already tight.
    if (row_stride != 0 && row_stride % pixel.bytes_per_pixel != 0 && pixels != nullptr) {
        const std::uint64_t rows = std::uint64_t{height} * depth;
        packed.resize(row_bytes * rows);
        for (std::uint64_t r = 0; r < rows; ++r)
            std::memcpy(packed.data() + r * row_bytes, static_cast<const std::uint8_t*>(pixels) + r * row_stride,
                        row_bytes);
        pixels = packed.data();
        row_stride = 0;
    }
    // Example: three RGB8 pixels take 9 bytes, but under the default alignment of 4 OpenGL would
    // step 12 to the next row and skew the image.
    const bool tight_alignment = row_stride != 0 ? row_stride % 4 != 0 : row_bytes % 4 != 0;
    if (tight_alignment)
        gl::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Example: a stride of 1024 bytes in RGBA8 gives a row length of 256 pixels, even if the width
    // is 200.
    const std::uint64_t row_length = std::max<std::uint64_t>(width, row_stride / pixel.bytes_per_pixel);
    gl::glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_length));

    // Matching storage is overwritten in place, anything else is reallocated. RGBA8 and BGRA8
    // share an internal format, so switching between them keeps the storage.
    const bool same_storage = texture.storage_format == pixel.internal_format && texture.width == width &&
                              texture.height == height && texture.depth == depth;
    const auto w = static_cast<GLsizei>(width);
    const auto h = static_cast<GLsizei>(height);
    const auto d = static_cast<GLsizei>(depth);
    if (same_storage) {
        if (target == GL_TEXTURE_2D)
            gl::glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, pixel.upload_format, pixel.upload_type, pixels);
        else
            gl::glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, w, h, d, pixel.upload_format, pixel.upload_type, pixels);
    } else {
        texture.storage_format = pixel.internal_format;
        texture.width = width;
        texture.height = height;
        texture.depth = depth;
        const auto internal = static_cast<GLint>(pixel.internal_format);
        if (target == GL_TEXTURE_2D)
            gl::glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, pixel.upload_format, pixel.upload_type, pixels);
        else
            gl::glTexImage3D(GL_TEXTURE_3D, 0, internal, w, h, d, 0, pixel.upload_format, pixel.upload_type, pixels);
    }

    // Unpack state belongs to the context, not the texture: left set, it would distort later
    // uploads, and the KTX upload counts on an alignment of 4.
    gl::glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (tight_alignment)
        gl::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Only level 0 was written, so the lower levels are rebuilt after each upload.
    if (texture.mipmaps)
        gl::glGenerateMipmap(texture.target);
}

namespace {

// Null until the first gl_supported_compressed_formats call; afterwards it points to that
// function's static list.
std::atomic<const std::vector<GLint>*> g_read_formats{nullptr};

} // namespace

const std::vector<GLint>& gl_supported_compressed_formats()
{
    // Runs once, on the first call, which therefore needs a current context; later calls return
    // the same list whichever context is current.
    static const std::vector<GLint> formats = [] {
        GLint count = 0;
        gl::glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
        std::vector<GLint> result(static_cast<std::size_t>(std::max(count, 0)));
        if (!result.empty())
            gl::glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, result.data());
        return result;
    }();
    g_read_formats.store(&formats, std::memory_order_release);
    return formats;
}

// Makes no GL call, so it works without a context. The acquire pairs with the release store, so a
// thread that sees the pointer also sees the filled list.
const std::vector<GLint>* gl_compressed_formats_read() { return g_read_formats.load(std::memory_order_acquire); }

} // namespace zvl::fxr
