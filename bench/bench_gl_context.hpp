#pragma once

// The benchmarks' one headless GL context, with the framework's entry
// points loaded at first use.

#include <zvl/fxr/gl/gl_loader.hpp>

#include <zvl/test_support/gl_context.hpp>

#include <stdexcept>

namespace zvl::bench {

inline test::gl_context& gl_context()
{
    static test::gl_context shared;
    static const bool loaded = [] {
        if (gl::load_functions() != 1)
            throw std::runtime_error("OpenGL entry points missing");
        return true;
    }();
    (void)loaded;
    return shared;
}

} // namespace zvl::bench
