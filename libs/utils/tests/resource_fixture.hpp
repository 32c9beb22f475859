#pragma once

// Shared by the resource tests: files written by code, a log capture and a
// writer of encrypted ".bbin" models.

#include "zvl/platform/system_log.hpp"
#include "zvl/test_support/temp_folder.hpp"
#include "zvl/utils/internal/resources/decryption_key.hpp"
#include "zvl/utils/log_configurator.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <sodium.h>
#include <zlib.h>

namespace zvl::test {

using bytes = std::vector<std::uint8_t>;

inline void write_file(const std::filesystem::path& path, std::string_view content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline void write_file(const std::filesystem::path& path, const bytes& content)
{
    write_file(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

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

// Ways to get a ".bbin" file wrong, for the failure tests.
enum class bbin_fault { none, final_early, no_final, full_final_chunk };

// A libsodium secret stream of `plain` in 4096-byte chunks, the last one
// tagged FINAL (an empty one when the size is a multiple of 4096).
inline bytes make_bbin(const bytes& plain, const zvl::decryption_key& key, bbin_fault fault = bbin_fault::none)
{
    EXPECT_GE(sodium_init(), 0);
    crypto_secretstream_xchacha20poly1305_state state;
    bytes out(crypto_secretstream_xchacha20poly1305_HEADERBYTES);
    crypto_secretstream_xchacha20poly1305_init_push(&state, out.data(), key.data());
    constexpr size_t chunk = 4096;
    size_t offset = 0;
    for (;;) {
        size_t n = std::min(chunk, plain.size() - offset);
        bool last = plain.size() - offset < chunk;
        if (fault == bbin_fault::full_final_chunk && plain.size() - offset == chunk)
            last = true;
        unsigned char tag = last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0;
        if (fault == bbin_fault::final_early && offset == 0)
            tag = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
        if (fault == bbin_fault::no_final && last)
            tag = 0;
        size_t at = out.size();
        out.resize(at + n + crypto_secretstream_xchacha20poly1305_ABYTES);
        unsigned long long written = 0;
        crypto_secretstream_xchacha20poly1305_push(&state, out.data() + at, &written, plain.data() + offset, n, nullptr,
                                                   0, tag);
        out.resize(at + written);
        offset += n;
        if (last)
            break;
    }
    return out;
}

inline zvl::decryption_key generated_key()
{
    EXPECT_GE(sodium_init(), 0);
    zvl::decryption_key key;
    crypto_secretstream_xchacha20poly1305_keygen(key.data());
    return key;
}

} // namespace zvl::test
