/*
 * Turns log calls into finished text lines and hands them to the installed sinks. The variadic
 * functions pack their arguments into a va_list and pass it to write on the one shared core, which
 * filters by severity, formats the line on its stack and runs the sinks in turn on the calling
 * thread. Nothing is queued, so a slow sink delays its caller and other threads that log.
 */
#include "zvl/utils/log.hpp"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>

namespace zvl {

const char* severity_name(severity_level level) noexcept
{
    switch (level) {
    case severity_level::debug:
        return "DEBUG";
    case severity_level::info:
        return "INFO";
    case severity_level::warning:
        return "WARNING";
    case severity_level::error:
        return "ERROR";
    }
    return nullptr;
}

struct log_core::state {
    std::atomic<int> min_severity{static_cast<int>(severity_level::info)};
    // Mirrors !sinks.empty() so that dropped records never take the mutex.
    std::atomic<bool> has_sinks{false};
    // Held while sinks run as well as while the set changes, so lines from different threads reach
    // a sink one at a time.
    std::mutex mutex;
    std::set<log_sink_ptr> sinks;
};

log_core::log_core() : m_state(std::make_unique<state>()) {}
log_core::~log_core() = default;

const std::shared_ptr<log_core>& log_core::get()
{
    static const std::shared_ptr<log_core> core = std::make_shared<log_core>();
    return core;
}

// Constructed at static initialisation so that the core exists before any
// other component's static objects may log.
static const std::shared_ptr<log_core>& g_core_at_start = log_core::get();

severity_level log_core::min_severity() const noexcept
{
    return static_cast<severity_level>(m_state->min_severity.load(std::memory_order_relaxed));
}

void log_core::set_min_severity(severity_level level) noexcept
{
    m_state->min_severity.store(static_cast<int>(level), std::memory_order_relaxed);
}

void log_core::add_sink(const log_sink_ptr& sink)
{
    if (!sink)
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->sinks.insert(sink);
    m_state->has_sinks.store(true, std::memory_order_relaxed);
}

// Waits for a record being delivered, because write holds the same mutex while it calls sinks;
// once this returns, the sink is not called again unless it is added again.
void log_core::remove_sink(const log_sink_ptr& sink)
{
    std::lock_guard lock(m_state->mutex);
    m_state->sinks.erase(sink);
    m_state->has_sinks.store(!m_state->sinks.empty(), std::memory_order_relaxed);
}

void log_core::write(severity_level level, const char* tag, const char* fmt, va_list args)
{
    if (static_cast<int>(level) < m_state->min_severity.load(std::memory_order_relaxed))
        return;
    if (!m_state->has_sinks.load(std::memory_order_relaxed))
        return;
    // A value outside the enumeration, such as 7, passes the minimum test but has no name, so its
    // record is dropped.
    const char* level_name = severity_name(level);
    if (level_name == nullptr)
        return;

    char time_text[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(time_text, sizeof time_text, "%T", &local);

    constexpr int limit = 2047;
    char line[2048];
    // snprintf returns the length it wanted, not the length it wrote, so a long tag can push
    // prefix beyond limit; the check below then skips the body and keeps the remaining size from
    // going negative.
    int prefix = std::snprintf(line, limit, "[zvl_sdk|%s|%s][%s] ", time_text, level_name, tag ? tag : "");
    int full = prefix;
    if (prefix >= 0 && prefix <= limit && fmt != nullptr) {
        int body = std::vsnprintf(line + prefix, static_cast<size_t>(limit - prefix), fmt, args);
        full = body < 0 ? prefix : prefix + body;
    }
    // full may count characters that did not fit: a 30-character prefix and a 3000-character
    // message give 3030, and the terminator goes to index 2046. A negative body length leaves just
    // the prefix.
    line[full < 0 ? 0 : std::min(full, limit - 1)] = '\0';

    std::lock_guard lock(m_state->mutex);
    for (const auto& sink : m_state->sinks) {
        log_sink_ptr hold = sink;
        (*hold)(level, tag ? tag : "", line);
    }
}

log_tag::log_tag(std::string name) : m_name(std::move(name)), m_core(log_core::get()) {}

void log_message(severity_level level, const char* tag, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    log_core::get()->write(level, tag, fmt, args);
    va_end(args);
}

#define ZVL_DEFINE_LOG_FUNCTION(function, level)                                                                       \
    void function(const log_tag& tag, const char* fmt, ...)                                                            \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, fmt);                                                                                           \
        log_core::get()->write(level, tag.name().c_str(), fmt, args);                                                  \
        va_end(args);                                                                                                  \
    }

ZVL_DEFINE_LOG_FUNCTION(log_debug, severity_level::debug)
ZVL_DEFINE_LOG_FUNCTION(log_info, severity_level::info)
ZVL_DEFINE_LOG_FUNCTION(log_warning, severity_level::warning)
ZVL_DEFINE_LOG_FUNCTION(log_error, severity_level::error)

#undef ZVL_DEFINE_LOG_FUNCTION

logged_object::logged_object(std::string tag_name) : m_tag(std::move(tag_name)) { log_info(m_tag, "construct"); }

// Runs after the derived class's own destructor, while m_tag is still alive, so this record
// follows anything the derived part logs.
logged_object::~logged_object()
{
    try {
        log_info(m_tag, "destruct");
    } catch (...) {
        // A sink that throws must not turn destruction into termination.
    }
}

} // namespace zvl
