// The OpenGL back end against the bare OpenGL calls it stands for: a frame
// of 1,000 draws, and a 1280 x 720 render read back into memory.

#include "../bench_gl_context.hpp"
#include "gl_scene.hpp"

#include <zvl/fxr/fxr_gl/fx_gpu_gl_impl.hpp>
#include <zvl/fxr/fxr_gl/gl_device.hpp>
#include <zvl/fxr/gl/gl_functions.hpp>
#include <zvl/fxr/gl/gl_loader.hpp>

#include <zvl/test_support/gl_context.hpp>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

namespace gl = zvl::gl;

// Times a fixed scene through the device's command executor and through direct GL calls on the
// same objects. The fixture builds everything up front: the scene's resources, the device's GL
// objects made from them, a host target, and a command list replayed unchanged in each iteration.
// The 1,000-draw pair renders at 64 x 64 and waits for the GPU outside the timed part, so it
// measures the issuing of calls. The 1280 x 720 pair has one draw and keeps the wait inside, since
// pixels cannot be read before they are rendered.
constexpr int k_draws = 1000;

zvl::test::gl_context& context() { return zvl::bench::gl_context(); }

// One pass, one shader and one small triangle, drawn `draws` times.
struct frame_fixture {
    zvl::test::gl_scene scene;
    std::unique_ptr<zvl::fxr::gl_device> device;
    std::unique_ptr<zvl::test::gl_offscreen_target> host;
    ::zvl::fxr::render_commands commands;
    std::uint32_t width;
    std::uint32_t height;

    frame_fixture(std::uint32_t w, std::uint32_t h, int draws) : width(w), height(h)
    {
        context();
        const std::uint32_t pass = scene.add_target(w, h, {0, 0, 0, 1});
        // The colour depends on the draw's number, draw 8 giving 8 % 7 / 7 = 1/7 red, so the GLSL
        // compiler cannot drop the uniform that bare_frame() sets for each draw.
        const std::uint32_t shader =
            scene.add_shader("bench", "frag_color = vec4(float(fxr_DrawID % 7u) / 7.0, 0, 0, 1);");
        // The legs are 0.1 long in a clip space 2 wide, a twentieth of the target: 3.2 pixels at
        // 64 x 64, which keeps the fragment work small.
        const float corners[] = {-1, -1, -0.9f, -1, -1, -0.9f};
        ::zvl::fxr::vertex_source source;
        // 24 bytes: three vertices of one float2 each.
        source.static_data.resize(sizeof corners);
        std::memcpy(source.static_data.data(), corners, sizeof corners);
        source.static_attributes = {static_cast<std::uint32_t>(::zvl::fxr::attrib_type::float2)};
        scene.resources.vertex_sources.push_back(source);
        const std::uint32_t drawable = scene.add_drawable(0, 3);
        // The create calls read scene.resources, so the pass, shader, vertex source and drawable
        // all have to be added above.
        device = std::make_unique<zvl::fxr::gl_device>(w, h, scene.resources);
        device->create_textures(scene.resources);
        device->create_framebuffers(scene.resources);
        device->create_pipelines(scene.resources);
        device->create_buffers(scene.resources, true);
        device->create_drawables(scene.resources);
        host = std::make_unique<zvl::test::gl_offscreen_target>(context(), static_cast<int>(w), static_cast<int>(h));
        host->bind_draw();
        // One record naming the pass comes ahead of the draws, so 1,000 draws make a list of 1,001
        // commands.
        commands.push_back({0, 0, pass, 0xFFFFFFFF, 0});
        for (int i = 0; i < draws; ++i)
            commands.push_back({1, shader, drawable, static_cast<std::uint32_t>(i), 0});
    }

