// The morph chain of one frame at 1280 x 720 on llvmpipe: a tracked face
// with one beauty and one lips morph on a morph-enabled layer, its four
// passes (the warp field drawn multisampled, its horizontal and vertical
// blur, the apply pass with the copy of the target into it) and the copy
// back into the target, against that last full-screen copy pass alone.
// Both run the commands the engine encodes for the frame and read the
// target back, which is what makes llvmpipe finish the work.

#include <zvl/interfaces/face_morphing.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/morphing.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/interfaces/render_target.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/internal/assets/images/attachment.hpp>
#include <zvl/scene/internal/assets/render_target.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/backend_context.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_commands_encoder.hpp>
#include <zvl/scene/internal/scene/layer.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/types/event_manager.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/zor_recognition_result.hpp>
#include <zvl/utils/resource_manager.hpp>

#include "../bench_gl_context.hpp"
#include "render_test_support.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace zvl;
namespace fxr_commands = ::zvl::fxr;

constexpr std::uint32_t k_width = 1280;
constexpr std::uint32_t k_height = 720;

// The morph shaders and the copy program come from the library's resource
// folder (the resource manager is one per process at a time).
struct library_files {
    library_files()
    {
        files.add_url_scheme_handler("file");
        files.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
    }
    resource_manager files;
};

struct frame_surface final : asset_manager_delegate {
    std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {k_width, k_height}; }
};

// A scene drawn by the OpenGL back end at the frame's size, one task of a
// morph-enabled layer holding a face tracker whose face carries a beauty
// and a lips morph, updated once with a frontal face.
class morphed_frame {
public:
    morphed_frame()
    {
        host.bind_draw();
        target = assets->create_render_target("target");
        target->add_attachment(assets->create_image("colour", interfaces::image_type::attachment));
        layer = interfaces::layer::create("layer");
        layer->enable_morphing(true);
        auto list = interfaces::render_list::create("list");
        list->add_task(layer, target, std::nullopt);
        owner->set_render_list(list);

        head = std::static_pointer_cast<entity>(owner->create_entity("head"));
        auto tracker = interfaces::face_tracker::create();
        tracker->set_face(assets->create_face("face"));
        head->add_component(tracker->as_component());
        owner->get_root()->add_child(head);
        add_morph("beauty", interfaces::morphing_type::beauty, "$builtin$meshes/beauty")
            ->as_beauty_morphing()
            ->set_face_weight(0.7f);
        add_morph("lips", interfaces::morphing_type::lips, "$builtin$meshes/lips_morph")->set_weight(0.5f);
        owner->render_engine().build(render_surface{}, *owner);
        if (!owner->render_engine().is_built())
            throw std::runtime_error("the engine did not build");
        update_with_face();
    }

    ~morphed_frame()
    {
        // The scene holds the only reference left, so the assets go before
        // its render engine.
        head.reset();
        layer.reset();
        target.reset();
        assets.reset();
        owner.reset();
        bench::gl_context().bind_default_framebuffer();
    }

    morphed_frame(const morphed_frame&) = delete;
    morphed_frame& operator=(const morphed_frame&) = delete;

    // The commands of one steady frame: the second, once the first has
    // taken the one-off passes.
    fxr_commands::render_commands encode()
    {
        auto& aggregate = owner->render_engine().get_assets_builder().get_backend_context().get_commands_aggregate();
        fxr_commands::render_commands commands;
        aggregate.encode_commands(*owner, commands);
        commands.clear();
        aggregate.encode_commands(*owner, commands);
        return commands;
    }

