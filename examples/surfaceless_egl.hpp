// An off-screen OpenGL context for hosts that render without a window,
// over EGL's public headers alone. Shared by the example hosts and the
// installed-package check.
#pragma once

#include "surfaceless_egl.h"

namespace zvl_host {

// A surfaceless EGL display with an OpenGL 4.1+ core context current on
// this thread for the object's life. Failures throw Failure, so each host
// reports them the way it reports its own.
template <class Failure>
class surfaceless_egl_context {
public:
    surfaceless_egl_context()
    {
        m_display = zvl_host_surfaceless_display();
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr))
            throw Failure("no surfaceless EGL display");
        if (!eglBindAPI(EGL_OPENGL_API))
            throw Failure("eglBindAPI(EGL_OPENGL_API) failed");
        m_context = zvl_host_core_context(m_display);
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
