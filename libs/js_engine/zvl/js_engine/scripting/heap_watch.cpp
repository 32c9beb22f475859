#include "zvl/js_engine/scripting/heap_watch.hpp"

#include "zvl/js_engine/js_engine.hpp"

#include <algorithm>

namespace zvl::scripting {

namespace {

// Below this the measurement would run for ordinary frame-to-frame noise.
constexpr std::size_t min_step = std::size_t{16} << 20;

} // namespace

heap_watch::heap_watch(std::size_t limit_bytes) : m_limit(limit_bytes), m_step(std::max(limit_bytes / 8, min_step)) {}

std::optional<std::size_t> heap_watch::over_limit(js::context& ctx)
{
    const process_size now = m_process.read();
    // Without the process's sizes every frame measures: slow, but bounded.
    const bool unknown = now.virtual_bytes == 0;
    // A call stopped for growing the process is followed by a measurement.
    const bool stopped = ctx.take_growth_stop();
    if (m_measured_at && !unknown && !stopped) {
        process_size& base = *m_measured_at;
        // Shrinking lowers the mark, so that growth from there counts.
        base.virtual_bytes = std::min(base.virtual_bytes, now.virtual_bytes);
        base.resident_bytes = std::min(base.resident_bytes, now.resident_bytes);
        if (now.virtual_bytes - base.virtual_bytes < m_step && now.resident_bytes - base.resident_bytes < m_step)
            return std::nullopt;
    }
    m_measured_at = now;
    const std::size_t size = ctx.heap_size();
    if (size > m_limit)
        return size;
    return std::nullopt;
}

} // namespace zvl::scripting
