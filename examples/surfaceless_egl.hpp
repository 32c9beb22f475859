// An off-screen OpenGL context for hosts that render without a window,
// over EGL's public headers alone. Shared by the example hosts and the
// installed-package check.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace zvl_host {

// A surfaceless EGL display with an OpenGL 4.1+ core context current on
// this thread for the object's life. Failures throw Failure, so each host
// reports them the way it reports its own.
template <class Failure>
class surfaceless_egl_context {
public:
    surfaceless_egl_context()
    {
        auto get_platform_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (get_platform_display != nullptr)
            m_display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr))
            throw Failure("no surfaceless EGL display");
        if (!eglBindAPI(EGL_OPENGL_API))
            throw Failure("eglBindAPI(EGL_OPENGL_API) failed");
        // The newest core profile the driver grants, down to 4.1.
        for (EGLint minor = 5; minor >= 1 && m_context == EGL_NO_CONTEXT; --minor) {
            const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                         4,
                                         EGL_CONTEXT_MINOR_VERSION,
                                         minor,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_NONE};
            m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        }
        if (m_context == EGL_NO_CONTEXT || !eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context))
            throw Failure("no OpenGL 4.1 core context");
    }

    ~surfaceless_egl_context()
    {
        if (m_display == EGL_NO_DISPLAY)
            return;
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_context);
        eglTerminate(m_display);
    }

    surfaceless_egl_context(const surfaceless_egl_context&) = delete;
    surfaceless_egl_context& operator=(const surfaceless_egl_context&) = delete;

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

} // namespace zvl_host
