#include "core/OwedWrites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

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

constexpr Write SpeedZero{JogSpeed, 0};
constexpr Write TakeEffect{trialrun::TakeEffectCommandRegister, trialrun::TakeEffectCommand};

OwedWrite JogStop(int family = Family) {
    return OwedWrite{OwedKind::JogSpeedZero, family, 1, {{JogSpeed, 0}}, true, 1};
}

// A single-axis drive turning at 100 r/min in a speed jog, as the link loss left it.
class OwedStopDrive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(t.Connect(1));
        t.trial->ForceServoOn(drive, 1);
        drive.MasterWrite(ControlMode, 1); // the jog's setup
        drive.MasterWrite(SpeedSource, 1);
        drive.MasterWrite(JogSpeed, 100);
        drive.MasterWrite(trialrun::TakeEffectCommandRegister, trialrun::TakeEffectCommand);
        ASSERT_EQ(trial->TurningSpeed(1), 100);
        TakeWrites();
    }
    void TearDown() override { SetEventPump({}); }
    std::vector<Write> TakeWrites() { return t.TakeWrites(); }

public:
    // The link opened again on the drive's line (a new one after a replug).
    void Reopen() { ASSERT_TRUE(t.Reopen()); }

    trialtest::TrialRunTestDrive t{Family};
    sim::SimDrive& drive = t.drive;
    std::shared_ptr<sim::AuxiliaryCommands>& aux = t.aux;
    std::shared_ptr<sim::TrialRun>& trial = t.trial;
};

TEST_F(OwedStopDrive, AStopTheDriveTakesIsNoLongerOwed) {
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
    std::function<void(OwedStopDrive&)> miss;
    std::function<void(OwedStopDrive&)> back;
    Write first; // the first write once the drive is back: the first part the drive did not take
};

void PrintTo(const MissCase& c, std::ostream* os) {
    *os << c.name;
}

class OwedStopMisses : public OwedStopDrive, public ::testing::WithParamInterface<MissCase> {};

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

void Answering(OwedStopDrive& t) {
    t.drive.SetFaults(sim::Faults{});
}

void Reopened(OwedStopDrive& t) {
    t.Reopen();
    Answering(t);
}

void PluggedBack(OwedStopDrive& t) {
    ASSERT_TRUE(t.drive.Replug());
    t.Reopen();
}

INSTANTIATE_TEST_SUITE_P(
    Misses, OwedStopMisses,
    ::testing::Values(MissCase{"SilentDrive", [](OwedStopDrive& t) { t.drive.SetFaults(sim::Faults{.silent = true}); },
                               Answering, SpeedZero},
                      MissCase{"UnusableAnswer128",
                               [](OwedStopDrive& t) { t.drive.SetFaults(sim::Faults{.exceptionCode = 1}); }, Answering,
                               SpeedZero},
                      MissCase{"WriteError133",
                               [](OwedStopDrive& t) { t.drive.SetFaults(sim::Faults{.exceptionCode = 4}); }, Answering,
                               SpeedZero},
                      MissCase{"ClosedPort", [](OwedStopDrive&) { CloseDriveLink(); }, Reopened, SpeedZero},
                      MissCase{"VanishedPort", [](OwedStopDrive& t) { t.drive.Unplug(); }, PluggedBack, SpeedZero},
                      // The take-effect's command is part of the stop: the speed alone turns nothing off.
                      MissCase{"TakeEffectCommandMissed",
                               [](OwedStopDrive& t) { t.drive.SetFaults(sim::Faults{.answersBeforeSilence = 1}); },
                               Answering, TakeEffect}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OwedStopDrive, OnlyADriveOfTheStopsFamilyGetsIt) {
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
TEST_F(OwedStopDrive, AStopDuringAHandshakeWritesAtOnceAndTakesEffectAfterIt) {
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
TEST_F(OwedStopDrive, OwedStopsGoOldestFirstAndOncePerKindAndAxis) {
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
TEST_F(OwedStopDrive, AWriteBackFollowsEveryStopOwedToTheFamily) {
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

class AStopNotTaken : public OwedStopDrive, public ::testing::WithParamInterface<StopNotTakenCase> {};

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
TEST_F(OwedStopDrive, EachFamilyKeepsWhatItIsOwedUntilAWindowTakesItOver) {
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

} // namespace
