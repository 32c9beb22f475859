#pragma once

// Shared by the resource tests: compressed and patterned bytes, keys and a
// log capture; files and ".bbin" models are written by the test support's
// resource files.

#include "zvl/platform/system_log.hpp"
#include "zvl/test_support/resource_files.hpp"
#include "zvl/test_support/temp_folder.hpp"
#include "zvl/utils/internal/resources/decryption_key.hpp"
#include "zvl/utils/log_configurator.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <sodium.h>
#include <zlib.h>

namespace zvl::test {

using bytes = std::vector<std::uint8_t>;

inline bytes pattern_bytes(size_t size, unsigned seed = 1)
{
    bytes data(size);
    unsigned state = seed;
    for (auto& b : data) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return data;
}

inline bytes zlib_compress(const bytes& data, int level = Z_DEFAULT_COMPRESSION)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
    out.resize(size);
    return out;
}

struct log_record {
    zvl::severity_level level;
    std::string tag;
    std::string line;
};

// Installs the log configurator with a callback that keeps every record
// from DEBUG up, and silences the system log.
class log_capture {
public:
    log_capture()
    {
        zvl::platform::set_system_log_writer([](zvl::platform::system_log_priority, const char*) {});
        m_configurator.set_on_record_callback(
            [this](zvl::severity_level level, const std::string& tag, const std::string& line) {
                std::lock_guard lock(m_mutex);
                m_records.push_back({level, tag, line});
            },
            zvl::severity_level::debug);
    }

    ~log_capture()
    {
        zvl::log_core::get()->set_min_severity(zvl::severity_level::info);
        zvl::platform::set_system_log_writer(nullptr);
    }

    std::vector<log_record> records(zvl::severity_level level)
    {
        std::lock_guard lock(m_mutex);
        std::vector<log_record> result;
        for (const auto& r : m_records)
            if (r.level == level)
                result.push_back(r);
        return result;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_records.clear();
    }

private:
    zvl::log_configurator m_configurator;
    std::mutex m_mutex;
    std::vector<log_record> m_records;
};

inline zvl::decryption_key generated_key()
{
    EXPECT_GE(sodium_init(), 0);
    zvl::decryption_key key;
    crypto_secretstream_xchacha20poly1305_keygen(key.data());
    return key;
}

} // namespace zvl::test
