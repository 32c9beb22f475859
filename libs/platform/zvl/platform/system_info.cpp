/*
 * Reads facts about the machine from uname, the sysfs tree and the interface address list, and
 * turns them into plain text or structs. The three name functions share one uname helper and
 * differ in what they return when it fails. The display list parses sysfs attributes as
 * hexadecimal and leaves out a device it cannot read, while the link list fails as a whole.
 */
#include "zvl/platform/system_info.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <sys/utsname.h>

namespace zvl::platform {

namespace {

constexpr unsigned long display_class = 0x03;
constexpr int class_code_shift = 16;

std::optional<utsname> read_uname()
{
    utsname names{};
    if (uname(&names) != 0)
        return std::nullopt;
    return names;
}

// A sysfs attribute such as "0x030000\n"; nothing when it cannot be read
// or is no number.
std::optional<unsigned long> read_hex_attribute(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string text;
    if (!(in >> text))
        return std::nullopt;
    try {
        // stoul stops at the first character that is no hex digit, so used tells whether the whole
        // word was a number: "0x03zz" stops after 4 of 6 characters and is refused. Text without a
        // leading number, or too large a one, throws and ends in the catch.
        std::size_t used = 0;
        unsigned long value = std::stoul(text, &used, 16);
        if (used != text.size())
            return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string hex4(unsigned long value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04lx", value);
    return text;
}

} // namespace

std::string os_version_text()
{
    auto names = read_uname();
    if (!names)
        return {};
    return std::string(names->sysname) + " " + names->release + " " + names->version;
}

std::string node_name()
{
    auto names = read_uname();
    return names ? std::string(names->nodename) : std::string("unknown");
}

std::string machine_name()
{
    auto names = read_uname();
    return names ? std::string(names->machine) : std::string();
}

std::string display_devices_text(const std::filesystem::path& sysfs_root)
{
    std::error_code error;
    std::vector<std::filesystem::path> devices;
    // With an error code the iterator does not throw on a missing or unreadable folder; the loop
    // then ends with whatever was gathered so far.
    for (std::filesystem::directory_iterator it(sysfs_root / "bus" / "pci" / "devices", error), end;
         !error && it != end; it.increment(error))
        devices.push_back(it->path());
    // Directory order is unspecified, so sorting makes the text repeatable.
    std::sort(devices.begin(), devices.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });

    std::string text;
    for (const auto& device : devices) {
        auto pci_class = read_hex_attribute(device / "class");
        // The top byte of the 24-bit class is the base class: 0x030000 >> 16 is 0x03 and passes,
        // 0x020000 gives 0x02 and is skipped.
        if (!pci_class || (*pci_class >> class_code_shift) != display_class)
            continue;
        auto vendor = read_hex_attribute(device / "vendor");
        auto id = read_hex_attribute(device / "device");
        if (!vendor || !id)
            continue;
        if (!text.empty())
            text += ", ";
        text += hex4(*vendor) + ":" + hex4(*id);
    }
    return text;
}

std::optional<std::vector<network_link>> network_links()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<network_link> links;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        network_link link;
        link.interface_name = entry->ifa_name ? entry->ifa_name : "";
        // An entry may have no address at all, so the pointer is tested before the family. Entries
        // that are not packet addresses are still listed, with both flags false and no address
        // bytes.
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* packet = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            link.link_level = true;
            link.ethernet = packet->sll_hatype == ARPHRD_ETHER;
            // The reported length is capped at the size of the address array, so the copy below
            // cannot read past it.
            const std::size_t length = std::min<std::size_t>(packet->sll_halen, sizeof packet->sll_addr);
            link.address.assign(packet->sll_addr, packet->sll_addr + length);
        }
        links.push_back(std::move(link));
    }
    freeifaddrs(list);
    return links;
}

} // namespace zvl::platform
