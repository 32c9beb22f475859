#pragma once

// Doubles for the render-engine tests: a back end that records what it is
// asked to do, and a scene with nothing to draw for engines that are not a
// scene's own.

#include "null_gpu.hpp"
#include "thrown_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zvl::test {

// Records every call; uniform writes keep 64 bytes of the value.
class recording_gpu final : public null_gpu {
public:
    struct uniform_write {
        std::uint32_t uniform;
        std::vector<std::uint8_t> bytes;
    };
    struct sampler_write {
        std::uint32_t shader, sampler, texture;
    };
    struct texture_write {
        std::uint32_t texture, format, width, height, depth;
        std::uint64_t row_stride;
        std::vector<std::uint8_t> pixels;
    };
    struct mesh_upload {
        std::uint32_t vertex_source;
        std::uint64_t vertex_size;
        std::uint32_t index_source;
        std::uint64_t index_size;
        std::uint32_t element_size;
    };
    struct index_range {
        std::uint32_t drawable, count, first, element_size;
    };

    std::vector<uniform_write> uniforms;
    std::vector<sampler_write> samplers;
    std::vector<texture_write> textures;
    std::vector<std::vector<std::uint8_t>> ktx_loads;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> external_textures; // texture, native name
    std::vector<mesh_upload> meshes;
    std::vector<index_range> ranges;
    std::vector<std::uint32_t> vertex_source_updates;
    std::vector<std::vector<std::uint8_t>> vertex_source_bytes; // by update, as many as the stream has
    std::vector<const void*> vertex_source_data;                // what each update read from
    std::vector<std::uint64_t> dynamic_sizes;                   // by vertex source, from the build
    std::vector<std::uint32_t> uniform_types;                   // by uniform, from the build
    ::zvl::fxr::render_commands drawn;                          // the list of the last frame drawn to the framebuffer
    std::vector<std::string> calls;
    std::uint32_t pixel_value = 0xAABBCCDDu;
    std::size_t texture_pixel_bytes = 0; // how many bytes update_texture copies

