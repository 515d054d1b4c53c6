#pragma once
// A chain of simulated EtherCAT slaves behind one port. Process() takes a frame as the master
// sent it and returns it as it comes back round the ring, with every datagram's data and work
// counter as the slaves left them; a frame that is not EtherCAT, or whose lengths do not fit,
// comes back as nothing, as does every frame while the bus is silent.
#include <atomic>
#include <cstdint>
#include <deque>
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
    // What comes back for one frame sent, the answer faults applied: nothing when its answer is
    // lost or held back, a held answer first, then this frame's own.
    std::vector<Bytes> Answers(const Bytes& frame);

    // Frames get no answer at all (a broken cable).
    void SetSilent(bool silent) { silent_ = silent; }
    int FramesSeen() const { return framesSeen_; }
    // Every n-th answer (0: none) is lost after the slaves acted on its frame, or (late) comes
    // back only after the next frame's, later than the master waits for it.
    void SetAnswerFaults(int every, bool late);
    int AnswersFaulted() const { return faulted_; }

private:
    void ProcessDatagram(std::uint8_t command, std::uint8_t* header, std::uint8_t* data, std::uint16_t length,
                         std::uint16_t& wkc);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<EcatSlave>> slaves_;
    std::atomic<bool> silent_{false};
    std::atomic<int> framesSeen_{0};
    std::mutex faultMutex_;
    int faultEvery_ = 0;
    bool faultLate_ = false;
    int answered_ = 0;
    std::atomic<int> faulted_{0};
    std::deque<Bytes> held_;
};

} // namespace sim
