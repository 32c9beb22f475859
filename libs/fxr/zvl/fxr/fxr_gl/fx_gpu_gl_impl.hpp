/*
 * Declares the OpenGL form of fx_gpu as a thin shell around a gl_device that it alone owns. The
 * device type is only forward-declared, so code including this header does not pull in the
 * device's own header. After construction and create_resources, frames run through the render
 * calls, and records appended to the resources later are picked up by create_added_resources. The
 * output size kept beside the device always equals the last one asked for, raised to at least 1.
 */
#pragma once

#include "zvl/fxr/frame_resources.hpp"
#include "zvl/fxr/fx_gpu.hpp"

#include <cstdint>
#include <memory>

namespace zvl::fxr {

// A declaration is enough for the unique_ptr member as long as the constructor and destructor are
// defined where the type is complete.
class gl_device;

// The OpenGL back end. Needs the entry points loaded (zvl::gl::load_functions)
// and its context current on the calling thread for every operation.
class fx_gpu_gl_impl final : public fx_gpu {
public:
    // Builds the uniform storage and the pass records; call
    // create_resources with the same resources right after.
    fx_gpu_gl_impl(std::uint32_t width, std::uint32_t height, const ::zvl::fxr::frame_resources& resources,
                   std::shared_ptr<device_account> account = nullptr);
    ~fx_gpu_gl_impl() override;

    void resize(std::uint32_t width, std::uint32_t height) override;
    void update_texture(std::uint32_t texture, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                        std::uint32_t depth, std::uint64_t row_stride, const void* pixels,
                        const charge_terms& terms) override;
    void set_external_texture(std::uint32_t texture, std::uint32_t native_name) override;
    void load_ktx_texture(std::uint32_t texture, const void* bytes, std::uint64_t size,
                          const charge_terms& terms) override;
    void update_vertex_source(std::uint32_t vertex_source, const void* bytes) override;
    void upload_mesh(std::uint32_t vertex_source, const void* vertex_bytes, std::uint64_t vertex_size,
                     std::uint32_t index_source, const void* index_bytes, std::uint64_t index_size,
                     std::uint32_t index_element_size) override;
    void set_index_range(std::uint32_t drawable, std::uint32_t count, std::uint32_t first,
                         std::uint32_t index_element_size) override;
    void update_uniform(std::uint32_t uniform, const void* bytes) override;
    void set_sampler_texture(std::uint32_t shader, std::uint32_t sampler, std::uint32_t texture) override;
    void render_to_framebuffer(std::uint32_t width, std::uint32_t height,
                               const ::zvl::fxr::render_commands& commands) override;
    // Besides filling the span, this draws the last pass into the bound draw framebuffer at
    // width() by height().
    bool render_and_read(const ::zvl::fxr::render_commands& commands, std::span<std::uint8_t> pixels) override;
    std::uint32_t bound_framebuffer() override;
    void blit_to_framebuffer(std::uint32_t framebuffer, std::uint32_t width, std::uint32_t height) override;
    bool read_pixels(std::span<std::uint8_t> pixels) override;
    std::uint32_t read_pixel(std::uint64_t pass, std::uint32_t x, std::uint32_t y) override;
    // Returns null: OpenGL works through the current context, not through a device object.
    void* native_device() override;
    void create_pipelines(const ::zvl::fxr::frame_resources& resources) override;
    void create_textures(const ::zvl::fxr::frame_resources& resources) override;
    void create_framebuffers(const ::zvl::fxr::frame_resources& resources) override;
    void create_buffers(const ::zvl::fxr::frame_resources& resources) override;
    void create_drawables(const ::zvl::fxr::frame_resources& resources) override;
    void create_resources(const ::zvl::fxr::frame_resources& resources) override;
    void create_added_resources(const ::zvl::fxr::frame_resources& resources) override;

    // The requested output size, not that of a pass: a pass keeps its old size when the account
    // refuses the storage for a new one.
    std::uint32_t width() const noexcept { return m_width; }
    std::uint32_t height() const noexcept { return m_height; }

private:
    // Its destructor makes GL calls, so the context must be current when this object is destroyed.
    std::unique_ptr<gl_device> m_device;
    std::uint32_t m_width;
    std::uint32_t m_height;
};

} // namespace zvl::fxr
