/*
 * Tests the frequency-response tool: sampling and bin frequencies, phase wrapping, gain in
 * decibels and its plotting range, sample-block decoding, the period register address, and CSV
 * output against golden files. Offline tests feed fixed response and excitation blocks from the
 * simulator straight into ProcessFrequencyBlocks. Drive tests connect a ToolTestDrive, read the
 * sampling period and acquire both blocks. They then check that ToolMode and BulkReadMode are back
 * at their idle values, including after failures.
 */
#include "tools/FrequencyTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/DriveFamilies.h"
#include "sim/FrequencyTestCommand.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"
#include "tests/tools/core/ToolTestDrive.h"

using namespace tooltest;
namespace fs = std::filesystem;

namespace {
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// first carries the response samples and second the excitation samples, both decoded as on a real
// run.
FrequencyBlocks KnownBlocks() {
    FrequencyBlocks blocks;
    blocks.first = SamplesOfBlock(sim::KnownResponseBlock());
    blocks.second = SamplesOfBlock(sim::KnownExcitationBlock());
    return blocks;
}

std::string GoldenFolder() {
    return std::string(VELMORA_SOURCE_DIR) + "/tests/tools/core/golden";
}
} // namespace

TEST(FrequencyTest, SamplingFrequencyAndBinFrequencies) {
    // The results fit 10000000 divided by the period in integers: 5000 gives 2000 and 3 gives
    // 3333333; period 0 gives 0.
    EXPECT_EQ(SamplingFrequency(5000), 2000.0);
    EXPECT_EQ(SamplingFrequency(3), 3333333.0); // integer division first
    EXPECT_EQ(SamplingFrequency(0), 0.0);
    const auto f = BinFrequencies(SamplingFrequency(5000));
    ASSERT_EQ(f.size(), 4096u);
    EXPECT_EQ(f[0], 0.0);
    // The bins are spaced sampling frequency / 4096 apart, here 2000 / 4096 = 0.48828125.
    EXPECT_EQ(f[1], 0.48828125);
    EXPECT_EQ(f[4095], 4095 * 0.48828125);
}

TEST(FrequencyTest, PhaseWrapRules) {
    // A wrapped phase is the first argument less 360 exactly once, so 100 becomes -260 and never
    // -620; for 50 the second argument's threshold lies between 120 and 121.
    EXPECT_DOUBLE_EQ(WrapPhase(100, 5), -260);
    EXPECT_DOUBLE_EQ(WrapPhase(50, 100), 50);
    EXPECT_DOUBLE_EQ(WrapPhase(50, 120), 50);
    EXPECT_DOUBLE_EQ(WrapPhase(50, 121), -310);
    EXPECT_DOUBLE_EQ(WrapPhase(100, 121), -260); // reduced once only
    EXPECT_DOUBLE_EQ(WrapPhase(-20, 300), -20);
}

TEST(FrequencyTest, ZeroBinsGiveNoFiniteValueAndNoRange) {
    std::vector<FftComplex> x1 = {{1, 0}, {0, 0}, {2, 0}, {3, 4}};
    std::vector<FftComplex> x2 = {{0, 0}, {1, 0}, {1, 0}, {5, 0}};
    // Gain is 20 log10(|x1| / |x2|): bin 2 gives 20 log10(2) ≈ 6.0206, and bin 3 gives |3+4i| / 5
    // = 1, so 0; a zero on either side gives no finite value.
    const auto gain = GainOf(x1, x2);
    EXPECT_FALSE(std::isfinite(gain[0]));
    EXPECT_FALSE(std::isfinite(gain[1]));
    EXPECT_NEAR(gain[2], 6.0206, 1e-4);
    EXPECT_NEAR(gain[3], 0.0, 1e-12);
    double lower = 0, upper = 0;
    // The range skips non-finite values and adds 10 on each side of 0..6.0206; with no finite
    // value at all it reports failure.
    ASSERT_TRUE(CurveValueRange(gain, lower, upper));
    EXPECT_NEAR(lower, -10.0, 1e-12);
    EXPECT_NEAR(upper, 16.0206, 1e-4);
    EXPECT_FALSE(CurveValueRange({NAN, INFINITY}, lower, upper));
}

TEST(FrequencyTest, SamplesAreWords40OnAsSignedValues) {
    std::vector<std::uint16_t> words(4136, 0);
    // Word 39 lies before the samples and is not decoded; samples are words 40 through 4135, read
    // as signed 16-bit values.
    words[39] = 1234;
    words[40] = 0xFFFF;
    words[41] = 0x7FFF;
    words[4135] = 0x8000;
    const auto samples = SamplesOfBlock(words);
    ASSERT_EQ(samples.size(), 4096u);
    EXPECT_EQ(samples[0], -1);
    EXPECT_EQ(samples[1], 32767);
    EXPECT_EQ(samples[4095], -32768);
}

