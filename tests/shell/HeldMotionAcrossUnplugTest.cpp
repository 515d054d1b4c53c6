// A motion held while the adapter is pulled: the drive keeps turning while it is away, as a real
// drive without a communication time-out does. Whatever became of the window, the stop it owes
// is the first write the drive gets when "Open serial port" finds it again, and the drive stands
// within one poll; then it gets back the settings it held before the trial window first opened.
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "ConnectionTestSupport.h"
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

constexpr const char* WrittenBackText = "The drive's own settings, changed for the interrupted jog, were put back.";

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
        ResetJogSavedRegisters();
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
    boxes.AnswerAllWith(IDOK);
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

// After the stop the drive gets back what it held before the trial window first opened, its servo
// as it was; the window shown again takes the drive's own values for its own, and no close switches
// on a servo the user switched off.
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
    const auto saidBack = [&] {
        const auto shown = boxes.Boxes();
        return std::count_if(shown.begin(), shown.end(), [](const auto& box) { return box.text == WrittenBackText; });
    };
    EXPECT_EQ(saidBack(), jog ? 1 : 0) << "the main frame says it once";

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
    EXPECT_EQ(saidBack(), jog ? 1 : 0) << "nothing more to say after a showing and close that wrote everything";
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

} // namespace
