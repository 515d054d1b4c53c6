/*
 * Counts a host's replies with the first probe whose socket can be created: an unprivileged ICMP
 * datagram socket, then a raw ICMP socket, then non-blocking TCP connects to a port. A test
 * override, set through SetPingOverride and guarded by a mutex, takes the place of all of this.
 * Each probe makes at most count attempts, each bounded by timeoutMs and all of them by totalMs.
 * Descriptors are owned by the Fd guard, so they close on every return.
 */
#include "firmware/Reachability.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
std::mutex overrideMutex;
PingOverride pingOverride;

// Owns one descriptor and closes it when the scope ends; copying is deleted so it is closed
// exactly once.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Only IPv4 results are requested; the first address is copied out and the list is freed.
bool Resolve(const std::string& host, sockaddr_in& out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return false;
    std::memcpy(&out, result->ai_addr, sizeof out);
    freeaddrinfo(result);
    return true;
}

// The standard internet checksum: big-endian 16-bit words are summed, an odd last byte counts as a
// high byte, carries are folded back until none remain, and the result is inverted. The sum is
// built in network order, which is why the caller applies htons.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (n & 1)
        sum += static_cast<std::uint32_t>(data[n - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

using Clock = std::chrono::steady_clock;

// Clamped to 0 so that poll is never handed a negative timeout, which it would treat as waiting
// forever once the deadline has passed.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Echo requests on an ICMP socket; raw sockets hand over the IP header first.
int IcmpPing(int fd, bool raw, const sockaddr_in& to, const PingRequest& r) {
    int ttl = r.ttl;
    setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    const auto end = Clock::now() + std::chrono::milliseconds(r.totalMs);
    // The echo id is the low 16 bits of the process id.
    const std::uint16_t ident = static_cast<std::uint16_t>(getpid());
    int replies = 0;
    for (int seq = 1; seq <= r.count && RemainingMs(end) > 0; ++seq) {
        std::vector<std::uint8_t> packet(sizeof(icmphdr) + static_cast<std::size_t>(r.payloadBytes), 0x61);
        auto* h = reinterpret_cast<icmphdr*>(packet.data());
        h->type = ICMP_ECHO;
        h->code = 0;
        h->un.echo.id = htons(ident);
        h->un.echo.sequence = htons(static_cast<std::uint16_t>(seq));
        // The field is zeroed first so that the checksum covers the header with an empty checksum
        // field.
        h->checksum = 0;
        h->checksum = htons(Checksum(packet.data(), packet.size()));
        if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
            continue;
        // Each reply wait ends at the per-request timeout or the overall deadline, whichever comes
        // first.
        const auto until = std::min(end, Clock::now() + std::chrono::milliseconds(r.timeoutMs));
        // Packets from other sources, or with other sequences or types, are skipped and the wait
        // goes on; a timeout or a receive error moves on to the next request without counting.
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, RemainingMs(until)) <= 0)
                break;
            std::uint8_t answer[1500];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                break;
            std::size_t offset = 0;
            if (raw) {
                if (static_cast<std::size_t>(n) < sizeof(iphdr))
                    continue;
                // The low nibble of the first byte counts 32-bit words, so a header starting 0x45
                // gives an offset of 20.
                offset = static_cast<std::size_t>((answer[0] & 0x0F) * 4);
            }
            if (static_cast<std::size_t>(n) < offset + sizeof(icmphdr) || from.sin_addr.s_addr != to.sin_addr.s_addr)
                continue;
            const auto* reply = reinterpret_cast<const icmphdr*>(answer + offset);
            // The kernel rewrites the id of datagram sockets, so only raw ones compare it.
            if (reply->type == ICMP_ECHOREPLY && ntohs(reply->un.echo.sequence) == seq &&
                (!raw || ntohs(reply->un.echo.id) == ident)) {
                ++replies;
                break;
            }
        }
    }
    return replies;
}

// The port is set on a copy of the address. A connect that succeeds at once counts immediately;
// EINPROGRESS waits for writability, and SO_ERROR then decides; any other error skips that
// attempt. If a socket cannot be created, the loop ends with the count so far.
int TcpPing(sockaddr_in to, const PingRequest& r) {
    to.sin_port = htons(static_cast<std::uint16_t>(r.fallbackTcpPort));
    const auto end = Clock::now() + std::chrono::milliseconds(r.totalMs);
    int replies = 0;
    for (int i = 0; i < r.count && RemainingMs(end) > 0; ++i) {
        Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd.fd < 0)
            return replies;
        if (connect(fd.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            ++replies;
            continue;
        }
        if (errno != EINPROGRESS)
            continue;
        pollfd p{fd.fd, POLLOUT, 0};
        if (poll(&p, 1, std::min(r.timeoutMs, RemainingMs(end))) == 1) {
            int error = 0;
            socklen_t len = sizeof error;
            getsockopt(fd.fd, SOL_SOCKET, SO_ERROR, &error, &len);
            if (error == 0)
                ++replies;
        }
    }
    return replies;
}
} // namespace

// Swaps under the lock and returns the previous override, so a test can put back what it replaced.
PingOverride SetPingOverride(PingOverride override) {
    std::lock_guard lock(overrideMutex);
    std::swap(pingOverride, override);
    return override;
}

// The lock is released before any real network work; with an override installed, its count is
// returned as is. An empty host or a failed resolution answers 0 without probing.
int PingHost(const PingRequest& request) {
    {
        std::lock_guard lock(overrideMutex);
        if (pingOverride)
            return pingOverride(request);
    }
    sockaddr_in to{};
    if (request.host.empty() || !Resolve(request.host, to))
        return 0;
    // The next probe is tried only when a socket cannot be created; a socket that opens but gets
    // no replies answers 0 without trying the others.
    Fd dgram(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (dgram.fd >= 0)
        return IcmpPing(dgram.fd, false, to, request);
    Fd raw(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (raw.fd >= 0)
        return IcmpPing(raw.fd, true, to, request);
    return TcpPing(to, request);
}
