#include "core/OwedWrites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "MessageBoxRecorder.h"
#include "core/DriveCommandHelper.h"
#include "core/SerialPort.h"
#include "platform/EventPump.h"
#include "sim/TrialRun.h"
#include "tests/tools/core/TrialRunTestDrive.h"
#include "tools/TrialRunRegisters.h"

namespace {
using trialtest::Write;

constexpr int Family = 20;
constexpr std::uint16_t JogSpeed = trialrun::JogRegistersSingleAxis[trialrun::JogSpeed];
constexpr std::uint16_t ForcedEnable = trialrun::JogRegistersSingleAxis[trialrun::ForcedEnable];
constexpr std::uint16_t ControlMode = trialrun::JogRegistersSingleAxis[trialrun::ControlMode];
constexpr std::uint16_t SpeedSource = trialrun::JogRegistersSingleAxis[trialrun::SpeedSource];

constexpr std::uint16_t StatusRegister = trialrun::TakeEffectCommandRegister + 1;

constexpr Write SpeedZero{JogSpeed, 0};
constexpr Write TakeEffect{trialrun::TakeEffectCommandRegister, trialrun::TakeEffectCommand};

OwedWrite JogStop(int family = Family) {
    return OwedWrite{OwedKind::JogSpeedZero, family, 1, {{JogSpeed, 0}}, true, 1};
}

// A single-axis drive turning at 100 r/min in a speed jog, as the link loss left it.
class OwedWritesOnDrive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(t.Connect(1));
        t.trial->ForceServoOn(drive, 1);
        drive.MasterWrite(ControlMode, 1); // the jog's setup
        drive.MasterWrite(SpeedSource, 1);
        drive.MasterWrite(JogSpeed, 100);
        drive.MasterWrite(trialrun::TakeEffectCommandRegister, trialrun::TakeEffectCommand);
        ASSERT_EQ(trial->TurningSpeed(1), 100);
        // The jog's handshake ends with its status register cleared.
        ASSERT_TRUE(Answered());
        drive.SetRegister(StatusRegister, 0);
        TakeWrites();
    }
    void TearDown() override { SetEventPump({}); }
    std::vector<Write> TakeWrites() { return t.TakeWrites(); }
    // The drive answers the take-effect's command a few ms after it: until its done word stands.
    bool Answered() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (drive.Register(StatusRegister) != trialrun::TakeEffectDone && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return drive.Register(StatusRegister) == trialrun::TakeEffectDone;
    }
    // The drive answers a command in a few ms: until it turns at that speed.
    bool ProcessEventsUntilTurning(int speed) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (trial->TurningSpeed(1) != speed && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return trial->TurningSpeed(1) == speed;
    }

public:
    // The link opened again on the drive's line (a new one after a replug).
    void Reopen() { ASSERT_TRUE(t.Reopen()); }

    trialtest::TrialRunTestDrive t{Family};
    sim::SimDrive& drive = t.drive;
    std::shared_ptr<sim::AuxiliaryCommands>& aux = t.aux;
    std::shared_ptr<sim::TrialRun>& trial = t.trial;
};

TEST_F(OwedWritesOnDrive, AStopTheDriveTakesIsNoLongerOwed) {
    EXPECT_EQ(SendOwedStop(JogStop()), OwedOutcome::TookEffect);
    EXPECT_FALSE(AnythingOwed(Family));
    EXPECT_EQ(TakeWrites(), (std::vector<Write>{{JogSpeed, 0},
                                                {trialrun::TakeEffectCommandRegister, trialrun::TakeEffectCommand},
                                                {trialrun::TakeEffectCommandRegister + 1, 0}}));
    EXPECT_EQ(trial->TurningSpeed(1), 0);
}

// Every way a write can miss the drive leaves the stop owed; the drive answering again takes it.
struct MissCase {
    const char* name;
    std::function<void(OwedWritesOnDrive&)> miss;
    std::function<void(OwedWritesOnDrive&)> back;
    Write first; // the first write once the drive is back: the first part the drive did not take
};

void PrintTo(const MissCase& c, std::ostream* os) {
    *os << c.name;
}

class OwedStopMisses : public OwedWritesOnDrive, public ::testing::WithParamInterface<MissCase> {};

