/*
 * Tests encoder drive identification: pure helpers that turn a version word into text and a drive
 * code, then identification, model text and line-count reads on simulated single-axis and
 * multi-axis drives. Identification also sets the shared tool family, including to 0 on a silent
 * drive, so TearDown closes the link and resets program and family state.
 */
#include "motor/EncoderIdentification.h"

#include <gtest/gtest.h>

#include "core/DriveFamilies.h"
#include "core/ProgramState.h"
#include "tests/motor/core/MotorTestDrive.h"
#include "tests/support/MessageBoxRecorder.h"

namespace {

class EncoderIdentification : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override {
        CloseDriveLink();
        ResetProgramState();
        ResetDriveFamilyState();
    }
};

TEST(EncoderIdentificationText, VersionAndCodeComeFromTheDecimalText) {
    // The code is the two leading decimal digits read as hexadecimal: 13 from 1346 gives 0x13,
    // which is 19; 89 from 8901 gives 0x89, which is 137; and 42 gives 0x42.
    EXPECT_EQ(EncoderVersionText(1346), "13.46");
    EXPECT_EQ(EncoderDriveCode(1346), 19);
    EXPECT_EQ(EncoderDriveCode(8901), 137);
    EXPECT_EQ(EncoderDriveCode(4213), 0x42);
    // Only code 137 is refined by a second read: 8900 gives 2193, 8905 gives 2194 and 8800 leaves
    // 137. Code 19 ignores the second read.
    EXPECT_EQ(RefineCinemaCode(137, 8900), 2193);
    EXPECT_EQ(RefineCinemaCode(137, 8905), 2194);
    EXPECT_EQ(RefineCinemaCode(137, 8800), 137);
    EXPECT_EQ(RefineCinemaCode(19, 8905), 19);
    EXPECT_EQ(EncoderLineCountTitle(17), "(Encoder Line Count:17 Bit)");
}

TEST_F(EncoderIdentification, ASingleAxisDriveIsIdentifiedWithVersionRatingAndSeries) {
    MotorTestDrive sim(19, 46);
    ASSERT_TRUE(sim.started);
    ASSERT_TRUE(sim.Connect(1));
    // Register 1 is set to 3 before identifying, and the rating read from the drive is only
    // checked for being non-empty.
    sim.drive.SetRegister(1, 3);
    EncoderDriveIdentity identity;
    ASSERT_EQ(IdentifyEncoderDrive(identity), 1);
    EXPECT_EQ(identity.version, "13.46");
    EXPECT_EQ(identity.code, 19);
    EXPECT_EQ(EncoderToolFamily.load(), 19);
    EXPECT_FALSE(identity.rating.empty());
    // The drive text is the model name, rating and version text separated by backslashes.
    EXPECT_EQ(identity.driveText, "KV2D Plus Absolute\\" + identity.rating + "\\13.46");
}

TEST_F(EncoderIdentification, Code137IsToldApartByASecondRead) {
    MotorTestDrive sim(19, 46);
    ASSERT_TRUE(sim.started);
    ASSERT_TRUE(sim.Connect(1));
    // 8901 in the version register gives code 137, so each case's value at register 8195 decides
    // the refined code.
    sim.drive.SetRegister(3, 8901);
    const std::pair<std::uint16_t, int> cases[] = {{8900, 2193}, {8905, 2194}, {8800, 137}};
    for (const auto& [second, code] : cases) {
        sim.drive.SetRegister(8195, second);
        EncoderDriveIdentity identity;
        ASSERT_EQ(IdentifyEncoderDrive(identity), 1);
        EXPECT_EQ(identity.code, code) << second;
        EXPECT_EQ(EncoderToolFamily.load(), code);
        // No drive text exists when the code stays 137. The refined codes each have one.
        EXPECT_EQ(identity.driveText.empty(), code == 137);
    }
}

TEST_F(EncoderIdentification, ACodeInNoSlotStillSetsTheToolFamily) {
    MotorTestDrive sim(19, 46);
    ASSERT_TRUE(sim.started);
    ASSERT_TRUE(sim.Connect(1));
    sim.drive.SetRegister(3, 7701); // code 0x77
    EncoderDriveIdentity identity;
    ASSERT_EQ(IdentifyEncoderDrive(identity), 1);
    EXPECT_TRUE(identity.driveText.empty());
    EXPECT_EQ(EncoderToolFamily.load(), 0x77);
}

TEST_F(EncoderIdentification, ASilentDriveIsOffline) {
    MotorTestDrive sim(19, 46);
    ASSERT_TRUE(sim.started);
    ASSERT_TRUE(sim.Connect(1));
    // A silent drive shows the "Servo Drive Offline" box, returns 0 and resets the tool family to
    // 0.
    sim.drive.SetFaults({.silent = true});
    MessageBoxRecorder boxes;
    boxes.Expect("Servo Drive Offline");
    EncoderDriveIdentity identity;
    EXPECT_EQ(IdentifyEncoderDrive(identity), 0);
    EXPECT_EQ(EncoderToolFamily.load(), 0);
    boxes.VerifyAllShown();
}

TEST_F(EncoderIdentification, TheLineCountIsReadFromTheMotorBlock) {
    MotorTestDrive sim(19, 46);
    ASSERT_TRUE(sim.started);
    ASSERT_TRUE(sim.Connect(1));
    // The line count is parameter 32 of the single-axis motor block, 0x5800 + 32 = 22560, and the
    // simulated drive holds 17 there.
    EXPECT_EQ(EncoderLineCountRegister(), 22560);
    int count = 0;
    ASSERT_EQ(ReadEncoderLineCount(count), 1);
    EXPECT_EQ(count, 17);
}

TEST_F(EncoderIdentification, MultiAxisDrivesUseTheMotorSectionOfTheAxis) {
    MotorTestDrive sim(144, 37);
    ASSERT_TRUE(sim.started);
    ASSERT_TRUE(sim.Connect(6));
    DeviceFamily = 144;
    BuildParameterSectionMap(144);
    CurrentAxis = 2;
    // On family 144, axis 2's parameters start at 8992 + 2048, so the line count, parameter 32,
    // and parameter 33 are that base plus their index. The read then returns whatever the drive
    // holds there.
    EXPECT_EQ(EncoderLineCountRegister(), 8992 + 2048 + 32);
    EXPECT_EQ(MotorParameterRegister(33), 8992 + 2048 + 33);
    sim.drive.SetRegister(8992 + 2048 + 32, 23);
    int count = 0;
    ASSERT_EQ(ReadEncoderLineCount(count), 1);
    EXPECT_EQ(count, 23);
}

TEST_F(EncoderIdentification, SingleAxisMotorBlockAndFamilyOne) {
    AxisCount = 1;
    DeviceFamily = 19;
    // Single-axis family 19 puts parameter 33 at 0x5800 + 33 = 0x5821, while family 1, once its
    // section map is built, puts parameter 0 at 8992.
    EXPECT_EQ(MotorParameterRegister(33), 0x5821);
    DeviceFamily = 1;
    BuildParameterSectionMap(1);
    CurrentAxis = 1;
    EXPECT_EQ(MotorParameterRegister(0), 8992);
}

} // namespace
