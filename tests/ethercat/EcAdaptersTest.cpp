/*
 * Checks adapter discovery through ec_find_adapters, against fake sysfs trees in temporary folders
 * and against the real system. UseSettingsText points the scan at a fake root through SysfsRoot,
 * Interface writes the files the scan reads, and List copies each node's name and desc before
 * freeing the list with ec_free_adapters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "VethPair.h"
#include "ethercat/EcAdapters.h"
#include "platform/Settings.h"

namespace fs = std::filesystem;

namespace {

// Builds class/net/<name> with type and ifindex files; with a driver it also links device/driver
// to a bus/pci/drivers folder, and that folder's name is what comes back as the description.
void Interface(const fs::path& root, const std::string& name, int type, int index, const std::string& driver) {
    fs::path dir = root / "class" / "net" / name;
    fs::create_directories(dir);
    std::ofstream(dir / "type") << type << "\n";
    std::ofstream(dir / "ifindex") << index << "\n";
    if (!driver.empty()) {
        fs::create_directories(root / "bus" / "pci" / "drivers" / driver);
        fs::create_directories(dir / "device");
        fs::create_directory_symlink(root / "bus" / "pci" / "drivers" / driver, dir / "device" / "driver");
    }
}

std::vector<std::pair<std::string, std::string>> List() {
    std::vector<std::pair<std::string, std::string>> out;
    ec_adaptert* adapters = ec_find_adapters();
    for (ec_adaptert* a = adapters; a; a = a->next)
        out.emplace_back(a->name, a->desc);
    ec_free_adapters(adapters);
    return out;
}

TEST(EcAdapters, EthernetInterfacesInIndexOrderWithTheirDrivers) {
    fs::path root = MakeTempFolder("sysfs");
    // Only the type-1 entries are expected back, so lo (772) and wg0 (65534) are left out; the
    // three come sorted by ifindex 2, 3, 7, not in creation order.
    Interface(root, "lo", 772, 1, "");
    Interface(root, "enp3s0", 1, 3, "e1000e");
    Interface(root, "eth1", 1, 2, "r8169");
    Interface(root, "veth0", 1, 7, "");
    Interface(root, "wg0", 65534, 4, "");
    UseSettingsText("[Paths]\nSysfsRoot=" + root.string() + "\n");
    auto list = List();
    // Settings are restored before the assertions, because a failing ASSERT returns early and
    // would leave the fake root in place.
    ReloadSettings();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], std::make_pair(std::string("eth1"), std::string("r8169")));
    EXPECT_EQ(list[1], std::make_pair(std::string("enp3s0"), std::string("e1000e")));
    EXPECT_EQ(list[2], std::make_pair(std::string("veth0"), std::string()));
}

TEST(EcAdapters, NoInterfacesGivesAnEmptyList) {
    UseSettingsText("[Paths]\nSysfsRoot=" + MakeTempFolder("empty") + "\n");
    EXPECT_EQ(ec_find_adapters(), nullptr);
    ReloadSettings();
    // Freeing the null list the empty scan returns must be accepted.
    ec_free_adapters(nullptr);
}

TEST(EcAdapters, ListsAVethTheSystemHas) {
    VethPair veth("d");
    if (!veth.Made())
        FAIL() << "no veth pair can be made here";
    bool found = false, loopback = false;
    for (const auto& [name, desc] : List()) {
        found |= name == veth.A();
        loopback |= name == "lo";
    }
    EXPECT_TRUE(found);
    EXPECT_FALSE(loopback);
}

} // namespace
