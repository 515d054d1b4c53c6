#include "tools/PositionTrialRun.h"

#include <gtest/gtest.h>

#include <string>

#include "MessageBoxRecorder.h"
#include "core/OwedWrites.h"
#include "tests/tools/core/TrialRunTestDrive.h"
#include "tools/TrialRunRegisters.h"

using namespace trialtest;

namespace {

constexpr const char* LeaveQuestion =
    "Drives of a family cannot be told apart, and position inching mode was interrupted on axis 1 of a drive of "
    "family 20: leave it on this drive (servo off)?";

// The leave owed after a lost link is never written on a guess: no register tells inching mode. A
// drive of the family whose servo is on (a jog forced it on) is asked, and No writes nothing; it is
// not asked again while it stays identified. A drive whose servo is off is not asked. The drive in
// inching mode, found later, is asked too, and Yes leaves the mode there.
TEST(PositionModeLeaveOwed, IsAskedOfADriveWhoseServoIsOnAndWrittenOnlyOnYes) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    bool written = false;
    ASSERT_EQ(WritePositionCommand(20, 1, trialrun::EnterPositionMode, written), LinkDone);
    ASSERT_TRUE(t.trial->PositionModeActive(1));
    OweWrite(PositionModeLeaveStop(20, 1));

    // Another drive of the family on the line: not in inching mode, its servo forced on.
    t.drive.MasterWrite(trialrun::TakeEffectCommandRegister, trialrun::LeavePositionMode);
    t.trial->ForceServoOn(t.drive, 1);
    ASSERT_EQ(t.drive.Register(trialrun::ServoStateRegister), trialrun::ServoOnState);
    t.TakeWrites();
    DriveIdentified();
    {
        MessageBoxRecorder boxes;
        boxes.Expect(LeaveQuestion, IDNO, ApplicationTitle);
        WriteOwed(20);
        WriteOwed(20); // the view's retry
        boxes.VerifyAllShown();
    }
    EXPECT_EQ(t.TakeWrites(), std::vector<Write>{}) << "nothing without Yes";
    EXPECT_EQ(t.drive.Register(trialrun::ServoStateRegister), trialrun::ServoOnState);
    EXPECT_TRUE(IsOwed(OwedKind::PositionModeLeave, 20, 1));

    // A drive whose servo is off: nothing to ask.
    t.drive.MasterWrite(trialrun::JogRegistersSingleAxis[trialrun::ForcedEnable], 0);
    DriveIdentified();
    {
        MessageBoxRecorder boxes;
        WriteOwed(20);
    }
    EXPECT_EQ(t.TakeWrites(), std::vector<Write>{});

    // The drive in inching mode back.
    t.drive.MasterWrite(trialrun::TakeEffectCommandRegister, trialrun::EnterPositionMode);
    t.TakeWrites();
    DriveIdentified();
    {
        MessageBoxRecorder boxes;
        boxes.Expect(LeaveQuestion, IDYES, ApplicationTitle);
        WriteOwed(20);
        boxes.VerifyAllShown();
    }
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{trialrun::TakeEffectCommandRegister, trialrun::LeavePositionMode}}));
    EXPECT_FALSE(t.trial->PositionModeActive(1));
    EXPECT_FALSE(AnythingOwed(20));
}

// Entering inching mode switches the servo on: a leave owed before the drive was identified and not
// yet judged does not take that servo for the one it was owed to.
TEST(PositionModeLeaveOwed, GoesNotToADriveInAnInchingModeEnteredSince) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    OwedWrite leave = PositionModeLeaveStop(20, 1);
    leave.held.push_back({trialrun::JogRegistersSingleAxis[trialrun::ForcedEnable], 0, 0});
    OweWrite(leave);
    DriveIdentified();
    bool written = false;
    ASSERT_EQ(WritePositionCommand(20, 1, trialrun::EnterPositionMode, written), LinkDone);
    t.TakeWrites();
    WriteOwed(20);
    EXPECT_EQ(t.TakeWrites(), std::vector<Write>{});
    EXPECT_TRUE(t.trial->PositionModeActive(1)) << "the mode entered now stays";
}

