// One 1280 x 720 camera frame through the C interface on llvmpipe (push,
// draw until it is shown, glReadPixels), against the floor every host pays
// for the same picture: glReadPixels of the framebuffer plus a memcpy of the
// camera picture. And the example host's pictures per second, as a process
// started per run. Counters: frames/s, pictures/s.
//
// The example host over 1280 x 720 photos: its start-up and the time each
// further photo adds, against the player's own creation plus the loading of
// the same effect, and against one end-to-end frame (c_interface_frame).

#include <zvl/c_api.h>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/gl_functions_hook.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <EGL/egl.h>
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int k_width = 1280;
constexpr int k_height = 720;

zvl::test::gl_context& context()
{
    static zvl::test::gl_context shared;
    return shared;
}

std::vector<std::uint8_t> camera_picture()
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_width) * k_height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 31 / 7);
    return pixels;
}

// The effect's output framebuffer, standing for the host's window.
struct host_target {
    GLuint framebuffer = 0;
    GLuint colour = 0;

    host_target()
    {
        auto& c = context();
        c.function<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers")(1, &colour);
        c.function<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer")(GL_RENDERBUFFER, colour);
        c.function<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage")(GL_RENDERBUFFER, GL_RGBA8, k_width, k_height);
        c.function<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers")(1, &framebuffer);
        bind();
        c.function<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer")(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                                                  GL_RENDERBUFFER, colour);
    }
    ~host_target()
    {
        auto& c = context();
        c.function<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer")(GL_FRAMEBUFFER, 0);
        c.function<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers")(1, &framebuffer);
        c.function<PFNGLDELETERENDERBUFFERSPROC>("glDeleteRenderbuffers")(1, &colour);
    }
    void bind() const
    {
        context().function<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer")(GL_FRAMEBUFFER, framebuffer);
    }
    void read(std::vector<std::uint8_t>& out) const
    {
        bind();
        context().function<PFNGLREADPIXELSPROC>("glReadPixels")(0, 0, k_width, k_height, GL_RGBA, GL_UNSIGNED_BYTE,
                                                                out.data());
    }
};

// The library ready to draw on the benchmark's context: its utilities over
// the benchmark's data and resources, and the OpenGL back end with its
// functions loaded. The shared library registers its OpenGL loader when it
// is loaded; this program is made of the static parts and registers it
// itself.
zvl_utility_manager* start_library()
{
    context().make_current();
    const char* paths[] = {ZVL_BENCH_DATA_DIR, ZVL_BENCH_RESOURCES_DIR, nullptr};
    zvl_utility_manager* utility = zvl_utility_manager_init(paths, nullptr);
    zvl_effect_player_set_render_backend(zvl_render_backend_type_opengl, nullptr);
    zvl::set_gl_functions_loader(&zvl::gl::load_functions);
    zvl_effect_player_load_gl_functions(nullptr);
    return utility;
}

