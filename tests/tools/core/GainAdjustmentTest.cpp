/*
 * Tests the gain-adjustment helpers: the compensation register for each family and axis, level-bar
 * box geometry at two scales, which levels light boxes, and that compensation on a connected
 * simulated drive writes 2 or 0.
 */
#include "tools/GainAdjustment.h"

#include <gtest/gtest.h>

#include "tests/tools/core/ToolTestDrive.h"

using namespace tooltest;

TEST(GainAdjustment, CompensationRegisterByLayout) {
    EXPECT_EQ(CompensationRegisterFor(20, 1), 0x021D);
    EXPECT_EQ(CompensationRegisterFor(121, 4), 0x021D);
    // Axis blocks step by 2048, so axis 2 gives 4096 + 0x18E5; families 20 and 121 keep 0x021D for
    // any axis.
    EXPECT_EQ(CompensationRegisterFor(144, 2), 2 * 2048 + 0x18E5);
    EXPECT_EQ(CompensationRegisterFor(2193, 1), 2048 + 0x18E5);
    EXPECT_FALSE(CompensationRegisterFor(1, 1));
}

TEST(GainAdjustment, LevelBarGeometryAtTwoScales) {
    const auto one = LevelBarGeometry(440, 40, 1.0);
    EXPECT_EQ(one[0], (LevelBox{0, 10, 0.7 * 20, 20}));
    EXPECT_EQ(one[21], (LevelBox{21 * 20.0, 10, 0.7 * 20, 20}));
    // At scale 1.5 every measure grows: the pitch of 20 becomes 30, the top becomes 15, and the
    // width becomes 0.7 × 30 = 21.
    const auto big = LevelBarGeometry(440, 40, 1.5);
    EXPECT_DOUBLE_EQ(big[1].left, 30.0);
    EXPECT_DOUBLE_EQ(big[1].top, 15.0);
    EXPECT_DOUBLE_EQ(big[1].width, 21.0);
    EXPECT_DOUBLE_EQ(big[1].height, 30.0);
    EXPECT_DOUBLE_EQ(big[21].left, 630.0);
}

TEST(GainAdjustment, LitBoxesOnlyForLevelsZeroTo22) {
    EXPECT_EQ(LitBoxes(1), 1);
    EXPECT_EQ(LitBoxes(22), 22);
    EXPECT_EQ(LitBoxes(0), 0);
    EXPECT_FALSE(LitBoxes(23));
    EXPECT_FALSE(LitBoxes(-1));
}

TEST(GainAdjustmentOnDrive, CompensationWritesTwoAndZero) {
    ToolTestDrive drive(20);
    ASSERT_TRUE(drive.Connect());
    EXPECT_TRUE(WriteCompensation(true));
    EXPECT_EQ(drive.drive.Register(0x021D), 2);
    EXPECT_TRUE(WriteCompensation(false));
    EXPECT_EQ(drive.drive.Register(0x021D), 0);
}
