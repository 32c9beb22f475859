#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zvl {

// A byte buffer handed to the GPU side: the deleter runs on the pointer when
// the handle is destroyed. Move-only; a moved-from handle owns nothing.
struct data_t {
    using deleter_t = std::function<void(std::uint8_t*)>;

    std::uint8_t* data = nullptr;
    deleter_t deleter;
    std::size_t size = 0;

    data_t() = default;
    data_t(std::uint8_t* data, deleter_t deleter, std::size_t size)
        : data(data), deleter(std::move(deleter)), size(size)
    {}
    data_t(data_t&& other) noexcept : data(other.data), deleter(std::move(other.deleter)), size(other.size)
    {
        other.data = nullptr;
        other.deleter = nullptr;
        other.size = 0;
    }
    data_t& operator=(data_t&& other) noexcept
    {
        if (this != &other) {
            release();
            data = other.data;
            deleter = std::move(other.deleter);
            size = other.size;
            other.data = nullptr;
            other.deleter = nullptr;
            other.size = 0;
        }
        return *this;
    }
    data_t(const data_t&) = delete;
    data_t& operator=(const data_t&) = delete;
    ~data_t() { release(); }

    // Wraps memory the caller keeps alive: the handle must not outlive it.
    static data_t create_non_owning(const void* data, std::size_t size)
    {
        return data_t(
            static_cast<std::uint8_t*>(const_cast<void*>(data)), [](std::uint8_t*) {}, size);
    }

private:
    void release()
    {
        if (deleter)
            deleter(data);
        deleter = nullptr;
        data = nullptr;
        size = 0;
    }
};

} // namespace zvl
