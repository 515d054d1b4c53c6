// A motion held while the adapter is pulled: the drive keeps turning while it is away, as a real
// drive without a communication time-out does. Whatever became of the window, the jog's stop it
// owes is the first write the drive gets when "Open serial port" finds it again, and the drive
// stands within one poll; then, the user answering Yes to the question that names the family, the
// axis and the values, it gets back the settings it held before the trial window first opened. The
// position trial run's leave is asked before it is written.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "ConnectionTestSupport.h"
#include "MessageBoxRecorder.h"
#include "TrialSettingsTestSupport.h"
#include "core/OwedWrites.h"
#include "sim/ServoState.h"
#include "sim/TrialRun.h"
#include "tests/tools/core/TrialRunTestDrive.h"
#include "tools/JogParameters.h"
#include "tools/PositionTrialRun.h"
#include "tools/TrialRunRegisters.h"
#include "tools/ui/JogDlg.h"
#include "tools/ui/JogPostionModDlg.h"

namespace {

using namespace trialtest;

struct HeldCase {
    const char* name;
    int family;
    // Shows the window, switches the servo on and holds a direction; the drive moves.
    std::function<std::unique_ptr<QWidget>(QWidget* frame, sim::TrialRun& trial)> hold;
    // The motion as the drive does it: true while it goes on.
    std::function<bool(sim::TrialRun& trial)> moving;
    Write stop;       // the stop the held motion owes
    std::string text; // the window's own text for the lost link, its only box
};

constexpr const char* JogLinkText = "The drive was disconnected or disconnected.";

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name << " (family " << c.family << ")";
}

std::unique_ptr<QWidget> HoldJog(QWidget* frame, sim::TrialRun& trial) {
    auto jog = std::make_unique<CJogDlg>(frame);
    jog->show();
    jog->OnServoButton();
    EXPECT_EQ(jog->ServoButton()->text(), "Servo OFF");
    jog->SpeedEdit()->setText("100");
    jog->PressDirection(false);
    EXPECT_EQ(trial.TurningSpeed(1), 100);
    return jog;
}

std::unique_ptr<QWidget> HoldInching(QWidget* frame, sim::TrialRun& trial) {
    auto position = std::make_unique<CJogPostionModDlg>(frame);
    position->show();
    position->OnServoButton();
    EXPECT_TRUE(trial.PositionModeActive(1));
    position->m_ccwHeld = true;
    const int before = trial.InchCommands(1);
    EXPECT_TRUE(ProcessEventsUntil([&] { return trial.InchCommands(1) > before + 2; }, 20000));
    return position;
}

// A question of the owed writes: which drive this is cannot be told.
bool Asks(const std::string& text) {
    return text.find("Drives of a family cannot be told apart") != std::string::npos;
}

// Inching mode entered, no direction held: the servo is on all the same.
std::unique_ptr<QWidget> HoldPositionMode(QWidget* frame, sim::TrialRun& trial) {
    auto position = std::make_unique<CJogPostionModDlg>(frame);
    position->show();
    position->OnServoButton();
    EXPECT_TRUE(trial.PositionModeActive(1));
    return position;
}

class HeldMotionAcrossUnplug : public ConnectionFixture, public ::testing::WithParamInterface<HeldCase> {
protected:
    void TearDown() override {
        PositionModeAxis = 0;
        ForgetOwed();
        ConnectionFixture::TearDown();
    }

    // A drive of the case's family with its own trial behaviour and a log of its writes.
    void AddCaseDrive() {
        drive_ = &AddDrive(3, GetParam().family);
        trial_ = std::make_shared<sim::TrialRun>(GetParam().family);
        drive_->AddBehaviour(trial_);
        log_ = std::make_unique<WriteLog>(*drive_);
    }

    // Holds the case's motion, pulls the adapter and lets go: the window takes the lost link.
    std::unique_ptr<QWidget> HoldAndUnplug() {
        const HeldCase& c = GetParam();
        auto window = c.hold(frame.get(), *trial_);
        EXPECT_TRUE(c.moving(*trial_));
        drive_->Unplug();
        // The jog's button let go at once, before or after the poller met the loss. (Inching is let
        // go only after the window learned of it: a release the drive saw would end inching for good.)
        if (auto* jog = qobject_cast<CJogDlg*>(window.get()))
            jog->ReleaseDirection();
        // The status turns red from a posted message, which may come after the port closed.
        EXPECT_TRUE(ProcessEventsUntil(
            [&] {
                return DriveLinkDevicePath().empty() && !window->isVisible() && frame->StatusPaneColor(0) == StatusRed;
            },
            20000))
            << "the lost link is taken, the window goes and the status turns red";
        // A poller tick still meeting the old port ends, and what it posts arrives, before the
        // drive is back, as it does while a user plugs the adapter in again.
        LinkPoller.Stop();
        QCoreApplication::processEvents();
        return window;
    }

    // The same drive plugged back and found by "Open serial port"; the writes it got meanwhile.
    std::vector<Write> PlugBackAndOpen() {
        EXPECT_TRUE(drive_->Replug());
        MapPorts();
        log_->Take();
        dialog->OnlinePage().OnTimer();
        OpenPort(3);
        EXPECT_TRUE(DriveOnline);
        return log_->Take();
    }

    sim::SimDrive* drive_ = nullptr;
    std::shared_ptr<sim::TrialRun> trial_;
    std::unique_ptr<WriteLog> log_;
};

