// A motion held while the adapter is pulled: the drive keeps turning while it is away, as a real
// drive without a communication time-out does. Whatever became of the window, the stop it owes
// is the first write the drive gets when "Open serial port" finds it again, and the drive stands
// within one poll.
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "ConnectionTestSupport.h"
#include "core/OwedStops.h"
#include "sim/TrialRun.h"
#include "tests/tools/core/TrialRunTestDrive.h"
#include "tools/JogParameters.h"
#include "tools/PositionTrialRun.h"
#include "tools/TrialRunRegisters.h"
#include "tools/ui/JogDlg.h"
#include "tools/ui/JogPostionModDlg.h"

namespace {

using trialtest::Write;

// The drive's writes as the far end of the line sees them. The drive (the fixture's) goes on
// answering the poller after the test's body: what it tells lives as long as it does.
class WriteLog {
public:
    explicit WriteLog(sim::SimDrive& drive) {
        drive.SetRequestObserver([state = state_](const sim::Request& r) {
            std::lock_guard lock(state->mutex);
            if (r.function == 6)
                state->writes.push_back({r.Word(1), r.Word(3)});
        });
    }
    std::vector<Write> Take() {
        std::lock_guard lock(state_->mutex);
        return std::exchange(state_->writes, {});
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Write> writes;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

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

class HeldMotionAcrossUnplug : public ConnectionFixture, public ::testing::WithParamInterface<HeldCase> {
protected:
    void TearDown() override {
        ResetJogSavedRegisters();
        PositionModeAxis = 0;
        ForgetOwedStops();
        ConnectionFixture::TearDown();
    }
};

TEST_P(HeldMotionAcrossUnplug, TheStopIsTheFirstWriteWhenTheLinkOpensAgain) {
    const HeldCase& c = GetParam();
    sim::SimDrive& drive = AddDrive(3, c.family);
    auto trial = std::make_shared<sim::TrialRun>(c.family);
    drive.AddBehaviour(trial);
    WriteLog log(drive);
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    boxes.AnswerAllWith(IDOK);
    auto window = c.hold(frame.get(), *trial);
    ASSERT_TRUE(c.moving(*trial));

    drive.Unplug();
    // The jog's button let go at once, before or after the poller met the loss. (Inching is let go
    // only after the window learned of it: a release the drive saw would end inching for good.)
    if (auto* jog = qobject_cast<CJogDlg*>(window.get()))
        jog->ReleaseDirection();
    // The status turns red from a posted message, which may come after the port closed.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return DriveLinkDevicePath().empty() && !window->isVisible() && frame->StatusPaneColor(0) == StatusRed; },
        20000))
        << "the lost link is taken, the window goes and the status turns red";
    std::vector<std::string> shown;
    for (const auto& box : boxes.Boxes())
        shown.push_back(box.text);
    EXPECT_EQ(shown, std::vector<std::string>{c.text}) << "the link's text, no write error";
    EXPECT_EQ(frame->StatusPaneColor(0), StatusRed);
    EXPECT_TRUE(StopsOwed(c.family));
    EXPECT_TRUE(c.moving(*trial)) << "the drive keeps its motion while it is away";
    // The view's retries meet the closed port meanwhile: a write that never reached the drive
    // leaves the stop owed.
    EXPECT_FALSE(WriteOwedStops(c.family));
    EXPECT_TRUE(StopsOwed(c.family));

    ASSERT_TRUE(drive.Replug());
    MapPorts();
    log.Take();
    dialog->OnlinePage().OnTimer();
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    const std::vector<Write> writes = log.Take();
    ASSERT_FALSE(writes.empty()) << "nothing was written to the drive that came back";
    EXPECT_EQ(writes.front(), c.stop) << "the owed stop is the first write on the wire";
    EXPECT_TRUE(ProcessEventsUntil([&] { return !c.moving(*trial); }, 100)) << "the drive stands within one poll";
    EXPECT_FALSE(StopsOwed(c.family));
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
                                                    "The drive is not connected or the communication is broken."}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
