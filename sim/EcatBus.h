#pragma once
// A chain of simulated EtherCAT slaves behind one port. Process() takes a frame as the master
// sent it and returns it as it comes back round the ring, with every datagram's data and work
// counter as the slaves left them; a frame that is not EtherCAT, or whose lengths do not fit,
// comes back as nothing, as does every frame while the bus is silent.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "EcatSlave.h"

namespace sim {

class EcatBus {
public:
    using Bytes = std::vector<std::uint8_t>;

    EcatSlave& AddSlave(EcatSlaveConfig config = {});
    std::size_t SlaveCount() const;
    EcatSlave& Slave(std::size_t position);

    Bytes Process(const Bytes& frame);

    // Frames get no answer at all (a broken cable).
    void SetSilent(bool silent) { silent_ = silent; }
    int FramesSeen() const { return framesSeen_; }

private:
    void ProcessDatagram(std::uint8_t command, std::uint8_t* header, std::uint8_t* data, std::uint16_t length,
                         std::uint16_t& wkc);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<EcatSlave>> slaves_;
    std::atomic<bool> silent_{false};
    std::atomic<int> framesSeen_{0};
};

} // namespace sim
