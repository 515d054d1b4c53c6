#pragma once
// The simulated bus on a network interface: EtherCAT frames (EtherType 0x88A4) received there
// are answered by the bus on the same interface.
#include <memory>
#include <string>

#include "EcatBus.h"

namespace sim {

class EcatRawPort {
public:
    // nullptr when the interface is unknown or raw sockets are not allowed.
    static std::unique_ptr<EcatRawPort> Open(const std::string& interfaceName);
    ~EcatRawPort();
    EcatRawPort(const EcatRawPort&) = delete;
    EcatRawPort& operator=(const EcatRawPort&) = delete;

    // Answers the frames that arrive within timeoutMs; false on a socket failure.
    bool ServeOnce(EcatBus& bus, int timeoutMs);

private:
    EcatRawPort(int fd, int ifIndex) : fd_(fd), ifIndex_(ifIndex) {}
    int fd_;
    int ifIndex_;
};

} // namespace sim