TEST_P(HeldMotionAcrossUnplug, TheStopIsTheFirstWriteWhenTheLinkOpensAgain) {
    const HeldCase& c = GetParam();
    AddCaseDrive();
    SetUserSettings(*drive_, c.family);
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    boxes.AnswerAllWith(IDYES); // it is the drive the question names
    auto window = HoldAndUnplug();
    ASSERT_FALSE(window->isVisible());
    std::vector<std::string> shown;
    for (const auto& box : boxes.Boxes())
        shown.push_back(box.text);
    EXPECT_EQ(shown, std::vector<std::string>{c.text}) << "the link's text, no write error";
    EXPECT_EQ(frame->StatusPaneColor(0), StatusRed);
    EXPECT_TRUE(AnythingOwed(c.family));
    EXPECT_TRUE(c.moving(*trial_)) << "the drive keeps its motion while it is away";
    // The view's retries meet the closed port meanwhile: a write that never reached the drive
    // leaves the stop owed.
    EXPECT_FALSE(WriteOwed(c.family));
    EXPECT_TRUE(AnythingOwed(c.family));

    const std::vector<Write> writes = PlugBackAndOpen();
    ASSERT_TRUE(DriveOnline);
    ASSERT_FALSE(writes.empty()) << "nothing was written to the drive that came back";
    EXPECT_EQ(writes.front(), c.stop) << "the owed stop is the first write on the wire";
    EXPECT_TRUE(ProcessEventsUntil([&] { return !c.moving(*trial_); }, 100)) << "the drive stands within one poll";
    EXPECT_FALSE(AnythingOwed(c.family));
}

// After the stop, on the user's Yes, the drive gets back what it held before the trial window first
// opened, its servo as it was; the window shown again takes the drive's own values for its own, and
// no close switches on a servo the user switched off.
TEST_P(HeldMotionAcrossUnplug, TheDriveGetsBackItsOwnSettingsAfterTheStop) {
    const HeldCase& c = GetParam();
    AddCaseDrive();
    SetUserSettings(*drive_, c.family);
    const std::vector<std::uint16_t> before = drive_->Registers();
    const std::uint16_t servoBefore = drive_->Register(sim::ServoStateRegister(c.family, 1));
    ASSERT_EQ(servoBefore, trialrun::ServoReadyState);
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    boxes.AnswerAllWith(IDYES); // the position trial run's close asks
    auto window = HoldAndUnplug();
    ASSERT_FALSE(window->isVisible());
    EXPECT_FALSE(Changed(before, *drive_).empty()) << "the trial's values stay in the drive while it is away";

    const std::vector<Write> writes = PlugBackAndOpen();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), c.stop) << "the stop first";
    EXPECT_FALSE(AnythingOwed(c.family)) << "nothing is owed once the drive took it";
    EXPECT_FALSE(c.moving(*trial_));
    EXPECT_EQ(Changed(before, *drive_), std::vector<Write>{}) << "the drive holds what it held before the trial";
    EXPECT_EQ(drive_->Register(sim::ServoStateRegister(c.family, 1)), servoBefore) << "its servo as it was";
    auto* jog = qobject_cast<CJogDlg*>(window.get());
    const auto asked = [&] {
        const auto shown = boxes.Boxes();
        return std::count_if(shown.begin(), shown.end(), [](const auto& box) { return Asks(box.text); });
    };
    EXPECT_EQ(asked(), 1) << "one question, its answer the only box";

    // Shown and closed again: the drive's own values go back, not the trial's.
    window->show();
    if (jog) {
        EXPECT_FALSE(Changed(before, *drive_).empty()) << "the showing sets the trial's values";
    }
    log_->Take();
    window->close();
    ASSERT_FALSE(window->isVisible());
    EXPECT_EQ(Changed(before, *drive_), std::vector<Write>{}) << "the close puts the user's values back";
    EXPECT_EQ(SwitchOns(log_->Take(), c.family), std::vector<Write>{});

    // Servo ON and OFF in the window, then the close: the servo stays off.
    window->show();
    if (jog) {
        jog->OnServoButton();
        ASSERT_EQ(jog->ServoButton()->text(), "Servo OFF");
        jog->OnServoButton();
        ASSERT_EQ(jog->ServoButton()->text(), "Servo ON");
    } else {
        auto* position = static_cast<CJogPostionModDlg*>(window.get());
        position->OnServoButton();
        ASSERT_TRUE(trial_->PositionModeActive(1));
        position->OnServoButton();
        ASSERT_FALSE(trial_->PositionModeActive(1));
    }
    EXPECT_EQ(drive_->Register(sim::ServoStateRegister(c.family, 1)), trialrun::ServoReadyState);
    log_->Take();
    window->close();
    ASSERT_FALSE(window->isVisible());
    EXPECT_EQ(SwitchOns(log_->Take(), c.family), std::vector<Write>{}) << "no close switches a servo on";
    EXPECT_EQ(drive_->Register(sim::ServoStateRegister(c.family, 1)), trialrun::ServoReadyState);
    EXPECT_EQ(Changed(before, *drive_), std::vector<Write>{}) << "the user's values stay";
    EXPECT_FALSE(AnythingOwed(c.family));
    EXPECT_EQ(asked(), 1) << "nothing more to ask after a showing and close that wrote everything";
}

