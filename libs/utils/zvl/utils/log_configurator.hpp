#pragma once

#include "zvl/utils/log.hpp"
#include "zvl/utils/scoped_singleton.hpp"

#include <cstdarg>
#include <functional>
#include <string>

namespace zvl {

// Installs and removes the sinks of the log core: the system log (from
// construction), a file log and the host's record callback. The utility
// manager creates it and destroys it; its destruction removes the sinks it
// installed.
class log_configurator : public scoped_singleton<log_configurator> {
public:
    using record_callback = std::function<void(severity_level, const std::string& tag, const std::string& line)>;

    log_configurator();
    ~log_configurator() override;

    static void write(severity_level level, const char* tag, const char* fmt, va_list args);

    void add_console_sink();

    // Writes every later record, one line each, to "sdk_log.txt" in the
    // folder. A file sink installed earlier is removed from the core.
    void add_file_log(const std::string& folder);

    // Replaces the host's record sink and sets the minimum severity, also
    // when the callback is empty (which only removes the sink).
    void set_on_record_callback(record_callback callback, severity_level min_severity);

private:
    void replace_sink(log_sink_ptr& slot, log_sink_ptr sink);

    bool m_console_installed = false;
    log_tag m_tag{"log_configurator"};
    log_sink_ptr m_console_sink;
    log_sink_ptr m_file_sink;
    log_sink_ptr m_record_callback_sink;
};

} // namespace zvl
