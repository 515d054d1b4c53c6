#pragma once
// The drive's answers to the oscilloscope's wave polls: a code-3 read of station 1 with
// quantity 1 on a long-frame drive (families 1 to 6), of quantity 0x0FA0 on the others. The
// answer is 03, a 2-byte data length (high byte first), an 80-byte header on drives that are
// not long-frame, then the samples gathered since the last poll: four 32-bit channel values
// each, low byte first. Long-frame drives end it with the 8-bit sum, the others with the CRC of
// the first 4 bytes.
#include <mutex>

#include "SimDrive.h"

namespace sim {
class WavePoll : public Behaviour {
public:
    explicit WavePoll(int familyCode);
    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;

    // Samples in each answer (default 8); channel c of sample k carries k * 4 + c, counting on
    // from poll to poll, so a reader can tell a lost or repeated frame.
    void SetSamplesPerPoll(int samples);
    // A drive fault: the length field claims this many bytes more than the answer carries.
    void SetLengthOverstatement(int bytes);
    // The check of the long-frame answers (Sum8, or Crc for the CRC of the first 4 bytes).
    void SetLongFrameCheck(Check check);
    int PollsAnswered() const;

private:
    bool longFrame_;
    mutable std::mutex mutex_;
    int samplesPerPoll_ = 8;
    int overstatement_ = 0;
    Check longCheck_ = Check::Sum8;
    std::int64_t nextSample_ = 0;
    int polls_ = 0;
};

// Families 1 to 6 speak the long frames.
bool IsLongFrameFamily(int familyCode);
} // namespace sim
