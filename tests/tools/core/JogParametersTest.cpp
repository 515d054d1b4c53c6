#include "tools/JogParameters.h"

#include <gtest/gtest.h>

#include "MessageBoxRecorder.h"
#include "core/SerialPort.h"
#include "sim/TrialRun.h"
#include "tests/tools/core/TrialRunTestDrive.h"

using namespace trialtest;

namespace {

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
    const JogTrial trial;
    for (int axis = 1; axis <= 6; ++axis) {
        EXPECT_EQ(trial.Row(axis), (JogSavedRow{1, 1, 100, 100, 3, 1}));
        EXPECT_EQ(trial.ReadCells(axis), (std::array<bool, trialrun::JogParameterCount>{}));
    }
    EXPECT_FALSE(trial.Due());
}

// The user's own trial parameters, none of them a trial value, the servo off.
constexpr JogSavedRow UserRow{2, 0, 250, 300, 0, 0};

void SetRow(TrialRunTestDrive& t, int axis, const JogSavedRow& row) {
    for (int p = 0; p < trialrun::JogParameterCount; ++p)
        t.drive.SetRegister(trialrun::JogRegister(t.family, axis, static_cast<trialrun::JogParameter>(p)), row[p]);
}

JogSavedRow DriveRow(TrialRunTestDrive& t, int axis) {
    JogSavedRow row{};
    for (int p = 0; p < trialrun::JogParameterCount; ++p)
        row[p] = t.drive.Register(trialrun::JogRegister(t.family, axis, static_cast<trialrun::JogParameter>(p)));
    return row;
}

// A line to the single-axis drive that can lose the writes of the value to the parameter.
std::shared_ptr<sim::LostWrites> LossyLine(TrialRunTestDrive& t, trialrun::JogParameter parameter,
                                           std::uint16_t value) {
    auto lossy = std::make_shared<sim::LostWrites>(trialrun::JogRegistersSingleAxis[parameter], value);
    t.drive.AddBehaviour(lossy);
    return lossy;
}

// A line to the drive that can lose the answers to reads of the register, from LoseNext on.
std::shared_ptr<sim::LostReadAnswers> LossyReads(TrialRunTestDrive& t, std::uint16_t reg) {
    auto lost = std::make_shared<sim::LostReadAnswers>(std::vector<std::uint16_t>{reg});
    lost->Arm(false);
    t.drive.AddBehaviour(lost);
    return lost;
}

TEST(JogTrialOnDrive, TwoAxisSaveReadsTwelveValuesAndRestoresAxisByAxis) {
    TrialRunTestDrive t(128);
    ASSERT_TRUE(t.Connect(2, 1));
    for (int axis = 1; axis <= 2; ++axis)
        for (int p = 0; p < trialrun::JogParameterCount; ++p)
            t.drive.SetRegister(trialrun::JogRegister(128, axis, static_cast<trialrun::JogParameter>(p)),
                                static_cast<std::uint16_t>(axis * 10 + p));
    JogTrial trial;
    trial.Save();
    EXPECT_EQ(t.TakeReads().size(), 12u);
    EXPECT_EQ(trial.Row(1), (JogSavedRow{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(trial.Row(2), (JogSavedRow{20, 21, 22, 23, 24, 25}));
    EXPECT_EQ(trial.Row(3), JogSavedRowStart);
    EXPECT_EQ(trial.Family(), 128);
    EXPECT_EQ(trial.AxisCount(), 2);

    EXPECT_TRUE(trial.ApplyOverrides(2));
    EXPECT_TRUE(trial.Due());
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x2804, 1}, {0x2819, 1}, {0x2845, 100}, {0x2861, 3}}));

    std::vector<int> committed;
    EXPECT_EQ(trial.Restore([&](int axis) { committed.push_back(axis); }), 0);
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
    EXPECT_FALSE(trial.Due());
    EXPECT_FALSE(AnythingOwed(128));
}

// A showing while the trial still runs on the same drive reads nothing: the drive holds the trial's
// values. A showing on another family's drive owes the trial's drive its write-back first.
TEST(JogTrialOnDrive, ASaveDuringATrialKeepsTheDrivesOwnValues) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    SetRow(t, 1, UserRow);
    JogTrial trial;
    trial.Save();
    ASSERT_TRUE(trial.ApplyOverrides(1));
    t.TakeReads();
    trial.Save();
    EXPECT_TRUE(t.TakeReads().empty());
    EXPECT_EQ(trial.Row(1), UserRow);
    DeviceFamily = 96;
    trial.Save();
    EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, 20, 1));
    EXPECT_FALSE(trial.Due());
    EXPECT_EQ(trial.Family(), 96);
}

