/*
 * Stubs the fx_gpu operations with bodies that read no argument and keep no state, so calls may
 * come in any order and leave nothing behind. Operations that return a value give a fixed answer:
 * true where they report success, 0 or null otherwise. A derived class therefore starts from calls
 * that succeed and has no base state to look after.
 */
#pragma once

// A back end that does nothing, for tests and benchmarks that override the
// few operations they observe.

#include <zvl/fxr/fx_gpu.hpp>

namespace zvl::test {

class null_gpu : public fxr::fx_gpu {
public:
    void resize(std::uint32_t, std::uint32_t) override {}
    void update_texture(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t,
                        const void*, const fxr::charge_terms&) override
    {}
    void set_external_texture(std::uint32_t, std::uint32_t) override {}
    void load_ktx_texture(std::uint32_t, const void*, std::uint64_t, const fxr::charge_terms&) override {}
    void update_vertex_source(std::uint32_t, const void*) override {}
    void upload_mesh(std::uint32_t, const void*, std::uint64_t, std::uint32_t, const void*, std::uint64_t,
                     std::uint32_t) override
    {}
    void set_index_range(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void update_uniform(std::uint32_t, const void*) override {}
    void set_sampler_texture(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void render_to_framebuffer(std::uint32_t, std::uint32_t, const ::zvl::fxr::render_commands&) override {}
    // Reports success without writing to the span, so the caller's buffer keeps what it held
    // before. A test that checks pixels has to override this.
    bool render_and_read(const ::zvl::fxr::render_commands&, std::span<std::uint8_t>) override { return true; }
    // Stays 0 even after render_to_framebuffer or blit_to_framebuffer, as neither records its
    // arguments.
    std::uint32_t bound_framebuffer() override { return 0; }
    void blit_to_framebuffer(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    bool read_pixels(std::span<std::uint8_t>) override { return true; }
    std::uint32_t read_pixel(std::uint64_t, std::uint32_t, std::uint32_t) override { return 0; }
    // Null here, so code under test must not dereference the device it gets.
    void* native_device() override { return nullptr; }
    void create_pipelines(const ::zvl::fxr::frame_resources&) override {}
    void create_textures(const ::zvl::fxr::frame_resources&) override {}
    void create_framebuffers(const ::zvl::fxr::frame_resources&) override {}
    void create_buffers(const ::zvl::fxr::frame_resources&) override {}
    void create_drawables(const ::zvl::fxr::frame_resources&) override {}
    void create_resources(const ::zvl::fxr::frame_resources&) override {}
    void create_added_resources(const ::zvl::fxr::frame_resources&) override {}
};

} // namespace zvl::test
