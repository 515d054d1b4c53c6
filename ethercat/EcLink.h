#pragma once
// What carries the master's frames: a raw Ethernet socket on a named interface, or an
// in-process link to a simulated bus. The protocol code sees only this interface.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using EcBytes = std::vector<std::uint8_t>;

constexpr std::uint16_t EC_ETHERTYPE = 0x88A4;

class EcLink {
public:
    virtual ~EcLink() = default;
    // true when the whole frame went out.
    virtual bool Send(const std::uint8_t* frame, std::size_t size) = 0;
    // Length of the frame received into buffer; 0 when none came within timeoutUs; -1 on a
    // link failure.
    virtual int Receive(std::uint8_t* buffer, std::size_t capacity, int timeoutUs) = 0;
};

// EtherType 0x88A4 frames on one interface through an AF_PACKET socket (needs CAP_NET_RAW).
class RawSocketLink : public EcLink {
public:
    // nullptr when the interface is unknown or the socket is refused.
    static std::unique_ptr<RawSocketLink> Open(const std::string& interfaceName);
    ~RawSocketLink() override;
    bool Send(const std::uint8_t* frame, std::size_t size) override;
    int Receive(std::uint8_t* buffer, std::size_t capacity, int timeoutUs) override;

private:
    RawSocketLink(int fd, int ifIndex) : fd_(fd), ifIndex_(ifIndex) {}
    int fd_;
    int ifIndex_;
};

// A bus in the same process: each frame sent is handed to the peer, whose answers (none when
// the bus stays silent) wait to be received.
class InProcessLink : public EcLink {
public:
    using Peer = std::function<EcBytes(const EcBytes& frame)>;
    explicit InProcessLink(Peer peer) : peer_(std::move(peer)) {}
    bool Send(const std::uint8_t* frame, std::size_t size) override;
    int Receive(std::uint8_t* buffer, std::size_t capacity, int timeoutUs) override;

private:
    Peer peer_;
    std::mutex mutex_;
    std::deque<EcBytes> answers_;
};

// Names that open a link of the caller's making instead of a network interface (the tests'
// in-process buses). A registered name wins over an interface of the same name.
using EcLinkFactory = std::function<std::unique_ptr<EcLink>()>;
void ec_register_link(const std::string& name, EcLinkFactory factory);
void ec_unregister_link(const std::string& name);
std::unique_ptr<EcLink> ec_open_link(const std::string& name);
