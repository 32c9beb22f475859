/*
 * Ends a failed narrow_rect call by throwing, with the rectangle written into the message.
 */
#include "zvl/types/internal/wide_coordinates.hpp"

#include <stdexcept>
#include <string>

namespace zvl::wide {

void refuse_rect(const char* what, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height)
{
    // The values are still 64-bit here, so an x of 2147483648 prints as itself, not wrapped
    // negative.
    throw std::invalid_argument(std::string("The ") + what + " rectangle does not fit 32 bits: " + std::to_string(x) +
                                ", " + std::to_string(y) + ", " + std::to_string(width) + " x " +
                                std::to_string(height));
}

} // namespace zvl::wide
