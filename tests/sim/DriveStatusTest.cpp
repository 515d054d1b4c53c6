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
    EXPECT_EQ(drive.Register(sim::RatingCodeRegister(144, 2)), 6);
}
