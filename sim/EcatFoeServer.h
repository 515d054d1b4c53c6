#pragma once
// The simulated drive's FoE server, answering in BOOT only: a write request with the right
// password and file name is acknowledged packet by packet and the file kept. Faults: BUSY once
// at a packet or for a number of packets, ERROR at a packet, a wrong packet number in an ACK, silence from a packet
// on.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct FoeFaults {
    std::uint32_t busyAt = 0;     // answer BUSY once when this packet first comes
    std::uint32_t errorAt = 0;    // answer ERROR to this packet
    std::uint32_t wrongAckAt = 0; // acknowledge this packet with a wrong number
    std::uint32_t silentFrom = 0; // no answer from this packet on
    std::uint32_t busyCount = 0;  // data packets answered BUSY before one is taken
};

class EcatFoeServer {
public:
    using Bytes = std::vector<std::uint8_t>;
    EcatFoeServer(std::uint32_t password, std::string fileName) : password_(password), fileName_(std::move(fileName)) {}

    // One FoE mailbox body in (opcode first); the answer body out (empty: none). maxData is
    // what one data packet may carry with the slave's mailbox.
    Bytes Handle(const Bytes& request, int maxData);

    FoeFaults faults;
    // The last complete file, and whether one arrived.
    const Bytes& File() const { return file_; }
    bool Complete() const { return complete_; }
    int DataPackets() const { return dataPackets_; }

private:
    Bytes Answer(std::uint8_t opcode, std::uint32_t value, const std::string& text = {});

    std::uint32_t password_;
    std::string fileName_;
    bool writing_ = false;
    bool complete_ = false;
    bool busySent_ = false;
    std::uint32_t expected_ = 0;
    int dataPackets_ = 0;
    Bytes receiving_;
    Bytes file_;
};

} // namespace sim
