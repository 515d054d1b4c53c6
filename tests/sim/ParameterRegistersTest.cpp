#include "sim/ParameterRegisters.h"

#include <gtest/gtest.h>

#include "sim/DriveProfile.h"
#include "sim/SimDrive.h"
#include "sim/StandardDrive.h"

// The factory command restores the parameters; the drive's identification, whose register lies
// among the addresses of a parameter section, stays, so the next connection finds the same family.
TEST(ParameterRegistersFactoryCommand, KeepsTheIdentification) {
    struct Case {
        int family;
        int axis;
    } cases[] = {{20, 1}, {19, 1}, {144, 1}, {6, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        sim::SimDrive drive;
        sim::BuildStandardDrive(drive, c.family);
        const std::uint16_t idRegister = sim::IdentificationRegister(c.family);
        const std::uint16_t id = drive.Register(idRegister);
        ASSERT_NE(id, 0);
        std::uint16_t parameter = 0;
        ASSERT_TRUE(sim::ParameterRegister(c.family, c.axis, 1, 2, parameter));
        drive.MasterWrite(parameter, 999);
        drive.MasterWrite(0x1100, 36);
        EXPECT_EQ(drive.Register(parameter), sim::InitialParameterValue(c.family, c.axis, 1, 2));
        EXPECT_EQ(drive.Register(idRegister), id);
    }
}
