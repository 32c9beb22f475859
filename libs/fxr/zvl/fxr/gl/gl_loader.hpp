#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zvl::gl {

// Where the entry points come from: a library that is opened once and then
// asked for symbols by name.
class gl_library {
public:
    virtual ~gl_library() = default;

    // Opens the library if it is not open yet; true when it is open.
    virtual bool open() = 0;

    // The address of the named function, or null. Called only after open()
    // returned true.
    virtual void* find(const char* name) = 0;
};

// The system's OpenGL library: the first of `paths` that dlopen accepts,
// kept open for the life of the process. Names are looked up with dlsym,
// then with the window system's proc-address query (glXGetProcAddressARB of
// the library itself, else eglGetProcAddress of libEGL).
std::shared_ptr<gl_library> make_system_gl_library(std::vector<std::string> paths = {"libOpenGL.so.0", "libGL.so.1"});

// Replaces the library that later loads use; null restores the system's.
// For tests and hosts with their own OpenGL library. Not thread-safe: call it
// where load_functions may be called.
void set_gl_library(std::shared_ptr<gl_library> library);

// Resolves every entry point with the host's OpenGL context current on the
// calling thread. Returns 0 when the library does not open, when
// "glGetIntegerv" or "glGetStringi" is missing, or when any entry point the
// render framework calls is missing (the failing names are logged);
// otherwise 1 plus the number of table names left unresolved. When the
// context lists "GL_KHR_debug" the debug entry points are resolved too.
int load_functions();

// Resolves the whole table; returns the number of names left unresolved (a
// library that does not open counts every name).
int load_core_functions();

// Resolves the eleven "GL_KHR_debug" entry points; returns the number of
// failures.
int load_debug_functions();

// The 653 table names in look-up order: grouped by OpenGL version,
// ascending, byte order within a group.
std::span<const char* const> core_function_names();

// The names of the "GL_KHR_debug" entry points in look-up order.
std::span<const char* const> debug_function_names();

// The entry points the render framework calls; load_functions fails when
// one of them is unresolved.
std::span<const char* const> required_function_names();

} // namespace zvl::gl
