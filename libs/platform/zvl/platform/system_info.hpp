#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the diagnostics report and the usage statistics say about the machine
// they run on.
namespace zvl::platform {

// The kernel's name, release and version (`uname`) joined by single spaces;
// empty when `uname` fails.
std::string os_version_text();

// The network node name; "unknown" when `uname` fails.
std::string node_name();

// The hardware architecture name ("x86_64"); empty when `uname` fails.
std::string machine_name();

// The display controllers (PCI class 0x03xxxx) below `sysfs_root` (normally
// "/sys"), in ascending order of their bus address, each as
// "vendor:device" in lower-case hexadecimal without "0x", joined by ", ".
// Empty when there are none or the tree cannot be read; a device whose ids
// cannot be read is left out.
std::string display_devices_text(const std::filesystem::path& sysfs_root = "/sys");

// One entry of the system's interface address list.
struct network_link {
    std::string interface_name;
    // A link-level (packet) address, as opposed to an IP address.
    bool link_level = false;
    // The interface's hardware type is Ethernet (loopback is not).
    bool ethernet = false;
    std::vector<std::uint8_t> address;
};

// Every entry of the interface address list; nothing when it cannot be read.
std::optional<std::vector<network_link>> network_links();

} // namespace zvl::platform