TEST(JogTrialOnDrive, FailedReadKeepsTheCellAndFailedWriteStopsWithItsMessage) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    t.drive.SetFaults(sim::Faults{.silent = true});
    JogTrial trial;
    trial.Save();
    EXPECT_EQ(trial.Row(1), JogSavedRowStart);
    {
        MessageBoxRecorder boxes;
        boxes.Expect("Under trial run, the control mode setting failed.");
        EXPECT_FALSE(trial.ApplyOverrides(1));
        boxes.VerifyAllShown();
    }
    {
        MessageBoxRecorder boxes;
        // Nothing was read: only the speed-0 and servo-off cells are written, the speed first.
        boxes.Expect("Under trial operation, the recovery of internal click speed failed.");
        int commits = 0;
        EXPECT_EQ(trial.Restore([&](int) { ++commits; }), 1);
        boxes.VerifyAllShown();
        EXPECT_EQ(commits, 0) << "the whole restore ends at the first failed write";
    }
    EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, 20, 1)) << "what the drive did not take stays owed";
}

TEST(JogTrialOnDrive, OfflineAndOtherFamiliesTouchNothing) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    JogTrial trial;
    DriveOnline = false;
    trial.Save();
    EXPECT_TRUE(trial.ApplyOverrides(1));
    trial.Restore([](int) { FAIL(); });
    DriveOnline = true;
    DeviceFamily = 2;
    trial.Save();
    EXPECT_TRUE(trial.ApplyOverrides(1));
    EXPECT_EQ(trial.Write(1, trialrun::JogSpeed, 100), LinkDone);
    trial.Restore([](int) { FAIL(); });
    EXPECT_FALSE(trial.Due());
    EXPECT_TRUE(t.TakeWrites().empty());
    EXPECT_TRUE(t.TakeReads().empty());
}

// The trial's drive family is the one the close writes to: a close while another family is
// identified writes nothing there and owes the trial's drive its write-back.
TEST(JogTrialOnDrive, ACloseWithAnotherFamilyIdentifiedOwesTheTrialsDrive) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    JogTrial trial;
    trial.Save();
    ASSERT_TRUE(trial.ApplyOverrides(1));
    DeviceFamily = 96; // the same single-axis registers: a write there would go to a stranger
    t.TakeWrites();
    EXPECT_EQ(trial.Restore([](int) { FAIL(); }), 0);
    EXPECT_TRUE(t.TakeWrites().empty());
    EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, 20, 1));
    EXPECT_FALSE(AnythingOwed(96));
}

// A trial of the single-axis drive holding the user's row: the overrides, jog speed 0, the servo
// on, and the window gone without its close.
void OweTrial(TrialRunTestDrive& t, JogTrial& trial) {
    SetRow(t, 1, UserRow);
    trial.Save();
    ASSERT_TRUE(trial.ApplyOverrides(1));
    ASSERT_EQ(trial.Write(1, trialrun::JogSpeed, 0), LinkDone);
    ASSERT_EQ(trial.Write(1, trialrun::ForcedEnable, 1), LinkDone);
    trial.Owe();
    ASSERT_FALSE(trial.Due());
    ASSERT_TRUE(IsOwed(OwedKind::JogWriteBack, 20, 1));
    t.TakeWrites();
    t.TakeReads();
}

