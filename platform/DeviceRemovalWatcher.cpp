/*
 * Opens a non-blocking netlink socket for the kernel's device events and binds it, falling back to
 * -1 when either step fails. TakeRemovedDevices drains every datagram waiting and passes each to
 * RemovedDeviceNode, which keeps only remove events carrying a DEVNAME and turns that into a path
 * under /dev. SameDevice then compares such a node with a window's device path, directly or
 * through a link.
 */
#include "DeviceRemovalWatcher.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

DeviceRemovalWatcher::DeviceRemovalWatcher() {
    // Non-blocking socket plus MSG_DONTWAIT below means draining the queue can never stall the GUI
    // thread.
    fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd_ < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1; // the kernel's own events
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

DeviceRemovalWatcher::~DeviceRemovalWatcher() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::vector<std::string> DeviceRemovalWatcher::TakeRemovedDevices() {
    std::vector<std::string> removed;
    if (fd_ < 0)
        return removed;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        // An interrupted receive is retried; an empty queue (EAGAIN), any other error or a zero
        // length ends the drain.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::string node = RemovedDeviceNode(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (!node.empty())
            removed.push_back(std::move(node));
    }
    return removed;
}

std::string DeviceRemovalWatcher::RemovedDeviceNode(std::string_view event) {
    // Events such as "add@..." or "change@..." are dropped before any parsing.
    if (event.substr(0, 7) != "remove@")
        return {};
    std::string action;
    std::string devName;
    std::size_t pos = 0;
    while (pos < event.size()) {
        // The last line may lack a closing NUL, so it runs to the end of the datagram.
        std::size_t end = event.find('\0', pos);
        if (end == std::string_view::npos)
            end = event.size();
        const std::string_view line = event.substr(pos, end - pos);
        if (line.substr(0, 7) == "ACTION=")
            action = line.substr(7);
        else if (line.substr(0, 8) == "DEVNAME=")
            devName = line.substr(8);
        // A trailing NUL makes pos equal the size, which ends the loop without an empty extra
        // line.
        pos = end + 1;
    }
    // Both the header and ACTION must say remove, and a name holding ".." is refused so the result
    // cannot point outside /dev.
    if (action != "remove" || devName.empty() || devName.find("..") != std::string::npos)
        return {};
    // DEVNAME=ttyUSB0 gives "/dev/ttyUSB0"; an absolute DEVNAME is kept as it is.
    return devName.front() == '/' ? devName : "/dev/" + devName;
}

bool DeviceRemovalWatcher::SameDevice(const std::string& removedNode, const std::string& devicePath) {
    if (removedNode.empty() || devicePath.empty())
        return false;
    if (removedNode == devicePath)
        return true;
    // A link such as /dev/serial/by-id/... may still resolve to the removed node's name.
    std::error_code ec;
    const auto resolved = std::filesystem::weakly_canonical(devicePath, ec);
    // Any filesystem error while resolving counts as a different device.
    return !ec && resolved.string() == removedNode;
}