TEST_P(OwedStopMisses, TheStopStaysOwedUntilTheDriveTakesIt) {
    const MissCase& c = GetParam();
    c.miss(*this);
    try {
        EXPECT_EQ(SendOwedStop(JogStop()), OwedOutcome::Owed);
    } catch (const CSerialException&) {
        // a vanished port: the stop was asked for and stays owed all the same
    }
    EXPECT_TRUE(AnythingOwed(Family));
    EXPECT_TRUE(IsOwed(OwedKind::JogSpeedZero, 1));
    EXPECT_EQ(trial->TurningSpeed(1), 100) << "the drive keeps turning while the stop is owed";

    c.back(*this);
    TakeWrites();
    EXPECT_TRUE(WriteOwed(Family));
    EXPECT_FALSE(AnythingOwed(Family));
    const auto writes = TakeWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), c.first) << "the stop is the first write";
    EXPECT_EQ(trial->TurningSpeed(1), 0);
}

void Answering(OwedWritesOnDrive& t) {
    t.drive.SetFaults(sim::Faults{});
}

void Reopened(OwedWritesOnDrive& t) {
    t.Reopen();
    Answering(t);
}

void PluggedBack(OwedWritesOnDrive& t) {
    ASSERT_TRUE(t.drive.Replug());
    t.Reopen();
}

INSTANTIATE_TEST_SUITE_P(
    Misses, OwedStopMisses,
    ::testing::Values(
        MissCase{"SilentDrive", [](OwedWritesOnDrive& t) { t.drive.SetFaults(sim::Faults{.silent = true}); }, Answering,
                 SpeedZero},
        MissCase{"UnusableAnswer128", [](OwedWritesOnDrive& t) { t.drive.SetFaults(sim::Faults{.exceptionCode = 1}); },
                 Answering, SpeedZero},
        MissCase{"WriteError133", [](OwedWritesOnDrive& t) { t.drive.SetFaults(sim::Faults{.exceptionCode = 4}); },
                 Answering, SpeedZero},
        MissCase{"ClosedPort", [](OwedWritesOnDrive&) { CloseDriveLink(); }, Reopened, SpeedZero},
        MissCase{"VanishedPort", [](OwedWritesOnDrive& t) { t.drive.Unplug(); }, PluggedBack, SpeedZero},
        // The take-effect's command is part of the stop: the speed alone turns nothing off.
        MissCase{"TakeEffectCommandMissed",
                 [](OwedWritesOnDrive& t) { t.drive.SetFaults(sim::Faults{.answersBeforeSilence = 1}); }, Answering,
                 TakeEffect}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OwedWritesOnDrive, OnlyADriveOfTheStopsFamilyGetsIt) {
    CloseDriveLink();
    EXPECT_EQ(SendOwedStop(JogStop()), OwedOutcome::Owed);
    Reopen();
    TakeWrites();
    EXPECT_TRUE(WriteOwed(144)) << "nothing is owed to that family";
    EXPECT_TRUE(TakeWrites().empty()) << "another family's registers mean something else";
    EXPECT_TRUE(AnythingOwed(Family));
    EXPECT_TRUE(WriteOwed(Family));
    EXPECT_EQ(trial->TurningSpeed(1), 0);
}

// Asked for while a take-effect handshake waits (its waits handle events): the stop's write goes
// at once, its own take-effect follows the running one instead of answering its done word.
TEST_F(OwedWritesOnDrive, AStopDuringAHandshakeWritesAtOnceAndTakesEffectAfterIt) {
    drive.MasterWrite(JogSpeed, 200);
    OwedOutcome nested = OwedOutcome::TookEffect;
    bool sent = false;
    SetEventPump([&](int) {
        if (!sent) {
            sent = true;
            nested = SendOwedStop(JogStop());
        }
    });
    DriveCommandHelper helper;
    helper.pumpDuringWaits = true;
    EXPECT_EQ(helper.CommitParameterChangeForAxis(1, 1, false), 1);
    SetEventPump({});
    EXPECT_EQ(nested, OwedOutcome::Owed);
    EXPECT_EQ(drive.Register(JogSpeed), 0) << "written while the handshake waited";
    EXPECT_TRUE(AnythingOwed(Family)) << "its take-effect is still owed";
    EXPECT_TRUE(WriteOwed(Family));
    const auto writes = TakeWrites();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0], (Write{trialrun::TakeEffectCommandRegister, trialrun::TakeEffectCommand}));
    EXPECT_EQ(writes[1], (Write{JogSpeed, 0}));
    EXPECT_EQ(writes[2], (Write{trialrun::TakeEffectCommandRegister + 1, 0}));
    EXPECT_EQ(writes[3], (Write{trialrun::TakeEffectCommandRegister, trialrun::TakeEffectCommand}));
    EXPECT_EQ(trial->TurningSpeed(1), 0);
}

