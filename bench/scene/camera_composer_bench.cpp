// One camera composer frame at 1280 x 720 NV12. On the CPU: the update
// (plane uploads and parameters) and the encoding, against copying the
// frame's planes once. On llvmpipe: the camera pass, with the program for
// the frame's layout (as encoded, and with every plane filtered) and with
// the one for any layout, against a bare full-screen draw of one RGBA
// texture of the same size.

#include "render_test_support.hpp"

#include <zvl/scene/internal/assets/images/procedural_textures/camera_composer.hpp>
#include <zvl/scene/internal/assets/materials/builtin_materials.hpp>
#include <zvl/scene/internal/assets/meshes/generators.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/assets/images/attachment.hpp>
#include <zvl/scene/internal/assets/images/texture.hpp>
#include <zvl/scene/internal/assets/render_target.hpp>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace zvl;

constexpr std::uint32_t k_width = 1280;
constexpr std::uint32_t k_height = 720;

// The library's resource folder, registered for one benchmark's run (the
// resource manager is one per process at a time).
struct library_resources {
    library_resources()
    {
        resources.add_url_scheme_handler("file");
        resources.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
    }
    resource_manager resources;
};

frame_data nv12_frame(const std::vector<std::uint8_t>& y, const std::vector<std::uint8_t>& uv)
{
    auto copy = [](const std::vector<std::uint8_t>& bytes) {
        auto* p = new std::uint8_t[bytes.size()];
        std::memcpy(p, bytes.data(), bytes.size());
        return p;
    };
    auto drop = [](std::uint8_t* p) { delete[] p; };
    frame_data frame;
    frame.add_event(make_event<full_image_t>(full_image_t::create_nv12(copy(y), k_width, copy(uv), k_width, k_width,
                                                                       k_height, color_std::bt601, color_range::video,
                                                                       camera_orientation::deg_0, false, drop, drop)));
    return frame;
}

void composer_frame_cpu(benchmark::State& state)
{
    library_resources library;
    test::recording_engine r;
    r.engine.set_effect_size({k_width, k_height});
    resource_context context;
    auto composer = std::make_shared<assets::camera_composer>("camera", r.engine, &context,
                                                              test::unreached_reference<video_player>());
    r.engine.set_gpu_factory([](const fxr_render_engine::gpu_request&) { return std::make_unique<test::null_gpu>(); });
    r.engine.build({}, test::empty_scene());
    const std::vector<std::uint8_t> y(k_width * k_height, 100), uv(k_width * k_height / 2, 128);
    const frame_data frame = nv12_frame(y, uv);
    render_commands_encoder* encoder =
        composer->get_commands_encoder(r.engine.get_assets_builder().get_resources_manager());
    ::zvl::fxr::render_commands commands;
    for (auto _ : state) {
        composer->update(frame);
        commands.clear();
        encoder->encode_commands(test::empty_scene(), commands);
        benchmark::DoNotOptimize(commands.data());
    }
}
BENCHMARK(composer_frame_cpu)->Unit(benchmark::kMicrosecond);

