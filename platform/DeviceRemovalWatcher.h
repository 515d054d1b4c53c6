#pragma once
// Tells which devices the kernel removes (the kernel's device events on a netlink socket), so a
// window can react to its own serial adapter being pulled and to nothing else. The owner watches
// Handle() for input (a socket notifier) and calls TakeRemovedDevices(). Where the socket cannot
// be had, Handle() is -1 and nothing is reported.
#include <string>
#include <string_view>
#include <vector>

class DeviceRemovalWatcher {
public:
    DeviceRemovalWatcher();
    ~DeviceRemovalWatcher();
    DeviceRemovalWatcher(const DeviceRemovalWatcher&) = delete;
    DeviceRemovalWatcher& operator=(const DeviceRemovalWatcher&) = delete;

    int Handle() const { return fd_; }
    // The device nodes ("/dev/ttyUSB0") of the removals waiting on the socket; never blocks.
    std::vector<std::string> TakeRemovedDevices();

    // The device node a kernel event removes, or "" for any other event. The event is the
    // kernel's "remove@<devpath>" header followed by NUL-separated KEY=value lines.
    static std::string RemovedDeviceNode(std::string_view event);
    // True when the removed node is the device path (symbolic links resolved where they still can be).
    static bool SameDevice(const std::string& removedNode, const std::string& devicePath);

private:
    int fd_ = -1;
};
