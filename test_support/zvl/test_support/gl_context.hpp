#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl::test {

// A headless OpenGL core context (4.5 where the driver offers it, at least
// 4.1) through EGL: Mesa's surfaceless platform, or the default display with
// a 1x1 pixel-buffer surface. Its GL errors are collected from the
// "GL_KHR_debug" callback and glGetError, so a test can require that none
// happened.
class gl_context {
public:
    // Creates the context and makes it current on the calling thread.
    // Throws std::runtime_error naming the step that failed.
    gl_context();
    ~gl_context();

    gl_context(const gl_context&) = delete;
    gl_context& operator=(const gl_context&) = delete;

    void make_current();
    // Leaves the calling thread with no current context, as a host that
    // tore its own down does. False when EGL refuses.
    bool release_current();
    // Binds framebuffer 0 for drawing and reading.
    void bind_default_framebuffer();

    // Compiles one shader of the stage on the driver and deletes it: empty
    // when it compiled, else the driver's log (never empty then).
    enum class shader_stage { vertex, fragment };
    std::string shader_compile_errors(shader_stage stage, const std::string& source) const;

    // The GL errors since the last call: every glGetError code and every
    // debug message of type error, as texts. Empties the lists.
    std::vector<std::string> take_errors();

    // eglGetProcAddress: any GL function for the test's own calls.
    void* proc(const char* name) const;

    template <class F>
    F function(const char* name) const
    {
        return reinterpret_cast<F>(proc(name));
    }

private:
    struct state;
    std::unique_ptr<state> m_state;
};

// A colour target the test owns: an RGBA8 framebuffer of width x height.
// Bind it as draw framebuffer to receive a copy of the output; read_rgba
// returns its pixels, bottom row first, 4 bytes each.
class gl_offscreen_target {
public:
    gl_offscreen_target(const gl_context& context, int width, int height);
    ~gl_offscreen_target();

    gl_offscreen_target(const gl_offscreen_target&) = delete;
    gl_offscreen_target& operator=(const gl_offscreen_target&) = delete;

    unsigned framebuffer() const { return m_framebuffer; }
    void bind_draw() const;
    // Binds the target for drawing and fills it with the colour.
    void clear(float r, float g, float b, float a) const;
    std::vector<std::uint8_t> read_rgba() const;
    // Pixel (x, y) counted from the bottom row, as 0xAABBGGRR.
    std::uint32_t pixel(int x, int y) const;

private:
    const gl_context& m_context;
    int m_width;
    int m_height;
    unsigned m_texture = 0;
    unsigned m_framebuffer = 0;
};

// A 1 x 1 RGBA8 texture of one colour (bytes R, G, B, A), sampled nearest,
// for a test that hands the library a texture object owned elsewhere.
class gl_color_texture {
public:
    gl_color_texture(const gl_context& context, const std::uint8_t (&rgba)[4]);
    ~gl_color_texture();

    gl_color_texture(const gl_color_texture&) = delete;
    gl_color_texture& operator=(const gl_color_texture&) = delete;

    unsigned name() const { return m_name; }
    // Whether the name is still a texture object (glIsTexture).
    bool exists() const;

private:
    const gl_context& m_context;
    unsigned m_name = 0;
};

// GoogleTest fixture: one context per test program, current on the test
// thread. A test fails when the context cannot be made (never skips), and
// fails when any GL error happened while it ran.
class gl_test : public ::testing::Test {
public:
    static gl_context& context();

protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the program's context by a new one, current on the calling
    // thread: the test starts from the default GL state, and no object name
    // that an earlier test used and deleted is handed out again (a driver
    // may keep work tied to a freed name). Throws like the first context.
    static void renew_context();

    // Fails the test with the GL errors that happened since the last check.
    void expect_no_gl_errors();
};

} // namespace zvl::test
