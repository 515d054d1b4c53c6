#include "tools/JogParameters.h"

#include <gtest/gtest.h>

#include "MessageBoxRecorder.h"
#include "core/SerialPort.h"
#include "tests/tools/core/TrialRunTestDrive.h"

using namespace trialtest;

namespace {

class JogParametersOnDrive : public ::testing::Test {
protected:
    void SetUp() override { ResetJogSavedRegisters(); }
    void TearDown() override { ResetJogSavedRegisters(); }
};

TEST(JogParameters, RegisterChoicePerFamilyGroup) {
    using namespace trialrun;
    EXPECT_EQ(JogRegister(19, 1, JogSpeed), 0x0125);
    EXPECT_EQ(JogRegister(19, 3, ForcedEnable), 0x0062);
    for (int family : JogSingleAxisFamilies) {
        EXPECT_EQ(JogRegister(family, 2, JogSpeed), 0x0129) << family;
        EXPECT_EQ(JogRegister(family, 2, ControlMode), 0x0004) << family;
    }
    for (int family : JogMultiAxisFamilies) {
        EXPECT_EQ(JogRegister(family, 1, JogSpeed), 0x208D) << family;
        EXPECT_EQ(JogRegister(family, 3, ForcedEnable), 0x2062 + 2 * 2048) << family;
        EXPECT_EQ(JogRegister(family, 6, ProhibitHandling), 0x2061 + 5 * 2048) << family;
    }
    EXPECT_EQ(JogRegister(1, 1, JogSpeed), 0);
    EXPECT_EQ(JogRegister(102, 1, JogSpeed), 0);
    EXPECT_EQ(JogGroupOf(0), JogGroup::None);
}

TEST(JogParameters, SpeedTextIsOneWholeInteger) {
    EXPECT_EQ(JogSpeedFromText("250"), 250);
    EXPECT_EQ(JogSpeedFromText("  +42 "), 42);
    EXPECT_EQ(JogSpeedFromText("7500"), 7500);
    EXPECT_EQ(JogSpeedFromText("-1"), -1) << "a number, which the range then refuses";
    EXPECT_EQ(JogSpeedFromText("9000"), 9000);
    // Read by their leading digits these would turn the motor at a speed nobody typed.
    for (const char* text : {"12abc", "2,5", "2.5", "1 000", "", "  ", "-", "abc", "-5x", "+-5", "99999999999"})
        EXPECT_EQ(JogSpeedFromText(text), std::nullopt) << text;
}

TEST(JogParameters, ClockwiseIsTheTwosComplement) {
    EXPECT_EQ(JogSpeedWord(250, false), 250);
    EXPECT_EQ(JogSpeedWord(250, true), 65286);
    EXPECT_EQ(JogSpeedWord(0, true), 0);
    EXPECT_EQ(JogSpeedWord(7500, true), 65536 - 7500);
}

TEST(JogParameters, SavedRowsStartWithTheDriveDefaults) {
    ResetJogSavedRegisters();
    for (const auto& row : JogSavedRegisters)
        EXPECT_EQ(row, (JogSavedRow{1, 1, 100, 100, 3, 1}));
}

TEST_F(JogParametersOnDrive, TwoAxisSaveReadsTwelveValuesAndRestoresAxisByAxis) {
    TrialRunTestDrive t(128);
    ASSERT_TRUE(t.Connect(2, 1));
    for (int axis = 1; axis <= 2; ++axis)
        for (int p = 0; p < trialrun::JogParameterCount; ++p)
            t.drive.SetRegister(trialrun::JogRegister(128, axis, static_cast<trialrun::JogParameter>(p)),
                                static_cast<std::uint16_t>(axis * 10 + p));
    SaveJogRegisters();
    EXPECT_EQ(t.TakeReads().size(), 12u);
    EXPECT_EQ(JogSavedRegisters[0], (JogSavedRow{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(JogSavedRegisters[1], (JogSavedRow{20, 21, 22, 23, 24, 25}));
    EXPECT_EQ(JogSavedRegisters[2], JogSavedRowStart);

    EXPECT_TRUE(ApplyJogOverrides(2));
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x2804, 1}, {0x2819, 1}, {0x2845, 100}, {0x2861, 3}}));

    std::vector<int> committed;
    RestoreJogRegisters([&](int axis) { committed.push_back(axis); });
    EXPECT_EQ(committed, (std::vector<int>{1, 2}));
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x2004, 10},
                                                  {0x2019, 11},
                                                  {0x2045, 12},
                                                  {0x208D, 13},
                                                  {0x2061, 14},
                                                  {0x2062, 15},
                                                  {0x2804, 20},
                                                  {0x2819, 21},
                                                  {0x2845, 22},
                                                  {0x288D, 23},
                                                  {0x2861, 24},
                                                  {0x2862, 25}}));
}