TEST(FrequencyTest, PeriodRegisterFollowsTheAxisCount) {
    // AxisCount and SectionBaseAddresses are globals, so the test restores both at the end.
    AxisCount = 1;
    EXPECT_EQ(FrequencyPeriodRegisterAddress(), 0x5907);
    auto bases = SectionBaseAddresses.Get();
    const auto saved = bases;
    // With two axes the address is entry 9 of the bases plus 7, so replacing that entry with
    // 0x2900 gives 0x2907.
    bases[9] = 0x2900;
    SectionBaseAddresses.Set(bases);
    AxisCount = 2;
    EXPECT_EQ(FrequencyPeriodRegisterAddress(), 0x2907);
    SectionBaseAddresses.Set(saved);
    AxisCount = 0;
}

TEST(FrequencyTest, CsvFilesMatchTheGoldenFilesByteForByte) {
    const std::string folder = MakeTempFolder("csv");
    FrequencyCurves curves;
    std::string failed;
    ASSERT_TRUE(ProcessFrequencyBlocks(KnownBlocks(), folder, curves, failed));
    // VELMORA_UPDATE_GOLDEN=1 makes the golden files anew (after a deliberate change of format).
    if (std::getenv("VELMORA_UPDATE_GOLDEN")) {
        // Copying before comparing makes the comparison pass, so an update run only refreshes the
        // golden files.
        fs::create_directories(GoldenFolder());
        for (const char* name : {"0x101D.csv", "0x101D_2.csv"})
            fs::copy_file(folder + "/" + name, GoldenFolder() + "/" + name, fs::copy_options::overwrite_existing);
    }
    for (const char* name : {"0x101D.csv", "0x101D_2.csv"})
        EXPECT_EQ(ReadFile(folder + "/" + name), ReadFile(GoldenFolder() + "/" + name)) << name;
    const std::string samples = ReadFile(folder + "/0x101E.csv");
    // The sample file starts with a zero line ending in CR LF and holds one line per sample, 4096
    // in all.
    EXPECT_EQ(samples.substr(0, 3), "0\r\n");
    EXPECT_EQ(std::count(samples.begin(), samples.end(), '\n'), 4096);
    EXPECT_EQ(ReadFile(folder + "/0x101E_2.csv").find('\n') != std::string::npos, true);
}

TEST(FrequencyTest, KnownSystemGivesItsGainAndPhase) {
    FrequencyCurves curves;
    std::string failed;
    ASSERT_TRUE(ProcessFrequencyBlocks(KnownBlocks(), MakeTempFolder("csv"), curves, failed));
    // The known blocks halve the response at bin 50 with -30 degrees and double it at bin 300 with
    // 45 degrees, which wraps to -315.
    EXPECT_NEAR(curves.gain[50], -6.0206, 0.01);
    EXPECT_NEAR(curves.phase[50], -30.0, 0.1);
    EXPECT_NEAR(curves.gain[300], 6.0206, 0.01);
    EXPECT_NEAR(curves.phase[300], 45.0 - 360.0, 0.1);
}

TEST(FrequencyTest, MissingFolderStopsAtTheFirstFile) {
    FrequencyCurves curves;
    std::string failed;
    // The Parameter subfolder is never created, so the first file cannot be written and nothing
    // reaches curves.
    EXPECT_FALSE(ProcessFrequencyBlocks(KnownBlocks(), MakeTempFolder("csv") + "/Parameter", curves, failed));
    EXPECT_EQ(failed, "0x101D.csv");
    EXPECT_TRUE(curves.gain.empty());
    // failed names the file, and FileBusyText builds the user message from that name.
    EXPECT_EQ(FileBusyText(failed), "The 0x101D.csv file is already open. Please close the file first.");
}

TEST(FrequencyTest, UnwritableSpectrumFileIsNamed) {
    const std::string folder = MakeTempFolder("csv");
    fs::create_directory(folder + "/0x101D_2.csv"); // a folder of that name cannot be opened as a file
    FrequencyCurves curves;
    std::string failed;
    EXPECT_FALSE(ProcessFrequencyBlocks(KnownBlocks(), folder, curves, failed));
    EXPECT_EQ(failed, "0x101D_2.csv");
}

class FrequencyTestOnDrive : public ::testing::Test {
protected:
    // Each drive test starts only with a running, connected simulator.
    void SetUp() override {
        ASSERT_TRUE(drive.started);
        ASSERT_TRUE(drive.Connect());
    }
    ToolTestDrive drive{20};
};

