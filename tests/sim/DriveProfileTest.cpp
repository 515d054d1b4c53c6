/*
 * Checks the identification word that the simulated drive profile builds for each family and
 * sub-code, the register it is placed in, and what ApplyFamily and ApplyBootMode write into the
 * drive.
 */
#include <gtest/gtest.h>

#include "sim/DriveProfile.h"

namespace {

// Family and sub-code in; the identification value and its register expected out.
struct ProfileCase {
    int family;
    int subCode;
    std::uint16_t value;
    std::uint16_t reg;
};

// The program reads the leading decimal digits as hexadecimal text: 88 = 0x58.
const ProfileCase ProfileCases[] = {
    {88, 37, 5837, 3},      {19, 37, 1337, 3},      {20, 39, 1439, 3},    {102, 1, 6601, 8195},
    {144, 12, 9012, 8195},  {136, 1, 8801, 8195},   {1, 96, 196, 8195},   {6, 0, 600, 8195},
    {2193, 37, 8900, 8195}, {2194, 37, 8901, 8195}, {24608, 37, 6020, 3}, {25120, 37, 6220, 3},
};

// 88 = 0x58 gives 58 followed by sub-code 37, 5837, read at register 3; 144 = 0x90 with sub-code
// 12 gives 9012, read at register 8195.
TEST(DriveProfile, IdentificationValueCarriesTheFamilysHexDigits) {
    for (const ProfileCase& c : ProfileCases) {
        EXPECT_EQ(sim::IdentificationValue(c.family, c.subCode), c.value) << c.family;
        EXPECT_EQ(sim::IdentificationRegister(c.family), c.reg) << c.family;
    }
}

// ApplyFamily(144) uses sub-code 37 at 8195 and leaves register 3 at 0. A boot mode then
// overwrites the boot state register or register 3.
TEST(DriveProfile, ApplyFamilyFillsTheIdentificationAndModelRegisters) {
    sim::SimDrive drive;
    sim::ApplyFamily(drive, 144);
    EXPECT_EQ(drive.Register(8195), sim::IdentificationValue(144, 37));
    EXPECT_EQ(drive.Register(3), 0);
    EXPECT_EQ(drive.Register(2 * 2048 + 8193), 13);
    sim::ApplyBootMode(drive, 102, sim::BootMode::BootRegister);
    EXPECT_EQ(drive.Register(sim::BootStateRegister), 21);
    sim::ApplyBootMode(drive, 88, sim::BootMode::AllOnes);
    EXPECT_EQ(drive.Register(3), 0xFFFF);
}

} // namespace
