#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zvl::gltf {

// A hash table from keys to 32-bit numbers in one flat array (open
// addressing, linear probing), for the de-duplication passes of mesh
// import: sized for the keys expected (it grows past them), inserting
// allocates nothing once the table is sized, and emptying it touches no
// slot, so one table serves primitive after primitive. Hash
// and Equal are function objects; keys that equal nothing (a NaN) must be
// kept out by the caller.
template <class Key, class Hash, class Equal>
class flat_table {
public:
    // Empties the table and makes room for `count` keys at a load of at
    // most one half; more keys make it grow.
    void reset(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < 2 * count)
            capacity *= 2;
        use(capacity);
        m_size = 0;
    }

    // The number stored for the key, after storing `number` for it when it
    // was absent; second is true when it was inserted. The table must have
    // been reset before.
    std::pair<std::uint32_t, bool> find_or_insert(const Key& key, std::uint32_t number)
    {
        // Keeps the load at most one half, so probes stay short and always
        // meet a free slot.
        if (2 * (m_size + 1) > m_mask + 1)
            grow();
        for (std::size_t i = Hash{}(key)&m_mask;; i = (i + 1) & m_mask) {
            slot& s = m_slots[i];
            if (s.generation != m_generation) {
                s.generation = m_generation;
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
            if (s.generation != m_generation)
                return nullptr;
            if (Equal{}(s.key, key))
                return &s.number;
        }
    }

    std::size_t size() const noexcept { return m_size; }

    // Slots written while emptying or growing the table, over its life.
    std::size_t cleared_slots() const noexcept { return m_cleared; }

private:
    struct slot {
        Key key{};
        std::uint32_t number = 0;
        std::uint32_t generation = 0;
    };

    // Starts a new generation over the first `capacity` slots.
    void use(std::size_t capacity)
    {
        // A larger array from an earlier primitive is kept. A slot belongs
        // to the table only while it carries the current generation, so a
        // new generation empties every slot at once; only the generation
        // wrapping round clears the array.
        if (m_slots.size() < capacity) {
            m_cleared += capacity - m_slots.size();
            m_slots.resize(capacity);
        }
        if (++m_generation == 0) {
            for (slot& s : m_slots)
                s.generation = 0;
            m_cleared += m_slots.size();
            m_generation = 1;
        }
        m_mask = capacity - 1;
    }

    // Doubles the capacity, keeping every entry.
    void grow()
    {
        std::vector<slot> entries;
        entries.reserve(m_size);
        for (std::size_t i = 0; i <= m_mask; ++i)
            if (m_slots[i].generation == m_generation)
                entries.push_back(m_slots[i]);
        use(2 * (m_mask + 1));
        m_size = 0;
        for (const slot& e : entries)
            find_or_insert(e.key, e.number);
    }

    std::vector<slot> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_size = 0;
    std::uint32_t m_generation = 0;
    std::size_t m_cleared = 0;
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