// A leave whose answer the line lost, owed to the drive, and inching mode entered again on that
// axis before a read told whether the drive took it: the window's own leave leaves the new mode,
// and the old one, owed no more, does not leave it under the window.
TEST(PositionModeLeaveOwed, EnteringTheModeAgainEndsALeaveStillOwedToThatAxis) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    bool written = false;
    ASSERT_EQ(WritePositionCommand(20, 1, trialrun::EnterPositionMode, written), LinkDone);
    auto lossy = std::make_shared<sim::LostWrites>(trialrun::TakeEffectCommandRegister, trialrun::LeavePositionMode);
    lossy->LoseOnlyTheAnswers();
    t.drive.AddBehaviour(lossy);
    lossy->LoseNext(8);
    EXPECT_EQ(SendOwedStop(PositionModeLeaveStop(20, 1)), OwedOutcome::Owed);
    ASSERT_FALSE(t.trial->PositionModeActive(1)) << "the drive took it";
    ASSERT_EQ(WritePositionCommand(20, 1, trialrun::EnterPositionMode, written), LinkDone);
    ASSERT_TRUE(t.trial->PositionModeActive(1));
    EXPECT_TRUE(WriteOwed(20));
    EXPECT_TRUE(t.trial->PositionModeActive(1)) << "the mode entered now stays";
    EXPECT_FALSE(AnythingOwed(20));
}

struct LateCase {
    int family;
    int axes;
    int lateMs;
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << "family " << c.family << ", writes answered " << c.lateMs << " ms late";
}

class PositionCommandsAnsweredLate : public ::testing::TestWithParam<LateCase> {};

// A drive that acts on every write at once and answers it only 150 or 70 ms later: entering
// position inching mode, each inching step and leaving act once, counted at the drive, and the
// axis stands 100 pulses on for the one step.
TEST_P(PositionCommandsAnsweredLate, EachActsOnce) {
    const LateCase& c = GetParam();
    TrialRunTestDrive t(c.family);
    ASSERT_TRUE(t.Connect(c.axes));
    sim::Faults late;
    late.lateWriteMilliseconds = c.lateMs;
    t.drive.SetFaults(late);
    bool written = false;
    for (std::uint16_t word : {trialrun::EnterPositionMode, trialrun::InchCcw, trialrun::LeavePositionMode}) {
        EXPECT_EQ(WritePositionCommand(c.family, 1, word, written), LinkDone);
        EXPECT_TRUE(written);
        EXPECT_EQ(t.drive.CommandsExecuted(word), 1) << std::hex << word;
    }
    EXPECT_EQ(t.trial->InchCommands(1), 1);
    EXPECT_EQ(t.trial->Position(1), trialrun::InchPulses);
}

// The leave owed to the drive goes as a command too: it acts once, and nothing is owed after it.
TEST_P(PositionCommandsAnsweredLate, TheOwedLeaveActsOnce) {
    const LateCase& c = GetParam();
    TrialRunTestDrive t(c.family);
    ASSERT_TRUE(t.Connect(c.axes));
    bool written = false;
    ASSERT_EQ(WritePositionCommand(c.family, 1, trialrun::EnterPositionMode, written), LinkDone);
    ASSERT_TRUE(t.trial->PositionModeActive(1));
    sim::Faults late;
    late.lateWriteMilliseconds = c.lateMs;
    t.drive.SetFaults(late);
    EXPECT_NE(SendOwedStop(PositionModeLeaveStop(c.family, 1)), OwedOutcome::Owed);
    EXPECT_EQ(t.drive.CommandsExecuted(trialrun::LeavePositionMode), 1);
    EXPECT_FALSE(t.trial->PositionModeActive(1));
    EXPECT_FALSE(AnythingOwed(c.family));
}

INSTANTIATE_TEST_SUITE_P(Late, PositionCommandsAnsweredLate,
                         ::testing::Values(LateCase{20, 1, 150}, LateCase{20, 1, 70}, LateCase{144, 6, 150}),
                         [](const auto& info) {
                             return "family" + std::to_string(info.param.family) + "_" +
                                    std::to_string(info.param.lateMs) + "ms";
                         });
} // namespace
