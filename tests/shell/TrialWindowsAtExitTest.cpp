// The program closed while a trial window is shown, as the main window's close ("Exit") and a
// termination signal close it: the window closes as its own close does before the poller stops,
// and the drive holds what it held before the window first opened, its servo as then; a servo
// the user switched off in the window stays off. Judged by the simulated drive's registers.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ConnectionTestSupport.h"
#include "TrialSettingsTestSupport.h"
#include "core/OwedWrites.h"
#include "platform/qt/QtPlatform.h"
#include "shell/CommandIds.h"
#include "shell/CommandTable.h"
#include "shell/MainFrameCommands.h"
#include "shell/TerminationSignals.h"
#include "shell/ToolWindowRegistry.h"
#include "sim/ServoState.h"
#include "sim/TrialRun.h"
#include "tools/JogParameters.h"
#include "tools/PositionTrialRun.h"
#include "tools/TrialRunRegisters.h"
#include "tools/ui/JogDlg.h"
#include "tools/ui/JogPostionModDlg.h"

namespace {

using namespace trialtest;

struct TrialWindowCase {
    const char* name;
    int family;
    int commandId; // the menu command that opens it
};

void PrintTo(const TrialWindowCase& c, std::ostream* os) {
    *os << c.name << " (family " << c.family << ")";
}

constexpr TrialWindowCase SpeedJogSingleAxis{"SpeedJogSingleAxis", 20, ID_TRIAL_OPERATION};
constexpr TrialWindowCase SpeedJogSixAxes{"SpeedJogSixAxes", 144, ID_TRIAL_OPERATION};
constexpr TrialWindowCase PositionTrialRun{"PositionTrialRun", 20, ID_POSITION_TRIAL_RUN};

enum class ExitWay {
    WindowClose,      // the main window's close box, as "Exit" closes it
    TerminationSignal // SIGTERM, SIGINT and SIGHUP take this way
};

const char* ExitWayName(ExitWay way) {
    return way == ExitWay::WindowClose ? "WindowClose" : "TerminationSignal";
}

void PrintTo(ExitWay way, std::ostream* os) {
    *os << ExitWayName(way);
}

// The servo as the user leaves it in the window before the program goes.
enum class Servo { LeftOn, SwitchedOff };

void PrintTo(Servo servo, std::ostream* os) {
    *os << (servo == Servo::LeftOn ? "servo left on" : "servo switched off");
}

using ExitCase = std::tuple<TrialWindowCase, Servo, ExitWay>;

class TrialWindowsAtExit : public ConnectionFixture {
protected:
    void SetUp() override {
        ConnectionFixture::SetUp();
        CommandTable::Instance().Clear();
        ToolWindowRegistry::Instance().Clear();
        RegisterMainFrameCommands();
        // What the drive holds when the poller is told to stop.
        CMainFrame::SetPollerStopper([this] {
            if (drive_)
                atPollerStop_ = Changed(before_, *drive_);
            LinkPoller.Stop();
        });
    }

    void TearDown() override {
        CMainFrame::SetPollerStopper(nullptr);
        CommandTable::Instance().Clear();
        ToolWindowRegistry::Instance().Clear();
        PositionModeAxis = 0;
        ForgetOwed();
        ConnectionFixture::TearDown();
    }

    // A drive of the family with the trial behaviour and the user's own settings, the port open.
    void ConnectDrive(int family, bool servoForcedOnBefore) {
        drive_ = &AddDrive(3, family);
        trial_ = std::make_shared<sim::TrialRun>(family);
        drive_->AddBehaviour(trial_);
        SetUserSettings(*drive_, family);
        if (servoForcedOnBefore)
            trial_->ForceServoOn(*drive_, 1);
        before_ = drive_->Registers();
        log_ = std::make_unique<WriteLog>(*drive_);
        OpenPort(3);
        ASSERT_TRUE(DriveOnline);
    }

    // The window as its menu command opens it: owned by the main frame.
    QWidget* OpenWindow(int commandId) {
        frame->RunCommand(commandId);
        QWidget* window = frame->OwnedWindow(commandId);
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(window && window->isVisible());
        return window;
    }

    void ClickServo(QWidget* window) {
        QPushButton* servo = nullptr;
        if (auto* jog = qobject_cast<CJogDlg*>(window))
            servo = jog->ServoButton();
        else
            servo = qobject_cast<QPushButton*>(
                static_cast<CJogPostionModDlg*>(window)->Control(CJogPostionModDlg::IDC_SERVO));
        ASSERT_NE(servo, nullptr);
        ASSERT_TRUE(servo->isEnabled());
        QTest::mouseClick(servo, Qt::LeftButton);
    }

