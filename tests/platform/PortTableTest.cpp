/*
 * Checks how COM numbers map to device paths: parsing a number=path list, building a table from
 * explicit entries plus devices found in a folder, and looking numbers up through the settings and
 * the environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "TestEnvironment.h"
#include "platform/PortTable.h"
#include "platform/Settings.h"

namespace {
void Touch(const std::string& path) { std::ofstream(path).put('\n'); }
} // namespace

TEST(PortTable, ParsesPortListsAndSkipsBadItems) {
    // Only 3, 12 and 7 survive: a "COM" prefix and a leading space are accepted, while 0, 256, an
    // item without "=" and an empty path are all dropped.
    auto m = ParsePortList("3=/dev/pts/7, COM12=/dev/ttyUSB0,0=/dev/x,256=/dev/y,abc,4=,7=/dev/ttyS1");
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[3], "/dev/pts/7");
    EXPECT_EQ(m[12], "/dev/ttyUSB0");
    EXPECT_EQ(m[7], "/dev/ttyS1");
}

TEST(PortTable, ExplicitEntriesFirstThenDevicesOnFreeNumbersInOrder) {
    std::string dev = MakeTempFolder("dev");
    for (auto name : {"ttyS0", "ttyS10", "ttyS2", "ttyACM0", "ttyUSB1", "ttyUSB0", "ttyUSBx", "null"})
        Touch(dev + "/" + name);
    auto table = BuildPortTable({{1, dev + "/ttyUSB1"}, {3, "/dev/pts/9"}}, dev);
    std::vector<std::pair<int, std::string>> got;
    for (auto& e : table)
        got.emplace_back(e.number, e.path);
    // Explicit numbers 1 and 3 keep their paths; the found devices fill 2, 4, 5, 6 and 7. USB
    // devices come first, then ACM, then S, and S2 comes before S10. ttyUSB1 is not listed twice,
    // and ttyUSBx and null are not taken.
    std::vector<std::pair<int, std::string>> want = {
        {1, dev + "/ttyUSB1"}, {2, dev + "/ttyUSB0"}, {3, "/dev/pts/9"}, {4, dev + "/ttyACM0"},
        {5, dev + "/ttyS0"},   {6, dev + "/ttyS2"},   {7, dev + "/ttyS10"},
    };
    EXPECT_EQ(got, want);
}

TEST(PortTable, SettingsAndEnvironmentMapNumbers) {
    UseSettingsText("[Ports]\nCOM3=/dev/ttyUSB7\nCOM12=/dev/ttyUSB8\n");
    setenv("VELMORA_PORTS", "12=/dev/pts/4", 1);
    EXPECT_EQ(PortDevicePath(3), "/dev/ttyUSB7");
    EXPECT_EQ(PortDevicePath(12), "/dev/pts/4"); // the environment wins for the same number
    EXPECT_EQ(PortDevicePath(4), "");
    EXPECT_EQ(PortDisplayName(3), "COM3 (/dev/ttyUSB7)");
    EXPECT_EQ(PortDisplayName(5), "COM5");
    auto entries = PortTableEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].number, 3);
    EXPECT_EQ(entries[1].number, 12);
    unsetenv("VELMORA_PORTS");
    UseSettingsText("");
}