TEST_F(FrequencyTestOnDrive, FullRunReadsBothBlocks) {
    const PeriodReading period = ReadSamplingPeriod();
    ASSERT_TRUE(period.ok);
    EXPECT_EQ(period.period, 500);
    FrequencyBlocks blocks;
    // Done requires the run command to be seen once and both blocks to be read; afterwards
    // ToolMode and BulkReadMode must be back at 0 and false.
    ASSERT_EQ(AcquireFrequencyBlocks(blocks), AcquireOutcome::Done);
    EXPECT_EQ(blocks.first, SamplesOfBlock(sim::KnownResponseBlock()));
    EXPECT_EQ(blocks.second, SamplesOfBlock(sim::KnownExcitationBlock()));
    EXPECT_EQ(drive.frequency->RunsSeen(), 1);
    EXPECT_EQ(ToolMode.load(), 0);
    EXPECT_FALSE(BulkReadMode.load());
    FrequencyCurves curves;
    std::string failed;
    ASSERT_TRUE(ProcessFrequencyBlocks(blocks, MakeTempFolder("csv"), curves, failed));
    const auto f = BinFrequencies(SamplingFrequency(period.period));
    // Period 500 gives 20000 Hz, so bin 50 lies at 50 * 20000 / 4096, about 244 Hz.
    EXPECT_DOUBLE_EQ(f[50], 50 * 20000.0 / 4096);
    EXPECT_NEAR(curves.gain[50], -6.02, 0.01);
    EXPECT_NEAR(curves.phase[50], -30.0, 0.1);
}

TEST_F(FrequencyTestOnDrive, BusyForEverTimesOutWithoutBulkRead) {
    drive.UseTimings({}, 200);
    // The run never leaves Busy, so acquisition gives up on time and never starts a bulk read.
    drive.frequency->EndWith(sim::FrequencyTestCommand::Result::Busy, std::chrono::milliseconds(0));
    FrequencyBlocks blocks;
    EXPECT_EQ(AcquireFrequencyBlocks(blocks), AcquireOutcome::TimedOut);
    EXPECT_EQ(AcquireOutcomeText(AcquireOutcome::TimedOut), "Failed to get result timeout.");
    EXPECT_EQ(drive.frequency->BulkReadsSeen(), 0);
    EXPECT_EQ(ToolMode.load(), 0);
}

TEST_F(FrequencyTestOnDrive, FailedWordEndsTheRun) {
    // A Failed result ends the run before any block is read.
    drive.frequency->EndWith(sim::FrequencyTestCommand::Result::Failed, std::chrono::milliseconds(20));
    FrequencyBlocks blocks;
    EXPECT_EQ(AcquireFrequencyBlocks(blocks), AcquireOutcome::InstructionFailed);
    EXPECT_EQ(AcquireOutcomeText(AcquireOutcome::InstructionFailed), "The instruction failed to execute.");
    EXPECT_EQ(drive.frequency->BulkReadsSeen(), 0);
}

TEST_F(FrequencyTestOnDrive, SilentSecondBlockIsReportedAndTheModesGoBack) {
    drive.frequency->SilenceBlock(0x101E);
    // ToolMode is set to 0 first, so the check below sees it restored after the failure.
    ToolMode = 0;
    FrequencyBlocks blocks;
    EXPECT_EQ(AcquireFrequencyBlocks(blocks), AcquireOutcome::SecondReadFailed);
    EXPECT_EQ(AcquireOutcomeText(AcquireOutcome::SecondReadFailed), "Failed to read FN7 address 0x101E data.");
    EXPECT_EQ(ToolMode.load(), 0);
    EXPECT_FALSE(BulkReadMode.load());
}

TEST_F(FrequencyTestOnDrive, SilentFirstBlockIsReported) {
    drive.frequency->SilenceBlock(0x101D);
    FrequencyBlocks blocks;
    EXPECT_EQ(AcquireFrequencyBlocks(blocks), AcquireOutcome::FirstReadFailed);
    // At least one bulk read is tried before the first block is reported missing, and bulk mode is
    // switched off again.
    EXPECT_GE(drive.frequency->BulkReadsSeen(), 1);
    EXPECT_FALSE(BulkReadMode.load());
}

TEST_F(FrequencyTestOnDrive, PeriodZeroIsRefusedBeforeAnythingIsSent) {
    drive.drive.SetRegister(0x5907, 0);
    // Only the period read itself goes out; a zero period is refused there, with a message but not
    // the plain box.
    const int before = drive.drive.RequestCount();
    const PeriodReading period = ReadSamplingPeriod();
    EXPECT_FALSE(period.ok);
    EXPECT_FALSE(period.plainBox);
    EXPECT_FALSE(period.message.empty());
    EXPECT_EQ(drive.drive.RequestCount(), before + 1);
}

TEST_F(FrequencyTestOnDrive, UnusableAnswerToThePeriodReadIsRefused) {
    sim::Faults faults;
    faults.exceptionCode = 1; // result 128
    drive.drive.SetFaults(faults);
    const PeriodReading period = ReadSamplingPeriod();
    // An exception answer is refused the same way as period zero, without the plain box.
    EXPECT_FALSE(period.ok);
    EXPECT_FALSE(period.plainBox);
}

TEST_F(FrequencyTestOnDrive, SilentPeriodReadGivesTheLinkText) {
    sim::Faults faults;
    faults.silent = true;
    drive.drive.SetFaults(faults);
    const PeriodReading period = ReadSamplingPeriod();
    EXPECT_FALSE(period.ok);
    // A drive that does not answer gives the plain box with the fixed link text.
    EXPECT_TRUE(period.plainBox);
    EXPECT_EQ(period.message, "读取异常");
}