// The write-back reads the six registers first: the drive that holds what the trial left gets its
// row back; one that holds anything else gets nothing, and the report names each setting the
// write-back would have changed with its value before the trial.
TEST(JogTrialOnDrive, AWriteBackGoesOnlyToADriveHoldingWhatTheTrialLeft) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    JogTrial trial;
    ASSERT_NO_FATAL_FAILURE(OweTrial(t, trial));
    const JogSavedRow trialRow = DriveRow(t, 1);
    ASSERT_EQ(trialRow, (JogSavedRow{1, 1, 100, 0, 3, 1}));

    SetRow(t, 1, JogSavedRow{1, 1, 100, 0, 2, 1}); // one setting changed on the panel meanwhile
    EXPECT_TRUE(WriteOwed(20));
    EXPECT_TRUE(t.TakeWrites().empty()) << "nothing written to a drive that holds other values";
    EXPECT_EQ(t.TakeReads().size(), 5u) << "read up to the first other value";
    const OwedReport report = TakeOwedReport();
    EXPECT_EQ(report.writtenBack, 0);
    ASSERT_EQ(report.notPutBack.size(), 1u);
    EXPECT_EQ(OwedReportText(report),
              "The drive's own settings, changed for the interrupted jog, were not put back: the drive holds other "
              "values than the jog left there. Before the jog they were: control mode 2, speed instruction source 0, "
              "trial run torque limit 250, internal jog speed 300, drive-prohibit handling 0, forced enable 0.");
    EXPECT_TRUE(TakeOwedReport().Empty()) << "told once";

    ASSERT_NO_FATAL_FAILURE(OweTrial(t, trial));
    EXPECT_TRUE(WriteOwed(20));
    EXPECT_EQ(DriveRow(t, 1), UserRow) << "the drive that holds the trial's values gets its own back";
    EXPECT_EQ(TakeOwedReport().writtenBack, 1);
}

// A read that fails (a lost answer, an exception) tells nothing about the drive: nothing is
// written, and the write-back stays owed until a read answers.
TEST(JogTrialOnDrive, AFailedReadBeforeTheWriteBackLeavesItOwed) {
    for (const bool exception : {false, true}) {
        SCOPED_TRACE(exception ? "exception" : "lost answer");
        TrialRunTestDrive t(20);
        const std::uint16_t prohibit = trialrun::JogRegistersSingleAxis[trialrun::ProhibitHandling];
        auto lost = std::make_shared<sim::LostReadAnswers>(std::vector<std::uint16_t>{prohibit});
        lost->Arm(false);
        t.drive.AddBehaviour(lost);
        ASSERT_TRUE(t.Connect(1));
        JogTrial trial;
        ASSERT_NO_FATAL_FAILURE(OweTrial(t, trial));
        if (exception)
            t.drive.SetFaults(sim::Faults{.exceptionCode = 2});
        else
            lost->Arm(true);
        EXPECT_FALSE(WriteOwed(20));
        EXPECT_TRUE(t.TakeWrites().empty());
        EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, 20, 1));
        EXPECT_TRUE(TakeOwedReport().Empty());
        lost->Arm(false);
        t.drive.SetFaults(sim::Faults{});
        EXPECT_TRUE(WriteOwed(20));
        EXPECT_EQ(DriveRow(t, 1), UserRow);
    }
}

// A write of the write-back lost on the line: the rest stays owed, and the next attempt reads the
// drive as the taken writes left it.
TEST(JogTrialOnDrive, AWriteBackLostPartwayGoesOnFromWhereItStopped) {
    TrialRunTestDrive t(20);
    auto lossy = LossyLine(t, trialrun::TorqueLimit, UserRow[trialrun::TorqueLimit]);
    ASSERT_TRUE(t.Connect(1));
    JogTrial trial;
    ASSERT_NO_FATAL_FAILURE(OweTrial(t, trial));
    lossy->LoseNext(8);
    EXPECT_FALSE(WriteOwed(20));
    EXPECT_EQ(lossy->Lost(), 8);
    EXPECT_EQ(DriveRow(t, 1), (JogSavedRow{2, 0, 100, 0, 3, 1})) << "taken up to the torque limit";
    EXPECT_TRUE(TakeOwedReport().Empty());
    t.TakeWrites();
    EXPECT_TRUE(WriteOwed(20));
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x0045, 250},
                                                  {0x0129, 300},
                                                  {0x0061, 0},
                                                  {0x0062, 0},
                                                  {trialrun::TakeEffectCommandRegister, trialrun::TakeEffectCommand},
                                                  {trialrun::TakeEffectCommandRegister + 1, 0}}));
    EXPECT_EQ(DriveRow(t, 1), UserRow);
    EXPECT_EQ(TakeOwedReport().writtenBack, 1);
}

