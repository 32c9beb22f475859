#pragma once

#include <string>

namespace zvl {

// Turns the GLSL text of one shader stage into the text a back end builds.
// prepare() and release() bracket a series of compile() calls on one thread.
class shader_compiler {
public:
    virtual ~shader_compiler() = default;

    // stage: 0 vertex, any other value fragment.
    virtual std::string compile(const std::string& name, const std::string& glsl, int stage) = 0;
    virtual void prepare() = 0;
    virtual void release() = 0;
};

} // namespace zvl
