#pragma once
// The simulated drive as the run command and the integration tests use it: every behaviour
// module installed, answering as a drive of the given family.
#include <memory>

#include "SimDrive.h"

namespace sim {
class DriveRestart;
// Returns the drive's restart, so that its faults can be set.
std::shared_ptr<DriveRestart> BuildStandardDrive(SimDrive& drive, int familyCode);
} // namespace sim
