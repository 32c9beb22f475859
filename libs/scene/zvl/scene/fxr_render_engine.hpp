#pragma once

#include "zvl/scene/render_surface.hpp"

#include <zvl/fxr/device_account.hpp>
#include <zvl/fxr/fx_gpu.hpp>
#include <zvl/fxr/render_command.hpp>
#include <zvl/interfaces/render_backend_type.hpp>
#include <zvl/utils/log.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zvl {

class assets_builder;
class resource_context;
class scene;
struct mesh_descriptor;
struct texture_upload;

// A caller's read-back buffer: an owned pixel array with its deleter and
// its capacity in bytes.
struct pixel_buffer {
    std::uint8_t* data = nullptr;
    std::function<void(std::uint8_t*)> deleter;
    std::size_t capacity = 0;

    pixel_buffer() = default;
    pixel_buffer(const pixel_buffer&) = delete;
    pixel_buffer& operator=(const pixel_buffer&) = delete;
    ~pixel_buffer()
    {
        if (data != nullptr && deleter)
            deleter(data);
    }
};

struct extent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The render engine of one scene. Before its GPU build everything the
// effect creates goes into the builders of the back-end context, and
// parameter values and sampler bindings wait in pending maps; the build,
// run once at activation, creates the back end from the frame resources,
// frees the CPU copies and replays the pending changes; afterwards every
// change goes straight to the back end. Render thread only (an
// asynchronous load fills the builders under the player's mutex).
class fxr_render_engine : logged_object {
public:
    // What the GPU build creates a back end from.
    struct gpu_request {
        interfaces::render_backend_type type;
        std::uint32_t width;  // never 0
        std::uint32_t height; // never 0
        const ::zvl::fxr::frame_resources& resources;
        const render_surface& surface;
        bool present_drawable;
        // The effect's device memory, which the back end charges.
        std::shared_ptr<fxr::device_account> account;
    };
    using gpu_factory = std::function<std::unique_ptr<zvl::fxr::fx_gpu>(const gpu_request&)>;

    // Throws std::runtime_error "unsupported backend type." for a type
    // other than 0 or 1.
    fxr_render_engine(extent effect_size, extent surface_size, interfaces::render_backend_type backend_type,
                      resource_context* context, bool present_drawable);
    ~fxr_render_engine() override;
    // Assets watch this address.
    fxr_render_engine(const fxr_render_engine&) = delete;
    fxr_render_engine& operator=(const fxr_render_engine&) = delete;

    // The GPU build, once: a built engine ignores later calls. Exceptions
    // are logged and propagate; a build that fails leaves the engine not
    // built.
    void build(const render_surface& surface, scene& scene);

    // Renders into the back end's output and reads it into `pixels`
    // (effect width x height x 4 bytes); returns 1 when read. Throws
    // std::logic_error before the build.
    std::uint32_t draw(scene& scene, std::span<std::uint8_t> pixels);
    // Draws onto the host's bound framebuffer; does nothing before the
    // build.
    void draw_to_framebuffer(scene& scene);

    // One uniform value of a parameter list; `value` holds the entry's type
    // size (at most 64 bytes). Throws std::logic_error for an unknown list
    // or entry.
    void set_parameter(std::uint64_t list_handler, std::uint32_t position, const void* value);
    void set_shader_texture(std::uint32_t shader_handler, std::uint32_t sampler, std::uint32_t texture_handler);
    // Before the build only; later entries move down one position.
    void remove_parameter_entry(std::uint64_t list_handler, std::uint32_t position);
    // Before the build only.
    void remove_shader_sampler(std::uint32_t shader_handler, std::uint32_t sampler);
    // After the build a raw upload whose data does not cover its pixels, or
    // RGBA32F data with a row stride, throws std::invalid_argument and the
    // texture keeps its contents.
    // Contents with data are charged to the effect's device account on the
    // upload's terms, in place of what the texture held; past it,
    // zvl::limit_error and the texture keeps its contents. The bytes the
    // upload's source holds in the account are not counted against it.
    void update_texture(std::uint32_t texture_handler, const texture_upload& upload);
    // Refuses as update_texture would, before the contents are made (from
    // a file's header, say), so a refused load costs little; `what` names
    // the texture in the error.
    void check_texture_bytes(std::uint32_t texture_handler, std::uint64_t bytes, std::string_view what);
    // The effect's device account, shared with the back end and with what
    // holds bytes in it apart from the device (image resources), which may
    // outlive the engine.
    std::shared_ptr<fxr::device_account> device_account_link() const;
    void update_mesh(std::uint64_t mesh_handler, const mesh_descriptor& descriptor);

