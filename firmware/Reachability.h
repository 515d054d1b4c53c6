#pragma once
// Is the LAN gateway there? Echo requests as the catalogue's LAN mode sends them: an unprivileged
// ICMP datagram socket, else a raw one, else (where the system allows neither) a TCP connect
// to the database server's port, each answered connect counting as one reply.
#include <functional>
#include <string>

struct PingRequest {
    std::string host;          // IPv4 address or host name
    int count = 3;
    int payloadBytes = 32;
    int ttl = 128;
    int timeoutMs = 500;       // per request
    int totalMs = 10000;       // for all of them
    int fallbackTcpPort = 3050;
};

// Replies received (0 when the host cannot be resolved).
int PingHost(const PingRequest& request);

// Tests answer the pings themselves (replies for a host); an empty function restores the real one.
using PingOverride = std::function<int(const PingRequest&)>;
PingOverride SetPingOverride(PingOverride override);