void frames_per_second(benchmark::State& state)
{
    state.counters["frames/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

// The reference of the host's start-up: what the library itself takes to be
// ready, a player made and the host's effect loaded and active. "first s" is
// the first run, which pays what the host pays once per process (shader
// compiles, the library's one-time set-up); later runs find them done. It is
// cold only when this benchmark runs alone (--benchmark_filter): the other
// benchmarks of this program set up the same parts of the library.
void player_creation_and_effect_load(benchmark::State& state)
{
    zvl_utility_manager* utility = start_library();
    const std::string effect = std::filesystem::absolute(std::string(ZVL_BENCH_DATA_DIR) + "/e2e_effect").string();
    host_target host;
    double first = -1.0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        zvl_effect_player_configuration_t cfg{};
        cfg.fx_width = k_width;
        cfg.fx_height = k_height;
        cfg.audio_off = true;
        zvl_effect_player* player = zvl_effect_player_create(&cfg, nullptr);
        if (player == nullptr) {
            state.SkipWithError("no player");
            break;
        }
        zvl_effect_player_surface_created(player, k_width, k_height, nullptr);
        zvl_effect* loaded = zvl_effect_manager_load_effect(zvl_effect_player_get_effect_manager(player, nullptr),
                                                            effect.c_str(), nullptr);
        state.PauseTiming();
        if (first < 0.0)
            first = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (loaded == nullptr)
            state.SkipWithError("the effect did not load");
        zvl_effect_player_surface_destroyed(player, nullptr);
        zvl_effect_player_destroy(player);
        state.ResumeTiming();
        if (loaded == nullptr)
            break;
    }
    state.counters["first s"] = first;
    zvl_utility_manager_release(utility);
}
BENCHMARK(player_creation_and_effect_load)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void c_interface_frame(benchmark::State& state)
{
    zvl_utility_manager* utility = start_library();
    zvl_effect_player_configuration_t cfg{};
    cfg.fx_width = k_width;
    cfg.fx_height = k_height;
    cfg.audio_off = true;
    zvl_effect_player* player = zvl_effect_player_create(&cfg, nullptr);
    if (utility == nullptr || player == nullptr) {
        state.SkipWithError("no player");
        zvl_utility_manager_release(utility);
        return;
    }
    zvl_effect_player_surface_created(player, k_width, k_height, nullptr);
    zvl_effect_manager_load_effect(zvl_effect_player_get_effect_manager(player, nullptr),
                                   state.range(0) != 0 ? "e2e_effect" : "", nullptr);
    // 0: each draw waits for its frame's recognition; 2: each draw shows the
    // newest pushed picture.
    zvl_effect_player_set_render_consistency_mode(player, static_cast<std::int32_t>(state.range(1)), nullptr);

    host_target host;
    const std::vector<std::uint8_t> picture = camera_picture();
    std::vector<std::uint8_t> shown(picture.size());
    const zvl_image_format_t format{k_width, k_height, zvl_camera_orientation_deg_0, false, 0};
    // A camera: it delivers a picture, and another whenever the host has
    // shown nothing new for a camera period. Strict mode hands a frame out
    // only once the next one is pushed, so waiting for the frame just pushed
    // would never end; an iteration ends when a newer frame than the last
    // one shown is on screen.
    const auto camera_period = std::chrono::milliseconds(33);
    const auto push = [&] {
        zvl_full_image* image =
            zvl_full_image_from_bpc8_img(format, zvl_pixel_format_rgba, picture.data(), k_width * 4, nullptr);
        zvl_effect_player_push_frame(player, image, nullptr);
        zvl_full_image_release(image);
    };
    std::int64_t shown_number = -1;
    std::int64_t pushes = 0;
    for (auto _ : state) {
        push();
        ++pushes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto next_push = std::chrono::steady_clock::now() + camera_period;
        bool drawn = false;
        while (!drawn && std::chrono::steady_clock::now() < deadline) {
            host.bind();
            const std::int64_t number = zvl_effect_player_draw(player, nullptr);
            drawn = number > shown_number;
            if (drawn)
                shown_number = number;
            else if (std::chrono::steady_clock::now() >= next_push) {
                push();
                ++pushes;
                next_push += camera_period;
            }
        }
        if (!drawn) {
            state.SkipWithError("no new frame was drawn within 5 s of pushing");
            break;
        }
        host.read(shown);
        benchmark::DoNotOptimize(shown.data());
    }
    state.counters["pushes/frame"] =
        benchmark::Counter(static_cast<double>(pushes), benchmark::Counter::kAvgIterations);
    state.SetLabel(std::string(state.range(0) != 0 ? "end-to-end effect" : "empty effect") +
                   (state.range(1) == 0 ? ", strict" : ", direct"));
    frames_per_second(state);
    zvl_effect_player_surface_destroyed(player, nullptr);
    zvl_effect_player_destroy(player);
    zvl_utility_manager_release(utility);
}
BENCHMARK(c_interface_frame)->ArgsProduct({{0, 1}, {0, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: what any host spends on the picture without the library.
void read_back_and_copy(benchmark::State& state)
{
    context().make_current();
    host_target host;
    const std::vector<std::uint8_t> picture = camera_picture();
    std::vector<std::uint8_t> copy(picture.size());
    std::vector<std::uint8_t> shown(picture.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), picture.data(), picture.size());
        host.read(shown);
        benchmark::DoNotOptimize(shown.data());
        benchmark::DoNotOptimize(copy.data());
    }
    frames_per_second(state);
}
BENCHMARK(read_back_and_copy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pictures per second of the example host over n copies of the sample,
// start-up and set-up included.
void example_host_pictures(benchmark::State& state)
{
    zvl::test::temp_folder out;
    const std::string data = ZVL_BENCH_DATA_DIR;
    std::string command = std::string("'") + ZVL_EXAMPLE_HOST + "' --resources '" + data + "' --effect '" + data +
                          "/e2e_effect' --out '" + out.path().string() + "'";
    for (int i = 0; i < state.range(0); ++i)
        command += " '" + data + "/sample.png'";
    command += " > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the example host failed");
            break;
        }
    }
    state.counters["pictures/s"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(example_host_pictures)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A photo-like opaque picture: smooth gradients with a little noise, which
// compresses about as well as a camera picture does.
void write_photo(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(k_width) * k_height * 3);
    std::uint32_t noise = 12345;
    for (int y = 0; y < k_height; ++y) {
        for (int x = 0; x < k_width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = static_cast<int>(noise >> 29);
            std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * k_width + x) * 3;
            p[0] = static_cast<std::uint8_t>(x * 200 / k_width + grain);
            p[1] = static_cast<std::uint8_t>(y * 200 / k_height + grain);
            p[2] = static_cast<std::uint8_t>((x + y) * 100 / (k_width + k_height) + 60 + grain);
        }
    }
    stbi_write_png(path.c_str(), k_width, k_height, 3, rgb.data(), k_width * 3);
}

