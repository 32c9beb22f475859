/*
 * Reads the process's memory sizes from /proc/self/statm through a descriptor that stays open for
 * the reader's lifetime.
 */
#include "zvl/js_engine/process_size.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace zvl::js {

process_size_reader::process_size_reader() : m_statm(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC)) {}

process_size_reader::~process_size_reader()
{
    if (m_statm >= 0)
        ::close(m_statm);
}

process_size_reader::sizes process_size_reader::read() const noexcept
{
    char text[128] = {};
    // Reading at offset 0 gives fresh figures without a seek, and the spare byte keeps the text
    // zero-terminated for sscanf.
    if (m_statm < 0 || ::pread(m_statm, text, sizeof text - 1, 0) <= 0)
        return {};
    unsigned long long pages = 0;
    unsigned long long resident = 0;
    if (std::sscanf(text, "%llu %llu", &pages, &resident) != 2)
        return {};
    // The kernel counts in pages: 1000 pages of 4096 bytes give 4096000.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return {static_cast<std::size_t>(pages) * page, static_cast<std::size_t>(resident) * page};
}

} // namespace zvl::js
