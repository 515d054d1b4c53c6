/*
 * Tests the current-loop module in two groups. Plain helpers run without a drive: rise index, the
 * pairing sample rule, firmware sub-version, step availability, gain text parsing and screenshot
 * names. Register reads and writes, the step command and its samples, the pairing check and model
 * identification run against a simulated family-19 drive that the fixture connects with one axis.
 * The fixture sets both the main view family and the tool family to 19, and resets program and
 * family state before and after each test.
 */
#include "motor/CurrentLoop.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/DriveFamilies.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "motor/MotorConfig.h"
#include "motor/MotorModelDatabase.h"
#include "motor/MotorModelFiles.h"
#include "motor/MotorTemplate.h"
#include "tests/motor/core/MotorTestDrive.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"

namespace {

class CurrentLoop : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        ResetDriveFamilyState();
        ASSERT_TRUE(sim.started);
        ASSERT_TRUE(sim.Connect(1));
        DeviceFamily = 19;
        EncoderToolFamily = 19;
    }
    void TearDown() override {
        CloseDriveLink();
        ResetProgramState();
        ResetDriveFamilyState();
    }
    MotorTestDrive sim{19, 46};
};

TEST(CurrentLoopText, RiseIndexTiesGoToTheEarliestSample) {
    // Samples 0 to 14 rise by 100 from 0 to 1400, samples 15 to 99 hold 1500 and the rest stay 0.
    std::array<std::int32_t, 256> samples{};
    for (int i = 0; i < 100; ++i)
        samples[static_cast<std::size_t>(i)] = i < 15 ? 100 * i : 1500;
    EXPECT_EQ(FindRiseIndex(samples), 13); // 1300 and 1400 lie 50 from 1350
    // A sample of 1351 is 1 away from 1350, closer than the tie at 50, so index 40 wins even
    // though it comes later.
    samples[40] = 1351;
    EXPECT_EQ(FindRiseIndex(samples), 40);
    EXPECT_TRUE(SamplesAllowPairing(samples));
    // Breaking the 0-to-15 start of the curve is enough to refuse pairing.
    samples[15] = 1499;
    samples[16] = 1500; // the first sixteen are 0 to 15
    EXPECT_FALSE(SamplesAllowPairing(samples));
    samples[15] = 1500;
    // With the start restored, a single 2101 at index 70 also refuses pairing.
    samples[70] = 2101;
    EXPECT_FALSE(SamplesAllowPairing(samples));
}

TEST(CurrentLoopText, VersionsGainsAndScreenshotNames) {
    // The sub-version is the last two decimal digits: 1346 gives 46 and 4213 gives 13, while 12
    // gives 0, not 12.
    EXPECT_EQ(FirmwareSubVersion(1346), 46);
    EXPECT_EQ(FirmwareSubVersion(4213), 13);
    EXPECT_EQ(FirmwareSubVersion(12), 0);
    // Availability depends on both arguments: with 103, 46 allows the step and 13 does not, while
    // with 96, 13 allows it.
    EXPECT_TRUE(StepCommandAvailable(46, 103));
    EXPECT_FALSE(StepCommandAvailable(13, 103));
    EXPECT_TRUE(StepCommandAvailable(13, 96));
    std::uint16_t v = 0;
    // Decimal text up to 65535 is accepted, and surrounding spaces and tabs are ignored.
    EXPECT_TRUE(ParseGainText("150", v));
    EXPECT_EQ(v, 150);
    EXPECT_TRUE(ParseGainText(" 65535\t", v));
    EXPECT_EQ(v, 65535);
    // No gain the user did not type: an emptied or foreign text is refused, never read as 0.
    v = 7;
    for (const char* refused :
         {"70000", "", "  ", "-", "abc", "12abc", "-0", "+5", "1,5", "1.5", "99999999999999999999"})
        EXPECT_FALSE(ParseGainText(refused, v)) << '"' << refused << '"';
    EXPECT_EQ(v, 7) << "a refused text leaves the value";
    // The tm fields use the C conventions of years since 1900 and a zero-based month. The expected
    // name writes the time with full-width colons, not ':', and ends in ".bmp".
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(ChartScreenshotName(t), "2026-12-14 09：05：07.bmp");
}

TEST_F(CurrentLoop, GainsAreReadAndWrittenAtTheMotorBlock) {
    std::uint16_t kp = 0;
    std::uint16_t ki = 0;
    // With the single-axis motor block, Kp sits at 0x5800 and Ki at 0x5801. The simulated drive
    // starts with 150 and 30 there, and the write lands in the same two registers.
    ASSERT_EQ(ReadCurrentLoopGainWords(kp, ki), 1);
    EXPECT_EQ(kp, 150);
    EXPECT_EQ(ki, 30);
    ASSERT_EQ(WriteCurrentLoopGainWords(321, 45), 1);
    EXPECT_EQ(sim.drive.Register(0x5800), 321);
    EXPECT_EQ(sim.drive.Register(0x5801), 45);
}

TEST_F(CurrentLoop, TheStepCommandAndItsSamples) {
    ASSERT_EQ(SendStepCommand(), 1);
    EXPECT_EQ(sim.motor->StepCommands(), 1);
    // Register 0x1101 is back to 0 after the command returns.
    EXPECT_EQ(sim.drive.Register(0x1101), 0); // cleared
    ASSERT_EQ(ReadStepSamples(), 1);
    EXPECT_EQ(StepSamples[0], 0);
    // The read samples follow the same ramp as the helper test: 0 at index 0, 1400 at index 14 and
    // 1500 from index 15 on.
    EXPECT_EQ(StepSamples[14], 1400);
    EXPECT_EQ(StepSamples[99], 1500);
}

