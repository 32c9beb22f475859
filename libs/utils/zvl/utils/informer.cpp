#include "zvl/utils/informer.hpp"

#include "zvl/interfaces/informer.hpp"
#include "zvl/platform/async.hpp"
#include "zvl/utils/internal/fnv1a.hpp"
#include "zvl/utils/log.hpp"
#include "zvl/utils/versions.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <netdb.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef ZVL_STATISTICS_HOST
#define ZVL_STATISTICS_HOST ""
#endif
#ifndef ZVL_STATISTICS_SERVICE
#define ZVL_STATISTICS_SERVICE "80"
#endif
#ifndef ZVL_STATISTICS_KEY_HEX
#define ZVL_STATISTICS_KEY_HEX ""
#endif

namespace zvl {

namespace {

constexpr std::uint8_t record_magic[] = {'z', 'v', 's', 't'};
constexpr std::uint8_t record_version = 4;
constexpr std::size_t longest_string = 0xFFFF;
constexpr std::size_t hardware_address_size = 6;

struct endpoint_state {
    std::mutex mutex;
    informer::endpoint where;
};

informer::endpoint build_endpoint()
{
    informer::endpoint where;
    where.host = ZVL_STATISTICS_HOST;
    where.service = ZVL_STATISTICS_SERVICE;
    // The build checks the key's form; an empty key goes with an empty host.
    const std::string_view hex = ZVL_STATISTICS_KEY_HEX;
    for (std::size_t i = 0; i + 1 < hex.size() && i / 2 < where.public_key.size(); i += 2)
        where.public_key[i / 2] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return where;
}

endpoint_state& endpoint_storage()
{
    // Never destroyed: meters may report during thread exit.
    static auto* const state = [] {
        auto* s = new endpoint_state;
        s->where = build_endpoint();
        return s;
    }();
    return *state;
}

const log_tag& informer_tag()
{
    static const log_tag tag("informer");
    return tag;
}

// First byte always two digits, the other five without leading zero.
std::string hardware_address_text(const std::vector<std::uint8_t>& address)
{
    std::string text;
    char part[4];
    for (std::size_t i = 0; i < hardware_address_size; ++i) {
        std::snprintf(part, sizeof part, i == 0 ? "%02X" : "%X", i < address.size() ? address[i] : 0u);
        if (i > 0)
            text += ':';
        text += part;
    }
    return text;
}

bool sodium_ready()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

// Runs on the pool; nothing is retried, reported or looked at.
void send_datagram(const informer::endpoint& where, const std::vector<std::uint8_t>& datagram)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (getaddrinfo(where.host.c_str(), where.service.c_str(), &hints, &found) != 0 || found == nullptr)
        return;
    const int socket_fd = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (socket_fd >= 0) {
        [[maybe_unused]] auto sent =
            sendto(socket_fd, datagram.data(), datagram.size(), 0, found->ai_addr, found->ai_addrlen);
        close(socket_fd);
    }
    freeaddrinfo(found);
}

} // namespace

informer::endpoint informer::current_endpoint()
{
    auto& state = endpoint_storage();
    std::lock_guard lock(state.mutex);
    return state.where;
}

void informer::set_endpoint(endpoint where)
{
    auto& state = endpoint_storage();
    std::lock_guard lock(state.mutex);
    state.where = std::move(where);
}

void informer::write_string(std::vector<std::uint8_t>& record, std::string_view text)
{
    const std::size_t n = std::min(text.size(), longest_string);
    record.push_back(static_cast<std::uint8_t>(n >> 8));
    record.push_back(static_cast<std::uint8_t>(n & 0xFF));
    if (text.size() > n)
        log_warning(informer_tag(), "Too long string passed");
    record.insert(record.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<std::uint8_t> informer::build_event(record_kind kind)
{
    std::vector<std::uint8_t> record(std::begin(record_magic), std::end(record_magic));
    record.push_back(record_version);
    record.push_back(0);
    record.push_back(static_cast<std::uint8_t>(kind));
    write_string(record, {});
    write_string(record, {});
    write_string(record, {});
    write_string(record, device_id());
    write_string(record, "linux");
    write_string(record, platform::os_version_text());
    write_string(record, {});
    write_string(record, versions::sdk_version_text());
    write_string(record, {});
    write_string(record, {});
    return record;
}

std::string informer::device_id()
{
    return device_id({platform::node_name(), platform::machine_name(), platform::network_links()});
}

std::string informer::device_id(const device_facts& facts)
{
    std::vector<std::string> addresses;
    if (facts.links) {
        for (const auto& link : *facts.links)
            if (link.link_level && link.ethernet)
                addresses.push_back(hardware_address_text(link.address));
    }
    std::sort(addresses.begin(), addresses.end());
    std::string identity = facts.node_name + facts.architecture;
    for (const auto& address : addresses)
        identity += address;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", utils::fnv1a_32(identity));
    return text;
}

std::vector<std::uint8_t> informer::seal(const std::vector<std::uint8_t>& record,
                                         const std::array<std::uint8_t, 32>& public_key)
{
    if (record.size() < clear_header_size)
        return {};
    std::vector<std::uint8_t> datagram(record.size() + seal_overhead, 0);
    std::copy_n(record.begin(), clear_header_size, datagram.begin());
    // A failed sealing leaves zeros; the datagram goes anyway.
    if (!sodium_ready() || crypto_box_seal(datagram.data() + clear_header_size, record.data() + clear_header_size,
                                           record.size() - clear_header_size, public_key.data()) != 0)
        std::fill(datagram.begin() + clear_header_size, datagram.end(), 0);
    return datagram;
}

void informer::post(const std::vector<std::uint8_t>& record)
{
    endpoint where = current_endpoint();
    if (where.host.empty())
        return;
    auto datagram = seal(record, where.public_key);
    async::spawn(async::default_scheduler(),
                 [where = std::move(where), datagram = std::move(datagram)] { send_datagram(where, datagram); });
}

void informer::send_event(std::string_view name, std::string_view value)
{
    if (!usage_statistics_enabled.load(std::memory_order_relaxed) || current_endpoint().host.empty())
        return;
    auto record = build_event(record_kind::host_event);
    write_string(record, name);
    write_string(record, value);
    post(record);
}

void informer::send_performance_report(const std::vector<std::uint8_t>& report)
{
    if (!usage_statistics_enabled.load(std::memory_order_relaxed) || current_endpoint().host.empty())
        return;
    auto record = build_event(record_kind::performance_report);
    record.insert(record.end(), report.begin(), report.end());
    post(record);
}

namespace interfaces {

void informer::send_event(const std::string& name, const std::string& value) { zvl::informer::send_event(name, value); }

} // namespace interfaces

} // namespace zvl
