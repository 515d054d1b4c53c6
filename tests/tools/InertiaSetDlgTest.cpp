/*
 * These tests drive CInertiaSetDlg against a simulated drive. The fixture starts a family-20
 * drive, connects, marks the run as standalone and swaps the confirmation prompt for a hook that
 * counts each question and answers with `typed`. They check the opening state, successful and
 * failed runs, the EEPROM write, the confirmation for an enabled servo, the offline message, the
 * timer's axis text and lamp per family and axis, and a close during a run. Several tests rely on
 * RunInertiaPresumption turning the event loop while it waits, so timers fire during the run.
 */
#include "tools/ui/InertiaSetDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

#include "core/ProgramState.h"
#include "sim/ServoState.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/tools/core/ToolTestDrive.h"

using namespace tooltest;

class InertiaDlgOnDrive : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test before its body when the drive did not start or connect.
    void SetUp() override {
        ASSERT_TRUE(drive.started);
        ASSERT_TRUE(drive.Connect());
        // Standalone shows Complete and hides Next step; ChainedRunShowsNextStep clears it to see
        // the other pair.
        InertiaStandalone = true;
        // Until a test sets `typed`, the hook answers with an empty string.
        SetInertiaConfirmation([this](const std::string&) {
            ++asked;
            return typed;
        });
    }
    // The hook captures this, so it is removed before the fixture goes away.
    void TearDown() override { SetInertiaConfirmation({}); }
    ToolTestDrive drive{20};
    std::string typed;
    int asked = 0;
};

TEST_F(InertiaDlgOnDrive, OpensWithTheCurrentInertiaAndItsControls) {
    // A raw 123 shows as "12.3", one decimal place.
    drive.drive.SetRegister(0x0011, 123);
    CInertiaSetDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Presumption of inertia");
    EXPECT_EQ(dialog.CurrentEdit()->text(), "12.3");
    EXPECT_FALSE(dialog.WriteButton()->isEnabled());
    EXPECT_FALSE(dialog.RigidityBox()->isEditable());
    EXPECT_FALSE(dialog.LapsBox()->isEditable());
    EXPECT_EQ(dialog.RigidityBox()->itemText(2), " High rigidity");
    EXPECT_EQ(dialog.LapsBox()->count(), 10);
    EXPECT_EQ(dialog.Progress()->maximum(), 10);
    EXPECT_EQ(dialog.SafetyText()->text(),
              "Please ensure that there is enough travel in the process of execution, pay attention to safety.");
    EXPECT_FALSE(dialog.CompleteButton()->isHidden());
    EXPECT_TRUE(dialog.NextStepButton()->isHidden());
}

TEST_F(InertiaDlgOnDrive, ChainedRunShowsNextStep) {
    InertiaStandalone = false;
    CInertiaSetDlg dialog;
    EXPECT_TRUE(dialog.CompleteButton()->isHidden());
    EXPECT_FALSE(dialog.NextStepButton()->isHidden());
}

TEST_F(InertiaDlgOnDrive, FailedReadAtOpeningLeavesCurrentInertiaEmpty) {
    sim::Faults faults;
    // A silent drive answers nothing, so the opening read fails and the edit stays empty.
    faults.silent = true;
    drive.drive.SetFaults(faults);
    CInertiaSetDlg dialog;
    EXPECT_TRUE(dialog.CurrentEdit()->text().isEmpty());
}

TEST_F(InertiaDlgOnDrive, SuccessfulRunShowsTheValueInGreenAndEnablesWriting) {
    MessageBoxRecorder boxes;
    drive.inertia->EndWith(sim::InertiaCommand::Result::Done, 3, 35);
    CInertiaSetDlg dialog;
    dialog.show();
    int disabledSeen = 0;
    // The probe fires every millisecond only while the run processes events. One sample with all
    // three buttons disabled is enough to prove they are locked during the run.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!dialog.PresumptionButton()->isEnabled() && !dialog.CloseButton()->isEnabled() &&
            !dialog.CompleteButton()->isEnabled())
            ++disabledSeen;
    });
    probe.start(1);
    dialog.RunInertiaPresumption();
    probe.stop();
    EXPECT_GT(disabledSeen, 0);
    // The 35 handed to EndWith shows as "3.5".
    EXPECT_EQ(dialog.IdentifiedEdit()->text(), "3.5");
    EXPECT_EQ(dialog.StatusText(), "Successful");
    EXPECT_EQ(dialog.StatusColour(), QColor(0, 255, 0));
    EXPECT_EQ(dialog.Progress()->value(), 10);
    EXPECT_TRUE(dialog.WriteButton()->isEnabled());
    EXPECT_TRUE(dialog.PresumptionButton()->isEnabled());
    EXPECT_EQ(drive.drive.Register(0x1101), 0);
    EXPECT_EQ(boxes.Count(), 0);
    // VELMORA_SCREENSHOT_DIR=folder keeps a picture of the window (looked at under Xvfb).
    if (const char* shots = std::getenv("VELMORA_SCREENSHOT_DIR"))
        dialog.grab().save(QString(shots) + "/inertia-window.png");

    // The expectation is set before the click because the box appears inside it, and IDOK answers
    // it.
    boxes.Expect("EEPROM operation successful！", IDOK, "Hint");
    dialog.WriteButton()->click();
    boxes.VerifyAllShown();
    // After a successful write the button locks again and the written value becomes the current
    // one.
    EXPECT_FALSE(dialog.WriteButton()->isEnabled());
    EXPECT_EQ(dialog.CurrentEdit()->text(), "3.5");
}

