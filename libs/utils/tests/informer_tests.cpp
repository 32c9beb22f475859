/*
 * Tests the statistics sender end to end over a real UDP socket on the loopback interface. The
 * fixture points the informer at its own receiver and key pair, so a test can unseal what arrives
 * and compare it byte by byte. A record is a clear six-byte header followed by a sealed part,
 * which holds a kind byte, ten length-prefixed strings and the payload. Endpoint, telemetry flags
 * and report sender are process-wide, so TearDown restores them. The plain tests check the device
 * id and string writing without a network.
 */
#include "zvl/utils/informer.hpp"

#include "zvl/interfaces/informer.hpp"
#include "zvl/interfaces/utility_manager.hpp"
#include "zvl/platform/system_info.hpp"
#include "zvl/test_support/log_recorder.hpp"
#include "zvl/utils/default_paths.hpp"
#include "zvl/utils/metrics.hpp"
#include "zvl/utils/versions.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using facade = zvl::interfaces::utility_manager;
using zvl::informer;

// A UDP socket on 127.0.0.1 at a port the system picks.
class loopback_receiver {
public:
    // Port 0 in the zeroed address asks the system for a free port; getsockname then reads back
    // which one was given. Tests can thus run side by side without agreeing on a number.
    loopback_receiver()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~loopback_receiver() { close(m_fd); }

    std::string port() const { return std::to_string(m_port); }

    // Returns nothing on a timeout, which is how tests assert silence; those pass a short timeout,
    // since they wait it out in full.
    std::optional<bytes> receive(int timeout_ms = 3000)
    {
        pollfd waiting{m_fd, POLLIN, 0};
        if (poll(&waiting, 1, timeout_ms) != 1)
            return std::nullopt;
        // Larger than any UDP datagram can be, so recv never cuts one short.
        bytes datagram(70000 + 1024);
        const auto n = recv(m_fd, datagram.data(), datagram.size(), 0);
        if (n < 0)
            return std::nullopt;
        datagram.resize(static_cast<std::size_t>(n));
        return datagram;
    }

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

// Reads the length-prefixed strings of an opened record.
struct record_reader {
    // A reference, so the record must outlive the reader.
    const bytes& data;
    std::size_t at = 0;

    std::string next_string()
    {
        EXPECT_LE(at + 2, data.size());
        // The length is two bytes, high byte first: 0x00 0x05 means that five characters follow.
        const std::size_t n = std::size_t{data[at]} << 8 | data[at + 1];
        at += 2;
        EXPECT_LE(at + n, data.size());
        std::string text(data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return text;
    }
};

class informer_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // libsodium must be initialised before its other calls. It returns 1 if that was already
        // done, so only a negative value is a failure.
        ASSERT_GE(sodium_init(), 0);
        crypto_box_keypair(public_key.data(), secret_key.data());
        zvl::default_paths::set_builtin_resources_folder("/nonexistent/zvl builtin");
        facade::initialize({});
        // The receiver is a member and is bound before SetUp runs, so its port is already known
        // here.
        informer::set_endpoint({"127.0.0.1", receiver.port(), public_key});
    }

    void TearDown() override
    {
        // Puts back the endpoint saved when the fixture was constructed, before SetUp replaced it.
        informer::set_endpoint(build_endpoint);
        zvl::usage_statistics_enabled = false;
        zvl::utils::metrics_enabled = false;
        zvl::utils::set_performance_report_sender(nullptr);
        facade::release();
        zvl::default_paths::reset();
    }

    // The record inside a datagram, clear header included; checks the
    // datagram's frame.
    bytes open(const bytes& datagram)
    {
        EXPECT_GE(datagram.size(), 6u + crypto_box_SEALBYTES);
        EXPECT_EQ(bytes(datagram.begin(), datagram.begin() + 6), (bytes{'z', 'v', 's', 't', 4, 0}));
        bytes record(datagram.begin(), datagram.begin() + 6);
        // Sealing adds crypto_box_SEALBYTES to the message, so a datagram of 6 + 48 + n bytes
        // opens to a record of 6 + n. The buffer needs this size before the call, which writes the
        // opened bytes right behind the header.
        record.resize(datagram.size() - crypto_box_SEALBYTES);
        EXPECT_EQ(crypto_box_seal_open(record.data() + 6, datagram.data() + 6, datagram.size() - 6, public_key.data(),
                                       secret_key.data()),
                  0);
        return record;
    }

    // Checks the kind and the ten strings; returns the payload.
    bytes payload_of(const bytes& record, std::uint8_t kind)
    {
        EXPECT_EQ(record.at(6), kind);
        // Starts at 7, past the six header bytes and the kind byte. After the ten strings the
        // reader's position marks where the payload begins.
        record_reader reader{record, 7};
        const std::vector<std::string> expected = {"",      "",
                                                   "",      informer::device_id(),
                                                   "linux", zvl::platform::os_version_text(),
                                                   "",      zvl::versions::sdk_version_text(),
                                                   "",      ""};
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(reader.next_string(), expected[i]) << "string " << i + 1;
        return bytes(record.begin() + static_cast<std::ptrdiff_t>(reader.at), record.end());
    }

    // Initialised with the fixture, ahead of SetUp, so it holds the endpoint in force before the
    // test changed it.
    informer::endpoint build_endpoint = informer::current_endpoint();
    loopback_receiver receiver;
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 32> secret_key{};
};

