#pragma once

#include "zvl/js_engine/process_size.hpp"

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
    heap_watch(const heap_watch&) = delete;
    heap_watch& operator=(const heap_watch&) = delete;

    std::size_t limit() const noexcept { return m_limit; }
    // The heap's size when it is past the limit.
    std::optional<std::size_t> over_limit(js::context& ctx);

private:
    using process_size = js::process_size_reader::sizes;

    std::size_t m_limit;
    std::size_t m_step;
    js::process_size_reader m_process;
    std::optional<process_size> m_measured_at;
};

} // namespace zvl::scripting