    // The calls the executor makes for this frame, without its bookkeeping.
    void bare_frame() const
    {
        // Index 0 is enough because the constructor adds a single pass, shader and drawable. The
        // loop below runs k_draws times whatever the fixture was given, so a fair comparison needs
        // a fixture built with k_draws.
        const zvl::fxr::gl_pass& pass = device->passes[0];
        const zvl::fxr::gl_pipeline& pipeline = device->pipelines[0];
        const auto& uniforms = device->uniforms;
        gl::glDisable(GL_BLEND);
        gl::glBindBuffer(GL_UNIFORM_BUFFER, uniforms.buffer);
        // glBufferSubData does not resize the buffer, so its storage must already hold the whole
        // of cpu_copy.
        gl::glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(uniforms.cpu_copy.size()),
                            uniforms.cpu_copy.data());
        gl::glBindBuffer(GL_UNIFORM_BUFFER, 0);
        gl::glBindBufferRange(GL_UNIFORM_BUFFER, 0, uniforms.buffer, 0,
                              static_cast<GLsizeiptr>(uniforms.cpu_copy.size()));
        gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pass.framebuffer);
        gl::glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        gl::glClearBufferfv(GL_COLOR, 0, pass.clear_colors[0].data());
        gl::glUseProgram(pipeline.state.program);
        gl::glBindVertexArray(device->drawables[0].vertex_array);
        for (int i = 0; i < k_draws; ++i) {
            // The masks are set again for each draw although their values never change, so the
            // loop issues 4,000 GL calls in all.
            gl::glDepthMask(GL_FALSE);
            gl::glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            gl::glUniform1ui(pipeline.state.draw_id_location, static_cast<GLuint>(i));
            gl::glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        // The blit copies the finished pass to the host one to one, and leaves the host bound for
        // drawing as the constructor did.
        gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, pass.framebuffer);
        gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, host->framebuffer());
        const auto w = static_cast<GLint>(width);
        const auto h = static_cast<GLint>(height);
        gl::glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl::glBindVertexArray(0);
    }
};

void BM_execute_frame_of_1000_draws(benchmark::State& state)
{
    frame_fixture frame(64, 64, k_draws);
    for (auto _ : state) {
        frame.device->execute({0, 0, 64, 64}, frame.commands);
        // The wait empties the GL queue, so that one frame's rendering does not slow the next
        // timed frame.
        state.PauseTiming();
        gl::glFinish();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_execute_frame_of_1000_draws)->Unit(benchmark::kMicrosecond);

void BM_bare_gl_frame_of_1000_draws(benchmark::State& state)
{
    frame_fixture frame(64, 64, k_draws);
    for (auto _ : state) {
        frame.bare_frame();
        state.PauseTiming();
        gl::glFinish();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_bare_gl_frame_of_1000_draws)->Unit(benchmark::kMicrosecond);

void BM_render_and_read_1280x720(benchmark::State& state)
{
    frame_fixture frame(1280, 720, 1);
    std::vector<std::uint8_t> pixels(1280 * 720 * 4);
    for (auto _ : state) {
        frame.device->execute({0, 0, 1280, 720}, frame.commands);
        frame.device->read_pixels(pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_render_and_read_1280x720)->Unit(benchmark::kMicrosecond);

// The same render read with glReadPixels into a staging buffer and copied.
void BM_bare_read_pixels_and_memcpy_1280x720(benchmark::State& state)
{
    frame_fixture frame(1280, 720, 1);
    std::vector<std::uint8_t> staging(1280 * 720 * 4);
    std::vector<std::uint8_t> pixels(1280 * 720 * 4);
    for (auto _ : state) {
        frame.device->execute({0, 0, 1280, 720}, frame.commands);
        // glReadPixels reads from the read framebuffer, so the pass is bound here rather than
        // relying on what execute() left bound.
        gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, frame.device->passes[0].framebuffer);
        // A row is 5,120 bytes, a multiple of GL's default pack alignment of 4, so the rows arrive
        // without padding and fill staging exactly.
        gl::glReadPixels(0, 0, 1280, 720, GL_RGBA, GL_UNSIGNED_BYTE, staging.data());
        std::memcpy(pixels.data(), staging.data(), pixels.size());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_bare_read_pixels_and_memcpy_1280x720)->Unit(benchmark::kMicrosecond);

} // namespace