// Older stops go first; one of the same kind and axis is replaced, not written twice.
TEST_F(OwedWritesOnDrive, OwedStopsGoOldestFirstAndOncePerKindAndAxis) {
    CloseDriveLink();
    SendOwedStop(OwedWrite{OwedKind::JogServoOff, Family, 1, {{ForcedEnable, 0}}, true, 1});
    SendOwedStop(JogStop());
    SendOwedStop(JogStop());
    Reopen();
    TakeWrites();
    EXPECT_TRUE(WriteOwed(Family));
    const auto writes = TakeWrites();
    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(writes[0], (Write{ForcedEnable, 0}));
    EXPECT_EQ(writes[3], (Write{JogSpeed, 0}));
    EXPECT_EQ(drive.Register(trialrun::ServoStateRegister), trialrun::ServoReadyState);
}

// A trial window's write-back of the drive's own settings, owed before a stop, still follows it:
// a drive still moving is stopped first.
TEST_F(OwedWritesOnDrive, AWriteBackFollowsEveryStopOwedToTheFamily) {
    CloseDriveLink();
    OweWrite(OwedWrite{OwedKind::JogWriteBack, Family, 1, {{ControlMode, 2}, {ForcedEnable, 0}}, true, 1});
    EXPECT_EQ(SendOwedStop(JogStop()), OwedOutcome::Owed);
    Reopen();
    TakeWrites();
    EXPECT_TRUE(WriteOwed(Family));
    EXPECT_EQ(TakeOwedReport().writtenBack, 1);
    const auto writes = TakeWrites();
    ASSERT_EQ(writes.size(), 7u);
    EXPECT_EQ(writes[0], SpeedZero) << "the stop first";
    EXPECT_EQ(writes[1], TakeEffect);
    EXPECT_EQ(writes[3], (Write{ControlMode, 2}));
    EXPECT_EQ(writes[4], (Write{ForcedEnable, 0}));
    EXPECT_EQ(writes[5], TakeEffect);
    EXPECT_EQ(drive.Register(ControlMode), 2);
    EXPECT_EQ(drive.Register(trialrun::ServoStateRegister), trialrun::ServoReadyState);
    EXPECT_TRUE(WriteOwed(Family));
    EXPECT_TRUE(TakeOwedReport().Empty()) << "each write-back is told once";
}

// A stop the drive did not take (its write, or its take-effect's command, lost on the line) holds
// back the write-back of its axis: written now, the stop's retry would go over the drive's own
// jog speed. The write-back goes after the attempt that the drive acknowledged; another axis'
// write-back does not wait for it.
struct StopNotTakenCase {
    const char* name;
    Write lost;
};

void PrintTo(const StopNotTakenCase& c, std::ostream* os) {
    *os << c.name;
}

class AStopNotTaken : public OwedWritesOnDrive, public ::testing::WithParamInterface<StopNotTakenCase> {};

TEST_P(AStopNotTaken, HoldsBackItsAxisWriteBack) {
    auto lossy = std::make_shared<sim::LostWrites>(GetParam().lost.reg, GetParam().lost.value);
    drive.AddBehaviour(lossy);
    constexpr std::uint16_t UserJogSpeed = 300;
    OweWrite(OwedWrite{OwedKind::JogWriteBack, Family, 1, {{ControlMode, 2}, {JogSpeed, UserJogSpeed}}, true, 1});
    OweWrite(OwedWrite{OwedKind::JogWriteBack, Family, 2, {{SpeedSource, 0}}, false, 1});
    lossy->LoseNext(8);
    EXPECT_EQ(SendOwedStop(JogStop()), OwedOutcome::Owed);
    EXPECT_EQ(lossy->Lost(), 8);
    EXPECT_EQ(drive.Register(ControlMode), 1) << "no write-back before the stop's acknowledgement";
    EXPECT_EQ(drive.Register(SpeedSource), 0) << "another axis' write-back goes";
    EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, Family, 1));
    EXPECT_EQ(TakeOwedReport().writtenBack, 1);

    TakeWrites();
    EXPECT_TRUE(WriteOwed(Family));
    const auto writes = TakeWrites();
    const auto back = std::find(writes.begin(), writes.end(), Write{ControlMode, 2});
    ASSERT_NE(back, writes.end());
    EXPECT_NE(std::find(writes.begin(), back, TakeEffect), back) << "the write-back after the stop took effect";
    EXPECT_EQ(std::find(back, writes.end(), SpeedZero), writes.end()) << "no stop after the write-back";
    EXPECT_EQ(drive.Register(JogSpeed), UserJogSpeed);
    EXPECT_EQ(trial->TurningSpeed(1), 0);
    EXPECT_EQ(TakeOwedReport().writtenBack, 1);
}

