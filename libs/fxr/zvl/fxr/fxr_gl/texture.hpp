#pragma once

#include "zvl/fxr/frame_resources.hpp"
#include "zvl/fxr/gl/gl_functions.hpp"

#include <cstdint>
#include <vector>

namespace zvl::fxr {

// One texture of the OpenGL back end, per texture handler.
struct gl_texture {
    GLenum target = 0;         // 0 while no object exists
    GLuint bound_name = 0;     // what draws sample: the own name or an external one
    GLuint own_name = 0;       // created and deleted by this record
    GLenum storage_format = 0; // of the last raw upload; 0 re-specifies the storage next time
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    bool mipmaps = false;
    GLenum min_filter = GL_LINEAR;
    GLenum mag_filter = GL_LINEAR;
    GLenum wrap_s = GL_CLAMP_TO_EDGE;
    GLenum wrap_t = GL_CLAMP_TO_EDGE;
    GLenum wrap_r = GL_CLAMP_TO_EDGE;

    // Deletes the own texture (if any); both names become 0.
    void delete_own();
};

// How raw pixels of an ::zvl::fxr::attachment_format go to OpenGL.
struct gl_pixel_format {
    GLenum internal_format = 0;
    GLenum upload_format = 0; // 0: no raw upload
    GLenum upload_type = 0;
    std::uint32_t bytes_per_pixel = 0;
};

// The sized internal format of an attachment format; "unknown
// attachment_format" (std::runtime_error) for 7 and above 12.
GLenum gl_attachment_internal_format(std::uint32_t format);

// The internal format and the raw-upload format of an attachment format;
// fails like gl_attachment_internal_format.
gl_pixel_format gl_attachment_pixel_format(std::uint32_t format);

// Sampler state conversions of a texture record.
GLenum gl_mag_filter(const ::zvl::fxr::texture_info& info);
// With `mip_variants` a texture with mipmaps samples its mip chain.
GLenum gl_min_filter(const ::zvl::fxr::texture_info& info, bool mip_variants);
GLenum gl_wrap(std::uint32_t wrap);

// Takes mipmaps, filters and wraps of the info into the record.
void gl_take_sampler_state(gl_texture& texture, const ::zvl::fxr::texture_info& info);

// Replaces the record's own texture by a new object of `target` without
// storage, bound, with the record's sampler state.
void gl_create_own_texture(gl_texture& texture, GLenum target);

// Replaces the texture's contents with raw pixels (see fx_gpu::update_texture).
// The texture stays bound on the active unit.
void gl_upload_texture(gl_texture& texture, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                       std::uint32_t depth, std::uint64_t row_stride, const void* pixels);

// The compressed internal formats the context reports; read once per
// process, at first use, from the context current then.
const std::vector<GLint>& gl_supported_compressed_formats();
// The list above once some thread has read it; null before.
const std::vector<GLint>* gl_compressed_formats_read();

} // namespace zvl::fxr
