#pragma once
// The drive's frequency-characteristic run (FN7): 0xF007 written to 0x1100 makes the status
// register 0x1101 read busy (0x00FF) for a while, then done (0x07F0) with both recorded blocks
// filled from a known system, or failed (0x0780), or busy for ever. The blocks are served by
// BulkRead from buffers of their own; one of them may be made to get no answer.
//
// The known system: the excitation 1000 sin(2 pi 50 n / 4096) + 500 sin(2 pi 300 n / 4096) in
// 0x101E; the response in 0x101D with gain 0.5 and phase -30 degrees at bin 50 and gain 2 and
// +45 degrees at bin 300.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "BulkRead.h"
#include "SimDrive.h"
#include "core/FrequencyTestWords.h"

namespace sim {

constexpr std::uint16_t FrequencyPeriodValue = 500; // fs = 20000 Hz

// Words 0 to 4135 of each block (a header of 40 zero words, then the samples).
std::vector<std::uint16_t> KnownResponseBlock();
std::vector<std::uint16_t> KnownExcitationBlock();

class FrequencyTestCommand : public Behaviour {
public:
    enum class Result { Done, Failed, Busy };

    explicit FrequencyTestCommand(std::shared_ptr<BulkRead> blocks);

    // What the run ends with, and after how long (default: done after one second).
    void EndWith(Result result, std::chrono::milliseconds busyTime);
    // The block at this address gets no answer (0 for none).
    void SilenceBlock(std::uint16_t address);
    int RunsSeen() const;
    int BulkReadsSeen() const;

    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;
    void OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) override;

private:
    std::shared_ptr<BulkRead> blocks_;
    mutable std::mutex mutex_;
    Result result_ = Result::Done;
    std::chrono::milliseconds busyTime_{1000};
    std::uint16_t silenced_ = 0;
    int runs_ = 0;
    int bulkReads_ = 0;
    std::uint64_t generation_ = 0;
};

// The period, the notch registers and the amplitude inside their ranges.
void ApplyFrequencyTest(SimDrive& drive);

} // namespace sim
