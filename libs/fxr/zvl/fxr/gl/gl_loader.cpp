/*
 * Fills the process-wide OpenGL pointers by looking their names up in a library that a host or a
 * test may replace. load_functions first resolves the two queries it needs to read the context's
 * extensions, then the debug entry points if they are listed, then the whole table, and at last
 * checks the names the framework cannot do without. The current library and the pointers are
 * shared without a lock, so loads and replacements must not overlap.
 */
#include "zvl/fxr/gl/gl_loader.hpp"

#include "zvl/fxr/gl/gl_functions.hpp"
#include "zvl/fxr/gl/internal/gl_table.hpp"

#include <zvl/utils/gl_functions_hook.hpp>
#include <zvl/utils/log.hpp>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <string_view>

namespace zvl::gl {

namespace {

const log_tag& loader_tag()
{
    static const log_tag tag("gl_loader");
    return tag;
}

class system_gl_library final : public gl_library {
public:
    explicit system_gl_library(std::vector<std::string> paths) : m_paths(std::move(paths)) {}

    // The library stays loaded for the life of the process: function
    // pointers into it may outlive this object.
    ~system_gl_library() override = default;

    // The paths are tried in order and the first handle wins; later calls then return at once.
    // After a failure m_handle is still null, so the next call tries the paths again.
    bool open() override
    {
        if (m_handle != nullptr)
            return true;
        for (const std::string& path : m_paths) {
            m_handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
            if (m_handle != nullptr)
                break;
        }
        if (m_handle == nullptr)
            return false;
        // Either proc-address query may be absent, in which case find relies on dlsym alone. The
        // libEGL handle is not closed, because m_proc_query points into that library.
        m_proc_query = reinterpret_cast<proc_query>(dlsym(m_handle, "glXGetProcAddressARB"));
        if (m_proc_query == nullptr) {
            if (void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL))
                m_proc_query = reinterpret_cast<proc_query>(dlsym(egl, "eglGetProcAddress"));
        }
        return true;
    }

    void* find(const char* name) override
    {
        // Needs a successful open(): glibc takes a null handle as RTLD_DEFAULT and would search
        // the process's global symbols instead of this library.
        void* address = dlsym(m_handle, name);
        if (address == nullptr && m_proc_query != nullptr)
            address = reinterpret_cast<void*>(m_proc_query(name));
        return address;
    }

private:
    using proc_query = void (*(*)(const char*))();