INSTANTIATE_TEST_SUITE_P(Held, HeldMotionAcrossUnplug,
                         ::testing::Values(HeldCase{"SpeedJogSingleAxis",
                                                    20,
                                                    HoldJog,
                                                    [](sim::TrialRun& t) { return t.TurningSpeed(1) != 0; },
                                                    {trialrun::JogRegistersSingleAxis[trialrun::JogSpeed], 0},
                                                    JogLinkText},
                                           HeldCase{"SpeedJogSixAxes",
                                                    144,
                                                    HoldJog,
                                                    [](sim::TrialRun& t) { return t.TurningSpeed(1) != 0; },
                                                    {trialrun::JogRegistersMultiAxis[trialrun::JogSpeed], 0},
                                                    JogLinkText},
                                           // Inching stops with its commands; the drive is left in inching mode with
                                           // its servo on until leaving the mode reaches it.
                                           HeldCase{"PositionTrialRun",
                                                    20,
                                                    HoldInching,
                                                    [](sim::TrialRun& t) { return t.PositionModeActive(1); },
                                                    {trialrun::TakeEffectCommandRegister, trialrun::LeavePositionMode},
                                                    "The drive is not connected or the communication is broken."},
                                           // The window's close would have left the mode: the lost link owes it.
                                           HeldCase{"PositionModeNotInching",
                                                    20,
                                                    HoldPositionMode,
                                                    [](sim::TrialRun& t) { return t.PositionModeActive(1); },
                                                    {trialrun::TakeEffectCommandRegister, trialrun::LeavePositionMode},
                                                    "The drive is not connected or the communication is broken."}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What a lost link leaves owed, written once the drive answers again.

// What the other drive of the family holds on every axis: none of it a trial value or the first
// drive's.
void SetOtherDrivesSettings(sim::SimDrive& drive, int family) {
    for (int axis = 1; axis <= TrialAxes(family); ++axis) {
        const auto torqueLimit = static_cast<std::uint16_t>(180 + axis);
        const std::uint16_t values[trialrun::JogParameterCount] = {3, 2, torqueLimit, 40, 1, 0};
        for (int p = 0; p < trialrun::JogParameterCount; ++p)
            drive.SetRegister(trialrun::JogRegister(family, axis, static_cast<trialrun::JogParameter>(p)), values[p]);
    }
}

// The windows' own pauses shortened, and the view retries what is owed every 100 ms.
constexpr const char* QuickTrialTimings = "ServoStateWaitMs=5\nHandshakePollPauseMs=5\nOwedStopRetryMs=100\n";

constexpr const char* NotPutBackText =
    "The drive's own settings, changed for the interrupted jog, were not put back: the drive holds other values than "
    "the jog left there. Before the jog they were: ";

// A line that loses, after "Open serial port", what one step of the owed writes needs.
enum class Fault {
    StopWrite,      // the stop's jog speed 0
    CheckRead,      // the read of the control mode before the write-back
    WriteBackWrite, // the write-back's torque limit
};

struct OwedCase {
    const char* name;
    int family;
    Fault fault;
    int lostSends;    // one attempt of the master is 8
    bool userServoOn; // the user's own forced enable 1 and a stored jog speed of 300
};

void PrintTo(const OwedCase& c, std::ostream* os) {
    *os << c.name;
}

class OwedAfterTheReplug : public ConnectionFixture {
protected:
    void SetUp() override {
        moreTimings = QuickTrialTimings;
        ConnectionFixture::SetUp();
    }
    void TearDown() override {
        PositionModeAxis = 0;
        ForgetOwed();
        ConnectionFixture::TearDown();
    }

    // A drive of the family with its own trial behaviour and the user's settings on every axis.
    sim::SimDrive& AddTrialDrive(int port, int family, std::shared_ptr<sim::TrialRun>& trial) {
        sim::SimDrive& drive = AddDrive(port, family);
        trial = std::make_shared<sim::TrialRun>(family);
        drive.AddBehaviour(trial);
        SetUserSettings(drive, family);
        return drive;
    }

    // The jog window shown on the open link, its servo on (switched on here unless it was).
    std::unique_ptr<CJogDlg> ShowJogWithServoOn() {
        auto jog = std::make_unique<CJogDlg>(frame.get());
        jog->show();
        if (jog->ServoButton()->text() == "Servo ON")
            QTest::mouseClick(jog->ServoButton(), Qt::LeftButton);
        EXPECT_EQ(jog->ServoButton()->text(), "Servo OFF");
        return jog;
    }

    // The jog window with its servo on, CCW held at 100 r/min; the adapter pulled, then the button
    // let go: the window takes the lost link and goes.
    std::unique_ptr<CJogDlg> HoldJogAndPull(sim::SimDrive& drive, sim::TrialRun& trial) {
        auto jog = ShowJogWithServoOn();
        QTest::keyClick(jog->SpeedEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(jog->SpeedEdit(), "100");
        QTest::mousePress(jog->CcwButton(), Qt::LeftButton);
        EXPECT_EQ(trial.TurningSpeed(1), 100);
        drive.Unplug();
        QTest::mouseRelease(jog->CcwButton(), Qt::LeftButton);
        UnplugAndWait(drive, jog.get());
        return jog;
    }

    // The adapter pulled: the window (if one is shown) takes the lost link and goes.
    void UnplugAndWait(sim::SimDrive& drive, QWidget* window = nullptr) {
        drive.Unplug();
        EXPECT_TRUE(ProcessEventsUntil(
            [&] {
                return DriveLinkDevicePath().empty() && (!window || !window->isVisible()) &&
                       frame->StatusPaneColor(0) == StatusRed;
            },
            20000));
        LinkPoller.Stop();
        QCoreApplication::processEvents();
    }

    // Nothing owed to the identified drive of the family (what another drive is owed may stay).
    static bool NothingOwedHere(int family) {
        for (const OwedKind kind :
             {OwedKind::JogSpeedZero, OwedKind::JogServoOff, OwedKind::PositionModeLeave, OwedKind::JogWriteBack})
            for (int axis = 1; axis <= TrialAxes(family); ++axis)
                if (IsOwedHere(kind, family, axis))
                    return false;
        return true;
    }

    // "Open serial port" on the port.
    void Open(int port) {
        MapPorts();
        dialog->OnlinePage().OnTimer();
        OpenPort(port);
        ASSERT_TRUE(DriveOnline);
    }

    // "Open serial port" on the port, the owed writes left to the view: done once nothing is owed
    // to that drive and the view said what it has to say.
    void OpenAndWaitForTheOwed(int port, int family) {
        ASSERT_NO_FATAL_FAILURE(Open(port));
        ASSERT_TRUE(ProcessEventsUntil([&] { return NothingOwedHere(family) && boxes.Count() > boxesBefore; }, 20000))
            << "what is owed is written, or given up, and said";
        // A later retry has nothing more to write or say.
        const int said = boxes.Count();
        ProcessEventsUntil([] { return false; }, 300);
        EXPECT_EQ(boxes.Count(), said) << "said once";
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        const auto shown = boxes.Boxes();
        for (std::size_t i = static_cast<std::size_t>(boxesBefore); i < shown.size(); ++i)
            texts.push_back(shown[i].text);
        return texts;
    }

    // The trial's drive on COM3 and another of its family, with other settings, on COM4.
    void AddTwoDrives(int family) {
        first = &AddTrialDrive(3, family, trial);
        other = &AddTrialDrive(4, family, otherTrial);
        SetOtherDrivesSettings(*other, family);
        firstBefore = first->Registers();
        otherBefore = other->Registers();
    }

    int boxesBefore = 0;
    sim::SimDrive* first = nullptr;
    sim::SimDrive* other = nullptr;
    std::shared_ptr<sim::TrialRun> trial, otherTrial;
    std::vector<std::uint16_t> firstBefore, otherBefore;
};

class AnOwedStepFailsAfterTheReplug : public OwedAfterTheReplug, public ::testing::WithParamInterface<OwedCase> {};

// A held jog cut off by the lost link; after "Open serial port" one step of what is owed fails on
// the line for a while. The question of the write-back (answered Yes) comes once the stop took
// effect, the write-back follows the stop's acknowledgement, no stop follows the write-back, the
// drive ends with the user's values (jog speed included), the motor stands from the stop on, and
// the question is the only box.
TEST_P(AnOwedStepFailsAfterTheReplug, TheWriteBackFollowsTheStopAndTheMotorStands) {
    const OwedCase& c = GetParam();
    std::shared_ptr<sim::TrialRun> trial;
    sim::SimDrive& drive = AddTrialDrive(3, c.family, trial);
    using namespace trialrun;
    const std::uint16_t jogSpeed = JogRegister(c.family, 1, JogSpeed);
    const std::uint16_t controlMode = JogRegister(c.family, 1, ControlMode);
    const std::uint16_t torqueLimit = JogRegister(c.family, 1, TorqueLimit);
    const std::uint16_t command = c.family == 144 ? MultiAxisCommandRegister : TakeEffectCommandRegister;
    if (c.userServoOn) {
        drive.SetRegister(jogSpeed, 300);
        trial->ForceServoOn(drive, 1);
    }
    const std::vector<std::uint16_t> before = drive.Registers();
    auto lostWrites = std::make_shared<sim::LostWrites>(c.fault == Fault::StopWrite ? jogSpeed : torqueLimit,
                                                        c.fault == Fault::StopWrite ? 0 : before[torqueLimit]);
    auto lostReads = std::make_shared<sim::LostReadAnswers>(std::vector<std::uint16_t>{controlMode});
    lostReads->Arm(false);
    auto applied = std::make_shared<AppliedWrites>();
    for (const std::shared_ptr<sim::Behaviour>& b :
         std::initializer_list<std::shared_ptr<sim::Behaviour>>{lostWrites, lostReads, applied})
        drive.AddBehaviour(b);
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    boxes.AnswerAllWith(IDYES);

    const auto jog = HoldJogAndPull(drive, *trial);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(IsOwed(OwedKind::JogSpeedZero, c.family, 1));
    ASSERT_TRUE(IsOwed(OwedKind::JogWriteBack, c.family, 1));
    ASSERT_EQ(trial->TurningSpeed(1), 100) << "the drive turns on while it is away";

    // The motor's speed when the question comes.
    std::optional<int> speedWhenAsked;
    MessageBoxHandler recorder = SetMessageBoxHandler({});
    SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        if (Asks(r.text))
            speedWhenAsked = trial->TurningSpeed(1);
        return recorder(r);
    });
    switch (c.fault) {
    case Fault::StopWrite:
    case Fault::WriteBackWrite:
        lostWrites->LoseNext(c.lostSends);
        break;
    case Fault::CheckRead:
        lostReads->LoseNext(c.lostSends);
        break;
    }
    ASSERT_TRUE(drive.Replug());
    const auto replugged = std::chrono::steady_clock::now();
    applied->Take();
    boxesBefore = boxes.Count();
    OpenAndWaitForTheOwed(3, c.family);
    SetMessageBoxHandler(recorder);

    EXPECT_EQ(lostWrites->Lost() + lostReads->Lost(), c.lostSends) << "the line lost what the case says";
    const std::vector<Write> writes = applied->Take();
    const auto stop = std::find(writes.begin(), writes.end(), Write{jogSpeed, 0});
    const auto back = std::find(writes.begin(), writes.end(), Write{controlMode, before[controlMode]});
    ASSERT_NE(stop, writes.end()) << "the stop reached the drive";
    ASSERT_NE(back, writes.end()) << "the write-back reached the drive";
    EXPECT_NE(std::find(stop, back, Write{command, TakeEffectCommand}), back)
        << "the write-back only after the stop took effect";
    EXPECT_EQ(std::find(back, writes.end(), Write{jogSpeed, 0}), writes.end()) << "no stop after the write-back";
    const std::uint16_t nextAxisBlock = AxisRegister(0x2000, 2);
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(),
                            [&](const Write& w) { return c.family == 144 && w.reg >= nextAxisBlock; }),
              0)
        << "only the axis the trial changed is written back";
    EXPECT_EQ(Changed(before, drive), std::vector<Write>{}) << "the drive holds the user's values";
    EXPECT_EQ(drive.Register(jogSpeed), before[jogSpeed]) << "its own jog speed included";
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts().front().rfind("A jog was interrupted on axis 1 of a drive of family " +
                                           std::to_string(c.family) + " before it put that drive's own settings back.",
                                       0),
              0u)
        << BoxTexts().front();
    EXPECT_EQ(speedWhenAsked, 0) << "asked once the stop took effect";
    EXPECT_EQ(trial->TurningSpeed(1), 0);
    for (const auto& change : trial->SpeedChanges()) {
        if (change.at >= replugged) {
            EXPECT_EQ(change.speed, 0) << "axis " << change.axis << " turned after the stop";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Replug, AnOwedStepFailsAfterTheReplug,
                         ::testing::Values(OwedCase{"StopLostForOneAttempt", 20, Fault::StopWrite, 8, false},
                                           OwedCase{"StopLostFor20SendsServoOnAt300", 20, Fault::StopWrite, 20, true},
                                           OwedCase{"SixAxesStopLostFor20SendsServoOnAt300", 144, Fault::StopWrite, 20,
                                                    true},
                                           OwedCase{"ReadBeforeTheWriteBackLost", 144, Fault::CheckRead, 8, false},
                                           OwedCase{"WriteBackLostPartway", 20, Fault::WriteBackWrite, 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PluggedCase {
    const char* name;
    int family;
    std::string said;  // the box after "Open serial port"
    std::string asked; // the question when the first drive is back
};

void PrintTo(const PluggedCase& c, std::ostream* os) {
    *os << c.name;
}

class ADrivePluggedInAfterTheLoss : public OwedAfterTheReplug, public ::testing::WithParamInterface<PluggedCase> {};

// The trial's drive unplugged with the jog window open, its servo on and no direction held, then
// another drive of the same family found by "Open serial port": it gets none of the first drive's
// values, and the box names what was not put back with its values before the trial. The first
// drive plugged back is asked about, naming the family, the axis and the values, and gets them on
// Yes.
TEST_P(ADrivePluggedInAfterTheLoss, GetsNoneOfTheFirstDrivesValues) {
    const PluggedCase& c = GetParam();
    AddTwoDrives(c.family);
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    boxes.AnswerAllWith(IDYES);

    std::unique_ptr<QWidget> window = ShowJogWithServoOn();
    ASSERT_NO_FATAL_FAILURE(UnplugAndWait(*first, window.get()));
    boxesBefore = boxes.Count();
    OpenAndWaitForTheOwed(4, c.family);

    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.said});
    EXPECT_EQ(Changed(otherBefore, *other), std::vector<Write>{}) << "nothing written to the other drive";
    EXPECT_FALSE(otherTrial->PositionModeActive(1));

    ASSERT_NO_FATAL_FAILURE(UnplugAndWait(*other));
    ASSERT_TRUE(first->Replug());
    boxesBefore = boxes.Count();
    OpenAndWaitForTheOwed(3, c.family);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.asked});
    EXPECT_EQ(Changed(firstBefore, *first), std::vector<Write>{}) << "owed on to the first drive, which gets it back";
    EXPECT_EQ(Changed(otherBefore, *other), std::vector<Write>{});
}