// A write of the write-back that the drive took though every answer was lost: the next attempt
// finds the drive's own value already there, and goes on.
TEST(JogTrialOnDrive, AWriteBackWriteTakenWithoutAnAnswerIsNotAnotherDrive) {
    TrialRunTestDrive t(20);
    const std::uint16_t torque = trialrun::JogRegistersSingleAxis[trialrun::TorqueLimit];
    auto lossy = LossyLine(t, trialrun::TorqueLimit, UserRow[trialrun::TorqueLimit]);
    lossy->LoseOnlyTheAnswers();
    ASSERT_TRUE(t.Connect(1));
    JogTrial trial;
    ASSERT_NO_FATAL_FAILURE(OweTrial(t, trial));
    lossy->LoseNext(8);
    EXPECT_FALSE(WriteOwed(20));
    ASSERT_EQ(t.drive.Register(torque), UserRow[trialrun::TorqueLimit]) << "the drive took it";
    EXPECT_TRUE(WriteOwed(20));
    EXPECT_EQ(DriveRow(t, 1), UserRow);
    const OwedReport report = TakeOwedReport();
    EXPECT_EQ(report.writtenBack, 1);
    EXPECT_TRUE(report.notPutBack.empty());
}

// An override the drive did not take leaves the drive's own value where the trial meant to write:
// either is what the trial left, and the same drive gets its row back.
TEST(JogTrialOnDrive, AnOverrideTheDriveDidNotTakeStillKnowsItsDrive) {
    TrialRunTestDrive t(20);
    const std::uint16_t prohibit = trialrun::JogRegistersSingleAxis[trialrun::ProhibitHandling];
    auto lossy = LossyLine(t, trialrun::ProhibitHandling, 3);
    ASSERT_TRUE(t.Connect(1));
    SetRow(t, 1, UserRow);
    JogTrial trial;
    trial.Save();
    lossy->LoseNext(8);
    {
        MessageBoxRecorder boxes;
        boxes.Expect("Under trial run, ignoring the driver prohibition setting failed.");
        EXPECT_FALSE(trial.ApplyOverrides(1));
        boxes.VerifyAllShown();
    }
    ASSERT_EQ(t.drive.Register(prohibit), UserRow[trialrun::ProhibitHandling]);
    trial.Owe();
    EXPECT_TRUE(WriteOwed(20));
    EXPECT_EQ(DriveRow(t, 1), UserRow);
    EXPECT_EQ(TakeOwedReport().writtenBack, 1);
}

// Values read from a drive of another family are nobody's on the drive identified now: neither a
// trial begun there nor the close writes them, only the servo off and jog speed 0.
TEST(JogTrialOnDrive, RowsReadFromAnotherFamilyAreNotWrittenBack) {
    for (const bool trialBegun : {true, false}) {
        SCOPED_TRACE(trialBegun ? "trial begun" : "no trial");
        TrialRunTestDrive t(20);
        ASSERT_TRUE(t.Connect(1));
        SetRow(t, 1, UserRow);
        JogTrial trial;
        trial.Save();
        DeviceFamily = 96; // the same single-axis registers
        if (trialBegun) {
            ASSERT_TRUE(trial.ApplyOverrides(1));
        }
        t.TakeWrites();
        EXPECT_EQ(trial.Restore({}), 0);
        EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x0129, 0}, {0x0062, 0}}));
        EXPECT_EQ(trial.Family(), 96);
    }
}

// The close writes an axis back only once its stop was taken: a stop lost on the line owes the
// write-back, which follows the stop.
TEST(JogTrialOnDrive, TheCloseWaitsForTheStopOwedToItsAxis) {
    TrialRunTestDrive t(20);
    const std::uint16_t jog = trialrun::JogRegistersSingleAxis[trialrun::JogSpeed];
    auto lossy = LossyLine(t, trialrun::JogSpeed, 0);
    ASSERT_TRUE(t.Connect(1));
    SetRow(t, 1, UserRow);
    JogTrial trial;
    trial.Save();
    ASSERT_TRUE(trial.ApplyOverrides(1));
    ASSERT_EQ(trial.Write(1, trialrun::JogSpeed, 100), LinkDone);
    lossy->LoseNext(8);
    const OwedWrite stop = JogSpeedZeroStop(1);
    trial.NoteStop(stop);
    ASSERT_EQ(SendOwedStop(stop), OwedOutcome::Owed);
    t.TakeWrites();
    EXPECT_EQ(trial.Restore([](int) { FAIL(); }), 0);
    EXPECT_TRUE(t.TakeWrites().empty()) << "the speed the stop has not set yet is not written back before it";
    EXPECT_FALSE(trial.Due());
    EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, 20, 1));
    EXPECT_TRUE(WriteOwed(20));
    const auto writes = t.TakeWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), (Write{jog, 0})) << "the stop first";
    EXPECT_EQ(DriveRow(t, 1), UserRow);
}

