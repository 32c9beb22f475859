#pragma once

// A scene over a recording back end, with the parts its constructor takes
// by reference.

#include "render_test_support.hpp"

#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/scene/camera.hpp>

namespace zvl::test {

struct scene_harness {
    struct fixed_surface final : asset_manager_delegate {
        std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {8, 8}; }
    };

    explicit scene_harness(interfaces::render_backend_type type = interfaces::render_backend_type::opengl,
                           extent effect = {4, 4}, extent surface = {8, 8})
        : assets(std::make_shared<asset_manager>(delegate, unused_reference<video_player>(),
                                                 unused_reference<audio_manager>(), context))
        , owner(std::make_shared<zvl::scene>("effect", events, assets, context, effect, surface, type, true))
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
    std::shared_ptr<entity> create_entity(const std::string& name)
    {
        return std::static_pointer_cast<entity>(owner->create_entity(name));
    }

    event_manager events;
    fixed_surface delegate;
    resource_context context;
    std::shared_ptr<asset_manager> assets;
    std::shared_ptr<zvl::scene> owner;
    recording_gpu* gpu = nullptr;
};

} // namespace zvl::test
