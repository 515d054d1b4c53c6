/*
 * Implements the two links and a registry of named link factories. RawSocketLink sends and
 * receives EtherCAT frames through an AF_PACKET socket bound to one interface and to the EtherCAT
 * EtherType. InProcessLink hands each sent frame straight to a peer function and queues the peer's
 * answer. ec_open_link first looks for a registered factory under a mutex and otherwise opens the
 * name as a network interface.
 */
#include "EcLink.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
std::mutex registryMutex;
// A function-local static exists from its first use, so a registration made during static
// initialisation still finds it.
std::map<std::string, EcLinkFactory>& Registry() {
    static std::map<std::string, EcLinkFactory> registry;
    return registry;
}
} // namespace

std::unique_ptr<RawSocketLink> RawSocketLink::Open(const std::string& interfaceName) {
    // The name plus its terminator must fit IFNAMSIZ.
    if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ)
        return nullptr;
    unsigned index = if_nametoindex(interfaceName.c_str());
    if (index == 0)
        return nullptr;
    // The protocol filter lets only EtherCAT frames reach the socket, and SOCK_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(EC_ETHERTYPE));
    if (fd < 0)
        return nullptr;
    int one = 1;
    // Our own frames are never answers.
    setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(EC_ETHERTYPE);
    address.sll_ifindex = static_cast<int>(index);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return nullptr;
    }
    // The constructor is private, so Open is the only way to get a link; the link owns the
    // descriptor and closes it in its destructor.
    return std::unique_ptr<RawSocketLink>(new RawSocketLink(fd, static_cast<int>(index)));
}

RawSocketLink::~RawSocketLink() {
    close(fd_);
}

bool RawSocketLink::Send(const std::uint8_t* frame, std::size_t size) {
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(EC_ETHERTYPE);
    to.sll_ifindex = ifIndex_;
    // Frames go to the broadcast address.
    to.sll_halen = 6;
    std::memset(to.sll_addr, 0xFF, 6);
    ssize_t sent;
    // The send is retried after a signal; a partial send returns false.
    do {
        sent = sendto(fd_, frame, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(size);
}

int RawSocketLink::Receive(std::uint8_t* buffer, std::size_t capacity, int timeoutUs) {
    // The deadline is fixed once, so retries after signals or skipped frames do not make the wait
    // longer.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutUs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
        long long ns = left.count() > 0 ? left.count() : 0;
        pollfd p{fd_, POLLIN, 0};
        timespec limit{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        // With no time left, the timespec is zero and ppoll only checks without blocking.
        int ready = ppoll(&p, 1, &limit, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
        // MSG_TRUNC makes recv return the real frame length even when that is larger than the
        // buffer, and MSG_DONTWAIT turns an already-drained socket into EAGAIN, which leads back
        // to ppoll.
        ssize_t got = recv(fd_, buffer, capacity, MSG_DONTWAIT | MSG_TRUNC);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got < 0)
            return -1;
        // A frame larger than the buffer is not one of ours.
        if (static_cast<std::size_t>(got) > capacity)
            continue;
        return static_cast<int>(got);
    }
}

bool InProcessLink::Send(const std::uint8_t* frame, std::size_t size) {
    // The peer runs synchronously inside Send; an empty answer queues nothing.
    EcBytes answer = peer_(EcBytes(frame, frame + size));
    if (!answer.empty()) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    return true;
}

int InProcessLink::Receive(std::uint8_t* buffer, std::size_t capacity, int) {
    // The peer answers while the frame is sent, so nothing can arrive later: no waiting.
    std::lock_guard lock(mutex_);
    if (answers_.empty())
        return 0;
    EcBytes frame = std::move(answers_.front());
    answers_.pop_front();
    // A frame too large for the buffer is dropped and reported as no frame.
    if (frame.size() > capacity)
        return 0;
    std::memcpy(buffer, frame.data(), frame.size());
    return static_cast<int>(frame.size());
}

void ec_register_link(const std::string& name, EcLinkFactory factory) {
    std::lock_guard lock(registryMutex);
    // Registering a name that already exists replaces its factory.
    Registry()[name] = std::move(factory);
}

void ec_unregister_link(const std::string& name) {
    std::lock_guard lock(registryMutex);
    Registry().erase(name);
}

std::unique_ptr<EcLink> ec_open_link(const std::string& name) {
    // The factory is copied out and run after the lock is released, so a factory may itself
    // register or unregister names.
    EcLinkFactory factory;
    {
        std::lock_guard lock(registryMutex);
        auto it = Registry().find(name);
        if (it != Registry().end())
            factory = it->second;
    }
    if (factory)
        return factory();
    return RawSocketLink::Open(name);
}