    // The back-end pass numbers of the layer's chain and of its target.
    struct chain_passes {
        std::uint32_t draw, apply, target;
    };
    chain_passes passes()
    {
        fxr_resources_manager& resources = owner->render_engine().get_assets_builder().get_resources_manager();
        const auto& drawn = static_cast<const ::zvl::layer&>(*layer);
        const morph_view& view = resources.get_morph(drawn.morph_handle());
        const auto& pass_target = dynamic_cast<const assets::render_target&>(*target);
        return {resources.get_pass(view.draw_pass).pass, resources.get_pass(view.apply_pass).pass,
                resources.get_pass(static_cast<std::uint64_t>(pass_target.pass_handle())).pass};
    }

    fxr_commands::fx_gpu& backend() { return *owner->render_engine().backend(); }

private:
    std::shared_ptr<interfaces::face_morphing> add_morph(const std::string& name, interfaces::morphing_type type,
                                                         const std::string& mesh_path)
    {
        auto morph = assets->create_morph(name, type);
        auto mesh = assets->create_static_mesh(name + " warp");
        assets->upload_mesh_data(mesh, mesh_path);
        morph->set_warp_mesh(mesh);
        auto component = interfaces::face_morphing::create(type);
        component->set_morphing(morph);
        auto e = std::static_pointer_cast<entity>(owner->create_entity(name));
        e->add_component(component->as_component());
        e->add_into_layer(layer);
        head->add_child(e);
        return component;
    }

    // A frontal face 400 units in front of the camera, the projection
    // keeping the frame's aspect ratio, so that the morphs fill their warp
    // meshes.
    void update_with_face()
    {
        frame_data frame;
        auto* pixels = new std::uint8_t[std::size_t{k_width} * k_height * 4]();
        auto camera = make_event<full_image_t>(full_image_t::create_bpc8(
            pixels, static_cast<std::int32_t>(k_width * 4), k_width, k_height, pixel_buffer_format::bpc8_rgba,
            camera_orientation::deg_0, false, [](std::uint8_t* p) { delete[] p; }));
        camera->full_roi = {0, 0, static_cast<int>(k_width), static_cast<int>(k_height)};
        frame.add_event(std::move(camera));
        auto result = make_event<zor_recognition_result>();
        result->full_roi = {0, 0, static_cast<int>(k_width), static_cast<int>(k_height)};
        result->faces.clear();
        face_data tracked;
        tracked.detected = 1;
        tracked.camera_position.model_view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -400, 1};
        const float x_scale = 2.f * k_height / k_width;
        tracked.camera_position.projection = {x_scale, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.002f, -1, 0, 0, -2.002f, 0};
        tracked.vertices.assign(features::base_shape.begin(), features::base_shape.end());
        result->faces.push_back(std::move(tracked));
        frame.add_event(std::move(result));
        owner->update(frame, 0, {0.f, 0.f, 0.f, 1.f});
    }

    library_files library;
    // A headless context has no usable default framebuffer: the host's
    // is one of its own.
    test::gl_offscreen_target host{bench::gl_context(), static_cast<int>(k_width), static_cast<int>(k_height)};
    event_manager events;
    frame_surface surface;
    resource_context effect;

public:
    std::shared_ptr<asset_manager> assets = std::make_shared<asset_manager>(
        surface, test::unreached_reference<video_player>(), test::unreached_reference<audio_manager>(), effect);
    std::shared_ptr<scene> owner =
        std::make_shared<scene>("effect", events, assets, effect, extent{k_width, k_height}, extent{k_width, k_height},
                                interfaces::render_backend_type::opengl, true);
    std::shared_ptr<interfaces::render_target> target;
    std::shared_ptr<interfaces::layer> layer;
    std::shared_ptr<entity> head;
};

// Where the pass begins in `commands` from `from` on, or the end.
std::size_t pass_begin(const fxr_commands::render_commands& commands, std::uint32_t pass, std::size_t from = 0)
{
    const auto found = std::find_if(
        commands.begin() + static_cast<std::ptrdiff_t>(from), commands.end(),
        [&](const fxr_commands::render_command& c) { return c.type == fxr_commands::begin_pass && c.b == pass; });
    return static_cast<std::size_t>(found - commands.begin());
}

