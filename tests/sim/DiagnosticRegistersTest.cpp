/*
 * Pins the register numbers of the simulated drive's alarm history and AL status registers for
 * each family and axis, and the demo values that BuildStandardDrive writes for a six-axis drive
 * and a single-axis drive.
 */
#include "sim/DiagnosticRegisters.h"

#include <gtest/gtest.h>

#include "sim/StandardDrive.h"

// The alarm history moves 2048 registers per axis from 10028. Family 96 keeps its AL word and code
// at 4129 and 4130. Family 144 places axis 2's word and code at 2*2048 + 7977 and + 7984.
TEST(DiagnosticRegisters, HistoryAndAlRegistersPerAxis) {
    EXPECT_EQ(sim::AlarmHistoryRegister(1), 10028);
    EXPECT_EQ(sim::AlarmHistoryRegister(3), 10028 + 2 * 2048);
    EXPECT_EQ(sim::AlStatusWordRegister(96, 1), 4129);
    EXPECT_EQ(sim::AlStatusCodeRegister(96, 1), 4130);
    EXPECT_EQ(sim::AlStatusWordRegister(144, 2), 2 * 2048 + 7977);
    EXPECT_EQ(sim::AlStatusCodeRegister(144, 2), 2 * 2048 + 7984);
}

// The demo profile fills alarm history and AL registers across axes 1 to 3 with fixed values and
// leaves register 10030 alone.
TEST(DiagnosticRegisters, TheSixAxisDemo) {
    sim::SimDrive drive;
    sim::BuildStandardDrive(drive, 144);
    EXPECT_EQ(drive.Register(10028), 13);
    EXPECT_EQ(drive.Register(10029), 65);
    EXPECT_EQ(drive.Register(sim::AlarmHistoryRegister(2)), 36);
    EXPECT_EQ(drive.Register(sim::AlStatusWordRegister(144, 1)), 0x0008);
    EXPECT_EQ(drive.Register(2 * 2048 + 7974), 2);
    EXPECT_EQ(drive.Register(sim::AlStatusWordRegister(144, 3)), 0x0012);
    EXPECT_EQ(drive.Register(sim::AlStatusCodeRegister(144, 3)), 0x001D);
    // The product-information registers stay as the profile set them.
    EXPECT_EQ(drive.Register(10030), 0x100);

    sim::SimDrive single;
    sim::BuildStandardDrive(single, 96);
    EXPECT_EQ(single.Register(4129), 0x0008);
}
