// Image assets on the render thread: the camera texture's per-frame plane
// uploads of a 1280x720 NV12 frame against copying the planes with memcpy,
// and decoding a 1024x1024 PNG (alone, and collected by a texture from a
// background resource) against stb_image alone; a 512x128 text texture of
// 40 characters against stb_truetype rasterising the same glyphs alone; a
// lookup-table rebuild of side 64 against copying its 262,144 entries; a
// cube map of six 256x256 faces loaded against reading its file.

#include <zvl/scene/internal/assets/images/camera_texture.hpp>
#include <zvl/scene/internal/assets/images/cubemap.hpp>
#include <zvl/scene/internal/assets/images/text/text_rendering.hpp>
#include <zvl/scene/internal/assets/images/text_texture.hpp>
#include <zvl/scene/internal/assets/images/weighted_lut.hpp>
#include <zvl/scene/internal/assets/images/texture.hpp>
#include <zvl/scene/internal/assets/resource.hpp>
#include <zvl/scene/internal/io/texture_file.hpp>
#include <zvl/scene/fxr_render_engine.hpp>
#include <zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>

#include "image_kinds_support.hpp"

#include <stb_image.h>
#include <stb_truetype.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// 1280 x 720 gives 921,600 luma bytes and, at half the rows, 460,800 interleaved chroma bytes.
// Both numbers are even, which the halved chroma plane relies on.
constexpr std::uint32_t k_width = 1280;
constexpr std::uint32_t k_height = 720;

// The caller owns the returned array and must release it with delete[]. Here the image takes it
// over together with a matching deleter.
std::uint8_t* filled(std::size_t size, std::uint8_t value)
{
    auto* p = new std::uint8_t[size];
    std::memset(p, value, size);
    return p;
}

// Two textures on one engine are fed from the same frame, one for each plane, so an iteration
// covers both uploads of a camera image.
void camera_planes_zvl(benchmark::State& state)
{
    zvl::fxr_render_engine engine({k_width, k_height}, {k_width, k_height},
                                  zvl::interfaces::render_backend_type::opengl, nullptr, true);
    auto y = std::make_shared<zvl::assets::camera_texture>("y", &engine);
    auto uv = std::make_shared<zvl::assets::camera_texture>("uv", &engine);
    // Only the second texture is switched to the chroma plane; the first keeps the format it was
    // created with.
    uv->set_format(zvl::interfaces::camera_texture_format::uv);
    zvl::frame_data frame;
    // The planes come from new[], so the deleter has to be delete[]. It is passed twice below,
    // once for each plane.
    auto drop = [](std::uint8_t* p) { delete[] p; };
    // Both strides are 1280: a chroma row has half as many samples as a luma row, but two bytes
    // for each. The frame is built once, ahead of the loop, so filling the planes is not timed.
    frame.add_event(zvl::make_event<zvl::full_image_t>(zvl::full_image_t::create_nv12(
        filled(k_width * k_height, 16), k_width, filled(k_width * k_height / 2, 128), k_width, k_width, k_height,
        zvl::color_std::bt601, zvl::color_range::full, zvl::camera_orientation::deg_0, false, drop, drop)));
    for (auto _ : state) {
        y->update(frame);
        uv->update(frame);
    }
    // NV12 takes one and a half bytes per pixel, so an iteration counts 1280 * 720 * 3 / 2 =
    // 1,382,400 bytes, the same total as the memcpy reference.
    state.SetBytesProcessed(state.iterations() * k_width * k_height * 3 / 2);
}
BENCHMARK(camera_planes_zvl)->Unit(benchmark::kMicrosecond);

