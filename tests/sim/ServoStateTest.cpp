/*
 * Checks where each family keeps its servo registers per axis, 0x800 apart on multi-axis families.
 * It also checks the words that ApplyServoState and SetServoEnabled store there.
 */
#include "sim/ServoState.h"

#include <gtest/gtest.h>

namespace {

TEST(SimServoState, RegistersFollowTheLayoutOfTheFamily) {
    EXPECT_EQ(sim::P304Register(20, 1), 0x304);
    EXPECT_EQ(sim::P304Register(144, 3), 0x2130 + 2 * 0x800);
    EXPECT_EQ(sim::ServoStateRegister(19, 1), 0x101E);
    EXPECT_EQ(sim::ServoStateRegister(136, 2), 0x2726 + 0x800);
    EXPECT_EQ(sim::ServoStateRegister(1, 1), 0x101E); // long-frame drives keep the single-axis layout
    sim::SimDrive drive;
    sim::ApplyServoState(drive, 144);
    sim::SetServoEnabled(drive, 144, 6, true);
    // Axis 6 is 5*0x800 above axis 1, which keeps the ready word.
    EXPECT_EQ(drive.Register(0x2726 + 5 * 0x800), sim::ServoEnabledWord);
    EXPECT_EQ(drive.Register(0x2726), sim::ServoReadyWord);
}

} // namespace
