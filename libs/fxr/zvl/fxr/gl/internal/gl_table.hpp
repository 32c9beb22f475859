#pragma once

#include <cstring>
#include <span>

namespace zvl::gl {

// One entry point of the table: its name and the process-wide pointer that
// holds it.
struct gl_entry {
    template <class F>
    constexpr gl_entry(const char* n, F* p) : name(n), slot(p)
    {}

    const char* name;
    void* slot;

    void store(void* address) const
    {
        static_assert(sizeof(void*) == sizeof(void (*)()));
        std::memcpy(slot, &address, sizeof address);
    }

    void* load() const
    {
        void* address = nullptr;
        std::memcpy(&address, slot, sizeof address);
        return address;
    }
};

std::span<const gl_entry> core_entries();
std::span<const gl_entry> debug_entries();

} // namespace zvl::gl
