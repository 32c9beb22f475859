/* Off-screen OpenGL for the example hosts, in C so the C and the C++
 * hosts share it; EGL's public headers only. */
#ifndef ZVL_EXAMPLES_SURFACELESS_EGL_H
#define ZVL_EXAMPLES_SURFACELESS_EGL_H

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <stddef.h>

/* The default surfaceless display, not yet initialized; EGL_NO_DISPLAY
 * where the driver has none. */
static inline EGLDisplay zvl_host_surfaceless_display(void)
{
    PFNEGLGETPLATFORMDISPLAYEXTPROC get_platform_display =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (get_platform_display == NULL)
        return EGL_NO_DISPLAY;
    return get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
}

/* The newest OpenGL core profile context the driver grants on an
 * initialized display, down to 4.1; EGL_NO_CONTEXT where none. */
static inline EGLContext zvl_host_core_context(EGLDisplay display)
{
    EGLContext context = EGL_NO_CONTEXT;
    for (EGLint minor = 5; minor >= 1 && context == EGL_NO_CONTEXT; --minor) {
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     minor,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    }
    return context;
}

#endif