double seconds_of(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return status == 0 ? took.count() : -1.0;
}

// The middle run. A loaded machine gives a process's start-up a long tail
// (twice the usual time is common), which a mean over a few runs follows.
double median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Each iteration runs the host on one photo and on 1 + n photos; the
// difference of the median runs gives the time per further photo, and the
// run of one photo less that gives the start-up (context, library, effect,
// exit). The further photos are many, so that the start-up's spread,
// divided among them, does not hide their own time.
void example_host_photos(benchmark::State& state)
{
    zvl::test::temp_folder folder;
    const auto photos = folder.path() / "photos";
    std::filesystem::create_directories(photos);
    const auto first = photos / "photo_0.png";
    write_photo(first);
    const int further = static_cast<int>(state.range(0));
    for (int i = 1; i <= further; ++i)
        std::filesystem::copy_file(first, photos / ("photo_" + std::to_string(i) + ".png"));
    const std::string data = ZVL_BENCH_DATA_DIR;
    const std::string host = std::string("'") + ZVL_EXAMPLE_HOST + "' --resources '" + data + "' --effect '" + data +
                             "/e2e_effect' --out '" + folder.path().string() + "'";
    std::string many = host;
    for (int i = 0; i <= further; ++i)
        many += " '" + (photos / ("photo_" + std::to_string(i) + ".png")).string() + "'";
    const std::string one = host + " '" + first.string() + "' > /dev/null 2>&1";
    many += " > /dev/null 2>&1";

    std::vector<double> singles, alls;
    for (auto _ : state) {
        const double single = seconds_of(one);
        const double all = seconds_of(many);
        if (single < 0.0 || all < 0.0) {
            state.SkipWithError("the example host failed");
            break;
        }
        singles.push_back(single);
        alls.push_back(all);
        state.SetIterationTime(single + all);
    }
    if (singles.empty())
        return;
    const double single = median(singles);
    const double each = (median(alls) - single) / further;
    state.counters["start-up s"] = single - each;
    state.counters["ms/further photo"] = each * 1e3;
}
BENCHMARK(example_host_photos)->Arg(16)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