    // Grows the buffer to at least `size` zeroed bytes; a buffer that holds
    // that much already is kept with its contents.
    static void reserve_pixel_buffer(pixel_buffer& buffer, std::size_t size);

    // Reads pixel (x, y) of the pass's first colour target at the end of
    // the next draw; a later request replaces an unserved one.
    void request_read_pixel(std::uint64_t pass_handler, std::uint32_t x, std::uint32_t y);
    // The served pixel, once: clears the ready flag.
    std::optional<std::uint32_t> take_read_pixel();

    // Watches the engine without keeping it: expires when its destruction
    // begins. Assets can outlive their scene (a script or the host keeps
    // the asset manager or an image); they must not reach the engine then.
    std::weak_ptr<fxr_render_engine> observer() const noexcept { return m_observed; }

    assets_builder& get_assets_builder() noexcept { return *m_assets_builder; }
    zvl::fxr::fx_gpu* backend() const noexcept { return m_backend.get(); }
    // The back end for an operation on a texture or vertex source that may
    // have been added since the build: the objects of added records are
    // made first. Empty before the build.
    zvl::fxr::fx_gpu* backend_with_added_objects();
    bool is_built() const noexcept { return m_built; }
    // Textures and meshes added after the build get handlers past those
    // handed over, and their GPU objects before the next frame (or before
    // an operation needs them). Pipelines, passes and the uniform table are
    // made once, at the build: what needs them cannot be made later. Once
    // built, throws std::logic_error "<kind> `<name>` cannot be created
    // after the build".
    void refuse_after_build(const char* kind, const std::string& name) const;
    // Elements of the float-to-half buffer, the largest count so far.
    std::size_t half_float_capacity() const noexcept { return m_half_float_capacity; }
    interfaces::render_backend_type backend_type() const noexcept { return m_backend_type; }
    extent effect_size() const noexcept { return m_effect_size; }
    extent surface_size() const noexcept { return m_surface_size; }
    void set_effect_size(extent size) noexcept { m_effect_size = size; }
    void set_surface_size(extent size) noexcept { m_surface_size = size; }

    // How the back end is made: the default makes the OpenGL back end and
    // refuses Metal, which this build lacks; tests record instead.
    void set_gpu_factory(gpu_factory factory) { m_gpu_factory = std::move(factory); }

private:
    struct pending_pixel_read {
        std::uint64_t pass = ~std::uint64_t{0};
        std::uint32_t x = 0;
        std::uint32_t y = 0;
    };

    ::zvl::fxr::frame_resources& prepare_resources(scene& scene);
    void create_gpu(const ::zvl::fxr::frame_resources& resources, const render_surface& surface);
    void apply_pending_updates();
    void encode_frame(scene& scene);
    void serve_pixel_read();
    void set_shader_texture_built(std::uint32_t shader_handler, std::uint32_t sampler, std::uint32_t texture_handler);
    void upload_raw_pixels(std::uint32_t texture_handler, const texture_upload& upload, const fxr::charge_terms& terms);
    void make_added_objects();
    template <class F>
    auto logged(F&& action) -> decltype(action());

    extent m_surface_size;
    extent m_effect_size;
    interfaces::render_backend_type m_backend_type;
    bool m_present_drawable;
    bool m_built = false;
    gpu_factory m_gpu_factory;
    pending_pixel_read m_pending_pixel_read;
    std::uint32_t m_read_pixel = 0;
    bool m_read_pixel_ready = false;
    // Textures, vertex sources, index sources and drawables the back end
    // has made; records past these counts were added after the build.
    std::array<std::size_t, 4> m_made_objects{};

    // Owns nothing (the deleter does nothing): only its expiry matters.
    std::shared_ptr<fxr_render_engine> m_observed{this, [](fxr_render_engine*) {}};
    // Destroyed in reverse: half-float buffer, pending samplers, pending
    // parameters, assets builder, commands, back end.
    std::unique_ptr<zvl::fxr::fx_gpu> m_backend;
    ::zvl::fxr::render_commands m_commands;
    std::unique_ptr<zvl::assets_builder> m_assets_builder;
    std::unordered_map<std::uint64_t, std::unordered_map<std::uint32_t, std::array<std::uint8_t, 64>>>
        m_pending_parameters;
    std::unordered_map<std::uint32_t, std::unordered_map<std::uint32_t, std::uint32_t>> m_pending_samplers;
    std::unique_ptr<std::uint16_t[]> m_half_float_buffer;
    std::size_t m_half_float_capacity = 0;
};

} // namespace zvl