// A write-back owed to the drive identified now (a write the drive did not take) is the saved row
// of the next showing, not read: the drive still holds the trial's values, which never become its
// own. A port that vanishes under the showing's reads leaves it owed.
TEST(JogTrialOnDrive, AnOwedWriteBackIsTheNextShowingsSavedRow) {
    TrialRunTestDrive t(128);
    ASSERT_TRUE(t.Connect(2, 1));
    const JogSavedRow user1{2, 0, 250, 300, 0, 0}, user2{4, 2, 120, 50, 1, 1};
    SetRow(t, 1, user1);
    SetRow(t, 2, user2);
    JogTrial first;
    first.Save();
    ASSERT_TRUE(first.ApplyOverrides(1));
    ASSERT_EQ(first.Write(1, trialrun::JogSpeed, 0), LinkDone);
    ASSERT_TRUE(first.ApplyOverrides(2));
    first.Owe();
    ASSERT_TRUE(TakeOwed(OwedKind::JogWriteBack, 128, 2).has_value()); // axis 2 was written back
    SetRow(t, 2, user2);
    ASSERT_TRUE(IsOwed(OwedKind::JogWriteBack, 128, 1));

    JogTrial next;
    t.drive.Unplug();
    EXPECT_THROW(next.Save(), CSerialException);
    EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, 128, 1)) << "still owed to the drive";
    ASSERT_TRUE(t.drive.Replug());
    ASSERT_TRUE(t.Reopen());

    t.TakeReads();
    next.Save();
    EXPECT_EQ(t.TakeReads().size(), 6u) << "axis 1's owed row is its own, axis 2 read";
    EXPECT_EQ(next.Row(1), user1);
    EXPECT_EQ(next.Row(2), user2);
    EXPECT_FALSE(AnythingOwed(128)) << "the showing owes it now";
    EXPECT_TRUE(next.Due());
    next.Restore({});
    EXPECT_EQ(DriveRow(t, 1), user1);
}

// Another drive of the family where the next showing would take an owed row back: the row is not
// its own. The showing writes what is owed first, as the window's does: the write-back, read before
// it is written, finds other values and is given up; the report says what the first drive did not
// get back, and the drive's own values are read.
TEST(JogTrialOnDrive, AShowingOnAnotherDriveDoesNotTakeTheOwedRowForItsOwn) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    JogTrial first;
    ASSERT_NO_FATAL_FAILURE(OweTrial(t, first));
    const JogSavedRow other{3, 2, 180, 40, 1, 0};
    SetRow(t, 1, other);
    JogTrial next;
    WriteOwed(20);
    next.Save();
    EXPECT_EQ(next.Row(1), other);
    EXPECT_FALSE(AnythingOwed(20));
    EXPECT_FALSE(next.Due());
    const OwedReport report = TakeOwedReport();
    ASSERT_EQ(report.notPutBack.size(), 1u);
    EXPECT_EQ(report.notPutBack.front().notPutBack,
              "control mode 2, speed instruction source 0, trial run torque limit 250, internal jog speed 300, "
              "drive-prohibit handling 0, forced enable 0");
    EXPECT_TRUE(t.TakeWrites().empty());
}

// Where the axis' control mode and speed source were not read, or read 1, the drive stays in speed
// control from the internal source after the close: its jog speed goes back as 0, not as the speed
// read, at which a servo its own controller keeps on would turn. A speed source put back as the
// drive's own (0) leaves it as read.
TEST(JogTrialOnDrive, AJogSetupLeftInPlaceGetsJogSpeedZeroBack) {
    struct Case {
        const char* name;
        JogSavedRow row;
        bool readsLost; // of the control mode and the speed source
        std::uint16_t jogSpeedBack;
    };
    for (const Case& c :
         {Case{"own settings", UserRow, false, 300}, Case{"control mode and speed source not read", UserRow, true, 0},
          Case{"speed control from the internal source", JogSavedRow{1, 1, 250, 300, 0, 0}, false, 0},
          Case{"its own speed source", JogSavedRow{1, 0, 250, 300, 0, 0}, false, 300}}) {
        SCOPED_TRACE(c.name);
        TrialRunTestDrive t(20);
        auto lost = std::make_shared<sim::LostReadAnswers>(
            std::vector<std::uint16_t>{trialrun::JogRegistersSingleAxis[trialrun::ControlMode],
                                       trialrun::JogRegistersSingleAxis[trialrun::SpeedSource]});
        lost->Arm(false);
        t.drive.AddBehaviour(lost);
        ASSERT_TRUE(t.Connect(1));
        SetRow(t, 1, c.row);
        JogTrial trial;
        lost->Arm(c.readsLost);
        trial.Save();
        lost->Arm(false);
        ASSERT_TRUE(trial.ApplyOverrides(1));
        t.TakeWrites();
        EXPECT_EQ(trial.Restore({}), 0);
        EXPECT_EQ(t.WritesTo(trialrun::JogRegistersSingleAxis[trialrun::JogSpeed]),
                  (std::vector<std::uint16_t>{c.jogSpeedBack}));
    }
}

