#include "StandardDrive.h"

#include "DriveProfile.h"
#include "RegisterAccess.h"

namespace sim {
// Behaviours added later are tried first, so the plain register access goes in first.
void BuildStandardDrive(SimDrive& drive, int familyCode) {
    drive.AddBehaviour(std::make_shared<RegisterAccess>());
    ApplyFamily(drive, familyCode);
}
} // namespace sim