// Each parameter is a delay in milliseconds before the simulated drive answers a write it has
// already carried out.
class CurrentLoopAnsweredLate : public CurrentLoop, public ::testing::WithParamInterface<int> {};

// A drive that acts on the step word at once and answers it only this many ms later steps once.
TEST_P(CurrentLoopAnsweredLate, TheStepCommandActsOnce) {
    sim::Faults late;
    late.lateWriteMilliseconds = GetParam();
    sim.drive.SetFaults(late);
    ASSERT_EQ(SendStepCommand(), 1);
    EXPECT_EQ(sim.motor->StepCommands(), 1);
}

// The instances are named after their delay, as "150ms" and "70ms".
INSTANTIATE_TEST_SUITE_P(Late, CurrentLoopAnsweredLate, ::testing::Values(150, 70),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

// A drive reporting the wrong step status makes the send fail with 0, and no box is shown for it.
TEST_F(CurrentLoop, AWrongStepStatusFailsWithoutABox) {
    sim.motor->SetStepMode(sim::MotorPersonality::StepMode::WrongStatus);
    MessageBoxRecorder boxes;
    EXPECT_EQ(SendStepCommand(), 0);
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(CurrentLoop, MultiAxisStepsUseTheAxisBlocks) {
    AxisCount = 2;
    DeviceFamily = 128;
    CurrentAxis = 2;
    const StepRegisters r = CurrentStepRegisters();
    // With axis 2 of a multi-axis family-128 drive, each step register is its base address plus 2
    // * 2048.
    EXPECT_EQ(r.command, 2 * 2048 + 0x1F6C);
    EXPECT_EQ(r.lowWords, 2 * 2048 + 0x1E40);
    EXPECT_EQ(r.highWords, 2 * 2048 + 0x1EA4);
    ASSERT_EQ(SendStepCommand(), 1);
    ASSERT_EQ(ReadStepSamples(), 1);
    EXPECT_EQ(StepSamples[13], 1300);
}

TEST_F(CurrentLoop, PairingFollowsTheVersionRule) {
    // Register 3 holds the drive version word, here 1841.
    sim.drive.SetRegister(3, 1841); // version 41
    EncoderToolFamily = 18;
    // Family 18 at version 41 pairs after one step. Family 96 refuses before stepping, which
    // leaves the motor's step count at 1.
    EXPECT_EQ(RunEncoderPairingCheck(), PairingResult::CanPair);
    EXPECT_EQ(sim.motor->StepCommands(), 1);
    EncoderToolFamily = 96;
    EXPECT_EQ(RunEncoderPairingCheck(), PairingResult::CannotPair);
    EXPECT_EQ(sim.motor->StepCommands(), 1); // failed at once
    sim.drive.SetRegister(3, 1346);
    // At version 46, an overshooting curve is measured and refused, while a motor that never steps
    // reports StepFailed instead.
    sim.motor->SetCurve(sim::MotorPersonality::Curve::Overshoot);
    EXPECT_EQ(RunEncoderPairingCheck(), PairingResult::CannotPair);
    sim.motor->SetStepMode(sim::MotorPersonality::StepMode::Never);
    EXPECT_EQ(RunEncoderPairingCheck(), PairingResult::StepFailed);
}

TEST_F(CurrentLoop, TheModelIsIdentifiedByItsRatedValues) {
    const std::string folder = MakeTempFolder("identify");
    CFirebirdDatabase db;
    ASSERT_EQ(OpenMotorDatabase(db, folder + "/MotorTypeInfo.FDB"), 1);
    std::string text = DefaultTemplateText();
    // Each replacement overwrites exactly the five characters of a tab, value, tab match. MATCH
    // therefore differs from OTHER only in two rated values, and those are the ones the simulated
    // drive reports.
    text.replace(text.find("\t0.7\t"), 5, "\t0.9\t");
    text.replace(text.find("\t0.2\t"), 5, "\t0.3\t");
    ASSERT_EQ(WriteTemplateFile(folder + "/MATCH.Txt", text), 0);
    ASSERT_EQ(WriteTemplateFile(folder + "/OTHER.Txt", DefaultTemplateText()), 0);
    std::string model;
    ASSERT_EQ(ImportModelFile(db, "MATCH.Txt", folder + "/MATCH.Txt", model), 1);
    ASSERT_EQ(ImportModelFile(db, "OTHER.Txt", folder + "/OTHER.Txt", model), 1);
    SelectedMotorName = std::string("MATCH");
    EXPECT_EQ(IdentifyMotorModel(db), "MATCH");
    int flag = 0;
    LookupTableFlag(db, "MATCH", flag);
    // After a match, the model's table flag is kept as decimal text.
    EXPECT_EQ(IdentifiedTableFlag, std::to_string(flag));
    SelectedMotorName = std::string("OTHER");
    EXPECT_EQ(IdentifyMotorModel(db), "Unknown");
    DriveOnline = false;
    // With the online flag cleared, identification returns the selected name without comparing
    // rated values.
    EXPECT_EQ(IdentifyMotorModel(db), "OTHER"); // offline: the selected model as it is
    db.Disconnect();
}

} // namespace