TEST(JogTrialOnDrive, AServoSwitchedOffIsNotWrittenBackOn) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    t.trial->ForceServoOn(t.drive, 1);
    JogTrial trial;
    trial.Save();
    ASSERT_EQ(trial.Row(1)[trialrun::ForcedEnable], 1);
    ASSERT_TRUE(trial.ApplyOverrides(1));
    trial.KeepServoOff(1);
    trial.Restore({});
    EXPECT_EQ(t.WritesTo(0x0062), (std::vector<std::uint16_t>{0}));
    ASSERT_TRUE(trial.ApplyOverrides(1));
    trial.KeepServoOff(1);
    trial.Owe();
    const std::optional<OwedWrite> owed = TakeOwed(OwedKind::JogWriteBack, 20, 1);
    ASSERT_TRUE(owed.has_value());
    EXPECT_EQ(owed->writes.back(), (std::pair<std::uint16_t, std::uint16_t>{0x0062, 0}));
}

// The user's row on the single-axis drive, saved by a showing, and the trial's overrides written.
void BeginTrial(TrialRunTestDrive& t, JogTrial& trial) {
    SetRow(t, 1, UserRow);
    trial.Save();
    ASSERT_TRUE(trial.ApplyOverrides(1));
}

// A close while another family's drive is identified owes the trial's drive its write-back, bound
// to that drive: where a drive of the trial's family found later is not the one its held jog's stop
// is owed to, the write-back is not tried there either (nothing read, nothing said).
TEST(JogTrialOnDrive, AWriteBackOwedAfterAnotherIdentificationStaysWithItsTrialsDrive) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    JogTrial trial;
    ASSERT_NO_FATAL_FAILURE(BeginTrial(t, trial));
    ASSERT_EQ(trial.Write(1, trialrun::JogSpeed, 100), LinkDone);
    OweWrite(trial.NoteStop(JogSpeedZeroStop(1))); // the link went while the jog was held
    DriveIdentified();
    DeviceFamily = 96;
    EXPECT_EQ(trial.Restore([](int) { FAIL(); }), 0);
    ASSERT_TRUE(IsOwed(OwedKind::JogWriteBack, 20, 1));

    SetRow(t, 1, JogSavedRow{3, 2, 180, 40, 1, 0}); // another drive of the family
    DeviceFamily = 20;
    DriveIdentified();
    t.TakeWrites();
    t.TakeReads();
    WriteOwed(20);
    EXPECT_EQ(t.TakeWrites(), std::vector<Write>{});
    EXPECT_TRUE(TakeOwedReport().Empty()) << "the write-back waits for its drive";
    EXPECT_TRUE(IsOwed(OwedKind::JogSpeedZero, 20, 1));
    EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, 20, 1));
}

// A stop owed before the drive was identified, written to it after its check read failed: the
// trial the window then begins sets the drive to the trial's values, which no longer tell whether
// it was the stop's drive. It stays owed.
TEST(JogTrialOnDrive, ATrialBegunOnTheDriveLeavesAStopWrittenBlindOwed) {
    TrialRunTestDrive t(20);
    const std::uint16_t controlMode = trialrun::JogRegistersSingleAxis[trialrun::ControlMode];
    auto lost = LossyReads(t, controlMode);
    ASSERT_TRUE(t.Connect(1));
    SetRow(t, 1, UserRow);
    OwedWrite stop = JogSpeedZeroStop(1);
    stop.held = {{controlMode, 1, 1}, {trialrun::JogRegistersSingleAxis[trialrun::SpeedSource], 1, 1}};
    OweWrite(stop);
    DriveIdentified();
    lost->LoseNext(8);
    WriteOwed(20);
    ASSERT_EQ(t.drive.Register(trialrun::JogRegistersSingleAxis[trialrun::JogSpeed]), 0) << "written blind";
    JogTrial trial;
    trial.Save();
    ASSERT_TRUE(trial.ApplyOverrides(1));
    WriteOwed(20);
    EXPECT_TRUE(IsOwed(OwedKind::JogSpeedZero, 20, 1)) << "the trial's values tell nothing of the drive";
}

