#pragma once

#include <cstdint>

namespace zvl {

// A width and a height in pixels, width first.
struct size {
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const size&, const size&) = default;
};

} // namespace zvl
