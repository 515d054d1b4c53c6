#include "DriveProfile.h"

#include <cstdio>
#include <string>

namespace sim {

bool AnswersAtSecondMap(int familyCode) {
    switch (familyCode) {
    case 1: case 2: case 3: case 4: case 5: case 6:
    case 102: case 128: case 133: case 136: case 144: case 2193: case 2194:
        return true;
    default:
        return false;
    }
}

std::uint16_t IdentificationValue(int familyCode, int subCode) {
    // The program reads the leading digits of the decimal value as hexadecimal text.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", familyCode <= 6 ? familyCode : familyCode & 0xFF);
    int lead = std::stoi(hex, nullptr, 10);
    return static_cast<std::uint16_t>(lead * 100 + subCode % 100);
}

void ApplyFamily(SimDrive& drive, int familyCode, int subCode) {
    std::uint16_t v = IdentificationValue(familyCode, subCode);
    drive.SetRegister(AnswersAtSecondMap(familyCode) ? 8195 : 3, v);
}

} // namespace sim