// A showing where a write-back owed to a drive identified before may be this drive's, not told apart
// yet: the override values it reads are the trial's, and its close does not write them back as the
// drive's own.
TEST(JogTrialOnDrive, AShowingThatCannotTellTheDriveTakesNoOverrideValueForItsOwn) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    const std::uint16_t controlMode = trialrun::JogRegistersSingleAxis[trialrun::ControlMode];
    SetRow(t, 1, JogSavedRow{1, 1, 100, 0, 3, 0}); // what an interrupted trial leaves
    OwedWrite stop = JogSpeedZeroStop(1);
    stop.held = {{controlMode, 1, 1}};
    OweWrite(stop);
    OwedWrite back{OwedKind::JogWriteBack, 20, 1, {{controlMode, 2}}, true, 1};
    back.held = {{controlMode, 1, 1}};
    OweWrite(back);
    DriveIdentified();
    JogTrial trial;
    trial.Save();
    EXPECT_FALSE(trial.ReadCells(1)[trialrun::ControlMode]) << "1 is the trial's";
    t.TakeWrites();
    trial.ApplyOverrides(1);
    trial.Restore({});
    const std::vector<std::uint16_t> written = t.WritesTo(controlMode);
    EXPECT_EQ(std::count(written.begin(), written.end(), 1), 1) << "the override only, not written back as its own";
}

// The drive takes one write and its adapter goes before the answer.
class TakenThenUnplugged : public sim::Behaviour {
public:
    TakenThenUnplugged(std::uint16_t reg, std::uint16_t value) : reg_(reg), value_(value) {}
    std::optional<sim::Answer> Handle(sim::SimDrive& drive, const sim::Request& r) override {
        if (!armed_ || r.function != 6 || r.Word(1) != reg_ || r.Word(3) != value_)
            return std::nullopt;
        armed_ = false;
        drive.MasterWrite(reg_, value_);
        drive.Unplug();
        return sim::Answer{{}, sim::Check::Crc, true};
    }

private:
    std::uint16_t reg_;
    std::uint16_t value_;
    bool armed_ = true;
};

// A write the drive took just before the port went counts as what the trial may have left: a
// trial's write (forced enable 1) or one of the close's write-back (the user's control mode). The
// same drive back gets its own settings.
TEST(JogTrialOnDrive, AWriteTakenAsThePortWentIsWhatTheTrialMayHaveLeft) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "the close's write" : "the trial's write");
        TrialRunTestDrive t(20);
        ASSERT_TRUE(t.Connect(1));
        JogTrial trial;
        ASSERT_NO_FATAL_FAILURE(BeginTrial(t, trial));
        const trialrun::JogParameter parameter = close ? trialrun::ControlMode : trialrun::ForcedEnable;
        const std::uint16_t reg = trialrun::JogRegistersSingleAxis[parameter];
        const std::uint16_t value = close ? UserRow[parameter] : 1;
        t.drive.AddBehaviour(std::make_shared<TakenThenUnplugged>(reg, value));
        if (close) {
            EXPECT_THROW(trial.Restore({}), CSerialException);
        } else {
            ASSERT_EQ(trial.Write(1, trialrun::JogSpeed, 0), LinkDone);
            EXPECT_THROW(trial.Write(1, parameter, value), CSerialException);
        }
        ASSERT_EQ(t.drive.Register(reg), value) << "the drive took it";
        trial.Owe();
        ASSERT_TRUE(t.drive.Replug());
        ASSERT_TRUE(t.Reopen());
        EXPECT_TRUE(WriteOwed(20));
        EXPECT_EQ(DriveRow(t, 1), UserRow);
        EXPECT_EQ(TakeOwedReport().writtenBack, 1);
    }
}

} // namespace