// The question of a jog interrupted on axis 1 of a drive of the family, the drive holding what the
// jog left and the user's own settings of SetUserSettings offered.
std::string WriteBackQuestion(int family) {
    return "A jog was interrupted on axis 1 of a drive of family " + std::to_string(family) +
           " before it put that drive's own settings back. This drive holds what the jog left there: control mode 1, "
           "speed instruction source 1, trial run torque limit 100, internal jog speed 0, drive-prohibit handling 3, "
           "forced enable 1. Drives of a family cannot be told apart: is this that drive? Yes puts back its settings "
           "from before the jog: control mode 2, speed instruction source 0, trial run torque limit 251, internal jog "
           "speed 301, drive-prohibit handling 0, forced enable 0.";
}

INSTANTIATE_TEST_SUITE_P(
    Plugged, ADrivePluggedInAfterTheLoss,
    ::testing::Values(PluggedCase{"SpeedJog", 20,
                                  std::string(NotPutBackText) +
                                      "control mode 2, speed instruction source 0, trial run torque limit 251, "
                                      "internal jog speed 301, drive-prohibit handling 0, forced enable 0.",
                                  WriteBackQuestion(20)},
                      // Only the axis the trial changed owes a write-back, and only it is named.
                      PluggedCase{"SixAxesSpeedJog", 144,
                                  std::string(NotPutBackText) +
                                      "axis 1: control mode 2, speed instruction source 0, trial run torque limit "
                                      "251, internal jog speed 301, drive-prohibit handling 0, forced enable 0.",
                                  WriteBackQuestion(144)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A stop goes to the drive that needs it

constexpr const char* LeaveQuestion =
    "Drives of a family cannot be told apart, and position inching mode was interrupted on axis 1 of a drive of "
    "family 20: leave it on this drive (servo off)?";

struct StopCase {
    const char* name;
    int family;
    bool jog;       // a held jog, else the position trial run's inching mode
    bool checkLost; // the other drive's check read lost for one attempt of the master (8 sends)
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class AStopOwedAfterTheLoss : public OwedAfterTheReplug, public ::testing::WithParamInterface<StopCase> {
protected:
    bool Moving(sim::TrialRun& trial) const {
        return GetParam().jog ? trial.TurningSpeed(1) != 0 : trial.PositionModeActive(1);
    }
};

// A held jog (or inching mode) cut off by pulling the adapter, then another drive of the family found
// by "Open serial port": it holds nothing the trial left, so it gets nothing (its jog speed kept),
// nothing is asked of it and the stop stays owed; the first drive plugged back gets its stop at once,
// its motor stands, then, asked and answering Yes, it gets back its own settings (inching mode: it
// is asked and left on Yes). Where the other drive's check read fails, the stop is written to it
// (stopping is the safe side), the box says so once a read tells it did not need it, and the stop
// still goes to the first drive when it is back.
TEST_P(AStopOwedAfterTheLoss, GoesToTheDriveThatNeedsItNotToAnotherOfTheFamily) {
    const StopCase& c = GetParam();
    using namespace trialrun;
    AddTwoDrives(c.family);
    auto firstApplied = std::make_shared<AppliedWrites>();
    auto otherApplied = std::make_shared<AppliedWrites>();
    first->AddBehaviour(firstApplied);
    other->AddBehaviour(otherApplied);
    auto lostChecks =
        std::make_shared<sim::LostReadAnswers>(std::vector<std::uint16_t>{JogRegister(c.family, 1, ControlMode)});
    lostChecks->Arm(false);
    other->AddBehaviour(lostChecks);
    const Write stop = c.jog ? Write{JogRegister(c.family, 1, JogSpeed), 0}
                             : Write{PositionCommandRegister(c.family, 1), LeavePositionMode};
    ASSERT_NO_FATAL_FAILURE(Open(3));
    boxes.AnswerAllWith(IDYES);

    std::unique_ptr<QWidget> window;
    if (c.jog) {
        window = HoldJogAndPull(*first, *trial);
    } else {
        window = HoldPositionMode(frame.get(), *trial);
        UnplugAndWait(*first, window.get());
    }
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Moving(*trial)) << "the first drive goes on while it is away";

    lostChecks->LoseNext(c.checkLost ? 8 : 0);
    boxesBefore = boxes.Count();
    ASSERT_NO_FATAL_FAILURE(Open(4));
    ProcessEventsUntil([] { return false; }, 500); // the view's retries, every 100 ms
    const std::vector<Write> toOther = otherApplied->Take();
    if (c.checkLost) {
        EXPECT_EQ(lostChecks->Lost(), 8);
        ASSERT_FALSE(toOther.empty());
        EXPECT_EQ(toOther.front(), stop) << "a check read that failed: the stop is written";
        EXPECT_EQ(Changed(otherBefore, *other), (std::vector<Write>{stop})) << "the stop and nothing else";
    } else {
        EXPECT_EQ(toOther, std::vector<Write>{}) << "nothing written to the other drive";
        EXPECT_EQ(Changed(otherBefore, *other), std::vector<Write>{}) << "its own values, its jog speed kept";
    }
    if (c.checkLost) {
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                                  "A stop owed to a jog interrupted on axis 1 of a drive of family 20 was written to "
                                  "this drive while a read of it failed; the drive did not hold that jog's settings, "
                                  "and its internal jog speed is 0 now (it held 40)."});
    } else {
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{}) << "nothing given up, nothing asked";
    }
    EXPECT_TRUE(AnythingOwed(c.family)) << "owed on to the drive that needs it";
    EXPECT_TRUE(Moving(*trial));

    ASSERT_NO_FATAL_FAILURE(UnplugAndWait(*other));
    ASSERT_TRUE(first->Replug());
    const auto replugged = std::chrono::steady_clock::now();
    firstApplied->Take();
    boxesBefore = boxes.Count();
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForTheOwed(3, c.family));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.jog ? WriteBackQuestion(c.family) : LeaveQuestion});
    const std::vector<Write> toFirst = firstApplied->Take();
    ASSERT_FALSE(toFirst.empty());
    EXPECT_EQ(toFirst.front(), stop) << "its stop at once";
    EXPECT_FALSE(Moving(*trial));
    if (c.jog) {
        for (const auto& change : trial->SpeedChanges())
            if (change.at >= replugged) {
                EXPECT_EQ(change.speed, 0) << "axis " << change.axis << " turned after the stop";
            }
        const auto back =
            std::find(toFirst.begin(), toFirst.end(),
                      Write{JogRegister(c.family, 1, ControlMode), firstBefore[JogRegister(c.family, 1, ControlMode)]});
        EXPECT_NE(back, toFirst.end()) << "then its write-back";
        EXPECT_EQ(Changed(firstBefore, *first), std::vector<Write>{}) << "it holds its own values again";
    }
    EXPECT_EQ(Changed(otherBefore, *other), c.checkLost ? std::vector<Write>{stop} : std::vector<Write>{})
        << "the other drive got nothing more";
}