void camera_planes_memcpy_reference(benchmark::State& state)
{
    // Both planes are held as one block of 1,382,400 bytes, so the reference is a single copy with
    // no gap between luma and chroma.
    const std::vector<std::uint8_t> source(k_width * k_height * 3 / 2, 16);
    std::vector<std::uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        // Nothing else reads the target, so without this the compiler could drop the copies.
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(camera_planes_memcpy_reference)->Unit(benchmark::kMicrosecond);

std::vector<std::uint8_t> png_1024()
{
    // The pattern is fixed, so the decoders under comparison get the same file. The cast keeps the
    // low eight bits: byte 7 is 7 * 31 / 7 = 31, and byte 70 is 310, stored as 54.
    std::vector<std::uint8_t> pixels(1024 * 1024 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 31 / 7);
    return zvl::test::png_bytes(1024, 1024, 4, pixels);
}

void decode_png_zvl(benchmark::State& state)
{
    const std::vector<std::uint8_t> file = png_1024();
    // The decoded result is a temporary that dies within the iteration, so releasing it is timed
    // too, as the free is in the stb reference.
    for (auto _ : state)
        benchmark::DoNotOptimize(zvl::io::decode_texture_file(file));
}
BENCHMARK(decode_png_zvl)->Unit(benchmark::kMillisecond);

// From the file of an effect to the render engine's texture: the
// resource reads and decodes on the task queue, the texture waits for it
// and hands the pixels over.
void load_resource_png_zvl(benchmark::State& state)
{
    // The process id keeps two runs at the same time from writing into, or deleting, each other's
    // folder.
    const auto folder = std::filesystem::temp_directory_path() / ("zvl_bench_png_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::vector<std::uint8_t> file = png_1024();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(folder / "pic.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    {
        // The inner scope makes the engine, the context and the resource manager go, in that
        // order, before the folder is deleted.
        zvl::resource_manager resources;
        resources.add_url_scheme_handler("file");
        resources.add_resource_path("file:///");
        // The loop asks for the same pic.png every time, so caching is turned off to keep the file
        // read part of the measurement.
        resources.set_use_cache(false);
        const zvl::resource_context context{"file://" + folder.string()};
        zvl::fxr_render_engine engine({k_width, k_height}, {k_width, k_height},
                                      zvl::interfaces::render_backend_type::opengl, nullptr, true);
        for (auto _ : state) {
            // Texture and resource are both new in each iteration, so no decoded pixels carry over
            // from the one before. Their creation and release are inside the timed part.
            auto texture = std::make_shared<zvl::assets::texture>("t", &engine, context);
            texture->load_resource(
                std::make_shared<zvl::assets::image_resource>("pic.png", context, engine.device_account_link()));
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
        // The last argument asks for four channels whatever the file holds; c receives the file's
        // own channel count.
        std::uint8_t* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &c, 4);
        benchmark::DoNotOptimize(pixels);
        // stb_image allocates with malloc by default, which is why std::free fits here. Left out,
        // each iteration would leak 1024 * 1024 * 4 = 4,194,304 bytes.
        std::free(pixels);
    }
}
BENCHMARK(decode_png_stb_reference)->Unit(benchmark::kMillisecond);

// An effect folder in the temporary directory holding the given files,
// served through the resource manager, with an engine to upload to.
class bench_effect {
public:
    // The files are written under their bare names, and each stream closes at the end of its
    // statement. The engine, as a member, already exists by then, but no asset has been loaded
    // through it yet.
    explicit bench_effect(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files)
        : m_folder(std::filesystem::temp_directory_path() / ("zvl_bench_images_" + std::to_string(::getpid()))),
          m_engine({512, 512}, {512, 512}, zvl::interfaces::render_backend_type::opengl, nullptr, true)
    {
        std::filesystem::create_directories(m_folder);
        for (const auto& [name, bytes] : files)
            std::ofstream(m_folder / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        m_resources.add_url_scheme_handler("file");
        m_resources.add_resource_path("file:///");
        m_resources.set_use_cache(false);
        // With the folder as a prefix, benchmarks can ask for a file by its bare name, such as
        // "font.ttf".
        m_context.prefixes.insert("file://" + m_folder.string());
    }
    // The body runs before the members are destroyed. The benchmarks declare their assets after
    // the effect, so those go first, while the engine they point to is still alive.
    ~bench_effect() { std::filesystem::remove_all(m_folder); }

    zvl::fxr_render_engine& engine() { return m_engine; }
    const zvl::resource_context& context() const { return m_context; }
    std::string path(const std::string& name) const { return (m_folder / name).string(); }

private:
    // Members are built in this order and destroyed in reverse, so the engine goes first and the
    // resource manager outlives both it and the context.
    std::filesystem::path m_folder;
    zvl::resource_manager m_resources;
    zvl::resource_context m_context;
    zvl::fxr_render_engine m_engine;
};

std::vector<std::uint8_t> font_bytes() { return zvl::test::file_bytes(zvl::test::k_dejavu_sans); }

// Two texts of 40 characters, so every iteration redraws.
const std::string k_texts[2] = {"The quick brown fox jumps over a lazy dog",
                                "Pack my box with five dozen liquor jugs!!"};

// Size and font are set once before the loop, so an iteration consists of the text change alone.
void text_texture_zvl(benchmark::State& state)
{
    bench_effect effect({{"font.ttf", font_bytes()}});
    auto text = std::make_shared<zvl::assets::text_texture>("text", &effect.engine(), effect.context());
    text->set_width(512);
    text->set_height(128);
    text->set_font("font.ttf");
    // The counter alternates the index 0, 1, 0, 1, so the text being set is never the one already
    // there.
    std::size_t i = 0;
    for (auto _ : state)
        text->set_text(k_texts[i++ % 2]);
}
BENCHMARK(text_texture_zvl)->Unit(benchmark::kMillisecond);

// The same glyphs at the scales the texture lays each text out with,
// without layout, compositing or upload.
void text_glyphs_stb_reference(benchmark::State& state)
{
    // stb_truetype keeps a pointer into this buffer instead of copying it, so the vector must stay
    // alive and unchanged as long as info is used.
    std::vector<std::uint8_t> font = font_bytes();
    stbtt_fontinfo info{};
    // Offset 0 is where the font starts in a file that holds a single font.
    stbtt_InitFont(&info, font.data(), 0);
    // Each text has its own scale for the same 512 x 128 area the texture uses. Working both out
    // here keeps the layout out of the timing.
    const float scales[2] = {zvl::text::lay_out_text(font, k_texts[0], 512, 128).scale,
                             zvl::text::lay_out_text(font, k_texts[1], 512, 128).scale};
    std::size_t i = 0;
    for (auto _ : state) {
        // The texts are plain ASCII, so a char can be passed directly as a code point.
        for (char c : k_texts[i % 2]) {
            const float scale = scales[i % 2];
            int w = 0, h = 0, x0 = 0, y0 = 0;
            // A space has no outline, so it yields a null bitmap, which stbtt_FreeBitmap accepts.
            // The other characters get a newly allocated bitmap that must be freed.
            unsigned char* bitmap = stbtt_GetCodepointBitmap(&info, scale, scale, c, &w, &h, &x0, &y0);
            benchmark::DoNotOptimize(bitmap);
            stbtt_FreeBitmap(bitmap, nullptr);
        }
        // The step comes after the whole text, so the characters and their scale stay paired
        // throughout the inner loop.
        ++i;
    }
}
BENCHMARK(text_glyphs_stb_reference)->Unit(benchmark::kMillisecond);

// 512 * 512 is 262,144, which is also 64 * 64 * 64, so the picture has one pixel for each entry of
// a table of side 64.
std::vector<std::uint8_t> png_512_table()
{
    std::vector<std::uint8_t> pixels(512 * 512 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 13 / 5);
    return zvl::test::png_bytes(512, 512, 4, pixels);
}

// A rebuild from a live, already decoded resource: blending every entry
// and handing the table to the engine.
void lut_rebuild_zvl(benchmark::State& state)
{
    bench_effect effect({{"table.png", png_512_table()}});
    auto lut = std::make_shared<zvl::assets::weighted_lut>("lut", &effect.engine(), effect.context());
    // The local pointer keeps the resource alive through the loop, and the first load happens
    // before timing starts, so the iterations work from pixels already decoded.
    auto resource = std::make_shared<zvl::assets::image_resource>("table.png", effect.context(),
                                                                  effect.engine().device_account_link());
    lut->load_resource(resource);
    // Even iterations set 0.5 and odd ones 0.75, so each call brings a weight different from the
    // one before.
    std::size_t i = 0;
    for (auto _ : state)
        lut->set_weight(i++ % 2 == 0 ? 0.5f : 0.75f);
    // 262,144 entries of four bytes make 1,048,576 bytes an iteration, the amount the copy
    // reference moves.
    state.SetBytesProcessed(state.iterations() * 262144 * 4);
}
BENCHMARK(lut_rebuild_zvl)->Unit(benchmark::kMicrosecond);

void lut_copy_reference(benchmark::State& state)
{
    const std::vector<std::uint8_t> source(262144 * 4, 7);
    std::vector<std::uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * 262144 * 4);
}
BENCHMARK(lut_copy_reference)->Unit(benchmark::kMicrosecond);

std::vector<std::uint8_t> cube_256()
{
    // Six faces of 256 * 256 pixels at four bytes each come to 1,572,864 bytes, and one constant
    // value fills them all.
    const std::vector<std::uint8_t> faces(256 * 256 * 4 * 6, 90);
    const zvl::ktx_meta meta{3, 256, 256, 1, 6, 1, 1};
    return zvl::convert_to_ktx(meta, faces.data(), faces.size());
}

// Two names of the same file, so every iteration resolves, reads and
// uploads.
void cubemap_load_zvl(benchmark::State& state)
{
    const std::vector<std::uint8_t> file = cube_256();
    bench_effect effect({{"a.ktx", file}, {"b.ktx", file}});
    auto cube = std::make_shared<zvl::assets::cubemap>("sky", &effect.engine(), effect.context());
    // Even iterations load "a.ktx" and odd ones "b.ktx", so no two loads in a row ask for the same
    // name.
    std::size_t i = 0;
    for (auto _ : state)
        cube->load(i++ % 2 == 0 ? "a.ktx" : "b.ktx");
    // The rate counts the size of the whole KTX file, container data included, as the file-reading
    // reference does.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(cubemap_load_zvl)->Unit(benchmark::kMicrosecond);

void cubemap_read_file_reference(benchmark::State& state)
{
    const std::vector<std::uint8_t> file = cube_256();
    // The same helper writes the file, so it lies in the same kind of folder. The engine it also
    // creates plays no part in the timed loop.
    bench_effect effect({{"a.ktx", file}});
    const std::string path = effect.path("a.ktx");
    for (auto _ : state) {
        // Opening the file and allocating a zeroed buffer are timed along with the read. The size
        // comes from the copy in memory, so no seek is needed to find it.
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes(file.size());
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(cubemap_read_file_reference)->Unit(benchmark::kMicrosecond);

} // namespace
