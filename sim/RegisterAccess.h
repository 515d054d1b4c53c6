#pragma once
// Standard register access of the drive: codes 3 and 4 (up to 125 registers), 6 and 16
// (up to 123 registers, and the 128-register writes of the firmware download).
#include "SimDrive.h"

namespace sim {
class RegisterAccess : public Behaviour {
public:
    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;
};
} // namespace sim
