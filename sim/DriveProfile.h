#pragma once
// Makes the simulated drive one family of the drive-family table: the identification register
// answers as that family's drive does, and the model, version and product-information registers
// hold plausible values. Later behaviours (status, alarms, monitor block, commands) build on the
// profile.
#include <array>

#include "SimDrive.h"

namespace sim {

// Multi-axis and long-frame drives answer at 8195; the others at register 3.
bool AnswersAtSecondMap(int familyCode);
// The identification value a drive of this family reports, with the sub-code in its last two
// decimal digits (for example code 19 with sub-code 37 reports 1337). The program reads the
// leading decimal digits as hexadecimal text, so the value carries the code's hexadecimal
// digits: the version-20 families report their base family's digits with sub-code 20 (24608 =
// 0x6020 reports 6020), 2193 and 2194 report 8900 and 8901.
std::uint16_t IdentificationValue(int familyCode, int subCode);
// The identification register the family answers at (3 or 8195).
std::uint16_t IdentificationRegister(int familyCode);
// The registers a drive identifies itself by (both maps); no parameter command changes them.
bool IsIdentificationRegister(std::uint32_t address);

// Writes the family's identification, model, version and product-information registers, and
// makes the identification register of the other map unreadable as the real drive's is.
void ApplyFamily(SimDrive& drive, int familyCode, int subCode = 37);

enum class BootMode {
    AllOnes,     // the identification register reads 0xFFFF
    BootRegister // register 10127 reads 21 (not for long-frame drives)
};
void ApplyBootMode(SimDrive& drive, int familyCode, BootMode mode);

// Power codes of the six axis slots of a six-axis drive (register slot × 2048 + 8193).
void SetAxisPowerCodes(SimDrive& drive, const std::array<std::uint16_t, 6>& codes);

// Registers the product-information window reads (10030 .. 10038).
constexpr std::uint16_t ProductInfoFirstRegister = 10030;
constexpr int ProductInfoRegisterCount = 9;
// Version registers of the six-axis drive (with 8195): 10039 software, 10040 hardware.
constexpr std::uint16_t VersionRegisterB = 10039;
constexpr std::uint16_t VersionRegisterH = 10040;
// A drive in BOOT mode shows 21 here.
constexpr std::uint16_t BootStateRegister = 10127;

} // namespace sim
