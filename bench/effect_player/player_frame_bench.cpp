// One camera frame through the player at 1280 x 720: push, the recognizer
// with no features, and the empty effect's draw. Reported: the CPU time of
// the calling thread per frame (llvmpipe renders on its own threads) and
// the heap allocations per frame after warm-up. Against: a memcpy of the
// frame, and one bare textured draw of a frame-sized texture on the same
// context.

// The effect context benchmark of this program installs the counting
// allocator; this one only reads the count.
#define BENCH_SUPPORT_COUNTER_ONLY
#include "../counting_allocator.hpp"
#include "offscreen_player.hpp"

#include <zvl/interfaces/effect_player.hpp>
#include <zvl/interfaces/frame_data.hpp>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <zvl/fxr/gl/gl_functions.hpp>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace zvl;

constexpr std::int32_t k_width = 1280;
constexpr std::int32_t k_height = 720;
constexpr std::size_t k_bytes = static_cast<std::size_t>(k_width) * k_height * 4;

using bench::gl_context;

// Rows padded past the pixels, as camera buffers often are, make the
// player copy the picture out of host memory.
constexpr std::int32_t k_padded_stride = k_width * 4 + 64;

// camera 0: packed rows, upright; 1: padded rows turned a quarter, so the
// frame is copied from the host and turned upright.
full_image_t rgba_frame(std::vector<std::uint8_t>& pixels, bool camera)
{
    return full_image_t::create_bpc8(
        pixels.data(), camera ? k_padded_stride : k_width * 4, k_width, k_height, pixel_buffer_format::bpc8_rgba,
        camera ? camera_orientation::deg_90 : camera_orientation::deg_0, false, [](std::uint8_t*) {});
}

void player_push_and_draw(benchmark::State& state)
{
    bench::offscreen_player fixture(k_width, k_height);
    auto& player = fixture.player;

    const bool camera = state.range(0) != 0;
    std::vector<std::uint8_t> pixels(std::size_t(k_padded_stride) * k_height, 0x60);
    // Warm-up: the empty effect loads, programs link, pools fill.
    for (int i = 0; i < 30; ++i) {
        player->push_frame(rgba_frame(pixels, camera));
        player->draw();
    }
    gl::glFinish();

    std::uint64_t allocations = 0;
    std::uint64_t frame_sized = 0;
    for (auto _ : state) {
        const std::uint64_t before = bench_support::allocation_count();
        const std::uint64_t frame_sized_before = bench_support::frame_sized_allocation_count();
        player->push_frame(rgba_frame(pixels, camera));
        benchmark::DoNotOptimize(player->draw());
        allocations += bench_support::allocation_count() - before;
        frame_sized += bench_support::frame_sized_allocation_count() - frame_sized_before;
        state.PauseTiming();
        gl::glFinish();
        state.ResumeTiming();
    }
    state.counters["allocations_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["frame_sized_allocations_per_frame"] =
        benchmark::Counter(static_cast<double>(frame_sized), benchmark::Counter::kAvgIterations);
}
BENCHMARK(player_push_and_draw)->ArgName("camera")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A host's frame with one face of its own, pushed through the realtime
// road as a frame data it made through the interface, against the same
// push without the face's record. Timed: the frame data's making and
// filling and the push; the draws that take the frames off the recognizer
// are not.
interfaces::external_face host_face()
{
    interfaces::external_face face;
    for (int i = 0; i < 68; ++i) {
        face.landmarks.push_back(500.0f + 3.0f * float(i % 17));
        face.landmarks.push_back(300.0f + 20.0f * float(i / 17));
    }
    face.landmarks_mask.assign(68, true);
    face.landmarks_brows.assign(40, 310.0f);
    return face;
}

void player_push_frame_data(benchmark::State& state)
{
    bench::offscreen_player fixture(k_width, k_height);
    auto& player = fixture.player;

    const bool with_face = state.range(0) != 0;
    const std::vector<interfaces::external_face> faces{host_face()};
    std::vector<std::uint8_t> pixels(k_bytes, 0x60);
    const full_image_t image = rgba_frame(pixels, false);
    auto push = [&] {
        auto frame = interfaces::frame_data::create();
        frame->add_full_img(image);
        if (with_face)
            frame->add_external_faces(0, faces);
        player->push_frame_data(frame);
    };
    for (int i = 0; i < 30; ++i) {
        push();
        player->draw();
    }
    gl::glFinish();

    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = bench_support::allocation_count();
        push();
        allocations += bench_support::allocation_count() - before;
        state.PauseTiming();
        player->draw();
        gl::glFinish();
        state.ResumeTiming();
    }
    state.counters["allocations_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(player_push_frame_data)->ArgName("face")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The least a frame costs on the CPU: one copy of its pixels.
void memcpy_frame(benchmark::State& state)
{
    std::vector<std::uint8_t> in(k_bytes, 0x60), out(k_bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), k_bytes);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(memcpy_frame)->Unit(benchmark::kMicrosecond);

GLuint compile(GLenum kind, const char* source)
{
    GLuint shader = gl::glCreateShader(kind);
    gl::glShaderSource(shader, 1, &source, nullptr);
    gl::glCompileShader(shader);
    return shader;
}

// One upload of a frame-sized texture and one full-screen draw of it.
void bare_textured_draw(benchmark::State& state)
{
    test::gl_offscreen_target host(gl_context(), k_width, k_height);
    host.bind_draw();
    GLuint program = gl::glCreateProgram();
    GLuint vs = compile(GL_VERTEX_SHADER, "#version 410 core\n"
                                          "out vec2 uv;\n"
                                          "void main() {\n"
                                          "  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);\n"
                                          "  uv = p; gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
                                          "}\n");
    GLuint fs = compile(GL_FRAGMENT_SHADER, "#version 410 core\n"
                                            "in vec2 uv; uniform sampler2D tex; out vec4 color;\n"
                                            "void main() { color = texture(tex, uv); }\n");
    gl::glAttachShader(program, vs);
    gl::glAttachShader(program, fs);
    gl::glLinkProgram(program);
    GLuint vao = 0, texture = 0;
    gl::glGenVertexArrays(1, &vao);
    gl::glGenTextures(1, &texture);
    gl::glBindTexture(GL_TEXTURE_2D, texture);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, k_width, k_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    std::vector<std::uint8_t> pixels(k_bytes, 0x60);
    gl::glViewport(0, 0, k_width, k_height);
    gl::glUseProgram(program);
    gl::glBindVertexArray(vao);
    for (auto _ : state) {
        gl::glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, k_width, k_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        gl::glDrawArrays(GL_TRIANGLES, 0, 3);
        state.PauseTiming();
        gl::glFinish();
        state.ResumeTiming();
    }
    gl::glDeleteTextures(1, &texture);
    gl::glDeleteVertexArrays(1, &vao);
    gl::glDeleteProgram(program);
    gl::glDeleteShader(vs);
    gl::glDeleteShader(fs);
    gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
BENCHMARK(bare_textured_draw)->Unit(benchmark::kMicrosecond);

} // namespace
