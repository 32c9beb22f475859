#pragma once

#include "zvl/fxr/device_account.hpp"
#include "zvl/fxr/frame_resources.hpp"
#include "zvl/fxr/fxr_gl/gl_nearest_samplers.hpp"
#include "zvl/fxr/fxr_gl/gl_pass.hpp"
#include "zvl/fxr/fxr_gl/gl_pipeline.hpp"
#include "zvl/fxr/fxr_gl/texture.hpp"
#include "zvl/fxr/gl/gl_functions.hpp"
#include "zvl/fxr/render_command.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace zvl::fxr {

struct gl_vertex_buffers {
    GLuint dynamic_buffer = 0; // 0 when the source has no per-frame stream
    GLuint static_buffer = 0;  // 0 when the source has no static data
    std::uint64_t dynamic_size = 0;
};

struct gl_drawable {
    std::uint32_t count = 0;
    // First vertex of a non-indexed drawable, or byte offset of the first index.
    std::uint32_t start = 0;
    GLenum index_type = 0; // 0 non-indexed, GL_UNSIGNED_SHORT or GL_UNSIGNED_INT
    GLuint vertex_array = 0;
};

// Every uniform of the scene at a fixed slot of one buffer, written on the
// CPU and uploaded once per execution.
class gl_uniform_storage {
public:
    // Charges the buffer to the account before making it.
    gl_uniform_storage(const std::vector<::zvl::fxr::uniform_info>& uniforms, device_account& account);
    ~gl_uniform_storage();
    gl_uniform_storage(const gl_uniform_storage&) = delete;
    gl_uniform_storage& operator=(const gl_uniform_storage&) = delete;

    void update(std::uint32_t uniform, const void* bytes);
    // Uploads the CPU copy and binds the whole buffer to binding point 0.
    void upload() const;

    GLuint buffer = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slots; // {offset, size} per uniform
    std::vector<std::uint8_t> cpu_copy;
};

// Declares attribute `location` of `type` at `offset` in a buffer of
// `stride` bytes, and advances the offset by the type's size.
void setup_vertex_attribute(GLuint location, std::uint32_t type, GLsizei stride, std::uint64_t& offset);

// The OpenGL objects made from one frame-resources set; lists are ordered
// like the frame-resources lists, so handlers index them directly.
class gl_device {
public:
    // Builds the uniform storage and the pass records (no pass storage yet).
    // Every allocation is charged to `account` before it is made (a null
    // account: one without a limit).
    gl_device(std::uint32_t output_width, std::uint32_t output_height, const ::zvl::fxr::frame_resources& resources,
              std::shared_ptr<device_account> account = nullptr);
    ~gl_device();
    gl_device(const gl_device&) = delete;
    gl_device& operator=(const gl_device&) = delete;

    void create_textures(const ::zvl::fxr::frame_resources& resources);
    // Framebuffers of pass 0 up to the number of passes in `resources`.
    void create_framebuffers(const ::zvl::fxr::frame_resources& resources);
    void create_pipelines(const ::zvl::fxr::frame_resources& resources);
    void create_buffers(const ::zvl::fxr::frame_resources& resources, bool finish);
    void create_drawables(const ::zvl::fxr::frame_resources& resources);
    // See fx_gpu::create_added_resources.
    void create_added_resources(const ::zvl::fxr::frame_resources& resources);

    // A pass whose storage at the new size the account refuses keeps its
    // size, with the refusal logged.
    void resize(std::uint32_t output_width, std::uint32_t output_height);
    void load_ktx_texture(std::uint32_t texture, const void* bytes, std::uint64_t size, const charge_terms& terms = {});
    void upload_texture(std::uint32_t texture, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                        std::uint32_t depth, std::uint64_t row_stride, const void* pixels, const charge_terms& terms);
    void update_vertex_source(std::uint32_t vertex_source, const void* bytes);
    void upload_mesh(std::uint32_t vertex_source, const void* vertex_bytes, std::uint64_t vertex_size,
                     std::uint32_t index_source, const void* index_bytes, std::uint64_t index_size);
    void set_index_range(std::uint32_t drawable, std::uint32_t count, std::uint32_t first,
                         std::uint32_t index_element_size);

    struct rectangle {
        GLint x = 0;
        GLint y = 0;
        GLsizei width = 0;
        GLsizei height = 0;
    };
    // Executes the commands and copies the last pass into the draw
    // framebuffer bound at the call, rectangle `target`. Leaves vertex array
    // 0 bound.
    void execute(const rectangle& target, const ::zvl::fxr::render_commands& commands);

    // See fx_gpu::read_pixels and fx_gpu::read_pixel.
    bool read_pixels(std::span<std::uint8_t> pixels);
    std::uint32_t read_pixel(std::uint64_t pass, std::uint32_t x, std::uint32_t y);
    void blit_last_pass(GLuint framebuffer, GLsizei width, GLsizei height);

    // The effect's device memory, shared with its loaders; first made,
    // last gone.
    std::shared_ptr<device_account> account;
    std::vector<gl_program_entry> programs;
    std::vector<gl_texture> textures;
    std::vector<gl_pass> passes;
    std::vector<gl_pipeline> pipelines;
    gl_pipeline default_pipeline;
    std::vector<gl_vertex_buffers> vertex_buffers;
    std::vector<GLuint> index_buffers;
    std::vector<gl_drawable> drawables;
    std::vector<GLuint> vertex_arrays;
    gl_uniform_storage uniforms;
    gl_nearest_samplers nearest_samplers;
    std::optional<std::size_t> last_pass;
    // Per texture, the one pass with it as attachment, or no_handler
    // (none, or several: passes that share a texture are never allocated
    // on first use).
    std::vector<std::uint32_t> attachment_owners;

    // Makes the storage and framebuffers of a pass allocated on first use,
    // with the initial clear of its attachments; nothing for other passes.
    void make_pass_storage(std::size_t pass);

    // Bit t set: a command of type t carried a handler past its list, and
    // that was reported.
    std::uint32_t reported_bad_commands = 0;

private:
    template <class F>
    void for_each_attachment_texture(const gl_pass& pass, F&& f) const;
    // Charges the storage of the pass at its size (at the given one when
    // set), all of it or none: a refusal leaves the charges as they were.
    void charge_pass_storage(std::size_t pass, std::uint32_t width, std::uint32_t height);
    bool waits_for_owner(std::size_t texture) const;
    void make_sampled_storage(const gl_pipeline& pipeline);
    void make_texture(std::size_t index, const ::zvl::fxr::texture_info& info);
    void add_buffers(const ::zvl::fxr::frame_resources& resources, std::size_t first_vertex_source,
                     std::size_t first_index_source);
    void add_drawables(const ::zvl::fxr::frame_resources& resources, std::size_t first);
    bool handlers_in_range(const ::zvl::fxr::render_command& command);
    void begin_pass(std::optional<std::size_t>& current, std::size_t next);
    void draw(const ::zvl::fxr::render_command& command, gl_pipeline_state& state, GLuint& bound_vertex_array);
    void set_texture(const ::zvl::fxr::render_command& command);
    void set_sampler_filter(const ::zvl::fxr::render_command& command);
};

} // namespace zvl::fxr