INSTANTIATE_TEST_SUITE_P(Lost, AStopNotTaken,
                         ::testing::Values(StopNotTakenCase{"ItsWrite", SpeedZero},
                                           StopNotTakenCase{"ItsTakeEffect", TakeEffect}),
                         [](const auto& info) { return std::string(info.param.name); });

// What is owed to one family is not replaced by the same owed to another: each drive gets its own
// when it comes back. One handed over to a window is no longer written from here.
TEST_F(OwedWritesOnDrive, EachFamilyKeepsWhatItIsOwedUntilAWindowTakesItOver) {
    const OwedWrite ours{OwedKind::JogWriteBack, Family, 1, {{ForcedEnable, 0}}, true, 1};
    OweWrite(ours);
    OweWrite(OwedWrite{OwedKind::JogWriteBack, 144, 1, {{0x2062, 0}}, true, 6});
    EXPECT_TRUE(AnythingOwed(Family));
    EXPECT_TRUE(AnythingOwed(144));
    EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, Family, 1));
    EXPECT_FALSE(IsOwed(OwedKind::JogWriteBack, Family, 2));

    const std::optional<OwedWrite> taken = TakeOwed(OwedKind::JogWriteBack, Family, 1);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->writes, ours.writes);
    EXPECT_FALSE(AnythingOwed(Family)) << "the window owes it now";
    EXPECT_FALSE(TakeOwed(OwedKind::JogWriteBack, Family, 1).has_value());
    TakeWrites();
    EXPECT_TRUE(WriteOwed(Family));
    EXPECT_TRUE(TakeWrites().empty());
    EXPECT_TRUE(AnythingOwed(144));
    ForgetOwed();
}

// ---- A stop owed before the drive was identified: only to the drive that needs it

// The jog's stop as the window owes it: with what its trial left on the axis.
OwedWrite CheckedJogStop() {
    OwedWrite stop = JogStop();
    stop.held = {{ControlMode, 1, 1, "control mode"},
                 {SpeedSource, 1, 1, "speed instruction source"},
                 {JogSpeed, 100, 100, "internal jog speed"},
                 {ForcedEnable, 1, 1, "forced enable"}};
    return stop;
}

struct EarlierStopCase {
    const char* name;
    bool otherDrive;        // the drive identified holds another control mode
    bool checkLost;         // the check's first read lost for one attempt (8 sends)
    bool trialBegins;       // a trial then sets the drive to the trial's values
    bool writtenAtOnce;     // the stop goes out at the identification
    bool owedAfterTheRetry; // still owed once a read answered
};

void PrintTo(const EarlierStopCase& c, std::ostream* os) {
    *os << c.name;
}

class AStopOwedBeforeTheIdentification : public OwedWritesOnDrive,
                                         public ::testing::WithParamInterface<EarlierStopCase> {};

