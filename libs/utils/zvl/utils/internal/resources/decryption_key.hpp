#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace zvl {

// The key of encrypted ".bbin" resources. It is a setting, not a constant:
// the build option ZVL_BBIN_KEY (64 hex digits) gives the value at start,
// and the host or a test may replace it. The key is never logged.
using decryption_key = std::array<std::uint8_t, 32>;

// Raises std::invalid_argument unless the key is exactly 32 bytes.
void set_resources_decryption_key(std::span<const std::uint8_t> key);
void clear_resources_decryption_key();

// A copy of the current key, empty when none is set. Callers wipe their
// copy when done (sodium_memzero).
std::optional<decryption_key> resources_decryption_key();

} // namespace zvl
