// One 1280 x 720 camera frame through the C interface on llvmpipe (push,
// draw until it is shown, glReadPixels), against the floor every host pays
// for the same picture: glReadPixels of the framebuffer plus a memcpy of the
// camera picture. And the example host's pictures per second, as a process
// started per run. Counters: frames/s, pictures/s.

#include <zvl/c_api.h>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/gl_functions_hook.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <EGL/egl.h>
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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

void frames_per_second(benchmark::State& state)
{
    state.counters["frames/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void c_interface_frame(benchmark::State& state)
{
    context().make_current();
    const char* paths[] = {ZVL_BENCH_DATA_DIR, ZVL_BENCH_RESOURCES_DIR, nullptr};
    zvl_utility_manager* utility = zvl_utility_manager_init(paths, nullptr);
    zvl_effect_player_set_render_backend(zvl_render_backend_type_opengl, nullptr);
    // The shared library registers its OpenGL loader when it is loaded; this
    // program is made of the static parts and registers it itself.
    zvl::set_gl_functions_loader(&zvl::gl::load_functions);
    zvl_effect_player_load_gl_functions(nullptr);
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

} // namespace
