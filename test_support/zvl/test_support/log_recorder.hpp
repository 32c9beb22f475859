/*
 * Taps the process's log core for as long as the object lives, storing each record its sink
 * receives for tests to query. The sink appends under a mutex and the queries work on a copy taken
 * under the same mutex, so other threads may keep logging while a test reads. The minimum severity
 * is changed too and put back at the end, so overlapping recorders must end in reverse order of
 * creation.
 */
#pragma once

// Records every log record written while it exists, for tests that check
// what the system logs.

#include "zvl/utils/log.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvl::test {

class log_recorder {
public:
    struct record {
        severity_level level;
        std::string tag;
        std::string message; // the line without its "[zvl_sdk|...][tag] " prefix
    };

    explicit log_recorder(severity_level min = severity_level::debug) : m_previous(log_core::get()->min_severity())
    {
        // The initialiser list has already saved the old threshold; this overwrites it.
        log_core::get()->set_min_severity(min);
        m_sink = std::make_shared<log_sink>([this](severity_level level, const char* tag, const char* line) {
            std::string text(line);
            // With the tag "audio" the marker is "][audio] " and the text after it is stored; a
            // line without the marker is kept whole.
            std::string marker = std::string("][") + tag + "] ";
            auto pos = text.find(marker);
            std::lock_guard lock(m_mutex);
            m_records.push_back({level, tag, pos == std::string::npos ? text : text.substr(pos + marker.size())});
        });
        log_core::get()->add_sink(m_sink);
    }

    ~log_recorder()
    {
        // The sink's lambda holds `this`, so it is detached before the members it writes to are
        // destroyed.
        log_core::get()->remove_sink(m_sink);
        log_core::get()->set_min_severity(m_previous);
    }

    log_recorder(const log_recorder&) = delete;
    log_recorder& operator=(const log_recorder&) = delete;

    std::vector<record> records() const
    {
        std::lock_guard lock(m_mutex);
        return m_records;
    }

    std::vector<record> with_tag(const std::string& tag) const
    {
        std::vector<record> out;
        for (auto& r : records())
            if (r.tag == tag)
                out.push_back(r);
        return out;
    }

    std::size_t count(severity_level level, const std::string& tag, const std::string& message) const
    {
        auto all = records();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const record& r) {
            return r.level == level && r.tag == tag && r.message == message;
        }));
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_records.clear();
    }

private:
    severity_level m_previous;
    log_sink_ptr m_sink;
    mutable std::mutex m_mutex;
    std::vector<record> m_records;
};

} // namespace zvl::test