INSTANTIATE_TEST_SUITE_P(Stops, AStopOwedAfterTheLoss,
                         ::testing::Values(StopCase{"HeldJog", 20, true, false},
                                           StopCase{"SixAxesHeldJog", 144, true, false},
                                           StopCase{"InchingMode", 20, false, false},
                                           StopCase{"HeldJogCheckReadLostOnTheOther", 20, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What the program cannot tell, it asks

class ADriveSwitchedOffAndOn : public OwedAfterTheReplug, public ::testing::WithParamInterface<int> {};

// A jog held on the drive, the adapter pulled and the button let go; the drive switched off and on
// while away (the user's own values again, its servo off, its motor standing). Plugged back, it
// gets nothing and is asked nothing: it holds what the stop and the write-back would bring about,
// and nothing is owed any more. A normal jog later is fine; a second jog cut off the same way gets
// its stop, its motor 100 -> 0, then, on the user's Yes to the one question, its own values.
TEST_P(ADriveSwitchedOffAndOn, NeedsNothingAndALaterCutOffJogGetsItsStopThenItsOwnValues) {
    const int family = GetParam();
    using namespace trialrun;
    std::shared_ptr<sim::TrialRun> trial;
    sim::SimDrive& drive = AddTrialDrive(3, family, trial);
    auto applied = std::make_shared<AppliedWrites>();
    drive.AddBehaviour(applied);
    const std::vector<std::uint16_t> before = drive.Registers();
    ASSERT_NO_FATAL_FAILURE(Open(3));
    boxes.AnswerAllWith(IDOK);

    const std::unique_ptr<CJogDlg> jog = HoldJogAndPull(drive, *trial);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(IsOwed(OwedKind::JogSpeedZero, family, 1));
    ASSERT_TRUE(IsOwed(OwedKind::JogWriteBack, family, 1));
    drive.MasterWrite(JogRegister(family, 1, ForcedEnable), 0); // switched off: the motor stands
    SetUserSettings(drive, family);                             // and on: the user's own values
    ASSERT_EQ(trial->TurningSpeed(1), 0);
    ASSERT_EQ(Changed(before, drive), std::vector<Write>{});

    ASSERT_TRUE(drive.Replug());
    applied->Take();
    boxesBefore = boxes.Count();
    ASSERT_NO_FATAL_FAILURE(Open(3));
    ProcessEventsUntil([] { return false; }, 500); // the view's retries, every 100 ms
    EXPECT_EQ(applied->Take(), std::vector<Write>{}) << "nothing written";
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{}) << "nothing asked";
    EXPECT_FALSE(AnythingOwed(family)) << "the drive holds what the owed writes would bring about";

    // A normal jog: shown, switched on, held and let go, closed.
    jog->show();
    if (jog->ServoButton()->text() == "Servo ON")
        QTest::mouseClick(jog->ServoButton(), Qt::LeftButton);
    QTest::mousePress(jog->CcwButton(), Qt::LeftButton);
    EXPECT_EQ(trial->TurningSpeed(1), 100);
    QTest::mouseRelease(jog->CcwButton(), Qt::LeftButton);
    EXPECT_EQ(trial->TurningSpeed(1), 0);
    jog->close();
    EXPECT_EQ(Changed(before, drive), std::vector<Write>{}) << "the close put the user's values back";

    // A second jog cut off the same way.
    jog->show();
    if (jog->ServoButton()->text() == "Servo ON")
        QTest::mouseClick(jog->ServoButton(), Qt::LeftButton);
    ASSERT_EQ(jog->ServoButton()->text(), "Servo OFF");
    QTest::mousePress(jog->CcwButton(), Qt::LeftButton);
    ASSERT_EQ(trial->TurningSpeed(1), 100);
    drive.Unplug();
    QTest::mouseRelease(jog->CcwButton(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(UnplugAndWait(drive, jog.get()));
    ASSERT_EQ(trial->TurningSpeed(1), 100) << "the drive turns on while it is away";

    ASSERT_TRUE(drive.Replug());
    const auto replugged = std::chrono::steady_clock::now();
    applied->Take();
    boxesBefore = boxes.Count();
    boxes.Expect(WriteBackQuestion(family), IDYES);
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForTheOwed(3, family));
    boxes.VerifyAllShown();
    const std::vector<Write> writes = applied->Take();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), (Write{JogRegister(family, 1, JogSpeed), 0})) << "the stop first";
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{WriteBackQuestion(family)}) << "one box";
    EXPECT_EQ(Changed(before, drive), std::vector<Write>{}) << "then the drive's own values";
    std::vector<int> speeds;
    for (const auto& change : trial->SpeedChanges())
        if (change.at >= replugged)
            speeds.push_back(change.speed);
    EXPECT_EQ(speeds, std::vector<int>{0}) << "its motor 100 -> 0, and nothing after";
    EXPECT_FALSE(AnythingOwed(family));
}

