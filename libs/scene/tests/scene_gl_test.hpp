#pragma once

// A scene and its asset manager drawn by the OpenGL back end into the
// square host framebuffer of a gl_engine_test.

#include "gl_engine_test.hpp"
#include "render_test_support.hpp"

#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/interfaces/render_target.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/internal/assets/images/attachment.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/types/event_manager.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace zvl::test {

class scene_gl_test : public gl_engine_test {
protected:
    explicit scene_gl_test(int size) : gl_engine_test(size, size), surface(static_cast<std::uint32_t>(size)) {}

    // The effect's resource context is read from here on: a fixture that
    // adds lookup prefixes adds them before this runs.
    void SetUp() override
    {
        gl_engine_test::SetUp();
        if (HasFatalFailure())
            return;
        const std::uint32_t size = surface.size;
        assets = std::make_shared<asset_manager>(surface, unreached_reference<video_player>(),
                                                 unreached_reference<audio_manager>(), effect);
        owner = std::make_shared<scene>("effect", events, assets, effect, extent{size, size}, extent{size, size},
                                        interfaces::render_backend_type::opengl, true);
    }

    void TearDown() override
    {
        // The scene holds the only reference left, so its assets go before
        // its render engine.
        assets.reset();
        owner.reset();
        gl_engine_test::TearDown();
    }

    // A render target cleared to blue, drawn by one task of a new layer.
    std::shared_ptr<interfaces::layer> blue_target_task()
    {
        auto target = assets->create_render_target("target");
        auto colour = std::dynamic_pointer_cast<assets::attachment>(
            assets->create_image("colour", interfaces::image_type::attachment));
        interfaces::attachment_info info = colour->get_info();
        info.clear_color = {0.f, 0.f, 1.f, 1.f};
        colour->set_info(info);
        target->add_attachment(colour);
        auto layer = interfaces::layer::create("layer");
        auto list = interfaces::render_list::create("list");
        list->add_task(layer, target, std::nullopt);
        owner->set_render_list(list);
        return layer;
    }

    void frame()
    {
        frame_data data;
        owner->update(data, 0, {0.f, 0.f, 0.f, 1.f});
        owner->draw();
    }

    struct square_surface final : asset_manager_delegate {
        explicit square_surface(std::uint32_t side) : size(side) {}
        std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {size, size}; }
        std::uint32_t size;
    };

    event_manager events;
    square_surface surface;
    resource_context effect;
    std::shared_ptr<asset_manager> assets;
    std::shared_ptr<scene> owner;
};

} // namespace zvl::test
