/*
 * Checks the host queries in two ways: against a made-up sysfs tree for the display list, and
 * against the running machine for the uname names and the network links. The display cases write
 * their tree into a temporary folder, pass its path as the root and compare the whole returned
 * text. The other two tests cannot use fixed strings, so they compare with a fresh uname call or
 * search for the loopback entry.
 */
#include "zvl/platform/system_info.hpp"
#include "zvl/test_support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/utsname.h>

namespace {

namespace fs = std::filesystem;

struct pci_device {
    std::string address;
    std::string pci_class;
    std::string vendor;
    std::string device;
};

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text << '\n'; }

// A sysfs tree holding the devices, written in the given (not sorted) order.
void write_pci_tree(const fs::path& root, const std::vector<pci_device>& devices)
{
    fs::create_directories(root / "bus/pci/devices");
    for (const auto& d : devices) {
        const auto folder = root / "bus/pci/devices" / d.address;
        fs::create_directories(folder);
        write_text(folder / "class", d.pci_class);
        // An empty id leaves the file out altogether, which is how a case makes an id unreadable.
        if (!d.vendor.empty())
            write_text(folder / "vendor", d.vendor);
        if (!d.device.empty())
            write_text(folder / "device", d.device);
    }
}

TEST(system_info, display_devices_are_listed_by_bus_address)
{
    struct case_t {
        const char* name;
        std::vector<pci_device> devices;
        const char* expected;
    };
    // Classes 0x030000, 0x030200 and 0x038000 count as displays, 0x020000 does not. In the first
    // case 00:02.0 is written last but must be listed first, and 0x73BF must come out in lower
    // case.
    const case_t cases[] = {
        {"two displays and a network card",
         {{"0000:02:00.0", "0x020000", "0x8086", "0x15f3"},
          {"0000:01:00.0", "0x030200", "0x10de", "0x1eb8"},
          {"0000:00:02.0", "0x030000", "0x8086", "0x9a49"}},
         "8086:9a49, 10de:1eb8"},
        {"no display", {{"0000:02:00.0", "0x020000", "0x8086", "0x15f3"}}, ""},
        {"no devices", {}, ""},
        {"a display whose ids cannot be read",
         {{"0000:00:02.0", "0x030000", "", ""}, {"0000:01:00.0", "0x038000", "0x1002", "0x73BF"}},
         "1002:73bf"},
    };
    for (const auto& c : cases) {
        zvl::test::temp_folder root;
        write_pci_tree(root.path(), c.devices);
        EXPECT_EQ(zvl::platform::display_devices_text(root.path()), c.expected) << c.name;
    }
    zvl::test::temp_folder empty;
    EXPECT_EQ(zvl::platform::display_devices_text(empty.path() / "missing"), "");
}

TEST(system_info, names_come_from_uname)
{
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(zvl::platform::os_version_text(), std::string(names.sysname) + " " + names.release + " " + names.version);
    EXPECT_EQ(zvl::platform::node_name(), names.nodename);
    EXPECT_EQ(zvl::platform::machine_name(), names.machine);
}

TEST(system_info, the_loopback_interface_is_link_level_but_not_ethernet)
{
    auto links = zvl::platform::network_links();
    ASSERT_TRUE(links.has_value());
    bool found = false;
    for (const auto& link : *links) {
        // Entries for "lo" that are not link level are passed over; found keeps the test from
        // passing when none matched.
        if (link.interface_name != "lo" || !link.link_level)
            continue;
        found = true;
        EXPECT_FALSE(link.ethernet);
    }
    EXPECT_TRUE(found) << "no packet entry for the loopback interface";
}

} // namespace
