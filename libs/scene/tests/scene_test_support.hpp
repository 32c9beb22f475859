#pragma once

// A scene over a recording back end, with the parts its constructor takes
// by reference.

#include "render_test_support.hpp"

#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/scene/camera.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/full_image.hpp>

namespace zvl::test {

// A w x h RGBA camera image, its rectangle as the orientation gives it.
inline full_image_t camera_image(std::uint32_t w, std::uint32_t h,
                                 camera_orientation orientation = camera_orientation::deg_0)
{
    auto* pixels = new std::uint8_t[std::size_t{w} * h * 4]();
    return full_image_t::create_bpc8(pixels, static_cast<std::int32_t>(w * 4), w, h, pixel_buffer_format::bpc8_rgba,
                                     orientation, false, [](std::uint8_t* p) { delete[] p; });
}

// The values the back end received for a uniform, newest last.
inline std::vector<float> last_uniform(const recording_gpu& gpu, std::uint32_t uniform, std::size_t floats)
{
    for (auto it = gpu.uniforms.rbegin(); it != gpu.uniforms.rend(); ++it)
        if (it->uniform == uniform) {
            std::vector<float> values(floats);
            std::memcpy(values.data(), it->bytes.data(), floats * sizeof(float));
            return values;
        }
    return {};
}

struct scene_harness {
    struct fixed_surface final : asset_manager_delegate {
        std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {8, 8}; }
    };

    explicit scene_harness(interfaces::render_backend_type type = interfaces::render_backend_type::opengl,
                           extent effect = {4, 4}, extent surface = {8, 8})
        : owner(std::make_shared<zvl::scene>(
              "effect", events,
              std::make_shared<asset_manager>(delegate, unreached_reference<video_player>(),
                                              unreached_reference<audio_manager>(), context),
              context, effect, surface, type, true)),
          assets(owner->assets())
    {
        owner->render_engine().set_gpu_factory([this](const fxr_render_engine::gpu_request&) {
            auto made = std::make_unique<recording_gpu>();
            gpu = made.get();
            return made;
        });
    }

    void build() { owner->render_engine().build(render_surface{}, *owner); }
    fxr_render_engine& engine() { return owner->render_engine(); }
    fxr_resources_manager& lists() { return engine().get_assets_builder().get_resources_manager(); }
    // The back end's uniform behind an entry of one of the scene's lists;
    // valid after the build.
    std::uint32_t uniform_of(const char* list, std::uint32_t entry)
    {
        return lists().get_params_list(owner->params_list(list)).entries.at(entry).uniform;
    }
    // Builds with an empty render list when the test set none.
    void build_drawing_nothing()
    {
        if (!owner->get_render_list())
            owner->set_render_list(interfaces::render_list::create("list"));
        build();
    }
    std::shared_ptr<entity> create_entity(const std::string& name)
    {
        return std::static_pointer_cast<entity>(owner->create_entity(name));
    }

    event_manager events;
    fixed_surface delegate;
    resource_context context;
    // As in an effect, the scene holds the only reference to its asset
    // manager, so the assets go before the render engine they upload to.
    std::shared_ptr<zvl::scene> owner;
    asset_manager* assets;
    recording_gpu* gpu = nullptr;
};

} // namespace zvl::test
