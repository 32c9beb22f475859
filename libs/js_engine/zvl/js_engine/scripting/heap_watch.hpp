#pragma once

#include <cstddef>
#include <optional>

namespace zvl::js {
class context;
}

namespace zvl::scripting {

// Watches one script context's heap against a limit, once per frame.
// Measuring the heap makes the engine collect, which takes milliseconds to
// a tenth of a second, so the heap is measured only when the process's
// memory (address space or resident) has grown by an eighth of the limit
// since the last measurement: an effect whose scripts keep their size costs
// one small read per frame, and so is the heap after a call the context
// stopped for growing the process. Render thread.
class heap_watch {
public:
    explicit heap_watch(std::size_t limit_bytes);
    ~heap_watch();
    heap_watch(const heap_watch&) = delete;
    heap_watch& operator=(const heap_watch&) = delete;

    std::size_t limit() const noexcept { return m_limit; }
    // The heap's size when it is past the limit.
    std::optional<std::size_t> over_limit(js::context& ctx);

private:
    struct process_size {
        std::size_t virtual_bytes = 0;
        std::size_t resident_bytes = 0;
    };
    process_size read_process_size() const;

    std::size_t m_limit;
    std::size_t m_step;
    int m_statm = -1;
    std::optional<process_size> m_measured_at;
};

} // namespace zvl::scripting
