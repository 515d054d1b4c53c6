#pragma once
// The 128-register code-16 writes of the firmware download: 265 bytes on the wire, a byte-count
// field that wraps to 0, and the CRC of the first 4 bytes only.
#include "SimDrive.h"

namespace sim {
class LongWrite : public Behaviour {
public:
    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;
};
} // namespace sim