    void CloseProgram(ExitWay way) {
        if (way == ExitWay::WindowClose)
            frame->close();
        else
            CloseProgramAsExit();
    }

    std::uint16_t ServoState() const { return drive_->Register(sim::ServoStateRegister(family_, 1)); }

    int family_ = 0;
    sim::SimDrive* drive_ = nullptr;
    std::shared_ptr<sim::TrialRun> trial_;
    std::unique_ptr<WriteLog> log_;
    std::vector<std::uint16_t> before_;
    std::optional<std::vector<Write>> atPollerStop_;
};

class TrialWindowAtExit : public TrialWindowsAtExit, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(TrialWindowAtExit, TheDriveHoldsWhatItHeldBeforeTheWindowFirstOpened) {
    const auto [window, servo, way] = GetParam();
    family_ = window.family;
    const bool jogWindow = window.commandId == ID_TRIAL_OPERATION;
    // The jog's switch-off matters most where the user had the servo forced on before the window:
    // the saved forced enable is 1 then, and the close must not put it back.
    ConnectDrive(window.family, servo == Servo::SwitchedOff && jogWindow);
    if (HasFatalFailure())
        return;
    QWidget* shown = OpenWindow(window.commandId);
    ASSERT_NE(shown, nullptr);
    auto* jog = qobject_cast<CJogDlg*>(shown);

    if (jog && servo == Servo::SwitchedOff) {
        ASSERT_EQ(jog->ServoButton()->text(), "Servo OFF") << "the servo the user forced on shows as on";
    } else {
        ClickServo(shown); // Servo ON
    }
    ASSERT_EQ(ServoState(), trialrun::ServoOnState) << "the servo is on for the trial";
    if (jog) {
        EXPECT_NE(Changed(before_, *drive_), std::vector<Write>{}) << "the trial's settings are in the drive";
    } else {
        EXPECT_TRUE(trial_->PositionModeActive(1));
    }
    if (servo == Servo::SwitchedOff) {
        ClickServo(shown); // Servo OFF
        ASSERT_EQ(ServoState(), trialrun::ServoReadyState);
    }
    log_->Take();

    CloseProgram(way);
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->CloseHandled(); }, 60000)) << "the program's close goes on";
    EXPECT_FALSE(shown->isVisible());
    const std::vector<Write> exitWrites = log_->Take();

    // The user's servo switched off in the jog window stays off: its forced enable is not put back.
    std::vector<Write> expected;
    if (jog && servo == Servo::SwitchedOff)
        expected = {{trialrun::JogRegister(window.family, 1, trialrun::ForcedEnable), 0},
                    {sim::ServoStateRegister(window.family, 1), trialrun::ServoReadyState}};
    EXPECT_EQ(Changed(before_, *drive_), expected) << "the drive holds what it held before the window first opened";
    EXPECT_EQ(ServoState(), trialrun::ServoReadyState) << "no servo is left on by the program's end";
    EXPECT_FALSE(trial_->PositionModeActive(1));
    EXPECT_EQ(SwitchOns(exitWrites, window.family), std::vector<Write>{}) << "the close switches no servo on";
    ASSERT_TRUE(atPollerStop_.has_value()) << "the frame's close stops the poller";
    EXPECT_EQ(*atPollerStop_, expected) << "all of it before the poller stopped";
    EXPECT_FALSE(AnythingOwed(window.family)) << "the drive took all of it";
}

INSTANTIATE_TEST_SUITE_P(Closes, TrialWindowAtExit,
                         ::testing::Combine(::testing::Values(SpeedJogSingleAxis, SpeedJogSixAxes, PositionTrialRun),
                                            ::testing::Values(Servo::LeftOn, Servo::SwitchedOff),
                                            ::testing::Values(ExitWay::WindowClose, ExitWay::TerminationSignal)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Servo::LeftOn ? "ServoLeftOn" : "ServoOff") +
                                    ExitWayName(std::get<2>(info.param));
                         });

using JogExitCase = std::tuple<TrialWindowCase, ExitWay>;

class JogWindowAtExit : public TrialWindowsAtExit, public ::testing::WithParamInterface<JogExitCase> {};

