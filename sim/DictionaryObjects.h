#pragma once
// The fieldbus drives' object dictionaries behind plain registers, laid out as the sample
// database places them: 0x2000h objects at their parameter registers (filled by the parameter
// registers), 0x6000h objects of families 96, 104 and 105 from 0x1400 and the PROFINET
// family's objects from 0x1600, a 32-bit object as low word then high word. The values differ
// from the sample SETTING_VALUEs, so a read shows.
#include <cstdint>
#include <vector>

#include "SimDrive.h"

namespace sim {

constexpr std::uint16_t Objects6000hFirstRegister = 0x1400;
constexpr std::uint16_t ProfinetObjectsFirstRegister = 0x1600;

struct SimDictionaryObject {
    bool wide = false;    // two registers
    std::int64_t raw = 0; // the register value (scaled by the object's decimals)
};

// The objects of the family in register order (empty for families without them).
const std::vector<SimDictionaryObject>& DictionaryObjects6000h();
const std::vector<SimDictionaryObject>& ProfinetObjects();
// The first register of object number (counted from 0) in its block.
std::uint16_t DictionaryObjectRegister(const std::vector<SimDictionaryObject>& objects, std::uint16_t first,
                                       int number);

// Puts the family's dictionary values into the drive's registers.
void ApplyDictionaryObjects(SimDrive& drive, int familyCode);

} // namespace sim
