#pragma once

#include <cstdint>
#include <string_view>

namespace zvl::utils {

// 32-bit FNV-1a over bytes: the short, stable identifiers of the usage
// records (meter names, the device).
constexpr std::uint32_t fnv1a_32(std::string_view bytes) noexcept
{
    std::uint32_t hash = 2166136261u;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace zvl::utils
