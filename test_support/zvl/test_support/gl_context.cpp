/*
 * Makes an OpenGL context without a window and turns the driver's errors into test failures. The
 * context's constructor picks a display, creates the newest core context it can get and makes it
 * current; GL functions are then looked up by name at run time through proc. Errors come from two
 * sources, glGetError and the debug callback, and meet in take_errors. The fixture shares one
 * context across the program, empties the error lists before a test and reports what they hold
 * after it. Targets and textures keep a reference to their context, which must outlive them and be
 * current whenever they are used or destroyed.
 */
#include "zvl/test_support/gl_context.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <mutex>
#include <sstream>
#include <stdexcept>

namespace zvl::test {

namespace {

// Used for EGL and GL codes, which their headers list in hexadecimal: 1280 becomes "0x500".
std::string hex(unsigned value)
{
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// Being noreturn, it lets the constructor go on after each check as if the step had succeeded.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("headless GL context: " + what + " failed (EGL error " + hex(eglGetError()) + ")");
}

} // namespace

// The driver keeps a raw pointer to this object for the debug callback, so its address must not
// change while the context lives. It sits on the heap behind a unique_ptr, and gl_context cannot
// be copied.
struct gl_context::state {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    PFNGLGETERRORPROC get_error = nullptr;
    std::mutex mutex;
    std::vector<std::string> debug_errors;

    // API errors only: a shader that fails to compile is reported by the
    // compiler's own messages, which a test may provoke on purpose.
    static void APIENTRY on_debug_message(GLenum source, GLenum type, GLuint id, GLenum, GLsizei, const GLchar* message,
                                          const void* user)
    {
        if (type != GL_DEBUG_TYPE_ERROR || source != GL_DEBUG_SOURCE_API)
            return;
        // This is the pointer given to glDebugMessageCallback in the constructor; GL hands it back
        // as const, hence the const_cast.
        auto* self = static_cast<state*>(const_cast<void*>(user));
        std::lock_guard lock(self->mutex);
        self->debug_errors.push_back("debug message " + std::to_string(id) + ": " + message);
    }

    EGLContext create_context(EGLConfig config)
    {
        // The newest core version the driver grants, down to 4.1.
        for (int minor : {5, 4, 3, 2, 1}) {
            // Names and values alternate up to EGL_NONE. The debug flag asks for a context that
            // reports its errors through the message callback.
            const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                         4,
                                         EGL_CONTEXT_MINOR_VERSION,
                                         minor,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_CONTEXT_OPENGL_DEBUG,
                                         EGL_TRUE,
                                         EGL_NONE};
            // A refused version is no failure yet: the loop goes on with the next lower one, and
            // the caller sees EGL_NO_CONTEXT only after 4.1 was refused too. The third argument
            // means that no objects are shared with another context.
            EGLContext created = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
            if (created != EGL_NO_CONTEXT)
                return created;
        }
        return EGL_NO_CONTEXT;
    }
};

