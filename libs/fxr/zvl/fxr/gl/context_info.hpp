#pragma once

#include <zvl/utils/log.hpp>

#include <cstdint>

namespace zvl::gl {

// What the OpenGL context current when the first OpenGL render engine of
// the process is made reports about itself. Nothing reads the values; the
// record shows in the log, as "construct" under the tag "OpenGL", which
// context the process draws with.
class context_info : public logged_object {
public:
    // Made on the first call (thread-safe) and kept until the process
    // exits. Without loaded entry points or a current context the values
    // keep their defaults.
    static const context_info& instance();

    std::int32_t max_texture_size = 1024;
    std::int32_t major_version = 0;
    std::int32_t minor_version = 0;

private:
    context_info();
};

} // namespace zvl::gl
