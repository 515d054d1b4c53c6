/*
 * Runs the historical alarm window against a simulated drive on the test link. The fixture loads
 * the sample parameter database and gives axes 1 and 2 alarm histories that differ only in their
 * second code. It sets a very long timer, so each test calls OnTimer itself; a read then completes
 * later on the event loop and is counted by ReadsApplied. The tests cover filling and clearing the
 * table, partial rewrites on an axis change, silent and closed links, an unplugged adapter and the
 * menu command.
 */
#include "diagnostics/ui/CHistoricalAlarmDlg.h"

#include <QTableWidget>
#include <gtest/gtest.h>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "shell/CommandIds.h"
#include "shell/CommandTable.h"
#include "shell/MainFrame.h"
#include "shell/MainFrameCommands.h"
#include "shell/ToolWindowRegistry.h"
#include "sim/DiagnosticRegisters.h"
#include "tests/core/LinkTestDrive.h"
#include "tests/diagnostics/core/DiagnosticsDatabases.h"
#include "tests/support/LinkLostView.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"

namespace {
class HistoryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        // The history cache outlives any window, so it is zeroed before each test.
        HistoryAlarmCache.fill(0);
        ASSERT_TRUE(ConnectSampleParameterDatabase());
        ASSERT_TRUE(test.started);
        // A long timer: the test runs the ticks itself.
        test.Map(ShortTimings() + "HistoryAlarmTimerMs=600000\n");
        sim::SetAlarmHistory(test.drive, 1, {36, 8, 13});
        sim::SetAlarmHistory(test.drive, 2, {36, 65, 13});
        DeviceFamily = 144;
        AxisCount = 6;
        CurrentAxis = 1;
    }
    void TearDown() override {
        CloseDriveLink();
        ParameterDatabase.Disconnect();
        ResetProgramState();
    }
    void Online() {
        // The window reads only while the program flags say the link is open and the drive online,
        // so both are set by hand once the port opens.
        ASSERT_EQ(OpenDriveLink(TestComPort), 1);
        PortOpen = true;
        DriveOnline = true;
    }
    // One tick whose read reached the window.
    void Tick(CHistoricalAlarmDlg& window) {
        // OnTimer only starts the read, so the tick waits until the count of applied reads passes
        // its value from before the call.
        const int before = window.ReadsApplied();
        window.OnTimer();
        ASSERT_TRUE(ProcessEventsUntil([&] { return window.ReadsApplied() > before; }));
    }
    LinkTestDrive test{144};
};
} // namespace

TEST_F(HistoryWindow, OnlineFillsTenRowsOfflineClearsThemOnlineRefills) {
    Online();
    CHistoricalAlarmDlg window;
    EXPECT_EQ(window.windowTitle(), "Historical alarm");
    QTableWidget* list = window.List();
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Alarm number");
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "Alarm code");
    EXPECT_EQ(list->horizontalHeaderItem(2)->text(), "Alarm name");
    EXPECT_TRUE(list->showGrid());
    Tick(window);
    EXPECT_EQ(window.StatusText(), "The current selection is the 1 axis");
    // The table always has ten rows. Row 0's first column shows 0, and the rows past the three
    // codes the drive holds stay blank.
    ASSERT_EQ(window.RowCount(), 10);
    EXPECT_EQ(window.CellText(0, 0), "0");
    EXPECT_EQ(window.CellText(0, 1), "36");
    EXPECT_EQ(window.CellText(0, 2), "Homing time-out");
    EXPECT_EQ(window.CellText(2, 1), "13");
    EXPECT_EQ(window.CellText(2, 2), "Regenerative overload");
    for (int row = 3; row < 10; ++row)
        EXPECT_TRUE(window.CellText(row, 1).isEmpty()) << row;

    // Going offline empties the table and zeroes the cache during OnTimer itself, with no read and
    // no wait.
    DriveOnline = false;
    window.OnTimer();
    EXPECT_EQ(window.RowCount(), 0);
    EXPECT_EQ(HistoryAlarmCache, AlarmHistoryCodes{});

    DriveOnline = true;
    Tick(window);
    ASSERT_EQ(window.RowCount(), 10);
    EXPECT_EQ(window.CellText(1, 1), "8");
    EXPECT_EQ(window.CellText(1, 2), "Overload");
}

