#pragma once

#include <cstddef>

namespace zvl::js {

// The process's address space and resident memory, read from the kernel
// with one small read each time.
class process_size_reader {
public:
    struct sizes {
        std::size_t virtual_bytes = 0;
        std::size_t resident_bytes = 0;
    };

    process_size_reader();
    ~process_size_reader();
    process_size_reader(const process_size_reader&) = delete;
    process_size_reader& operator=(const process_size_reader&) = delete;

    // Zeros when the sizes cannot be read.
    sizes read() const noexcept;

private:
    int m_statm = -1;
};

} // namespace zvl::js
