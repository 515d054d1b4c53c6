#pragma once
// Makes the simulated drive one family of the drive-family table: the identification register
// answers as that family's drive does. Later behaviours (status, alarms, monitor block,
// commands) build on the profile.
#include "SimDrive.h"

namespace sim {

// Multi-axis and long-frame drives answer at 8195; the others at register 3.
bool AnswersAtSecondMap(int familyCode);
// The identification value a drive of this family reports, with the sub-code in its last two
// decimal digits (for example code 19 with sub-code 37 reports 1337).
std::uint16_t IdentificationValue(int familyCode, int subCode);
// Writes the identification registers of the family into the drive's memory.
void ApplyFamily(SimDrive& drive, int familyCode, int subCode = 37);

} // namespace sim
