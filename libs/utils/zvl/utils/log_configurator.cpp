/*
 * Connects three destinations to the log core, each through its own slot: system log, text file
 * and host callback. replace_sink is the single route by which the slots change, so a slot and the
 * core's set stay in step. The destructor empties each slot through it.
 */
#include "zvl/utils/log_configurator.hpp"

#include "zvl/platform/system_log.hpp"

#include <fstream>

namespace zvl {

log_configurator::log_configurator() { add_console_sink(); }

log_configurator::~log_configurator()
{
    m_console_installed = false;
    replace_sink(m_console_sink, nullptr);
    replace_sink(m_file_sink, nullptr);
    replace_sink(m_record_callback_sink, nullptr);
}

void log_configurator::write(severity_level level, const char* tag, const char* fmt, va_list args)
{
    log_core::get()->write(level, tag, fmt, args);
}

// Removes the old sink before adding the new one, so a slot never has two installed; a record
// written between the two steps misses this destination. A null sink just empties the slot.
void log_configurator::replace_sink(log_sink_ptr& slot, log_sink_ptr sink)
{
    const auto& core = log_core::get();
    if (slot) {
        core->remove_sink(slot);
        slot.reset();
    }
    if (sink) {
        slot = std::move(sink);
        core->add_sink(slot);
    }
}

void log_configurator::add_console_sink()
{
    if (m_console_installed)
        return;
    m_console_installed = true;
    replace_sink(m_console_sink, std::make_shared<log_sink>([](severity_level level, const char*, const char* line) {
                     platform::write_system_log(static_cast<platform::system_log_priority>(level), line);
                 }));
}

void log_configurator::add_file_log(const std::string& folder)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += "sdk_log.txt";
    // Shared because std::function needs a copyable callable and a stream cannot be copied; the
    // file closes when the sink holding it is destroyed.
    auto stream = std::make_shared<std::ofstream>(path, std::ios::out | std::ios::trunc);
    // The previous file sink goes with its configurator reference: keeping it
    // installed would go on writing to a file nobody asked for any more.
    replace_sink(m_file_sink, std::make_shared<log_sink>([stream](severity_level, const char*, const char* line) {
                     *stream << line << '\n';
                     stream->flush();
                 }));
}

void log_configurator::set_on_record_callback(record_callback callback, severity_level min_severity)
{
    replace_sink(m_record_callback_sink, nullptr);
    // The minimum belongs to the core, so it also filters the console and file sinks.
    log_core::get()->set_min_severity(min_severity);
    if (!callback)
        return;
    replace_sink(m_record_callback_sink,
                 std::make_shared<log_sink>(
                     [callback = std::move(callback)](severity_level level, const char* tag, const char* line) {
                         callback(level, std::string(tag), std::string(line));
                     }));
}

} // namespace zvl