TEST_P(AStopOwedBeforeTheIdentification, GoesOnlyToTheDriveThatNeedsIt) {
    const EarlierStopCase& c = GetParam();
    auto lost = std::make_shared<sim::LostReadAnswers>(std::vector<std::uint16_t>{ControlMode});
    lost->Arm(false);
    drive.AddBehaviour(lost);
    CloseDriveLink();
    OweWrite(CheckedJogStop());
    if (c.otherDrive)
        drive.SetRegister(ControlMode, 3);
    Reopen();
    lost->LoseNext(c.checkLost ? 8 : 0);
    TakeWrites();
    DriveIdentified();
    WriteOwed(Family);
    const std::vector<Write> first = TakeWrites();
    if (c.writtenAtOnce) {
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first.front(), SpeedZero);
        EXPECT_EQ(trial->TurningSpeed(1), 0);
    } else {
        EXPECT_EQ(first, std::vector<Write>{}) << "nothing for a drive in another state";
        EXPECT_EQ(drive.Register(JogSpeed), 100);
    }
    if (c.trialBegins) {
        TrialBeginsOnDrive();
        drive.MasterWrite(ControlMode, 1);
    }
    WriteOwed(Family);
    EXPECT_EQ(TakeWrites(), std::vector<Write>{}) << "written once at most";
    EXPECT_EQ(IsOwed(OwedKind::JogSpeedZero, Family, 1), c.owedAfterTheRetry);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, AStopOwedBeforeTheIdentification,
    ::testing::Values(EarlierStopCase{"TheTrialsDrive", false, false, false, true, false},
                      EarlierStopCase{"AnotherDrive", true, false, false, false, true},
                      EarlierStopCase{"CheckReadLostOnTheTrialsDrive", false, true, false, true, false},
                      EarlierStopCase{"CheckReadLostOnAnotherDrive", true, true, false, true, true},
                      // Written blind, then a trial sets the drive to the trial's values before a read
                      // could tell: they say nothing of which drive it is.
                      EarlierStopCase{"ATrialBeginsBeforeAReadTells", true, true, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The take-effect's command word whose answer the line lost: the status register tells whether the
// drive took it, and a done word an earlier exchange left standing does not pass for it.
TEST_F(OwedWritesOnDrive, ATakeEffectLostOnItsWayIsSentAgainThoughADoneWordStood) {
    drive.SetRegister(StatusRegister, trialrun::TakeEffectDone);
    auto lossy = std::make_shared<sim::LostWrites>(trialrun::TakeEffectCommandRegister, trialrun::TakeEffectCommand);
    drive.AddBehaviour(lossy);
    lossy->LoseNext(8);
    const int before = trial->TakeEffects(1);
    EXPECT_EQ(SendOwedStop(JogStop()), OwedOutcome::Owed);
    EXPECT_EQ(trial->TakeEffects(1), before) << "the drive never saw it";
    EXPECT_EQ(trial->TurningSpeed(1), 100);
    EXPECT_TRUE(WriteOwed(Family));
    EXPECT_EQ(trial->TakeEffects(1), before + 1);
    EXPECT_EQ(trial->TurningSpeed(1), 0);
}

// A take-effect the drive took though every answer to its command was lost is not sent again: the
// single-axis handshake reads the done word after it, the six-axis one ends at the silent command
// and the next attempt reads it.
class ATakeEffectTakenWithoutAnAnswer : public ::testing::TestWithParam<int> {};

TEST_P(ATakeEffectTakenWithoutAnAnswer, IsNotSentAgain) {
    const int family = GetParam();
    const int axes = family == 144 ? 6 : 1;
    trialtest::TrialRunTestDrive t(family);
    ASSERT_TRUE(t.Connect(axes));
    const std::uint16_t jogSpeed = trialrun::JogRegister(family, 1, trialrun::JogSpeed);
    const std::uint16_t command = axes > 1 ? trialrun::MultiAxisCommandRegister : trialrun::TakeEffectCommandRegister;
    t.trial->ForceServoOn(t.drive, 1);
    t.drive.MasterWrite(trialrun::JogRegister(family, 1, trialrun::ControlMode), 1);
    t.drive.MasterWrite(trialrun::JogRegister(family, 1, trialrun::SpeedSource), 1);
    t.drive.MasterWrite(jogSpeed, 100);
    t.drive.MasterWrite(command, trialrun::TakeEffectCommand);
    ASSERT_EQ(t.trial->TurningSpeed(1), 100);
    auto lossy = std::make_shared<sim::LostWrites>(command, trialrun::TakeEffectCommand);
    lossy->LoseOnlyTheAnswers();
    t.drive.AddBehaviour(lossy);
    lossy->LoseNext(8);
    SendOwedStop(OwedWrite{OwedKind::JogSpeedZero, family, 1, {{jogSpeed, 0}}, true, axes});
    EXPECT_EQ(t.trial->TurningSpeed(1), 0) << "the drive took it";
    const int taken = t.trial->TakeEffects(1);
    EXPECT_TRUE(WriteOwed(family));
    EXPECT_EQ(t.trial->TakeEffects(1), taken) << "not again";
    EXPECT_FALSE(AnythingOwed(family));
}

INSTANTIATE_TEST_SUITE_P(Families, ATakeEffectTakenWithoutAnAnswer, ::testing::Values(20, 144));

// The position trial run's leave whose answer the line lost: a drive whose servo is off took it.
// Asked again by the window, which did not hear of it, there is nothing to send.
TEST_F(OwedWritesOnDrive, ALeaveWhoseAnswerWasLostIsNotSentToADriveThatTookIt) {
    drive.MasterWrite(trialrun::TakeEffectCommandRegister, trialrun::EnterPositionMode);
    ASSERT_TRUE(trial->PositionModeActive(1));
    OwedWrite leave{OwedKind::PositionModeLeave,
                    Family,
                    1,
                    {{trialrun::TakeEffectCommandRegister, trialrun::LeavePositionMode}},
                    false,
                    1};
    leave.writeKind = WriteKind::Command;
    leave.held = {{trialrun::ServoStateRegister, trialrun::ServoOnState, trialrun::ServoOnState}};
    auto lossy = std::make_shared<sim::LostWrites>(trialrun::TakeEffectCommandRegister, trialrun::LeavePositionMode);
    lossy->LoseOnlyTheAnswers();
    drive.AddBehaviour(lossy);
    lossy->LoseNext(8);
    EXPECT_EQ(SendOwedStop(leave), OwedOutcome::Owed);
    ASSERT_FALSE(trial->PositionModeActive(1)) << "the drive took it";
    TakeWrites();
    SendOwedStop(leave); // the window, which did not hear of it, asks again
    EXPECT_EQ(TakeWrites(), std::vector<Write>{}) << "the servo is off: the drive took it";
    EXPECT_TRUE(WriteOwed(Family));
    EXPECT_FALSE(AnythingOwed(Family));
    EXPECT_NE(SendOwedStop(leave), OwedOutcome::Owed);
    EXPECT_EQ(TakeWrites(), std::vector<Write>{}) << "no leave again";
}

// Interrupted jogs left two drives of the family holding the same values: the drive identified
// holds what either is owed, and the user is asked which values are its own, each set in turn.
// Yes puts that set back; No to both writes nothing and says what the drive holds. Either way
// this drive is not asked again while it stays identified, and a set not chosen stays owed for
// its own drive.
struct AlikeCase {
    const char* name;
    std::vector<int> answers; // to the first question, then to the second
    int chosen;               // the set put back, -1 none
};

void PrintTo(const AlikeCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteBacksOfDrivesLeftAlike : public OwedWritesOnDrive, public ::testing::WithParamInterface<AlikeCase> {};

constexpr const char* AlikeStart =
    "Jogs were interrupted on axis 1 of 2 drives of family 20 before they put those drives' own settings back. This "
    "drive holds what the jogs left there: control mode 1, speed instruction source 1. Drives of a family cannot be "
    "told apart. Before its jog one of them held: ";

TEST_P(WriteBacksOfDrivesLeftAlike, TheUserIsAskedWhichValuesAreThisDrives) {
    const AlikeCase& c = GetParam();
    const std::vector<HeldRegister> trialState = {{ControlMode, 1, 1, "control mode"},
                                                  {SpeedSource, 1, 1, "speed instruction source"}};
    OwedWrite first{OwedKind::JogWriteBack, Family, 1, {{ControlMode, 2}, {SpeedSource, 0}}, true, 1};
    first.held = trialState;
    first.notPutBack = "control mode 2, speed instruction source 0";
    OwedWrite second = first;
    second.writes = {{ControlMode, 3}, {SpeedSource, 2}};
    second.notPutBack = "control mode 3, speed instruction source 2";
    DriveIdentified();
    OweWrite(first);
    DriveIdentified();
    OweWrite(second);
    DriveIdentified();
    TakeWrites();
    {
        MessageBoxRecorder boxes;
        boxes.Expect(std::string(AlikeStart) + first.notPutBack +
                         ". Is this that drive? Yes puts those back; No asks about the next one.",
                     c.answers.at(0));
        if (c.answers.size() > 1)
            boxes.Expect(std::string(AlikeStart) + second.notPutBack +
                             ". Is this that drive? Yes puts those back; No puts none back.",
                         c.answers.at(1));
        WriteOwed(Family);
        WriteOwed(Family); // the view's retry: nothing asked again
        boxes.VerifyAllShown();
    }
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> sets[] = {first.writes, second.writes};
    if (c.chosen >= 0) {
        EXPECT_EQ(drive.Register(ControlMode), sets[c.chosen][0].second);
        EXPECT_EQ(drive.Register(SpeedSource), sets[c.chosen][1].second);
        EXPECT_TRUE(TakeOwedReport().Empty()) << "the question was the box";
    } else {
        EXPECT_EQ(TakeWrites(), std::vector<Write>{}) << "nothing written";
        EXPECT_EQ(drive.Register(ControlMode), 1);
        EXPECT_EQ(OwedReportText(TakeOwedReport()),
                  "Nothing was put back: the drive holds control mode 1, speed instruction source 1.");
    }
    EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, Family, 1)) << "a set not chosen is owed on for its own drive";

    // Another drive of the family holding the trial's values: asked about what is still owed.
    drive.SetRegister(ControlMode, 1);
    drive.SetRegister(SpeedSource, 1);
    DriveIdentified();
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDNO);
    WriteOwed(Family);
    EXPECT_EQ(boxes.Count(), c.chosen >= 0 ? 1 : 2) << "the set put back is owed no more";
}

