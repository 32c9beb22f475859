#pragma once

#include "zvl/platform/system_info.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zvl {

// Whether usage statistics are sent. Set by enable_telemetry and never
// cleared; read without ordering like the metrics switch.
inline std::atomic<bool> usage_statistics_enabled{false};

// Builds, seals and sends the usage-statistics records: one UDP datagram
// per host event and per performance report. A record is the clear header
// "zvst", 4, 0, then the kind, ten length-prefixed strings describing the
// installation and the kind's payload; everything after the header is
// sealed to the statistics service's public key. Sending is fire-and-forget
// on the task library's default pool.
class informer {
public:
    enum class record_kind : std::uint8_t { host_event = 5, performance_report = 6 };

    // Where the records go. With an empty host nothing is built, sealed or
    // sent, and the device is not identified.
    struct endpoint {
        std::string host;
        std::string service;
        std::array<std::uint8_t, 32> public_key{};
    };

    // What identifies the device.
    struct device_facts {
        std::string node_name;
        std::string architecture;
        std::optional<std::vector<platform::network_link>> links;
    };

    // Bytes the sealing adds in front of the sealed part: an ephemeral
    // public key and an authentication tag.
    static constexpr std::size_t seal_overhead = 48;
    // The clear header: magic, version and a zero.
    static constexpr std::size_t clear_header_size = 6;

    // The record's header and its ten strings.
    static std::vector<std::uint8_t> build_event(record_kind kind);
    // Appends the string's length (16 bits, high byte first) and its bytes;
    // a string longer than 65535 bytes is cut there, with a WARNING.
    static void write_string(std::vector<std::uint8_t>& record, std::string_view text);

    // Eight lower-case hex digits: the FNV-1a hash of the node name, the
    // architecture and the sorted Ethernet hardware addresses.
    static std::string device_id();
    static std::string device_id(const device_facts& facts);

    // The datagram of a record: its clear header, then the rest sealed.
    static std::vector<std::uint8_t> seal(const std::vector<std::uint8_t>& record,
                                          const std::array<std::uint8_t, 32>& public_key);
    // Seals the record and sends it from the default pool, when a host is set.
    static void post(const std::vector<std::uint8_t>& record);

    // Both do nothing until usage statistics are enabled or while no host
    // is set.
    static void send_event(std::string_view name, std::string_view value);
    static void send_performance_report(const std::vector<std::uint8_t>& report);

    // The build's endpoint until replaced.
    static endpoint current_endpoint();
    static void set_endpoint(endpoint where);
};

} // namespace zvl
