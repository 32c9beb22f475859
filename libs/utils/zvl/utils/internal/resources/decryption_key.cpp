/*
 * Keeps the process's one decryption key in a function-local static, seeded from a hex macro when
 * the slot is first used. Replacing, clearing and copying the key all hold the slot's mutex, so a
 * reader gets a whole key or none.
 */
#include "zvl/utils/internal/resources/decryption_key.hpp"

#include "zvl/utils/errors.hpp"
#include "zvl/utils/internal/utils_errors.hpp"

#include <cstring>
#include <mutex>

#include <sodium.h>

#ifndef ZVL_BBIN_KEY_HEX
#define ZVL_BBIN_KEY_HEX ""
#endif

namespace zvl {
namespace {

struct key_slot {
    key_slot()
    {
        const char* hex = ZVL_BBIN_KEY_HEX;
        size_t length = std::strlen(hex);
        if (length == 0)
            return;
        size_t decoded = 0;
        decryption_key value{};
        // Both tests are needed: sodium_hex2bin also succeeds on too few digits, so 62 digits
        // decode to 31 bytes and leave the key unset instead of ending in a zero byte.
        if (sodium_hex2bin(value.data(), value.size(), hex, length, nullptr, &decoded, nullptr) == 0 &&
            decoded == value.size())
            key = value;
        sodium_memzero(value.data(), value.size());
    }

    ~key_slot()
    {
        if (key)
            sodium_memzero(key->data(), key->size());
    }

    std::mutex mutex;
    std::optional<decryption_key> key;
};

key_slot& slot()
{
    static key_slot s;
    return s;
}

} // namespace

void set_resources_decryption_key(std::span<const std::uint8_t> key)
{
    if (key.size() != decryption_key{}.size())
        raise<std::invalid_argument>(utils_errors::decryption_key_unit, utils_errors::key_size_line,
                                     utils_errors::key_size);
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.key.emplace();
    std::memcpy(s.key->data(), key.data(), key.size());
}

void clear_resources_decryption_key()
{
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    // Wiped before reset(), which only ends the value's lifetime and leaves its bytes in memory.
    if (s.key)
        sodium_memzero(s.key->data(), s.key->size());
    s.key.reset();
}

std::optional<decryption_key> resources_decryption_key()
{
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    return s.key;
}

} // namespace zvl