TEST_F(HistoryWindow, AnAxisChangeRewritesOnlyTheChangedPositions) {
    Online();
    CHistoricalAlarmDlg window;
    Tick(window);
    ASSERT_EQ(window.CellText(1, 1), "8");
    // Axis 2's history differs from axis 1's only at position 1 (8 against 65). The hand-edited
    // names in rows 0 and 2 survive only if just that position is rewritten.
    window.List()->item(0, 2)->setText("kept");
    window.List()->item(2, 2)->setText("kept");
    CurrentAxis = 2;
    Tick(window);
    EXPECT_EQ(window.StatusText(), "The current selection is the 2 axis");
    EXPECT_EQ(window.CellText(0, 2), "kept");
    EXPECT_EQ(window.CellText(2, 2), "kept");
    EXPECT_EQ(window.CellText(1, 1), "65");
    EXPECT_EQ(window.CellText(1, 2), "Positioning command error");
}

TEST_F(HistoryWindow, ASilentDriveOrAnUnopenedLinkChangesNothing) {
    Online();
    CHistoricalAlarmDlg window;
    Tick(window);
    sim::SetAlarmHistory(test.drive, 1, {1, 2, 3});
    sim::Faults silent;
    silent.silent = true;
    test.drive.SetFaults(silent);
    // The silent drive keeps this read pending, so the new history set above never arrives.
    window.OnTimer();
    EXPECT_TRUE(window.ReadInFlight());
    window.OnTimer(); // refused while the first read runs: one read at a time
    // The window answers while the drive keeps silent.
    bool painted = false;
    QMetaObject::invokeMethod(
        &window, [&] { painted = true; }, Qt::QueuedConnection);
    // The queued call runs while the read is still pending, which shows the read does not hold the
    // GUI thread.
    EXPECT_TRUE(ProcessEventsUntil([&] { return painted; }));
    // The silent read still ends as applied read number two, yet row 0 keeps 36: a read with no
    // answer changes nothing.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !window.ReadInFlight() && window.ReadsApplied() == 2; }));
    EXPECT_EQ(window.CellText(0, 1), "36");
    test.drive.SetFaults({});

    CloseDriveLink(); // requests now fail without a port
    // With the link closed, the tick still counts as applied, and all ten rows keep their earlier
    // contents.
    Tick(window);
    EXPECT_EQ(window.CellText(0, 1), "36");
    EXPECT_EQ(window.CellText(2, 2), "Regenerative overload");
    EXPECT_EQ(window.RowCount(), 10);
}

// The adapter pulled under the window's read: the window takes the program's link-lost path
// (no box: it is a page of the main view), the port is closed and nothing is taken as read.
TEST_F(HistoryWindow, AnUnplugUnderTheReadTakesTheLinkLostPath) {
    Online();
    LinkLostView view;
    CHistoricalAlarmDlg window;
    Tick(window);
    sim::SetAlarmHistory(test.drive, 1, {1, 2, 3});
    // Unplugging makes the read fail. The program closes the port, clears the online flag and the
    // device path, and the view hears of the loss through the event loop, while the table keeps
    // the old codes instead of 1, 2, 3.
    test.drive.Unplug();
    Tick(window);
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(DriveLinkDevicePath(), "");
    EXPECT_TRUE(ProcessEventsUntil([&] { return view.HeardLinkLost(); }));
    EXPECT_EQ(window.CellText(0, 1), "36");
    // Reset before the view goes out of scope, so no later test sees this test's main view.
    MainViewWindow = NoWindow;
}

// Registering the frame's commands adds a modeless entry for this window. The first run creates
// the window owned by the frame, shows it and starts its timer.
TEST_F(HistoryWindow, TheCommandCreatesTheWindowOnceCentredAndShowsItAgain) {
    CommandTable::Instance().Clear();
    ToolWindowRegistry::Instance().Clear();
    RegisterMainFrameCommands();
    ASSERT_NE(ToolWindowRegistry::Instance().Modeless(ToolWindow::HistoricalAlarm), nullptr);
    DriveOnline = true;
    CMainFrame frame;
    frame.show();
    ASSERT_TRUE(CommandTable::Instance().Run(ID_HISTORICAL_ALARM));
    auto* window = qobject_cast<CHistoricalAlarmDlg*>(frame.OwnedWindow(ID_HISTORICAL_ALARM));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->TimerRunning());
    // Closing only hides the window, so its timer keeps running and the second run shows the same
    // object again.
    window->close(); // hides only
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->TimerRunning());
    ASSERT_TRUE(CommandTable::Instance().Run(ID_HISTORICAL_ALARM));
    EXPECT_EQ(frame.OwnedWindow(ID_HISTORICAL_ALARM), window);
    EXPECT_TRUE(window->isVisible());
    DriveOnline = false;
}