TEST_F(JogParametersOnDrive, FailedReadKeepsTheCellAndFailedWriteStopsWithItsMessage) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    t.drive.SetFaults(sim::Faults{.silent = true});
    SaveJogRegisters();
    EXPECT_EQ(JogSavedRegisters[0], JogSavedRowStart);
    {
        MessageBoxRecorder boxes;
        boxes.Expect("Under trial run, the control mode setting failed.");
        EXPECT_FALSE(ApplyJogOverrides(1));
        boxes.VerifyAllShown();
    }
    {
        MessageBoxRecorder boxes;
        // Nothing was read: only the servo-off and speed-0 cells are written, the speed first.
        boxes.Expect("Under trial operation, the recovery of internal click speed failed.");
        int commits = 0;
        RestoreJogRegisters([&](int) { ++commits; });
        boxes.VerifyAllShown();
        EXPECT_EQ(commits, 0) << "the whole restore ends at the first failed write";
    }
}

TEST_F(JogParametersOnDrive, OfflineAndOtherFamiliesTouchNothing) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    DriveOnline = false;
    SaveJogRegisters();
    EXPECT_TRUE(ApplyJogOverrides(1));
    RestoreJogRegisters([](int) { FAIL(); });
    DriveOnline = true;
    DeviceFamily = 2;
    SaveJogRegisters();
    EXPECT_TRUE(ApplyJogOverrides(1));
    RestoreJogRegisters([](int) { FAIL(); });
    EXPECT_TRUE(t.TakeWrites().empty());
    EXPECT_TRUE(t.TakeReads().empty());
}

// A write-back owed to the drive (the window went through the lost link) is the saved row of the
// next showing: the drive still holds the trial's values, which never become its own. A port that
// vanishes under the showing's reads leaves it owed.
TEST_F(JogParametersOnDrive, AnOwedWriteBackIsTheNextShowingsSavedRow) {
    TrialRunTestDrive t(128);
    ASSERT_TRUE(t.Connect(2, 1));
    auto setRow = [&](int axis, const JogSavedRow& row) {
        for (int p = 0; p < trialrun::JogParameterCount; ++p)
            t.drive.SetRegister(trialrun::JogRegister(128, axis, static_cast<trialrun::JogParameter>(p)), row[p]);
    };
    const JogSavedRow user1{2, 0, 250, 300, 0, 0}, user2{4, 2, 120, 50, 1, 1};
    setRow(1, user1);
    setRow(2, user2);
    SaveJogRegisters();
    OweJogWriteBack(128, 2);
    ASSERT_TRUE(TakeOwed(OwedKind::JogWriteBack, 128, 2).has_value()); // axis 2 was written back
    setRow(1, JogSavedRow{1, 1, 100, 0, 3, 1});
    JogSavedRegisters[0] = JogSavedRowStart; // another drive's showing saved over the table meanwhile
    ASSERT_TRUE(IsOwed(OwedKind::JogWriteBack, 128, 1));

    t.drive.Unplug();
    EXPECT_THROW(SaveJogRegisters(), CSerialException); // at axis 2's first read
    EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, 128, 1)) << "still owed to the drive";
    ASSERT_TRUE(t.drive.Replug());
    ASSERT_TRUE(t.Reopen());

    t.TakeReads();
    SaveJogRegisters();
    EXPECT_EQ(t.TakeReads().size(), 6u) << "axis 2 read, axis 1 taken from what it is owed";
    EXPECT_EQ(JogSavedRegisters[0], user1);
    EXPECT_EQ(JogSavedRegisters[1], user2);
    EXPECT_FALSE(AnythingOwed(128)) << "the showing owes it now";
    RestoreJogRegisters({});
    for (int p = 0; p < trialrun::JogParameterCount; ++p)
        EXPECT_EQ(t.drive.Register(trialrun::JogRegister(128, 1, static_cast<trialrun::JogParameter>(p))), user1[p]);
}

TEST_F(JogParametersOnDrive, AServoSwitchedOffIsNotWrittenBackOn) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    t.trial->ForceServoOn(t.drive, 1);
    SaveJogRegisters();
    ASSERT_EQ(JogSavedRegisters[0][trialrun::ForcedEnable], 1);
    KeepServoOffOnWriteBack(1);
    RestoreJogRegisters({});
    EXPECT_EQ(t.WritesTo(0x0062), (std::vector<std::uint16_t>{0}));
    OweJogWriteBack(20, 1);
    const std::optional<OwedWrite> owed = TakeOwed(OwedKind::JogWriteBack, 20, 1);
    ASSERT_TRUE(owed.has_value());
    EXPECT_EQ(owed->writes.back(), (std::pair<std::uint16_t, std::uint16_t>{0x0062, 0}));
}

} // namespace