gl_context::gl_context() : m_state(std::make_unique<state>())
{
    state& s = *m_state;
    // This is an extension function, so it is asked for by name and may be null; then the default
    // display is used.
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform_display != nullptr)
        s.display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // The short circuit keeps eglInitialize from running on a display that was not obtained. The
    // flag also decides below whether a context without a config is tried.
    bool surfaceless = s.display != EGL_NO_DISPLAY && eglInitialize(s.display, nullptr, nullptr);
    if (!surfaceless) {
        s.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (s.display == EGL_NO_DISPLAY || !eglInitialize(s.display, nullptr, nullptr))
            fail("eglInitialize");
    }
    // EGL creates OpenGL ES contexts unless told otherwise, so this must come before
    // eglCreateContext. The setting belongs to the calling thread.
    if (!eglBindAPI(EGL_OPENGL_API))
        fail("eglBindAPI(EGL_OPENGL_API)");

    // With no window or pixel buffer to match, the context needs no config, where the driver
    // accepts that.
    if (surfaceless)
        s.context = s.create_context(EGL_NO_CONFIG_KHR);
    // Reached on the default display, and also on the surfaceless one when it refused a context
    // without a config.
    if (s.context == EGL_NO_CONTEXT) {
        const EGLint config_attributes[] = {EGL_SURFACE_TYPE,
                                            EGL_PBUFFER_BIT,
                                            EGL_RENDERABLE_TYPE,
                                            EGL_OPENGL_BIT,
                                            EGL_RED_SIZE,
                                            8,
                                            EGL_GREEN_SIZE,
                                            8,
                                            EGL_BLUE_SIZE,
                                            8,
                                            EGL_ALPHA_SIZE,
                                            8,
                                            EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // eglChooseConfig can succeed and still find nothing, so the count is checked as well.
        if (!eglChooseConfig(s.display, config_attributes, &config, 1, &count) || count == 0)
            fail("eglChooseConfig");
        // The surface exists so that there is something to make the context current with; one
        // pixel is enough for that.
        const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        s.surface = eglCreatePbufferSurface(s.display, config, surface_attributes);
        if (s.surface == EGL_NO_SURFACE)
            fail("eglCreatePbufferSurface");
        s.context = s.create_context(config);
    }
    if (s.context == EGL_NO_CONTEXT) {
        eglTerminate(s.display);
        fail("eglCreateContext (OpenGL 4.1 core or newer)");
    }
    // Must come before the GL calls below, since glEnable and glDebugMessageCallback act on the
    // current context.
    make_current();

    s.get_error = function<PFNGLGETERRORPROC>("glGetError");
    auto enable = function<PFNGLENABLEPROC>("glEnable");
    auto debug_callback = function<PFNGLDEBUGMESSAGECALLBACKPROC>("glDebugMessageCallback");
    if (s.get_error == nullptr || enable == nullptr)
        fail("looking up glGetError");
    // Without the callback function, errors are still collected through glGetError, only without
    // the driver's text.
    if (debug_callback != nullptr) {
        enable(GL_DEBUG_OUTPUT);
        // Synchronous output runs the callback inside the GL call that caused it, so a message is
        // in the list before that call returns and take_errors cannot miss it.
        enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        debug_callback(&state::on_debug_message, m_state.get());
    }
}

gl_context::~gl_context()
{
    state& s = *m_state;
    // A context that is still current is only marked for deletion by eglDestroyContext, so it is
    // released first. The display is terminated last because the calls before it need it.
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(s.display, s.context);
    if (s.surface != EGL_NO_SURFACE)
        eglDestroySurface(s.display, s.surface);
    eglTerminate(s.display);
}

void gl_context::make_current()
{
    // On the surfaceless path the surface is EGL_NO_SURFACE, and the context is made current
    // without one.
    if (!eglMakeCurrent(m_state->display, m_state->surface, m_state->surface, m_state->context))
        fail("eglMakeCurrent");
}

std::vector<std::string> gl_context::take_errors()
{
    std::vector<std::string> errors;
    // Each glGetError call returns one code and clears it, and several may be pending, so it is
    // called until none is left. The context must be current here. One mistake can show up twice
    // in the result, as a code and as a debug message.
    for (GLenum code = m_state->get_error(); code != GL_NO_ERROR; code = m_state->get_error())
        errors.push_back("glGetError " + hex(code));
    // Locked only after the loop: the debug callback takes the same mutex and can run inside a GL
    // call on this thread, which would then wait for itself.
    std::lock_guard lock(m_state->mutex);
    errors.insert(errors.end(), m_state->debug_errors.begin(), m_state->debug_errors.end());
    m_state->debug_errors.clear();
    return errors;
}