// The least an upload of the frame costs: one copy of both planes.
void copy_nv12_planes(benchmark::State& state)
{
    const std::vector<std::uint8_t> y(k_width * k_height, 100), uv(k_width * k_height / 2, 128);
    std::vector<std::uint8_t> out(y.size() + uv.size());
    for (auto _ : state) {
        std::memcpy(out.data(), y.data(), y.size());
        std::memcpy(out.data() + y.size(), uv.data(), uv.size());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(copy_nv12_planes)->Unit(benchmark::kMicrosecond);

test::gl_context& gl()
{
    static test::gl_context shared;
    static const bool loaded = gl::load_functions() == 1;
    (void)loaded;
    return shared;
}

// An OpenGL engine of the frame's size over the shared context.
std::unique_ptr<fxr_render_engine> gl_engine()
{
    gl();
    return std::make_unique<fxr_render_engine>(extent{k_width, k_height}, extent{k_width, k_height},
                                               interfaces::render_backend_type::opengl, nullptr, true);
}

// How the camera pass is drawn: as the composer encodes it (a frame of
// the effect's size reads its Y plane's nearest texels), with every plane
// filtered as its texture says (the same picture, drawn as before that
// choice), or with the program that chooses the planes on each pixel
// instead of the one for the frame's layout.
enum class camera_pass_form { encoded, filtered, any_layout };

void draw_camera_pass(benchmark::State& state, camera_pass_form form)
{
    library_resources library;
    const auto owned = gl_engine();
    fxr_render_engine& engine = *owned;
    resource_context context;
    auto composer = std::make_shared<assets::camera_composer>("camera", engine, &context,
                                                              test::unreached_reference<video_player>());
    engine.build({}, test::empty_scene());
    const std::vector<std::uint8_t> y(k_width * k_height, 100), uv(k_width * k_height / 2, 128);
    composer->update(nv12_frame(y, uv));
    ::zvl::fxr::render_commands commands;
    composer->get_commands_encoder(engine.get_assets_builder().get_resources_manager())
        ->encode_commands(test::empty_scene(), commands);
    const std::uint32_t variant = static_cast<std::uint32_t>(composer->camera_draw_material()->pipeline_handle());
    for (::zvl::fxr::render_command& command : commands) {
        if (form == camera_pass_form::filtered && command.type == ::zvl::fxr::sampler_filter)
            command.c = 0;
        // The generic program takes the variant's place in the draw and in
        // the choice of filter before it.
        if (form == camera_pass_form::any_layout && command.type != ::zvl::fxr::begin_pass && command.a == variant)
            command.a = static_cast<std::uint32_t>(composer->camera_pass_material()->pipeline_handle());
    }
    std::vector<std::uint8_t> pixels(k_width * k_height * 4);
    // The first draw links the programs.
    engine.backend()->render_and_read(commands, pixels);
    // Y 100 and neutral chroma in video range: grey (100 - 16) x 255 / 219.
    std::vector<std::uint8_t> grey(pixels.size(), 98);
    for (std::size_t i = 3; i < grey.size(); i += 4)
        grey[i] = 255;
    if (pixels != grey) {
        state.SkipWithError("the camera pass does not draw the frame");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.backend()->render_and_read(commands, pixels));
}

void camera_pass_llvmpipe(benchmark::State& state) { draw_camera_pass(state, camera_pass_form::encoded); }
BENCHMARK(camera_pass_llvmpipe)->Unit(benchmark::kMillisecond);

void camera_pass_filtered_llvmpipe(benchmark::State& state) { draw_camera_pass(state, camera_pass_form::filtered); }
BENCHMARK(camera_pass_filtered_llvmpipe)->Unit(benchmark::kMillisecond);

void camera_pass_any_layout_llvmpipe(benchmark::State& state) { draw_camera_pass(state, camera_pass_form::any_layout); }
BENCHMARK(camera_pass_any_layout_llvmpipe)->Unit(benchmark::kMillisecond);

// The same pass size and read-back with the plainest program: one RGBA
// texture copied to the target.
void textured_draw_llvmpipe(benchmark::State& state)
{
    library_resources library;
    const auto owned = gl_engine();
    fxr_render_engine& engine = *owned;
    resource_context context;
    auto source = std::make_shared<assets::texture>("source", &engine, context);
    std::vector<std::uint8_t> rgba(k_width * k_height * 4, 90);
    source->upload_pixels(data_t::create_non_owning(rgba.data(), rgba.size()), k_width, k_height,
                          interfaces::pixel_format_type::rgba8);
    auto copy = std::make_shared<assets::copy_pixels_material>("copy", engine);
    // A material's default state writes no colour: without this the draw
    // would be skipped and only the clear and the read-back measured.
    interfaces::state writes_colour;
    writes_colour.z_write = false;
    writes_colour.color_write = true;
    copy->set_state(writes_colour);
    copy->add_image("tex_src", source);
    auto mesh = std::make_shared<assets::mesh>("triangle", &engine, context);
    mesh->set_data(builtin_meshes::full_screen_triangle("triangle", false));
    auto output = std::make_shared<assets::attachment>("output", &engine);
    auto target = std::make_shared<assets::render_target>("target", &engine, assets::size_2d{}, assets::size_2d{},
                                                          assets::size_2d{}, 1.0f);
    target->add_attachment(output);
    engine.build({}, test::empty_scene());
    fxr_resources_manager& resources = engine.get_assets_builder().get_resources_manager();
    const ::zvl::fxr::render_commands commands = {
        {::zvl::fxr::begin_pass, 0, resources.get_pass(static_cast<std::uint64_t>(target->pass_handle())).pass,
         0xFFFFFFFFu, 0},
        {::zvl::fxr::draw, static_cast<std::uint32_t>(copy->pipeline_handle()),
         resources.get_mesh(static_cast<std::uint64_t>(mesh->render_handle())).drawables.at(0), 0, 0},
    };
    std::vector<std::uint8_t> pixels(k_width * k_height * 4);
    // The first draw links the programs.
    engine.backend()->render_and_read(commands, pixels);
    if (pixels != rgba) {
        state.SkipWithError("the reference draw does not copy the texture");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.backend()->render_and_read(commands, pixels));
}
BENCHMARK(textured_draw_llvmpipe)->Unit(benchmark::kMillisecond);

} // namespace
