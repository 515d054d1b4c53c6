/*
 * Checks the per-family register addresses of each axis's alarm word, monitor block and rating
 * code. It also checks that a standard drive built for a family fills those registers. The address
 * helpers and the content checks use the same mapping.
 */
#include "sim/DriveStatus.h"

#include <gtest/gtest.h>

#include "sim/StandardDrive.h"

TEST(DriveStatus, RegistersPerFamilyAndAxis) {
    struct Case {
        int family;
        int axis;
        std::uint16_t alarm;
        std::uint16_t monitor;
        std::uint16_t rating;
    };
    // For families 128 and 144, axis n lies (n-1)*2048 above axis 1. In those cases the alarm word
    // sits 24 above the block start (10016-9992), as it does for family 19 (4120-4096), but not
    // for family 3 (10202-9792).
    const Case cases[] = {{19, 1, 4120, 4096, 1},
                          {128, 2, 10016 + 2048, 9992 + 2048, 8193 + 2048},
                          {144, 6, 10016 + 5 * 2048, 9992 + 5 * 2048, 8193 + 5 * 2048},
                          {3, 1, 10202, 9792, 8193}};
    for (const auto& c : cases) {
        EXPECT_EQ(sim::AlarmWordRegister(c.family, c.axis), c.alarm) << c.family;
        EXPECT_EQ(sim::MonitorBlockRegister(c.family, c.axis), c.monitor) << c.family;
        EXPECT_EQ(sim::RatingCodeRegister(c.family, c.axis), c.rating) << c.family;
    }
    EXPECT_EQ(sim::StatusLayoutOf(136).axisCount, 3);
}

TEST(DriveStatus, StandardDriveFillsEveryAxisAndKeepsTheProfilesRatingCodes) {
    sim::SimDrive drive;
    sim::BuildStandardDrive(drive, 144);
    for (int axis = 1; axis <= 6; ++axis) {
        EXPECT_EQ(drive.Register(sim::MonitorBlockRegister(144, axis)), 10 * axis);
        EXPECT_EQ(drive.Register(sim::AlarmWordRegister(144, axis)), 0);
    }
    // The rating code comes from the family's profile, not the axis number: axis 2 of family 144
    // keeps 6.
    EXPECT_EQ(drive.Register(sim::RatingCodeRegister(144, 2)), 6);
}

TEST(DriveStatus, TheAlarmWordIsWord24OfTheMonitorBlockForFamiliesThatKeepItThere) {
    struct {
        int family;
        bool alarmInBlock; // the alarm word is word 24 of the block
    } cases[] = {{20, true}, {144, true}, {1, false}};
    for (const auto& c : cases) {
        sim::SimDrive drive;
        sim::BuildStandardDrive(drive, c.family);
        const int axes = sim::StatusLayoutOf(c.family).axisCount;
        for (int axis = 1; axis <= axes; ++axis) {
            SCOPED_TRACE(testing::Message() << "family " << c.family << ", axis " << axis);
            const std::uint16_t block = sim::MonitorBlockRegister(c.family, axis);
            sim::SetAlarmWord(drive, c.family, axis, static_cast<std::uint16_t>(10 + axis));
            // The comparison holds both ways, so for family 1 the alarm write must not land on
            // block+24.
            EXPECT_EQ(drive.Register(block + 24) == 10 + axis, c.alarmInBlock);
        }
    }
}