INSTANTIATE_TEST_SUITE_P(Families, ADriveSwitchedOffAndOn, ::testing::Values(20, 144),
                         [](const auto& info) { return "family" + std::to_string(info.param); });

struct AlikeAnswers {
    const char* name;
    std::vector<int> answers; // to the question offering the first drive's values, then the other's
};

void PrintTo(const AlikeAnswers& c, std::ostream* os) {
    *os << c.name;
}

class TwoDrivesLeftMidJog : public OwedAfterTheReplug, public ::testing::WithParamInterface<AlikeAnswers> {};

// Two drives of the family each left mid-jog hold the same values: the one plugged back first gets
// its stop, then the user is asked which values are its own, each drive's offered in turn. Yes puts
// that set back; No to both writes nothing more and says what the drive holds. The other drive
// plugged back is asked about its own set, and gets it on Yes.
TEST_P(TwoDrivesLeftMidJog, TheUserIsAskedWhichValuesAreThisDrives) {
    const AlikeAnswers& c = GetParam();
    using namespace trialrun;
    constexpr int Family = 20;
    AddTwoDrives(Family);
    ASSERT_NO_FATAL_FAILURE(Open(3));
    boxes.AnswerAllWith(IDOK);
    const auto firstJog = HoldJogAndPull(*first, *trial);
    ASSERT_NO_FATAL_FAILURE(Open(4));
    ProcessEventsUntil([] { return false; }, 300);
    const auto otherJog = HoldJogAndPull(*other, *otherTrial);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(trial->TurningSpeed(1), 100);
    ASSERT_EQ(otherTrial->TurningSpeed(1), 100);

    const std::string asked =
        "Jogs were interrupted on axis 1 of 2 drives of family 20 before they put those drives' own settings back. "
        "This drive holds what the jogs left there: control mode 1, speed instruction source 1, trial run torque "
        "limit 100, internal jog speed 0, drive-prohibit handling 3, forced enable 1. Drives of a family cannot be "
        "told apart. Before its jog one of them held: ";
    const std::string firstSet = "control mode 2, speed instruction source 0, trial run torque limit 251, internal "
                                 "jog speed 301, drive-prohibit handling 0, forced enable 0";
    const std::string otherSet = "control mode 3, speed instruction source 2, trial run torque limit 181, internal "
                                 "jog speed 40, drive-prohibit handling 1, forced enable 0";
    const std::vector<std::string> questions = {
        asked + firstSet + ". Is this that drive? Yes puts those back; No asks about the next one.",
        asked + otherSet + ". Is this that drive? Yes puts those back; No puts none back."};
    const bool yes = c.answers.front() == IDYES;
    ASSERT_TRUE(first->Replug());
    boxesBefore = boxes.Count();
    for (std::size_t i = 0; i < c.answers.size(); ++i)
        boxes.Expect(questions[i], c.answers[i]);
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForTheOwed(3, Family));
    boxes.VerifyAllShown();
    EXPECT_EQ(trial->TurningSpeed(1), 0) << "its stop, whatever the answer";
    std::vector<std::string> expected(questions.begin(), questions.begin() + static_cast<long>(c.answers.size()));
    if (yes) {
        EXPECT_EQ(Changed(firstBefore, *first), std::vector<Write>{}) << "its own values back";
    } else {
        expected.push_back("Nothing was put back: the drive holds control mode 1, speed instruction source 1, trial "
                           "run torque limit 100, internal jog speed 0, drive-prohibit handling 3, forced enable 1.");
        EXPECT_EQ(first->Register(JogRegister(Family, 1, ControlMode)), 1) << "nothing written but the stop";
        EXPECT_EQ(first->Register(JogRegister(Family, 1, ForcedEnable)), 1);
    }
    EXPECT_EQ(BoxTexts(), expected);

    ASSERT_NO_FATAL_FAILURE(UnplugAndWait(*first));
    ASSERT_TRUE(other->Replug());
    boxesBefore = boxes.Count();
    const std::string otherAsked =
        "A jog was interrupted on axis 1 of a drive of family 20 before it put that drive's own settings back. This "
        "drive holds what the jog left there: control mode 1, speed instruction source 1, trial run torque limit 100, "
        "internal jog speed 0, drive-prohibit handling 3, forced enable 1. Drives of a family cannot be told apart: "
        "is this that drive? Yes puts back its settings from before the jog: " +
        otherSet + ".";
    if (yes) {
        boxes.Expect(otherAsked, IDYES);
        ASSERT_NO_FATAL_FAILURE(OpenAndWaitForTheOwed(4, Family));
    } else {
        // Both sets are still owed: it is asked about each, and its own is the second.
        boxes.Expect(questions[0], IDNO);
        boxes.Expect(questions[1], IDYES);
        ASSERT_NO_FATAL_FAILURE(OpenAndWaitForTheOwed(4, Family));
    }
    boxes.VerifyAllShown();
    EXPECT_EQ(otherTrial->TurningSpeed(1), 0);
    EXPECT_EQ(Changed(otherBefore, *other), std::vector<Write>{}) << "the other drive's own values back";
    if (yes) {
        EXPECT_FALSE(AnythingOwed(Family)) << "each Yes told whose stop each drive took";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, TwoDrivesLeftMidJog,
                         ::testing::Values(AlikeAnswers{"YesToItsOwn", {IDYES}},
                                           AlikeAnswers{"NoToBoth", {IDNO, IDNO}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Inching mode entered on one drive, its link lost; another drive of the family whose servo is on
// (forced on, as a jog's write-back or its own controller leaves it) is identified: the leave is
// asked, not written, and on No that drive keeps its servo on. The drive in inching mode plugged
// back is asked too, and left on Yes.
TEST_F(OwedAfterTheReplug, ALeaveIsAskedAndWrittenOnlyOnYes) {
    using namespace trialrun;
    constexpr int Family = 20;
    AddTwoDrives(Family);
    auto firstApplied = std::make_shared<AppliedWrites>();
    auto otherApplied = std::make_shared<AppliedWrites>();
    first->AddBehaviour(firstApplied);
    other->AddBehaviour(otherApplied);
    ASSERT_NO_FATAL_FAILURE(Open(4));
    boxes.AnswerAllWith(IDOK);
    std::unique_ptr<QWidget> window = HoldPositionMode(frame.get(), *otherTrial);
    ASSERT_NO_FATAL_FAILURE(UnplugAndWait(*other, window.get()));
    ASSERT_TRUE(otherTrial->PositionModeActive(1));

    trial->ForceServoOn(*first, 1);
    ASSERT_EQ(first->Register(ServoStateRegister), ServoOnState);
    firstApplied->Take();
    boxesBefore = boxes.Count();
    boxes.Expect(LeaveQuestion, IDNO);
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForTheOwed(3, Family));
    boxes.VerifyAllShown();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{LeaveQuestion}) << "asked once";
    EXPECT_EQ(firstApplied->Take(), std::vector<Write>{}) << "no leave without Yes";
    EXPECT_EQ(first->Register(ServoStateRegister), ServoOnState) << "its servo stays on";
    EXPECT_TRUE(IsOwed(OwedKind::PositionModeLeave, Family, 1));

    ASSERT_NO_FATAL_FAILURE(UnplugAndWait(*first));
    ASSERT_TRUE(other->Replug());
    otherApplied->Take();
    boxesBefore = boxes.Count();
    boxes.Expect(LeaveQuestion, IDYES);
    ASSERT_NO_FATAL_FAILURE(OpenAndWaitForTheOwed(4, Family));
    boxes.VerifyAllShown();
    const std::vector<Write> writes = otherApplied->Take();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), (Write{TakeEffectCommandRegister, LeavePositionMode})) << "left on Yes";
    EXPECT_FALSE(otherTrial->PositionModeActive(1));
    EXPECT_EQ(other->Register(ServoStateRegister), ServoReadyState);
    EXPECT_FALSE(AnythingOwed(Family));
}

} // namespace
