/*
 * Opens the jog and position trial windows through the menu commands against a simulated family-20
 * drive and follows their effects through the drive's registers and trial behaviour. The command
 * table and tool-window registry are singletons, so the test clears them before registering and
 * again at the end. The frame lives in an inner block, so its destruction ends the windows before
 * the globals are reset.
 */
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "MessageBoxRecorder.h"
#include "shell/CommandIds.h"
#include "shell/CommandTable.h"
#include "shell/MainFrame.h"
#include "shell/MainFrameCommands.h"
#include "shell/ToolWindowRegistry.h"
#include "tests/support/QtWait.h"
#include "tests/tools/core/TrialRunTestDrive.h"
#include "tools/JogParameters.h"
#include "tools/PositionTrialRun.h"
#include "tools/ui/JogDlg.h"
#include "tools/ui/JogPostionModDlg.h"

using namespace trialtest;

namespace {

TEST(TrialRunToolWindows, TheMenuCommandsOpenTheTrialWindowsOnceAgainstTheSimulatedDrive) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    // Clearing both singletons keeps entries from earlier tests from answering these commands.
    CommandTable::Instance().Clear();
    ToolWindowRegistry::Instance().Clear();
    RegisterMainFrameCommands();
    ASSERT_TRUE(ToolWindowRegistry::Instance().Has(ToolWindow::Jog));
    ASSERT_TRUE(ToolWindowRegistry::Instance().Has(ToolWindow::PositionTrialRun));
    {
        CMainFrame frame;
        ASSERT_TRUE(CommandTable::Instance().Run(ID_TRIAL_OPERATION));
        // The frame keeps each window it opens under the command id, which is how the test finds
        // it.
        auto* jog = qobject_cast<CJogDlg*>(frame.OwnedWindow(ID_TRIAL_OPERATION));
        ASSERT_NE(jog, nullptr);
        EXPECT_TRUE(jog->isVisible());
        EXPECT_EQ(FindWindowByCaption("Trial operation"), jog->Handle());
        // A single write of 1 to this register is logged once the window is open.
        EXPECT_EQ(t.WritesTo(0x0004), (std::vector<std::uint16_t>{1})) << "the overrides were written";

        // The servo is switched on first; without that, pressing a direction is not checked to
        // move anything.
        jog->OnServoButton();
        jog->SpeedEdit()->setText("400");
        // Pressing a direction with 400 in the speed field turns axis 1 at 400. Releasing the
        // direction drops the speed back to 0.
        jog->PressDirection(false);
        EXPECT_EQ(t.trial->TurningSpeed(1), 400);
        jog->ReleaseDirection();
        EXPECT_EQ(t.trial->TurningSpeed(1), 0);
        jog->close();
        EXPECT_FALSE(jog->isVisible());
        // Closing the window restores the value saved when it opened, here 0.
        EXPECT_EQ(t.drive.Register(0x0062), 0) << "the saved forced enable is back";
        ASSERT_TRUE(CommandTable::Instance().Run(ID_TRIAL_OPERATION));
        // Running the command again returns the same pointer: the hidden window is reused, not
        // rebuilt.
        EXPECT_EQ(frame.OwnedWindow(ID_TRIAL_OPERATION), jog) << "built once, shown again";
        EXPECT_TRUE(jog->isVisible());

        ASSERT_TRUE(CommandTable::Instance().Run(ID_POSITION_TRIAL_RUN));
        auto* position = qobject_cast<CJogPostionModDlg*>(frame.OwnedWindow(ID_POSITION_TRIAL_RUN));
        ASSERT_NE(position, nullptr);
        EXPECT_TRUE(position->isVisible());
        EXPECT_EQ(FindWindowByCaption("Trial run (position mode)"), position->Handle());
    } // the frame deletes both windows; the worker is joined
    CommandTable::Instance().Clear();
    ToolWindowRegistry::Instance().Clear();
    // PositionModeAxis is global state left by the position window; it is reset so later tests
    // start from axis 0.
    PositionModeAxis = 0;
}

} // namespace
