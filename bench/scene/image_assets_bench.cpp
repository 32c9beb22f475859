// Image assets on the render thread: the camera texture's per-frame plane
// uploads of a 1280x720 NV12 frame against copying the planes with memcpy,
// and decoding a 1024x1024 PNG (alone, and collected by a texture from a
// background resource) against stb_image alone.

#include <zvl/scene/internal/assets/images/camera_texture.hpp>
#include <zvl/scene/internal/assets/images/texture.hpp>
#include <zvl/scene/internal/assets/resource.hpp>
#include <zvl/scene/internal/io/texture_file.hpp>
#include <zvl/scene/fxr_render_engine.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>

#include <stb_image.h>
#include <stb_image_write.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr std::uint32_t k_width = 1280;
constexpr std::uint32_t k_height = 720;

std::uint8_t* filled(std::size_t size, std::uint8_t value)
{
    auto* p = new std::uint8_t[size];
    std::memset(p, value, size);
    return p;
}

void camera_planes_zvl(benchmark::State& state)
{
    zvl::fxr_render_engine engine({k_width, k_height}, {k_width, k_height},
                                  zvl::interfaces::render_backend_type::opengl, nullptr, true);
    auto y = std::make_shared<zvl::assets::camera_texture>("y", &engine);
    auto uv = std::make_shared<zvl::assets::camera_texture>("uv", &engine);
    uv->set_format(zvl::interfaces::camera_texture_format::uv);
    zvl::frame_data frame;
    auto drop = [](std::uint8_t* p) { delete[] p; };
    frame.add_event(zvl::make_event<zvl::full_image_t>(zvl::full_image_t::create_nv12(
        filled(k_width * k_height, 16), k_width, filled(k_width * k_height / 2, 128), k_width, k_width, k_height,
        zvl::color_std::bt601, zvl::color_range::full, zvl::camera_orientation::deg_0, false, drop, drop)));
    for (auto _ : state) {
        y->update(frame);
        uv->update(frame);
    }
    state.SetBytesProcessed(state.iterations() * k_width * k_height * 3 / 2);
}
BENCHMARK(camera_planes_zvl)->Unit(benchmark::kMicrosecond);

void camera_planes_memcpy_reference(benchmark::State& state)
{
    const std::vector<std::uint8_t> source(k_width * k_height * 3 / 2, 16);
    std::vector<std::uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(camera_planes_memcpy_reference)->Unit(benchmark::kMicrosecond);

std::vector<std::uint8_t> png_1024()
{
    std::vector<std::uint8_t> pixels(1024 * 1024 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 31 / 7);
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(context);
            o->insert(o->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, 1024, 1024, 4, pixels.data(), 1024 * 4);
    return out;
}

void decode_png_zvl(benchmark::State& state)
{
    const std::vector<std::uint8_t> file = png_1024();
    for (auto _ : state)
        benchmark::DoNotOptimize(zvl::io::decode_texture_file(file));
}
BENCHMARK(decode_png_zvl)->Unit(benchmark::kMillisecond);

// From the file of an effect to the render engine's texture: the
// resource reads and decodes on the task queue, the texture waits for it
// and hands the pixels over.
void load_resource_png_zvl(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / ("zvl_bench_png_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::vector<std::uint8_t> file = png_1024();
    std::ofstream(folder / "pic.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    {
        zvl::resource_manager resources;
        resources.add_url_scheme_handler("file");
        resources.add_resource_path("file:///");
        resources.set_use_cache(false);
        const zvl::resource_context context{"file://" + folder.string()};
        zvl::fxr_render_engine engine({k_width, k_height}, {k_width, k_height},
                                      zvl::interfaces::render_backend_type::opengl, nullptr, true);
        for (auto _ : state) {
            auto texture = std::make_shared<zvl::assets::texture>("t", &engine, context);
            texture->load_resource(std::make_shared<zvl::assets::image_resource>("pic.png", context));
            benchmark::DoNotOptimize(texture->get_width());
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(load_resource_png_zvl)->Unit(benchmark::kMillisecond);

void decode_png_stb_reference(benchmark::State& state)
{
    const std::vector<std::uint8_t> file = png_1024();
    for (auto _ : state) {
        int w = 0, h = 0, c = 0;
        std::uint8_t* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &c, 4);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
}
BENCHMARK(decode_png_stb_reference)->Unit(benchmark::kMillisecond);

} // namespace
