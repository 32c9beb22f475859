#pragma once

#include "zvl/fxr/frame_resources.hpp"
#include "zvl/fxr/fxr_gl/texture.hpp"
#include "zvl/fxr/gl/gl_functions.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zvl::fxr {

// Output size of a pass: both requested sizes as given; one of them with
// the output's aspect ratio for the other; neither: the output size times
// the scale. Single-precision, rounded half away from zero, at least 1; a
// derived side is held to `max_side` (the device's largest texture), and a
// scale that is not a positive number gives 1.
std::pair<std::uint32_t, std::uint32_t> gl_pass_size(std::uint32_t requested_width, std::uint32_t requested_height,
                                                     float scale, std::uint32_t output_width,
                                                     std::uint32_t output_height, std::uint32_t max_side);

struct gl_sampler_state {
    GLenum mag_filter = GL_LINEAR;
    GLenum min_filter = GL_LINEAR;
    GLenum wrap_s = GL_CLAMP_TO_EDGE;
    GLenum wrap_t = GL_CLAMP_TO_EDGE;
};

// A render pass of the OpenGL back end: its attachment storage, the
// framebuffer draws go into and, when multisampled, the framebuffer of its
// resolve textures. Framebuffers keep colour attachment 0 as read buffer,
// so every copy out of a pass reads its first colour attachment.
class gl_pass {
public:
    static constexpr std::size_t max_color_attachments = 4;
    static constexpr std::uint32_t depth_clear_flag = 1u << 4;
    static constexpr std::uint32_t color_clear_flag(std::size_t i) { return 1u << i; }
    static constexpr std::uint32_t color_mipmap_flag(std::size_t i) { return 1u << (10 + i); }

    // Builds the record, no OpenGL call. Throws "Too many color attachments
    // for render pass" and "unknown attachment_format".
    // `largest_side` bounds the derived sizes (see gl_pass_size).
    gl_pass(const ::zvl::fxr::pass_info& pass, std::uint32_t output_width, std::uint32_t output_height,
            const std::vector<::zvl::fxr::texture_info>& textures, std::uint32_t largest_side);
    ~gl_pass();

    gl_pass(gl_pass&& other) noexcept;
    gl_pass& operator=(gl_pass&&) = delete;
    gl_pass(const gl_pass&) = delete;
    gl_pass& operator=(const gl_pass&) = delete;

    // What the pass's storage holds at width x height: its renderbuffers
    // (attachments without a texture, and multisampled storage, each
    // sample counted), and the storage of each attachment texture it makes,
    // with its mip chain when regenerated.
    struct storage_bytes {
        std::uint64_t renderbuffers = 0;
        std::array<std::pair<std::uint32_t, std::uint64_t>, max_color_attachments + 1> textures{};
        std::size_t texture_count = 0;
    };
    storage_bytes storage_at(std::uint32_t width, std::uint32_t height) const;
    // The size resize() would give the pass.
    std::pair<std::uint32_t, std::uint32_t> size_for(std::uint32_t output_width, std::uint32_t output_height) const;
    // Whether its size follows the output (a side left to it).
    bool follows_output() const noexcept { return requested_width == 0 || requested_height == 0; }

    void create_attachments(std::vector<gl_texture>& textures);
    void create_framebuffers(std::vector<gl_texture>& textures);
    // Re-creates storage and framebuffers when the derived size changes.
    void resize(std::uint32_t output_width, std::uint32_t output_height, std::vector<gl_texture>& textures);

    // Multisampled passes: copies the samples into the resolve textures and
    // leaves the read framebuffer on the resolve framebuffer and the draw
    // framebuffer on it too.
    void resolve() const;

    // Copies this pass's colour into `destination`, scaled; the draw
    // framebuffer is this pass's framebuffer afterwards.
    void blit_to(const gl_pass& destination) const;

    // Centred aspect-fill copy into framebuffer `framebuffer`, rectangle
    // (x, y, width, height); the draw framebuffer is this pass's afterwards.
    void blit_to_framebuffer(GLuint framebuffer, GLint x, GLint y, GLsizei width, GLsizei height) const;

    GLuint framebuffer = 0;
    GLuint resolve_framebuffer = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t color_count = 0;
    std::uint32_t flags = 0;
    std::array<std::array<float, 4>, max_color_attachments> clear_colors{};
    float clear_depth = 0;
    std::uint32_t requested_width = 0;
    std::uint32_t requested_height = 0;
    float scale = 0;
    std::uint32_t samples = 0;
    std::array<GLuint, max_color_attachments> color_textures{};
    std::array<GLuint, max_color_attachments> color_renderbuffers{};
    GLuint depth_texture = 0;
    GLuint depth_renderbuffer = 0;
    std::array<GLenum, max_color_attachments> color_formats{};
    GLenum depth_format = 0;
    // Bytes per pixel of each attachment's format as stored.
    std::array<std::uint64_t, max_color_attachments> color_pixel_bytes{};
    std::uint64_t depth_pixel_bytes = 0;
    std::string name;
    std::array<std::uint32_t, max_color_attachments> color_texture_handlers{};
    std::uint32_t depth_texture_handler = ::zvl::fxr::no_handler;
    std::array<gl_sampler_state, max_color_attachments> color_samplers{};
    gl_sampler_state depth_sampler;
    // No storage nor framebuffer until first used; the device makes them.
    bool allocated_on_first_use = false;
    // The device's largest texture side.
    std::uint32_t max_side = 1;

    // Whether the storage and framebuffers are still to be made.
    bool waits_for_first_use() const { return allocated_on_first_use && framebuffer == 0; }
    // A waiting pass takes the new size without making storage.
    void resize_waiting(std::uint32_t output_width, std::uint32_t output_height);

private:
    bool multisampled() const { return samples >= 2; }
    void delete_objects();
};

} // namespace zvl::fxr