// The program's close comes while the jog's take-effect handshake still waits: the window's close
// waits for it, the program's close for the window's, and then the settings go back.
TEST_P(JogWindowAtExit, AProgramCloseDuringAHandshakeWaitsForItAndThenWritesBack) {
    const auto [window, way] = GetParam();
    family_ = window.family;
    ConnectDrive(window.family, false);
    if (HasFatalFailure())
        return;
    auto* jog = qobject_cast<CJogDlg*>(OpenWindow(window.commandId));
    ASSERT_NE(jog, nullptr);
    log_->Take();

    bool metDriveWork = false;
    bool closedAtOnce = true;
    QTimer::singleShot(0, frame.get(), [&] {
        metDriveWork = jog->Busy();
        CloseProgram(way);
        closedAtOnce = frame->CloseHandled();
    });
    ClickServo(jog); // Servo ON: its handshakes handle events, the close among them
    EXPECT_TRUE(metDriveWork) << "the close came while the switch-on ran";
    EXPECT_FALSE(closedAtOnce) << "the program's close waits for the window's";
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->CloseHandled(); }, 60000))
        << "the program's close goes on once the handshake has ended";
    EXPECT_FALSE(jog->isVisible());

    const std::vector<Write> writes = log_->Take();
    const std::uint16_t forcedEnable = trialrun::JogRegister(window.family, 1, trialrun::ForcedEnable);
    const auto switchedOn = std::find(writes.begin(), writes.end(), Write{forcedEnable, 1});
    ASSERT_NE(switchedOn, writes.end()) << "the switch-on ran to its end";
    EXPECT_NE(std::find(switchedOn, writes.end(), Write{forcedEnable, 0}), writes.end())
        << "the write-back came after it";
    EXPECT_EQ(Changed(before_, *drive_), std::vector<Write>{}) << "the drive holds what it held before";
    EXPECT_EQ(ServoState(), trialrun::ServoReadyState);
    ASSERT_TRUE(atPollerStop_.has_value());
    EXPECT_EQ(*atPollerStop_, std::vector<Write>{}) << "all of it before the poller stopped";
}

INSTANTIATE_TEST_SUITE_P(Closes, JogWindowAtExit,
                         ::testing::Combine(::testing::Values(SpeedJogSingleAxis, SpeedJogSixAxes),
                                            ::testing::Values(ExitWay::WindowClose, ExitWay::TerminationSignal)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + ExitWayName(std::get<1>(info.param));
                         });

// The drive does not take the write-back at the program's close (a line that loses it): what is
// left stays owed, in memory only, and the restore's box does not hold a termination signal's
// close, where nobody may be there to answer it.
TEST_F(TrialWindowsAtExit, AWriteBackNotTakenAtATerminationSignalStaysOwedAndItsBoxHoldsNothing) {
    family_ = 20;
    ConnectDrive(family_, false);
    if (HasFatalFailure())
        return;
    const std::uint16_t torqueLimit = trialrun::JogRegister(family_, 1, trialrun::TorqueLimit);
    auto lossy = std::make_shared<sim::LostWrites>(torqueLimit, before_[torqueLimit]);
    drive_->AddBehaviour(lossy);
    QWidget* shown = OpenWindow(ID_TRIAL_OPERATION);
    ASSERT_NE(shown, nullptr);
    ClickServo(shown); // Servo ON
    ASSERT_EQ(ServoState(), trialrun::ServoOnState);
    lossy->Arm(true);

    // Real boxes, as the program shows them; a bound of the test's own closes one left standing.
    std::vector<std::string> shownBoxes;
    const MessageBoxHandler recorder = SetMessageBoxHandler([&](const MessageBoxRequest& request) {
        shownBoxes.push_back(request.text);
        return ShowQtMessageBox(request);
    });
    bool leftStanding = false;
    QTimer::singleShot(30000, frame.get(), [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            leftStanding = true;
            box->close();
        }
    });
    CloseProgramAsExit();
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->CloseHandled(); }, 60000));
    SetMessageBoxHandler(recorder);

    EXPECT_FALSE(leftStanding) << "the program's close closed the box itself";
    EXPECT_GT(lossy->Lost(), 0) << "the write-back met the lossy line";
    EXPECT_EQ(shownBoxes,
              std::vector<std::string>{"Under trial operation, the test run torque limit recovery failed."});
    EXPECT_FALSE(shown->isVisible());
    EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, family_, 1)) << "owed, and gone with the program";
}

} // namespace
