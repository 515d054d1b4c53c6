/*
 * Binds a raw packet socket for EtherType 0x88A4 to one interface and answers arriving frames
 * through the bus. ServeOnce waits up to the timeout for a first frame, then drains every queued
 * frame without blocking. It sends each answer the bus returns as a broadcast on the same
 * interface.
 */
#include "EcatRawPort.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

std::unique_ptr<EcatRawPort> EcatRawPort::Open(const std::string& interfaceName) {
    if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ)
        return nullptr;
    unsigned index = if_nametoindex(interfaceName.c_str());
    if (!index)
        return nullptr;
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(0x88A4));
    if (fd < 0)
        return nullptr;
    int one = 1;
    // Ignoring outgoing frames keeps the socket from receiving its own answers and feeding them
    // back to the bus; the result is not checked.
    setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(0x88A4);
    at.sll_ifindex = static_cast<int>(index);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<EcatRawPort>(new EcatRawPort(fd, static_cast<int>(index)));
}

EcatRawPort::~EcatRawPort() {
    close(fd_);
}

bool EcatRawPort::ServeOnce(EcatBus& bus, int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, timeoutMs);
    // A poll interrupted by a signal counts as success, so the caller gets to check its stop flag.
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return true;
    for (;;) {
        std::uint8_t buffer[2048];
        ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        // EAGAIN or EWOULDBLOCK ends the drain normally once the queue is empty; any other error
        // returns false.
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        for (const EcatBus::Bytes& answer : bus.Answers(EcatBus::Bytes(buffer, buffer + got))) {
            sockaddr_ll to{};
            to.sll_family = AF_PACKET;
            to.sll_protocol = htons(0x88A4);
            to.sll_ifindex = ifIndex_;
            to.sll_halen = 6;
            std::memset(to.sll_addr, 0xFF, 6);
            // Answers go to the broadcast address, so whichever station sent the frame receives
            // them.
            sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }
}

} // namespace sim