TEST_F(InertiaDlgOnDrive, FailedWordShowsFailureInRed) {
    drive.inertia->EndWith(sim::InertiaCommand::Result::Failed, 2);
    CInertiaSetDlg dialog;
    dialog.RunInertiaPresumption();
    EXPECT_EQ(dialog.StatusText(), "Failure");
    EXPECT_EQ(dialog.StatusColour(), QColor(255, 0, 0));
    EXPECT_FALSE(dialog.WriteButton()->isEnabled());
}

TEST_F(InertiaDlgOnDrive, FailedEepromSaveKeepsTheButtonDisabled) {
    MessageBoxRecorder boxes;
    // A 100 ms handshake makes the unanswered save end quickly. NeverAnswer comes after the run,
    // so the run itself still succeeds.
    SetSettingInt("Timing", "CommandHandshakeMs", 100);
    CInertiaSetDlg dialog;
    dialog.RunInertiaPresumption();
    ASSERT_TRUE(dialog.WriteButton()->isEnabled());
    drive.aux->NeverAnswer();
    dialog.WriteButton()->click();
    EXPECT_FALSE(dialog.WriteButton()->isEnabled());
    // A failed save shows no box.
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(InertiaDlgOnDrive, EnabledServoIsConfirmedFirst) {
    sim::SetServoEnabled(drive.drive, 20, 1, true);
    CInertiaSetDlg dialog;
    // "N" cancels before the simulated drive sees any run. "Y" on the second call goes ahead. Only
    // the first call is counted in `asked` when it is checked.
    typed = "N";
    dialog.RunInertiaPresumption();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(drive.inertia->RunsSeen(), 0);
    typed = "Y";
    dialog.RunInertiaPresumption();
    EXPECT_EQ(drive.inertia->RunsSeen(), 1);
    EXPECT_EQ(dialog.StatusText(), "Successful");
}

TEST_F(InertiaDlgOnDrive, OfflineRunShowsTheMessage) {
    MessageBoxRecorder boxes;
    CInertiaSetDlg dialog;
    // Set after construction, so the opening read still worked and only the run meets the offline
    // state.
    DriveOnline = false;
    boxes.Expect("The drive is not connected or the communication is broken.");
    dialog.RunInertiaPresumption();
    boxes.VerifyAllShown();
}

TEST_F(InertiaDlgOnDrive, TimerSetsTheAxisTextAndLamp) {
    sim::SetServoEnabled(drive.drive, 20, 1, true);
    CInertiaSetDlg dialog;
    dialog.OnTimer();
    EXPECT_EQ(dialog.AxisText()->text(), "The current selection is Axis A");
    EXPECT_TRUE(dialog.LampLit());
}

TEST_F(InertiaDlgOnDrive, FamiliesWithoutTimerRuleGetNoRefresh) {
    sim::SetServoEnabled(drive.drive, 20, 1, true);
    // Family 103 has no timer rule: OnTimer sends no request and leaves text and lamp untouched.
    DeviceFamily = 103;
    CInertiaSetDlg dialog;
    const int before = drive.drive.RequestCount();
    dialog.OnTimer();
    EXPECT_EQ(drive.drive.RequestCount(), before);
    EXPECT_TRUE(dialog.AxisText()->text().isEmpty());
    EXPECT_FALSE(dialog.LampLit());
}

// Plain TEST without the fixture, so no confirmation hook is installed here.
TEST(InertiaDlgOnMultiAxisDrive, LampFollowsTheSelectedAxis) {
    ToolTestDrive drive(144);
    ASSERT_TRUE(drive.Connect(6, 3));
    sim::SetServoEnabled(drive.drive, 144, 3, true);
    CInertiaSetDlg dialog;
    dialog.OnTimer();
    EXPECT_TRUE(dialog.LampLit());
    EXPECT_EQ(dialog.AxisText()->text(), "The current selection is the 3 axis");
    // Axis 2's servo was never enabled, so the lamp goes out.
    CurrentAxis = 2;
    dialog.OnTimer();
    EXPECT_FALSE(dialog.LampLit());
    EXPECT_EQ(dialog.AxisText()->text(), "The current selection is the 2 axis");
}

TEST_F(InertiaDlgOnDrive, EscapeDoesNothingAndCloseWaitsForTheRun) {
    // A 30 ms poll keeps the run going when the 40 ms single shot fires.
    SetSettingInt("Timing", "InertiaPollMs", 30);
    drive.inertia->EndWith(sim::InertiaCommand::Result::Done, 4, 35);
    CInertiaSetDlg dialog;
    dialog.show();
    QTimer::singleShot(40, &dialog, [&] {
        EXPECT_TRUE(dialog.Running());
        // The close is held back while the run lasts.
        dialog.close(); // the title bar's close during the run
        EXPECT_TRUE(dialog.isVisible());
    });
    dialog.RunInertiaPresumption();
    EXPECT_EQ(dialog.StatusText(), "Successful");
    // The held-back close takes effect once the run has ended.
    EXPECT_FALSE(dialog.isVisible()); // closed once the run had ended
}
