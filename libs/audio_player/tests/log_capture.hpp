/*
 * Keeps log output in memory so that tests can check it. A sink registered with the log core
 * copies each line into a list, and readers take the same mutex as the sink, so records may arrive
 * from other threads meanwhile.
 */
#pragma once

#include "zvl/utils/log.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace zvl::test {

// Collects every record of the log core while it lives.
class log_capture {
public:
    struct record {
        severity_level level;
        std::string tag;
        std::string line;
    };

    log_capture()
        : m_sink(std::make_shared<log_sink>([this](severity_level level, const char* tag, const char* line) {
              std::lock_guard lock(m_mutex);
              m_records.push_back({level, tag, line});
          }))
    {
        log_core::get()->add_sink(m_sink);
    }

    // The sink's callback holds this, so it leaves the core before the members it writes to are
    // destroyed.
    ~log_capture() { log_core::get()->remove_sink(m_sink); }

    std::vector<record> records() const
    {
        std::lock_guard lock(m_mutex);
        return m_records;
    }

    // Whether a record of that level and tag ends with `message`.
    bool contains(severity_level level, const std::string& tag, const std::string& message) const
    {
        std::lock_guard lock(m_mutex);
        // The size check comes before the subtraction, which would wrap for a line shorter than
        // the message.
        return std::any_of(m_records.begin(), m_records.end(), [&](const record& r) {
            return r.level == level && r.tag == tag && r.line.size() >= message.size() &&
                   r.line.compare(r.line.size() - message.size(), message.size(), message) == 0;
        });
    }

private:
    mutable std::mutex m_mutex;
    std::vector<record> m_records;
    log_sink_ptr m_sink;
};

} // namespace zvl::test
