// A scene for the benchmarks: over a do-nothing back end, with an empty
// render list so that an engine can be built against it.
#pragma once

#include <zvl/interfaces/render_list.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/types/event_manager.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/resource_manager.hpp>

#include "bench_effect_folder.hpp"
#include "null_gpu.hpp"

#include <cstdint>
#include <memory>

namespace zvl::bench {

struct bench_scene {
    struct fixed_surface final : zvl::asset_manager_delegate {
        std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {64, 64}; }
    };

    zvl::event_manager events;
    fixed_surface delegate;
    zvl::resource_context context;
    std::shared_ptr<zvl::asset_manager> assets = std::make_shared<zvl::asset_manager>(
        delegate, unused<zvl::video_player>(), unused<zvl::audio_manager>(), context);
    zvl::scene owner{"bench", events, assets, context, {64, 64}, {64, 64}, zvl::interfaces::render_backend_type::opengl,
                     false};

    bench_scene()
    {
        owner.render_engine().set_gpu_factory(
            [](const zvl::fxr_render_engine::gpu_request&) { return std::make_unique<zvl::test::null_gpu>(); });
        owner.set_render_list(zvl::interfaces::render_list::create("list"));
    }
    void build() { owner.render_engine().build({}, owner); }
};

// A black RGBA camera image of the surface's size, added to frame.
inline void add_black_camera_image(zvl::frame_data& frame)
{
    auto* pixels = new std::uint8_t[64 * 64 * 4]();
    auto image = zvl::make_event<zvl::full_image_t>(
        zvl::full_image_t::create_bpc8(pixels, 64 * 4, 64, 64, zvl::pixel_buffer_format::bpc8_rgba,
                                       zvl::camera_orientation::deg_0, false, [](std::uint8_t* p) { delete[] p; }));
    image->full_roi = {0, 0, 64, 64};
    frame.add_event(std::move(image));
}

} // namespace zvl::bench
