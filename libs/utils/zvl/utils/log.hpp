#pragma once

#include <cstdarg>
#include <functional>
#include <memory>
#include <string>

namespace zvl {

enum class severity_level : int { debug = 0, info = 1, warning = 2, error = 3 };

// "DEBUG", "INFO", "WARNING", "ERROR"; nullptr for any other value.
const char* severity_name(severity_level level) noexcept;

// A sink receives every delivered record: severity, tag and the whole
// formatted line (prefix included). Sinks run under the core's mutex on the
// logging thread, so a sink must not log and should return quickly.
using log_sink = std::function<void(severity_level, const char* tag, const char* line)>;
using log_sink_ptr = std::shared_ptr<log_sink>;

class log_core;

// The name under which an object or module writes its records. Holds the
// log core so the core outlives every tag.
class log_tag {
public:
    explicit log_tag(std::string name);

    const std::string& name() const noexcept { return m_name; }

private:
    std::string m_name;
    std::shared_ptr<log_core> m_core;
};

// The process-wide record path: a minimum severity (INFO at start) and the
// set of installed sinks. Exists from static initialisation to process exit.
class log_core {
public:
    static const std::shared_ptr<log_core>& get();

    severity_level min_severity() const noexcept;
    void set_min_severity(severity_level level) noexcept;

    void add_sink(const log_sink_ptr& sink);
    void remove_sink(const log_sink_ptr& sink);

    // Formats one record into a single line of at most 2046 characters,
    // "[zvl_sdk|HH:MM:SS|LEVEL][tag] message", and hands it to every sink.
    // Records below the minimum, and all records while no sink is
    // installed, are dropped before any formatting.
    void write(severity_level level, const char* tag, const char* fmt, va_list args);

    log_core();
    ~log_core();

private:
    struct state;
    std::unique_ptr<state> m_state;
};

void log_message(severity_level level, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void log_debug(const log_tag& tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void log_info(const log_tag& tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void log_warning(const log_tag& tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void log_error(const log_tag& tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Base of long-lived objects: a tag, and "construct"/"destruct" records at
// INFO under it.
class logged_object {
public:
    explicit logged_object(std::string tag_name);
    virtual ~logged_object();

    logged_object(const logged_object&) = delete;
    logged_object& operator=(const logged_object&) = delete;

    const log_tag& tag() const noexcept { return m_tag; }

private:
    log_tag m_tag;
};

} // namespace zvl