bool gl_context::release_current()
{
    // The context itself lives on with its objects and state, and make_current brings it back. A
    // refusal is returned, not thrown, so that a test can check it.
    return eglMakeCurrent(m_state->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
}

void gl_context::bind_default_framebuffer()
{
    function<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer")(GL_FRAMEBUFFER, 0);
}

std::string gl_context::shader_compile_errors(shader_stage stage, const std::string& source) const
{
    // Only the compile step runs, so errors that show up when stages are linked are not found
    // here.
    const GLuint shader = function<PFNGLCREATESHADERPROC>("glCreateShader")(
        stage == shader_stage::vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* text = source.c_str();
    function<PFNGLSHADERSOURCEPROC>("glShaderSource")(shader, 1, &text, nullptr);
    function<PFNGLCOMPILESHADERPROC>("glCompileShader")(shader);
    GLint ok = 0;
    function<PFNGLGETSHADERIVPROC>("glGetShaderiv")(shader, GL_COMPILE_STATUS, &ok);
    // Zeroed so that the check of its first character holds even when the driver writes nothing. A
    // log longer than 2047 characters is cut.
    char log[2048] = {};
    function<PFNGLGETSHADERINFOLOGPROC>("glGetShaderInfoLog")(shader, sizeof log, nullptr, log);
    function<PFNGLDELETESHADERPROC>("glDeleteShader")(shader);
    if (ok == GL_TRUE)
        return {};
    return log[0] != 0 ? std::string(log) : std::string("compilation failed without a log");
}

void* gl_context::proc(const char* name) const { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

// Sets up the texture and its framebuffer and clears it to transparent black, then puts back the
// texture and draw framebuffer bindings it found, so that making a target in the middle of a test
// does not disturb the state under test.
gl_offscreen_target::gl_offscreen_target(const gl_context& context, int width, int height)
    : m_context(context), m_width(width), m_height(height)
{
    auto gen_textures = context.function<PFNGLGENTEXTURESPROC>("glGenTextures");
    auto bind_texture = context.function<PFNGLBINDTEXTUREPROC>("glBindTexture");
    auto tex_storage = context.function<PFNGLTEXSTORAGE2DPROC>("glTexStorage2D");
    auto gen_framebuffers = context.function<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
    auto bind_framebuffer = context.function<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    auto framebuffer_texture = context.function<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D");
    auto clear_buffer = context.function<PFNGLCLEARBUFFERFVPROC>("glClearBufferfv");
    auto get_integer = context.function<PFNGLGETINTEGERVPROC>("glGetIntegerv");

    GLint previous_texture = 0;
    GLint previous_framebuffer = 0;
    get_integer(GL_TEXTURE_BINDING_2D, &previous_texture);
    get_integer(GL_DRAW_FRAMEBUFFER_BINDING, &previous_framebuffer);
    gen_textures(1, &m_texture);
    bind_texture(GL_TEXTURE_2D, m_texture);
    tex_storage(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    gen_framebuffers(1, &m_framebuffer);
    bind_framebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
    framebuffer_texture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    const GLfloat transparent[4] = {0, 0, 0, 0};
    // glClearBufferfv takes the colour as an argument, so the context's clear colour is left as it
    // was.
    clear_buffer(GL_COLOR, 0, transparent);
    bind_texture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
    bind_framebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous_framebuffer));
}

gl_offscreen_target::~gl_offscreen_target()
{
    m_context.function<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers")(1, &m_framebuffer);
    m_context.function<PFNGLDELETETEXTURESPROC>("glDeleteTextures")(1, &m_texture);
}

void gl_offscreen_target::bind_draw() const
{
    m_context.function<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer")(GL_DRAW_FRAMEBUFFER, m_framebuffer);
}

void gl_offscreen_target::clear(float r, float g, float b, float a) const
{
    // Unlike the constructor, this leaves the target bound for drawing and the context's clear
    // colour changed.
    bind_draw();
    m_context.function<PFNGLCLEARCOLORPROC>("glClearColor")(r, g, b, a);
    m_context.function<PFNGLCLEARPROC>("glClear")(GL_COLOR_BUFFER_BIT);
}

gl_color_texture::gl_color_texture(const gl_context& context, const std::uint8_t (&rgba)[4]) : m_context(context)
{
    context.function<PFNGLGENTEXTURESPROC>("glGenTextures")(1, &m_name);
    // The new texture stays bound to GL_TEXTURE_2D of the active unit after the constructor.
    context.function<PFNGLBINDTEXTUREPROC>("glBindTexture")(GL_TEXTURE_2D, m_name);
    context.function<PFNGLTEXIMAGE2DPROC>("glTexImage2D")(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA,
                                                          GL_UNSIGNED_BYTE, rgba);
    // The default minification filter reads mipmap levels, and this texture is given level 0
    // alone.
    context.function<PFNGLTEXPARAMETERIPROC>("glTexParameteri")(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
}

gl_color_texture::~gl_color_texture() { m_context.function<PFNGLDELETETEXTURESPROC>("glDeleteTextures")(1, &m_name); }

bool gl_color_texture::exists() const
{
    return m_context.function<PFNGLISTEXTUREPROC>("glIsTexture")(m_name) == GL_TRUE;
}

std::vector<std::uint8_t> gl_offscreen_target::read_rgba() const
{
    auto bind_framebuffer = m_context.function<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    auto get_integer = m_context.function<PFNGLGETINTEGERVPROC>("glGetIntegerv");
    auto pixel_store = m_context.function<PFNGLPIXELSTOREIPROC>("glPixelStorei");
    auto read_pixels = m_context.function<PFNGLREADPIXELSPROC>("glReadPixels");
    GLint previous = 0;
    get_integer(GL_READ_FRAMEBUFFER_BINDING, &previous);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(m_width) * m_height * 4);
    // Only the read binding is changed and put back, so a draw framebuffer bound by the test stays
    // in place.
    bind_framebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    // Rows are 4 bytes times the width, so this alignment adds no padding and the vector's size
    // fits exactly.
    pixel_store(GL_PACK_ALIGNMENT, 4);
    read_pixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    bind_framebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return pixels;
}

std::uint32_t gl_offscreen_target::pixel(int x, int y) const
{
    std::vector<std::uint8_t> pixels = read_rgba();
    // In a target 4 pixels wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36. The coordinates
    // are not checked against the size. Every call reads the whole target back.
    const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * m_width + x) * 4;
    // Bytes 11 22 33 44 (hex) give 0x44332211. Alpha is widened to unsigned first, because
    // shifting a value of 128 or more by 24 does not fit an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

namespace {

// The program's context: made on first use and not destroyed at exit (the
// driver keeps state of its own past the context's end, which a leak
// checker would otherwise report). A failure is reported to every test that
// needs the context.
struct shared_context {
    // At most one of the two is set: a context that works, or the text of the failed attempt.
    gl_context* context = nullptr;
    std::string failure;
};

shared_context& program_context()
{
    static shared_context shared;
    return shared;
}

} // namespace

gl_context& gl_test::context()
{
    shared_context& shared = program_context();
    // A failed attempt is remembered and not repeated; later calls throw the same text again.
    if (!shared.context && shared.failure.empty()) {
        try {
            shared.context = new gl_context();
        } catch (const std::exception& e) {
            shared.failure = e.what();
        }
    }
    if (!shared.context)
        throw std::runtime_error(shared.failure);
    return *shared.context;
}

void gl_test::renew_context()
{
    shared_context& shared = program_context();
    delete shared.context;
    // Cleared before context() is called, which would otherwise return the deleted object instead
    // of making a new one. Targets and textures made with the old context must be gone by now, as
    // they refer to it.
    shared.context = nullptr;
    context().make_current();
}

void gl_test::SetUp()
{
    try {
        context().make_current();
    } catch (const std::exception& e) {
        // FAIL returns from SetUp, so the call below is not reached without a context, and
        // GoogleTest skips the test's body.
        FAIL() << "OpenGL is required for this test: " << e.what();
    }
    // Drops what was left over from before, so that a test answers only for its own errors.
    context().take_errors();
}

void gl_test::TearDown()
{
    try {
        expect_no_gl_errors();
    } catch (const std::exception&) {
        // The context failure was reported by SetUp.
    }
}

void gl_test::expect_no_gl_errors()
{
    // Taking the errors empties the lists, so a test may check midway and TearDown will not report
    // the same errors again.
    std::vector<std::string> errors = context().take_errors();
    for (const std::string& error : errors)
        ADD_FAILURE() << "GL error: " << error;
}

} // namespace zvl::test