    void resize(std::uint32_t, std::uint32_t) override { calls.push_back("resize"); }
    void update_texture(std::uint32_t texture, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                        std::uint32_t depth, std::uint64_t row_stride, const void* pixels,
                        const fxr::charge_terms&) override
    {
        const auto* p = static_cast<const std::uint8_t*>(pixels);
        textures.push_back(
            {texture, format, width, height, depth, row_stride, std::vector<std::uint8_t>(p, p + texture_pixel_bytes)});
    }
    void set_external_texture(std::uint32_t texture, std::uint32_t native_name) override
    {
        external_textures.emplace_back(texture, native_name);
    }
    void load_ktx_texture(std::uint32_t, const void* bytes, std::uint64_t size, const fxr::charge_terms&) override
    {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        ktx_loads.emplace_back(p, p + size);
    }
    // Keeps as many bytes as the source's per-frame stream has, as a back
    // end reads.
    void update_vertex_source(std::uint32_t vertex_source, const void* bytes) override
    {
        vertex_source_updates.push_back(vertex_source);
        vertex_source_data.push_back(bytes);
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        const std::size_t size = vertex_source < dynamic_sizes.size() ? dynamic_sizes[vertex_source] : 0;
        vertex_source_bytes.emplace_back(p, p + size);
    }
    void upload_mesh(std::uint32_t vertex_source, const void*, std::uint64_t vertex_size, std::uint32_t index_source,
                     const void*, std::uint64_t index_size, std::uint32_t element_size) override
    {
        meshes.push_back({vertex_source, vertex_size, index_source, index_size, element_size});
    }
    void set_index_range(std::uint32_t drawable, std::uint32_t count, std::uint32_t first,
                         std::uint32_t element_size) override
    {
        ranges.push_back({drawable, count, first, element_size});
    }
    // Reads as many bytes as the uniform's type has, as a back end does,
    // and keeps them zero-padded to 64.
    void update_uniform(std::uint32_t uniform, const void* bytes) override
    {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        const std::size_t size = uniform < uniform_types.size() ? 16u * (uniform_types[uniform] + 1) : 64u;
        std::vector<std::uint8_t> kept(64, 0);
        std::copy(p, p + std::min<std::size_t>(size, 64), kept.begin());
        uniforms.push_back({uniform, std::move(kept)});
    }
    void set_sampler_texture(std::uint32_t shader, std::uint32_t sampler, std::uint32_t texture) override
    {
        samplers.push_back({shader, sampler, texture});
    }
    void render_to_framebuffer(std::uint32_t, std::uint32_t, const ::zvl::fxr::render_commands& commands) override
    {
        calls.push_back("render_to_framebuffer");
        drawn = commands;
    }
    bool render_and_read(const ::zvl::fxr::render_commands&, std::span<std::uint8_t>) override
    {
        calls.push_back("render_and_read");
        return true;
    }
    std::uint32_t read_pixel(std::uint64_t, std::uint32_t, std::uint32_t) override
    {
        calls.push_back("read_pixel");
        return pixel_value;
    }
    void create_resources(const ::zvl::fxr::frame_resources& resources) override
    {
        calls.push_back("create_resources");
        for (const auto& uniform : resources.uniforms)
            uniform_types.push_back(uniform.type);
        for (const auto& source : resources.vertex_sources)
            dynamic_sizes.push_back(source.dynamic_data_size);
        made = {resources.textures.size(), resources.vertex_sources.size(), resources.index_sources.size(),
                resources.drawables.size()};
    }
    // Counts of textures, vertex sources, index sources and drawables made
    // so far, with what each record held when it was made.
    std::vector<std::size_t> made;
    std::vector<std::vector<std::uint8_t>> added_texture_data;
    void create_added_resources(const ::zvl::fxr::frame_resources& resources) override
    {
        calls.push_back("create_added_resources");
        for (std::size_t i = made[0]; i < resources.textures.size(); ++i)
            added_texture_data.push_back(resources.textures[i].data);
        for (std::size_t i = made[1]; i < resources.vertex_sources.size(); ++i)
            dynamic_sizes.push_back(resources.vertex_sources[i].dynamic_data_size);
        made = {resources.textures.size(), resources.vertex_sources.size(), resources.index_sources.size(),
                resources.drawables.size()};
    }
};

inline std::vector<std::uint8_t> bytes_of(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    return {p, p + size};
}

} // namespace zvl::test

#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/fxr_render_engine.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/meshes/mesh_descriptor.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/types/event_manager.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <memory>

namespace zvl::test {

// The asset manager stores the player's video player and audio manager;
// the scenes here never reach them.
template <class T>
T& unreached_reference()
{
    alignas(16) static unsigned char storage[64] = {};
    return *reinterpret_cast<T*>(storage);
}

// A scene with an empty render list, no entities and no assets: what an
// engine that is not the scene's own encodes from. Lives to process exit.
inline scene& empty_scene()
{
    struct no_surface final : asset_manager_delegate {
        std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {0, 0}; }
    };
    struct holder {
        event_manager events;
        no_surface delegate;
        resource_context context;
        std::shared_ptr<asset_manager> assets = std::make_shared<asset_manager>(
            delegate, unreached_reference<video_player>(), unreached_reference<audio_manager>(), context);
        scene empty{"empty", events, assets, context, {1, 1}, {1, 1}, interfaces::render_backend_type::opengl, true};
        holder() { empty.set_render_list(interfaces::render_list::create("empty")); }
    };
    static holder h;
    return h.empty;
}

// The scene an engine of its own is built and drawn with.
inline scene& unused_scene() { return empty_scene(); }

// An engine whose GPU build makes a recording back end.
struct recording_engine {
    explicit recording_engine(interfaces::render_backend_type type = interfaces::render_backend_type::opengl)
        : engine({4, 4}, {8, 8}, type, nullptr, true)
    {
        engine.set_gpu_factory([this](const fxr_render_engine::gpu_request& request) {
            auto made = std::make_unique<recording_gpu>();
            gpu = made.get();
            width = request.width;
            height = request.height;
            return made;
        });
    }

    void build() { engine.build(render_surface{}, empty_scene()); }

    fxr_render_engine engine;
    recording_gpu* gpu = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

} // namespace zvl::test
