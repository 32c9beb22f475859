#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zvl::gltf {

// A hash table from keys to 32-bit numbers in one flat array (open
// addressing, linear probing), for the de-duplication passes of mesh
// import: inserting allocates nothing once the table is sized, and clearing
// keeps the array, so one table serves primitive after primitive. Hash and
// Equal are function objects; keys that equal nothing (a NaN) must be kept
// out by the caller.
template <class Key, class Hash, class Equal>
class flat_table {
public:
    // Empties the table and makes room for `count` keys at a load of at
    // most one half.
    void reset(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < 2 * count)
            capacity *= 2;
        if (m_slots.size() < capacity)
            m_slots.resize(capacity);
        // A larger array from an earlier primitive is kept, cleared only as
        // far as this one probes.
        m_mask = capacity - 1;
        for (std::size_t i = 0; i <= m_mask; ++i)
            m_slots[i].used = false;
        m_size = 0;
    }

    // The number stored for the key, after storing `number` for it when it
    // was absent; second is true when it was inserted. The table must have
    // been reset for at least as many keys as it then holds.
    std::pair<std::uint32_t, bool> find_or_insert(const Key& key, std::uint32_t number)
    {
        for (std::size_t i = Hash{}(key)&m_mask;; i = (i + 1) & m_mask) {
            slot& s = m_slots[i];
            if (!s.used) {
                s.used = true;
                s.key = key;
                s.number = number;
                ++m_size;
                return {number, true};
            }
            if (Equal{}(s.key, key))
                return {s.number, false};
        }
    }

    // The number stored for the key, or null.
    const std::uint32_t* find(const Key& key) const
    {
        for (std::size_t i = Hash{}(key)&m_mask;; i = (i + 1) & m_mask) {
            const slot& s = m_slots[i];
            if (!s.used)
                return nullptr;
            if (Equal{}(s.key, key))
                return &s.number;
        }
    }

    std::size_t size() const noexcept { return m_size; }

private:
    struct slot {
        Key key{};
        std::uint32_t number = 0;
        bool used = false;
    };

    std::vector<slot> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_size = 0;
};

// Mixes the bits of a 64-bit value so that nearby values spread over the
// whole table (the finaliser of a well-known 64-bit hash).
inline std::uint64_t mix_bits(std::uint64_t h) noexcept
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

} // namespace zvl::gltf
