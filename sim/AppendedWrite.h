#pragma once
// A single-register write that the master appends to a wave poll of a long-frame drive while
// the oscilloscope records: 03 address quantity 06 register value, one CRC over all. The drive
// makes the write and lets the wave poll answer the frame.
#include "SimDrive.h"

namespace sim {
class AppendedWrite : public Behaviour {
public:
    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;
    int WritesSeen() const { return writes_; }

private:
    std::atomic<int> writes_{0};
};
} // namespace sim
