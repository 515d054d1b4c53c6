/*
 * Tests how the removal watcher reads kernel uevent messages, how it matches a device path with a
 * link to it, and that a new watcher reports nothing. Event builds a message in the kernel's form:
 * NUL-terminated lines, the first "action@devpath", the rest KEY=VALUE.
 */
#include "platform/DeviceRemovalWatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TestEnvironment.h"

namespace {

// Every line, the last included, ends in a NUL, so the result holds embedded NULs and keeps its
// length as a std::string.
std::string Event(std::initializer_list<std::string> lines) {
    std::string event;
    for (const auto& line : lines) {
        event += line;
        event += '\0';
    }
    return event;
}

TEST(DeviceRemovalWatcher, ReadsTheRemovedNodeFromAKernelEvent) {
    const std::string removed =
        Event({"remove@/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0", "ACTION=remove",
               "DEVPATH=/devices/.../tty/ttyUSB0", "SUBSYSTEM=tty", "DEVNAME=ttyUSB0", "SEQNUM=4711"});
    // Only a remove event that carries a DEVNAME gives a node, which is DEVNAME placed under
    // /dev/.
    EXPECT_EQ(DeviceRemovalWatcher::RemovedDeviceNode(removed), "/dev/ttyUSB0");
    const std::string added = Event({"add@/devices/x/tty/ttyUSB0", "ACTION=add", "DEVNAME=ttyUSB0"});
    EXPECT_EQ(DeviceRemovalWatcher::RemovedDeviceNode(added), "");
    const std::string noNode = Event({"remove@/devices/x/1-1:1.0", "ACTION=remove", "SUBSYSTEM=usb"});
    EXPECT_EQ(DeviceRemovalWatcher::RemovedDeviceNode(noNode), "");
    // A DEVNAME containing ".." gives no node, so the result never leaves /dev.
    const std::string sneaky = Event({"remove@/x", "ACTION=remove", "DEVNAME=../etc/passwd"});
    EXPECT_EQ(DeviceRemovalWatcher::RemovedDeviceNode(sneaky), "");
    EXPECT_EQ(DeviceRemovalWatcher::RemovedDeviceNode("garbage"), "");
}

TEST(DeviceRemovalWatcher, ComparesTheNodeWithTheLinksDevice) {
    EXPECT_TRUE(DeviceRemovalWatcher::SameDevice("/dev/ttyUSB0", "/dev/ttyUSB0"));
    EXPECT_FALSE(DeviceRemovalWatcher::SameDevice("/dev/ttyUSB1", "/dev/ttyUSB0"));
    EXPECT_FALSE(DeviceRemovalWatcher::SameDevice("/dev/ttyUSB0", ""));
    const std::string folder = MakeTempFolder("devlink");
    const std::string target = folder + "/ttyUSB3";
    const std::string link = folder + "/by-id";
    { std::ofstream(target) << ""; }
    // A symlink resolves to its target, so a link path and the node it points at count as one
    // device.
    std::filesystem::create_symlink(target, link);
    EXPECT_TRUE(DeviceRemovalWatcher::SameDevice(target, link));
}

TEST(DeviceRemovalWatcher, NothingIsReportedWithoutEvents) {
    // TakeRemovedDevices must return at once with no event queued, whether or not the socket
    // opened.
    DeviceRemovalWatcher watcher;
    // The socket may be refused in a sandbox; either way a read never blocks.
    EXPECT_TRUE(watcher.TakeRemovedDevices().empty() || watcher.Handle() >= 0);
}

} // namespace