// The frame's commands of the chain, or of its copy back alone; the
// target's own pass and draws before the chain are left out.
fxr_commands::render_commands chain_commands(morphed_frame& frame, bool copy_back_only)
{
    const fxr_commands::render_commands all = frame.encode();
    const morphed_frame::chain_passes passes = frame.passes();
    const std::size_t draw = pass_begin(all, passes.draw);
    const std::size_t first_target = pass_begin(all, passes.target, draw);
    const std::size_t apply = pass_begin(all, passes.apply, first_target);
    const std::size_t copy_back = pass_begin(all, passes.target, apply);
    // Only the warp meshes are drawn instanced.
    const auto warp_draws =
        std::count_if(all.begin() + static_cast<std::ptrdiff_t>(draw), all.end(),
                      [](const fxr_commands::render_command& c) { return c.type == fxr_commands::draw && c.d > 1; });
    if (first_target == all.size() || copy_back + 2 != all.size() || all.back().type != fxr_commands::draw ||
        warp_draws == 0)
        throw std::runtime_error("the frame has no morph chain with warp draws");
    if (copy_back_only)
        return {all.begin() + static_cast<std::ptrdiff_t>(copy_back), all.end()};
    fxr_commands::render_commands chain(all.begin() + static_cast<std::ptrdiff_t>(draw),
                                        all.begin() + static_cast<std::ptrdiff_t>(first_target));
    chain.insert(chain.end(), all.begin() + static_cast<std::ptrdiff_t>(apply), all.end());
    return chain;
}

// The chain's first `count` passes: its commands up to the next pass begin.
fxr_commands::render_commands first_passes(const fxr_commands::render_commands& chain, std::int64_t count)
{
    std::int64_t begun = 0;
    const auto end = std::find_if(chain.begin(), chain.end(), [&](const fxr_commands::render_command& c) {
        return c.type == fxr_commands::begin_pass && ++begun > count;
    });
    return {chain.begin(), end};
}

void render(benchmark::State& state, morphed_frame& frame, const fxr_commands::render_commands& commands)
{
    std::vector<std::uint8_t> pixels(std::size_t{k_width} * k_height * 4);
    // The first render links the programs.
    if (!frame.backend().render_and_read(commands, pixels)) {
        state.SkipWithError("the target was not read");
        return;
    }
    if (const std::vector<std::string> errors = bench::gl_context().take_errors(); !errors.empty()) {
        state.SkipWithError(("GL error: " + errors.front()).c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(frame.backend().render_and_read(commands, pixels));
    state.counters["commands"] = static_cast<double>(commands.size());
}

void render_chain(benchmark::State& state, bool copy_back_only)
{
    morphed_frame frame;
    render(state, frame, chain_commands(frame, copy_back_only));
}

void morph_passes_llvmpipe(benchmark::State& state) { render_chain(state, false); }
BENCHMARK(morph_passes_llvmpipe)->Unit(benchmark::kMillisecond);

// One full-screen copy pass of the frame's size, the same read-back.
void full_screen_copy_pass_llvmpipe(benchmark::State& state) { render_chain(state, true); }
BENCHMARK(full_screen_copy_pass_llvmpipe)->Unit(benchmark::kMillisecond);

// Where the chain's time goes: its first 1 (the multisampled warp draw), 2
// (and the horizontal blur), 3 (and the vertical blur) or 4 (and the apply
// pass) passes. The last pass is resolved when multisampled, copied into
// the host's framebuffer and read back like the whole chain's, so the
// difference of two neighbours is the later pass's share, give or take the
// copy and read-back of a 320-row pass instead of a full-size one.
void morph_chain_first_passes_llvmpipe(benchmark::State& state)
{
    morphed_frame frame;
    render(state, frame, first_passes(chain_commands(frame, false), state.range(0)));
}
BENCHMARK(morph_chain_first_passes_llvmpipe)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

} // namespace