    std::vector<std::string> m_paths;
    // Null until open() succeeds, which makes it the open flag as well.
    void* m_handle = nullptr;
    proc_query m_proc_query = nullptr;
};

// Returned by reference so that set_gl_library can replace the object in place; the system library
// is made on first use.
std::shared_ptr<gl_library>& current_library()
{
    static std::shared_ptr<gl_library> library;
    if (!library)
        library = make_system_gl_library();
    return library;
}

// Stores the result of each look-up, null included, so a failed reload clears a pointer that was
// set before. Returns how many came out null; when the library does not open, that is the size of
// the span.
int resolve(std::span<const gl_entry> entries)
{
    int failures = 0;
    gl_library& library = *current_library();
    for (const gl_entry& entry : entries) {
        void* address = library.open() ? library.find(entry.name) : nullptr;
        entry.store(address);
        if (address == nullptr)
            ++failures;
    }
    return failures;
}

bool resolve_one(const gl_entry& entry) { return resolve(std::span(&entry, 1)) == 0; }

// Precondition: the name is one of the core table's, since the search result is dereferenced as
// found.
const gl_entry& core_entry(std::string_view name)
{
    auto entries = core_entries();
    return *std::find_if(entries.begin(), entries.end(), [&](const gl_entry& e) { return name == e.name; });
}

// The entry points the framework calls (the OpenGL back end, the KTX
// upload, the render engine's draw into the host's framebuffer). A null one
// would be called, so a load without any of them fails.
constexpr const char* k_required_names[] = {
    "glActiveTexture",
    "glAttachShader",
    "glBindBuffer",
    "glBindBufferRange",
    "glBindFramebuffer",
    "glBindRenderbuffer",
    "glBindSampler",
    "glBindTexture",
    "glBindVertexArray",
    "glBlendEquation",
    "glBlendFunc",
    "glBlendFuncSeparate",
    "glBlitFramebuffer",
    "glBufferData",
    "glBufferSubData",
    "glClearBufferfv",
    "glColorMask",
    "glCompileShader",
    "glCompressedTexImage2D",
    "glCompressedTexImage3D",
    "glCreateProgram",
    "glCreateShader",
    "glDeleteBuffers",
    "glDeleteFramebuffers",
    "glDeleteProgram",
    "glDeleteRenderbuffers",
    "glDeleteSamplers",
    "glDeleteShader",
    "glDeleteTextures",
    "glDeleteVertexArrays",
    "glDepthFunc",
    "glDepthMask",
    "glDisable",
    "glDrawArrays",
    "glDrawArraysInstanced",
    "glDrawBuffers",
    "glDrawElements",
    "glDrawElementsInstanced",
    "glEnable",
    "glEnableVertexAttribArray",
    "glFinish",
    "glFramebufferRenderbuffer",
    "glFramebufferTexture2D",
    "glGenBuffers",
    "glGenFramebuffers",
    "glGenRenderbuffers",
    "glGenSamplers",
    "glGenTextures",
    "glGenVertexArrays",
    "glGenerateMipmap",
    "glGetIntegerv",
    "glGetProgramInfoLog",
    "glGetProgramiv",
    "glGetShaderInfoLog",
    "glGetShaderiv",
    "glGetStringi",
    "glGetUniformLocation",
    "glLinkProgram",
    "glPixelStorei",
    "glReadPixels",
    "glRenderbufferStorage",
    "glRenderbufferStorageMultisample",
    "glSamplerParameteri",
    "glShaderSource",
    "glTexImage2D",
    "glTexImage3D",
    "glTexParameteri",
    "glTexStorage2D",
    "glTexSubImage2D",
    "glTexSubImage3D",
    "glUniform1i",
    "glUniform1ui",
    "glUseProgram",
    "glVertexAttribIPointer",
    "glVertexAttribPointer",
    "glViewport",
};

// The utility manager's load_gl_functions reaches the loader through this
// registration, made when the library is loaded.
const bool g_loader_registered = (set_gl_functions_loader(&load_functions), true);

} // namespace

// Opens nothing yet; dlopen runs at the first look-up.
std::shared_ptr<gl_library> make_system_gl_library(std::vector<std::string> paths)
{
    return std::make_shared<system_gl_library>(std::move(paths));
}

// Pointers that are already resolved keep their addresses until the next load.
void set_gl_library(std::shared_ptr<gl_library> library)
{
    current_library() = library ? std::move(library) : make_system_gl_library();
}

std::span<const char* const> required_function_names() { return k_required_names; }

namespace {
std::vector<const char*> names_of(std::span<const gl_entry> entries)
{
    std::vector<const char*> names;
    for (const gl_entry& entry : entries)
        names.push_back(entry.name);
    return names;
}
} // namespace

std::span<const char* const> core_function_names()
{
    static const std::vector<const char*> names = names_of(core_entries());
    return names;
}

std::span<const char* const> debug_function_names()
{
    static const std::vector<const char*> names = names_of(debug_entries());
    return names;
}

int load_core_functions() { return resolve(core_entries()); }

int load_debug_functions() { return resolve(debug_entries()); }

int load_functions()
{
    // Both functions are called below to list the extensions, so they must be resolved before
    // anything else. A library that does not open also ends here.
    if (!resolve_one(core_entry("glGetIntegerv")) || !resolve_one(core_entry("glGetStringi")))
        return 0;

    GLint extension_count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extension_count);
    for (GLint i = 0; i < extension_count; ++i) {
        const auto* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (extension != nullptr && std::strcmp(extension, "GL_KHR_debug") == 0)
            load_debug_functions();
    }

    const int unresolved = load_core_functions();

    // Goes through the whole list before failing, so that the log names each missing function and
    // not just the first.
    int missing_required = 0;
    for (const char* name : k_required_names) {
        if (core_entry(name).load() == nullptr) {
            log_error(loader_tag(), "OpenGL entry point %s not found", name);
            ++missing_required;
        }
    }
    if (missing_required != 0)
        return 0;
    // The added 1 keeps a complete load apart from the 0 of a failure: 3 unresolved optional names
    // give 4, none gives 1.
    return unresolved + 1;
}

} // namespace zvl::gl