INSTANTIATE_TEST_SUITE_P(Answers, WriteBacksOfDrivesLeftAlike,
                         ::testing::Values(AlikeCase{"YesToTheFirst", {IDYES}, 0},
                                           AlikeCase{"YesToTheSecond", {IDNO, IDYES}, 1},
                                           AlikeCase{"NoToBoth", {IDNO, IDNO}, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop written after its check read failed to a drive that turns out not to hold the jog's
// settings: the box says what it did to that drive.
TEST_F(OwedWritesOnDrive, AStopAfterAFailedReadThatWasNotNeededIsSaid) {
    auto lost = std::make_shared<sim::LostReadAnswers>(std::vector<std::uint16_t>{ControlMode});
    lost->Arm(false);
    drive.AddBehaviour(lost);
    OweWrite(CheckedJogStop());
    // Another drive of the family: its own control mode, its stored jog speed 500, standing.
    drive.SetRegister(ControlMode, 3);
    drive.MasterWrite(JogSpeed, 500);
    DriveIdentified();
    lost->LoseNext(8);
    WriteOwed(Family);
    ASSERT_EQ(lost->Lost(), 8);
    EXPECT_EQ(drive.Register(JogSpeed), 0) << "stopping is the safe side";
    EXPECT_TRUE(TakeOwedReport().Empty()) << "no read told yet";
    WriteOwed(Family);
    EXPECT_EQ(OwedReportText(TakeOwedReport()),
              "A stop owed to a jog interrupted on axis 1 of a drive of family 20 was written to this drive while a "
              "read of it failed; the drive did not hold that jog's settings, and its internal jog speed is 0 now "
              "(it held 500).");
    EXPECT_TRUE(IsOwed(OwedKind::JogSpeedZero, Family, 1)) << "owed on for the drive that needs it";
    WriteOwed(Family);
    EXPECT_TRUE(TakeOwedReport().Empty()) << "said once";
}

// A jog's stop written to a drive that held jog speed 0 already (the stop's write may have reached
// it before the link went, its take-effect not): no read tells it was the stop's drive, and it
// stays owed. The user's Yes to the write-back tells: the stop this drive took was its trial's.
TEST_F(OwedWritesOnDrive, AYesTellsWhoseStopTheDriveTook) {
    drive.SetRegister(JogSpeed, 0); // not taken effect: the motor turns on
    ASSERT_EQ(trial->TurningSpeed(1), 100);
    OwedWrite stop = CheckedJogStop();
    stop.identification = DriveIdentification();
    OwedWrite back{OwedKind::JogWriteBack, Family, 1, {{ControlMode, 2}, {SpeedSource, 0}, {JogSpeed, 300}}, true, 1};
    back.held = {{ControlMode, 1, 1, "control mode"},
                 {SpeedSource, 1, 1, "speed instruction source"},
                 {JogSpeed, 0, 100, "internal jog speed"}};
    back.notPutBack = "control mode 2, speed instruction source 0, internal jog speed 300";
    back.identification = stop.identification;
    OweWrite(stop);
    OweWrite(back);
    DriveIdentified();
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDYES);
    WriteOwed(Family);
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(trial->TurningSpeed(1), 0) << "the stop took effect";
    EXPECT_EQ(drive.Register(ControlMode), 2) << "the write-back followed";
    EXPECT_FALSE(IsOwed(OwedKind::JogSpeedZero, Family, 1)) << "the Yes told the stop was this drive's";
    EXPECT_FALSE(AnythingOwed(Family));
}

// The jog's "Servo OFF" is not written to a drive identified after it was owed: switching a servo
// off may drop an axis the user did not touch. Its trial's write-back puts the forced enable back.
TEST_F(OwedWritesOnDrive, AServoOffIsNotWrittenToADriveIdentifiedLater) {
    CloseDriveLink();
    OwedWrite off{OwedKind::JogServoOff, Family, 1, {{ForcedEnable, 0}}, true, 1};
    off.held = CheckedJogStop().held;
    EXPECT_EQ(SendOwedStop(off), OwedOutcome::Owed);
    Reopen();
    TakeWrites();
    DriveIdentified();
    EXPECT_TRUE(WriteOwed(Family));
    EXPECT_EQ(TakeWrites(), std::vector<Write>{});
    EXPECT_EQ(drive.Register(trialrun::ServoStateRegister), trialrun::ServoOnState);
    EXPECT_FALSE(IsOwed(OwedKind::JogServoOff, Family, 1));
}

// A done word left standing from before, its clearing lost, and the stop's take-effect command lost
// too: the done word that then stands is not this stop's answer. The stop stays owed and is
// written again until the drive acknowledges it, and the motor stops.
TEST_F(OwedWritesOnDrive, AStaleDoneWordIsNotTheStopsAnswer) {
    drive.SetRegister(StatusRegister, trialrun::TakeEffectDone);
    auto lostClear = std::make_shared<sim::LostWrites>(StatusRegister, 0);
    auto lostCommand =
        std::make_shared<sim::LostWrites>(trialrun::TakeEffectCommandRegister, trialrun::TakeEffectCommand);
    drive.AddBehaviour(lostClear);
    drive.AddBehaviour(lostCommand);
    lostClear->LoseNext(8);
    lostCommand->LoseNext(8);
    const int before = trial->TakeEffects(1);
    EXPECT_EQ(SendOwedStop(JogStop()), OwedOutcome::Owed);
    ASSERT_EQ(lostClear->Lost(), 8);
    ASSERT_EQ(lostCommand->Lost(), 8);
    EXPECT_EQ(trial->TakeEffects(1), before) << "the drive never saw the command";
    EXPECT_EQ(trial->TurningSpeed(1), 100);
    EXPECT_TRUE(IsOwed(OwedKind::JogSpeedZero, Family, 1)) << "a clearing not acknowledged is not done";
    EXPECT_TRUE(WriteOwed(Family));
    EXPECT_EQ(trial->TakeEffects(1), before + 1);
    EXPECT_EQ(trial->TurningSpeed(1), 0);
    EXPECT_FALSE(AnythingOwed(Family));
}

// A drive that took the take-effect's command before the port vanished under the rest of its
// handshake does not get it again.
class CommandThenGone : public OwedDriveAccess {
public:
    LinkResult Read(std::uint16_t, std::uint16_t& value) override {
        value = 0;
        return LinkDone;
    }
    LinkResult Write(std::uint16_t, std::uint16_t, WriteKind) override { return LinkDone; }
    void TakeEffect(int, int, TakeEffectResult& result) override {
        ++commands;
        result.commandTaken = true;
        throw CSerialException(6, "read");
    }
    StatusLook LookAtTakeEffectStatus(int, int) override { return StatusLook::Clear; }
    bool HandshakeRunning() override { return false; }
    int commands = 0;
};

TEST(OwedWritesWithoutADrive, ACommandTakenBeforeThePortWentIsNotSentAgain) {
    ForgetOwed();
    CommandThenGone drive;
    UseOwedDriveAccess(&drive);
    EXPECT_THROW(SendOwedStop(JogStop()), CSerialException);
    EXPECT_EQ(drive.commands, 1);
    EXPECT_TRUE(WriteOwed(Family));
    EXPECT_EQ(drive.commands, 1);
    UseOwedDriveAccess(nullptr);
    ForgetOwed();
}

} // namespace
