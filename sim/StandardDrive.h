#pragma once
// The simulated drive as the run command and the integration tests use it: every behaviour
// module installed, answering as a drive of the given family.
#include "SimDrive.h"

namespace sim {
void BuildStandardDrive(SimDrive& drive, int familyCode);
}
