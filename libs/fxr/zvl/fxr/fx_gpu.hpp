#pragma once

#include "zvl/fxr/device_account.hpp"
#include "zvl/fxr/frame_resources.hpp"
#include "zvl/fxr/render_command.hpp"

#include <cstdint>
#include <span>

namespace zvl::fxr {

// Limits of the device that render-target sizes from effect content are
// held to.
struct gpu_limits {
    std::int32_t max_texture_size;
    std::int32_t max_samples;
};

// The limits of the OpenGL context current on the calling thread; without
// one (an effect loading before any context exists, or entry points not
// loaded yet) the minimums every OpenGL 4.1 device offers. Needs no back
// end, so effects can be checked while they load.
gpu_limits current_gpu_limits();

// Checks a KTX 1.1 or KTX 2.0 container as the back end will read it,
// without a context: its structure (the reading errors of the KTX reader),
// a width and at least one level, a target the back end takes, and a pixel
// format it knows (for uncompressed data an internal format, format and type
// that OpenGL ES 3.0 takes together, luminance and alpha aside; a compressed
// format of the ETC, EAC, ASTC, S3TC, RGTC or BPTC families).
// Throws std::runtime_error with the reason; the bytes are not copied.
void check_ktx_texture(const void* bytes, std::uint64_t size);

// The GPU back end of one scene's render engine. Built once from the frame
// resources; every handler an operation takes is the position of its record
// in the matching list of those resources. Render thread only, with the
// back end's context current. Failures throw std::runtime_error. Every
// object it makes is charged to the effect's device account before it is
// made (zvl::limit_error past it).
class fx_gpu {
public:
    // New output size (never 0: the engine passes 1 instead). Passes whose
    // size follows the output are resized and their attachments re-created.
    virtual void resize(std::uint32_t width, std::uint32_t height) = 0;

    // Replaces a texture's contents with raw pixels of ::zvl::fxr::attachment_format
    // `format`. Depth 1 makes a 2D texture, more a 3D one. Row stride 0 means
    // tightly packed rows. The storage is charged to the effect's device
    // account on the terms given first; a refusal (zvl::limit_error) leaves
    // the texture as it was.
    virtual void update_texture(std::uint32_t texture, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                                std::uint32_t depth, std::uint64_t row_stride, const void* pixels,
                                const charge_terms& terms) = 0;

    // The texture samples a texture object owned elsewhere from now on.
    virtual void set_external_texture(std::uint32_t texture, std::uint32_t native_name) = 0;

    // Replaces the texture by a KTX or KTX2 container's contents, keeping
    // its filter, wrap and mipmaps settings; charged as update_texture is.
    virtual void load_ktx_texture(std::uint32_t texture, const void* bytes, std::uint64_t size,
                                  const charge_terms& terms) = 0;

    // Replaces the whole per-frame vertex stream (its size was fixed at
    // creation).
    virtual void update_vertex_source(std::uint32_t vertex_source, const void* bytes) = 0;

    // Replaces the static vertex stream and the index data; a size of 0 or
    // a handler past the end skips that half. Both halves are charged to
    // the account before either is replaced; a refusal replaces neither.
    virtual void upload_mesh(std::uint32_t vertex_source, const void* vertex_bytes, std::uint64_t vertex_size,
                             std::uint32_t index_source, const void* index_bytes, std::uint64_t index_size,
                             std::uint32_t index_element_size) = 0;

    // Element size 0 draws non-indexed, 2 or 4 indexed.
    virtual void set_index_range(std::uint32_t drawable, std::uint32_t count, std::uint32_t first,
                                 std::uint32_t index_element_size) = 0;

    // Copies the uniform's slot size from the bytes into the CPU copy of the
    // uniform memory, which every render uploads before its first draw.
    virtual void update_uniform(std::uint32_t uniform, const void* bytes) = 0;

    virtual void set_sampler_texture(std::uint32_t shader, std::uint32_t sampler, std::uint32_t texture) = 0;

    // Executes the commands and copies the last pass into the draw
    // framebuffer bound at the call, rectangle (0, 0, width, height).
    virtual void render_to_framebuffer(std::uint32_t width, std::uint32_t height,
                                       const ::zvl::fxr::render_commands& commands) = 0;

    // Executes the commands, then does what read_pixels does.
    virtual bool render_and_read(const ::zvl::fxr::render_commands& commands, std::span<std::uint8_t> pixels) = 0;

    // The framebuffer the host has bound for drawing at the call, for
    // blit_to_framebuffer; 0 for the default one and for back ends that
    // draw into no bound framebuffer.
    virtual std::uint32_t bound_framebuffer() = 0;

    // Copies the last pass again into the framebuffer; nothing before the
    // first render.
    virtual void blit_to_framebuffer(std::uint32_t framebuffer, std::uint32_t width, std::uint32_t height) = 0;

    // The last pass's first colour target, 4 bytes per pixel, top row first.
    // False, and nothing written, when `pixels` cannot hold the last pass.
    // Reads nothing (and returns true) before the first render.
    virtual bool read_pixels(std::span<std::uint8_t> pixels) = 0;

    // The 4 bytes of pixel (x, y) of the pass's first colour target.
    virtual std::uint32_t read_pixel(std::uint64_t pass, std::uint32_t x, std::uint32_t y) = 0;

    virtual void* native_device() = 0;

    virtual void create_pipelines(const ::zvl::fxr::frame_resources& resources) = 0;
    virtual void create_textures(const ::zvl::fxr::frame_resources& resources) = 0;
    virtual void create_framebuffers(const ::zvl::fxr::frame_resources& resources) = 0;
    virtual void create_buffers(const ::zvl::fxr::frame_resources& resources) = 0;
    virtual void create_drawables(const ::zvl::fxr::frame_resources& resources) = 0;
    // All of the above, in the order textures, framebuffers, pipelines,
    // buffers, drawables.
    virtual void create_resources(const ::zvl::fxr::frame_resources& resources) = 0;
    // Objects for the records appended to the resources' textures, vertex
    // sources, index sources and drawables since the back end made its
    // own: those past the back end's lists, in order. Records already made
    // are left as they are. Shaders and passes are made once, at creation.
    virtual void create_added_resources(const ::zvl::fxr::frame_resources& resources) = 0;

    virtual ~fx_gpu() = default;
};

} // namespace zvl::fxr