TEST_F(informer_test, the_build_names_no_statistics_host)
{
    EXPECT_EQ(build_endpoint.host, "");
    EXPECT_EQ(build_endpoint.service, "80");
    // Undoes the redirection made by SetUp. Telemetry is then enabled, so the silence comes from
    // the empty host and not from the switch.
    informer::set_endpoint(build_endpoint);
    facade::enable_telemetry();
    zvl::interfaces::informer::send_event("start", "");
    zvl::utils::send_performance_report(bytes(78, 1));
    EXPECT_FALSE(receiver.receive(300).has_value());
}

TEST_F(informer_test, nothing_is_sent_before_telemetry_is_enabled_and_once_per_event_after)
{
    zvl::interfaces::informer::send_event("start", "");
    informer::send_performance_report(bytes(78, 1));
    EXPECT_FALSE(receiver.receive(300).has_value());
    EXPECT_FALSE(zvl::utils::metrics_enabled);

    // Enabling twice must not double the sending. The single datagram below also shows that the
    // event sent earlier was dropped, not kept for later.
    facade::enable_telemetry();
    facade::enable_telemetry();
    EXPECT_TRUE(zvl::utils::metrics_enabled);
    zvl::interfaces::informer::send_event("start", "");
    EXPECT_TRUE(receiver.receive().has_value());
    EXPECT_FALSE(receiver.receive(300).has_value());
}

TEST_F(informer_test, a_host_event_is_one_sealed_datagram)
{
    facade::enable_telemetry();
    zvl::interfaces::informer::send_event("start", "");
    const auto datagram = receiver.receive();
    ASSERT_TRUE(datagram.has_value());

    // Built with the informer's own functions, so this shows that the record travels intact; the
    // literal bytes at the end check the layout independently.
    bytes expected_record = informer::build_event(informer::record_kind::host_event);
    informer::write_string(expected_record, "start");
    informer::write_string(expected_record, "");
    // The 48 bytes are the overhead of a sealed box: a 32-byte one-time public key and a 16-byte
    // authentication tag.
    EXPECT_EQ(datagram->size(), expected_record.size() + 48);

    const bytes record = open(*datagram);
    EXPECT_EQ(record, expected_record);
    EXPECT_EQ(payload_of(record, 5), (bytes{0x00, 0x05, 's', 't', 'a', 'r', 't', 0x00, 0x00}));
}

TEST_F(informer_test, a_meter_report_travels_unchanged)
{
    facade::enable_telemetry();
    bytes report(78);
    // Because 7 is odd, the 78 values differ from one another even after wrapping at 256, so a
    // lost or swapped byte can't go unnoticed.
    for (std::size_t i = 0; i < report.size(); ++i)
        report[i] = static_cast<std::uint8_t>(i * 7 + 3);
    zvl::utils::send_performance_report(report);
    const auto datagram = receiver.receive();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(payload_of(open(*datagram), 6), report);
}

// The id doesn't depend on the order in which links are listed, and the loopback and address-less
// entries don't change it. Having no Ethernet link gives the same id as having no list at all. The
// literals pin the hash, so a change to its input would give existing devices a new id.
TEST(informer, the_device_id_hashes_node_architecture_and_sorted_ethernet_addresses)
{
    using link = zvl::platform::network_link;
    const link first{"eth0", true, true, {0x02, 0x42, 0xAC, 0x11, 0x00, 0x02}};
    const link second{"eth1", true, true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
    const link loopback{"lo", true, false, {0, 0, 0, 0, 0, 0}};
    const link ip_entry{"eth0", false, false, {}};
    struct case_t {
        const char* name;
        std::optional<std::vector<link>> links;
        const char* expected;
    };
    const case_t cases[] = {
        {"two Ethernet interfaces", std::vector<link>{first, second}, "f5d73eb1"},
        {"listed in the other order", std::vector<link>{second, loopback, ip_entry, first}, "f5d73eb1"},
        {"no Ethernet", std::vector<link>{loopback, ip_entry}, "9b087473"},
        {"no interface list", std::nullopt, "9b087473"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(informer::device_id({"zvl-ci", "x86_64", c.links}), c.expected) << c.name;
}

TEST(informer, a_long_string_is_cut_with_one_warning)
{
    zvl::test::log_recorder log;
    bytes record;
    informer::write_string(record, std::string(70000, 'x'));
    // The two-byte length can express at most 65535, so 70000 characters are cut to that and the
    // prefix reads 0xFF 0xFF.
    ASSERT_EQ(record.size(), 2u + 65535u);
    EXPECT_EQ(record[0], 0xFF);
    EXPECT_EQ(record[1], 0xFF);
    EXPECT_EQ(record.back(), 'x');
    EXPECT_EQ(log.count(zvl::severity_level::warning, "informer", "Too long string passed"), 1u);
    EXPECT_EQ(log.records().size(), 1u);

    // Exactly 65535 characters still fit, so the count of log records stays at the one from
    // before.
    record.clear();
    informer::write_string(record, std::string(65535, 'y'));
    EXPECT_EQ(record.size(), 2u + 65535u);
    EXPECT_EQ(log.records().size(), 1u);
}

TEST_F(informer_test, a_closed_port_reports_nothing)
{
    std::string closed_port;
    {
        // Binding and then closing a socket yields a port that was free a moment ago and has no
        // listener now.
        loopback_receiver gone;
        closed_port = gone.port();
    }
    informer::set_endpoint({"127.0.0.1", closed_port, public_key});
    facade::enable_telemetry();
    zvl::test::log_recorder log;
    // On a connected UDP socket, the refusal of one datagram is reported by a later call, so a
    // single send might not reveal an error that gets logged.
    for (int i = 0; i < 3; ++i)
        zvl::interfaces::informer::send_event("start", std::to_string(i));
    // Allows time for a late error to reach the log before it is checked for being empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(log.records().empty());
    EXPECT_FALSE(receiver.receive(100).has_value());
}

} // namespace
