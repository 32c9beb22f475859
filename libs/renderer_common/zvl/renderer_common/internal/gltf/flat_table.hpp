#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace zvl::gltf {

// One slot of a de-duplication table: the number stored for a key, live
// while it carries its table's generation. All-zero bytes are an empty
// slot of every table.
struct table_slot {
    std::uint32_t generation;
    std::uint32_t number;
};

// The slot memory that the de-duplication tables of an import take in turn,
// one table at a time: a table's entries are gone once another claims the
// slots. The memory comes zeroed from the allocator (fresh pages are
// already zero), so no pass clears it; each claim moves to the next
// generation, so emptying writes no slot either. Only the generation
// wrapping round clears the slots, and only a claim larger than any before
// replaces them with larger zeroed memory.
class table_slots {
public:
    // At least `capacity` slots, all empty under the generation returned.
    std::uint32_t claim(std::size_t capacity)
    {
        if (m_capacity < capacity) {
            m_memory = zeroed(capacity);
            m_capacity = capacity;
            m_generation = 0;
        }
        if (++m_generation == 0) {
            std::memset(m_memory.get(), 0, m_capacity * sizeof(table_slot));
            m_cleared += m_capacity;
            m_generation = 1;
        }
        return m_generation;
    }

    table_slot* data() const noexcept { return m_memory.get(); }

    // Slots held: as many as the largest table since the memory was made.
    std::size_t capacity() const noexcept { return m_capacity; }

    // Slots written to empty them, over the object's life.
    std::size_t cleared_slots() const noexcept { return m_cleared; }

private:
    static std::unique_ptr<table_slot[], void (*)(void*)> zeroed(std::size_t count)
    {
        void* memory = std::calloc(count, sizeof(table_slot));
        if (memory == nullptr)
            throw std::bad_alloc();
        return {static_cast<table_slot*>(memory), std::free};
    }

    std::unique_ptr<table_slot[], void (*)(void*)> m_memory{nullptr, std::free};
    std::size_t m_capacity = 0;
    std::uint32_t m_generation = 0;
    std::size_t m_cleared = 0;
};

// A hash table from keys to 32-bit numbers (open addressing, linear
// probing) in slots of a table_slots, for the de-duplication passes of mesh
// import. A slot holds only the number: the caller keeps each key where
// its number finds it and hands the lookup (`key_of(number)` returning the
// key) to every call, so the slots of a large mesh take 8 bytes whatever
// the key. Sized for the keys expected (it grows past them); inserting
// allocates nothing once the table is sized. Hash and Equal are function
// objects; keys that equal nothing (a NaN) must be kept out by the caller.
template <class Key, class Hash, class Equal>
class flat_table {
public:
    explicit flat_table(table_slots& slots) noexcept : m_slots(&slots) {}

    // Empties the table and makes room for `count` keys at a load of at
    // most one half; more keys make it grow. Ends the use of the slots by
    // the table that claimed them before.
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
    template <class KeyOf>
    std::pair<std::uint32_t, bool> find_or_insert(const Key& key, std::uint32_t number, const KeyOf& key_of)
    {
        // Keeps the load at most one half, so probes stay short and always
        // meet a free slot.
        if (2 * (m_size + 1) > m_mask + 1)
            grow(key_of);
        table_slot* slots = m_slots->data();
        for (std::size_t i = Hash{}(key)&m_mask;; i = (i + 1) & m_mask) {
            table_slot& s = slots[i];
            if (s.generation != m_generation) {
                s = {m_generation, number};
                ++m_size;
                return {number, true};
            }
            if (Equal{}(key_of(s.number), key))
                return {s.number, false};
        }
    }

    // The number stored for the key, or null.
    template <class KeyOf>
    const std::uint32_t* find(const Key& key, const KeyOf& key_of) const
    {
        const table_slot* slots = m_slots->data();
        for (std::size_t i = Hash{}(key)&m_mask;; i = (i + 1) & m_mask) {
            const table_slot& s = slots[i];
            if (s.generation != m_generation)
                return nullptr;
            if (Equal{}(key_of(s.number), key))
                return &s.number;
        }
    }

    std::size_t size() const noexcept { return m_size; }

private:
    void use(std::size_t capacity)
    {
        m_generation = m_slots->claim(capacity);
        m_mask = capacity - 1;
    }

    // Doubles the capacity, keeping every entry.
    template <class KeyOf>
    void grow(const KeyOf& key_of)
    {
        std::vector<std::uint32_t> numbers;
        numbers.reserve(m_size);
        const table_slot* slots = m_slots->data();
        for (std::size_t i = 0; i <= m_mask; ++i)
            if (slots[i].generation == m_generation)
                numbers.push_back(slots[i].number);
        use(2 * (m_mask + 1));
        m_size = 0;
        for (const std::uint32_t number : numbers)
            find_or_insert(key_of(number), number, key_of);
    }

    table_slots* m_slots;
    std::size_t m_mask = 0;
    std::size_t m_size = 0;
    std::uint32_t m_generation = 0;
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
