/*
 * Tests the encoder tool dialog against a simulated drive, using the dialog's accessors to its
 * pages, status text, drive text and link watchdog. Building the dialog while connected identifies
 * the drive and starts the watchdog; the status text only reaches "Online" after queued events
 * run, so those checks wait with ProcessEventsUntil. Other tests lose the link through failed
 * polls, device removal or an unplug, connect through the dialog's own button with a port chooser
 * callback, hold an owed stop write, press keys on every control and post write-result messages.
 * The fixture connects nothing itself, each test calls sim.Connect or sets up a port in the
 * settings text, and every test installs a MessageBoxRecorder before the dialog can show a box.
 */
#include "motor/ui/TessalineStandardDlg.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "core/DriveLink.h"
#include "core/Messages.h"
#include "core/OwedWrites.h"
#include "core/ui/ControlIds.h"
#include "motor/ui/AdjustCurrentLoopPropertyPage.h"
#include "motor/ui/MotorEncoderOperatePropertyPage.h"
#include "motor/ui/TessalineGridCtrl.h"
#include "platform/Settings.h"
#include "platform/qt/QtPlatform.h"
#include "tests/motor/MotorUiSupport.h"
#include "tests/motor/core/MotorTestDrive.h"
#include "tests/support/LinkLostView.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"

using namespace motortest;

namespace {

using Page = CMotorEncoderOperatePropertyPage;

// Each test gets a prepared motor folder and a simulated drive built with 19 and 46, which the
// tests below see as tool family 19 and version "13.46". TearDown closes the drive link before the
// base teardown runs.
class EncoderToolWindow : public MotorFolderFixture {
protected:
    void SetUp() override {
        PrepareFolder(true);
        ASSERT_TRUE(sim.started);
    }
    void TearDown() override {
        CloseDriveLink();
        MotorFolderFixture::TearDown();
    }
    MotorTestDrive sim{19, 46};
};

// Connected with one axis, the constructor already has the 17-bit line count in the title and the
// identified drive text in the form model, rating and version separated by backslashes.
TEST_F(EncoderToolWindow, OnlineItShowsTheDriveAndTheLineCount) {
    ASSERT_TRUE(sim.Connect(1));
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "(Encoder Line Count:17 Bit)");
    EXPECT_TRUE(dlg.DriveText().startsWith("KV2D Plus Absolute\\"));
    EXPECT_TRUE(dlg.DriveText().endsWith("\\13.46"));
    // Identification records the drive's family 19 for the tool and turns the shared link watch
    // flag on, which the watchdog test file shows is needed for any poll to happen.
    EXPECT_EQ(EncoderToolFamily.load(), 19);
    EXPECT_TRUE(LinkWatchEnabled.load());
    ASSERT_TRUE(ProcessEventsUntil([&] { return dlg.StatusText() == "Online"; }));
    EXPECT_TRUE(dlg.MotorPage().Button(Page::IDC_WRITE)->isEnabled());
    EXPECT_TRUE(dlg.Watchdog().Running());
    // Tab 0 is the motor encoder page and tab 1 the current loop page, the same two pages the key
    // test walks.
    EXPECT_EQ(dlg.Pages().count(), 2);
    EXPECT_EQ(dlg.Pages().tabText(1), "Current Loop KP/KI Adjustment");
}

// The main view's family 144 and selected axis 2 are set before the dialog is built, so the status
// text names that axis instead of the plain "Online".
TEST_F(EncoderToolWindow, MultiAxisDrivesNameTheSelectedAxis) {
    ASSERT_TRUE(sim.Connect(2));
    // The drive is given 1346 at register 8195 before the dialog reads it.
    sim.drive.SetRegister(8195, 1346);
    DeviceFamily = 144; // identified by the main view, which selects the axis
    CurrentAxis = 2;
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg;
    ASSERT_TRUE(ProcessEventsUntil([&] { return dlg.StatusText() == "Online -2 axis is currently selected."; }));
}

// Silencing the drive makes every watchdog poll fail. Going offline clears the shared online flag,
// disables the write button, resets the drive text and leaves the watchdog parked, not stopped.
TEST_F(EncoderToolWindow, ThreeFailedPollsTurnItOffline) {
    ASSERT_TRUE(sim.Connect(1));
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg;
    ASSERT_TRUE(ProcessEventsUntil([&] { return dlg.StatusText() == "Online"; }));
    sim.drive.SetFaults({.silent = true});
    ASSERT_TRUE(ProcessEventsUntil([&] { return dlg.StatusText() == "Offline"; }));
    EXPECT_FALSE(DriveOnline.load());
    EXPECT_FALSE(dlg.MotorPage().Button(Page::IDC_WRITE)->isEnabled());
    EXPECT_EQ(dlg.DriveText(), "Unknown Model No");
    EXPECT_TRUE(dlg.Watchdog().Parked());
}

// The inner scope destroys the first dialog before the second is built. Closing must join its
// watchdog thread and clear the link watch flag, and the second dialog then starts a watchdog of
// its own.
TEST_F(EncoderToolWindow, ClosingJoinsTheWatchdogAndReopeningStartsANewOne) {
    ASSERT_TRUE(sim.Connect(1));
    MessageBoxRecorder boxes;
    {
        TessalineStandardDlg first;
        ASSERT_TRUE(first.Watchdog().Running());
        first.close();
        EXPECT_FALSE(first.Watchdog().Running());
        EXPECT_FALSE(LinkWatchEnabled.load());
    }
    TessalineStandardDlg second;
    EXPECT_TRUE(second.Watchdog().Running());
}

// A removal notice for some other device path changes nothing. Only the link's own path closes the
// port, clears the online flag and stored device path, hides the dialog and stops the watchdog.
TEST_F(EncoderToolWindow, OnlyTheRemovalOfTheLinksOwnDeviceLosesTheLink) {
    ASSERT_TRUE(sim.Connect(1));
    MessageBoxRecorder boxes;
    auto dlg = std::make_unique<TessalineStandardDlg>();
    dlg->show();
    dlg->OnDeviceRemoved("/dev/ttyUSB7");
    EXPECT_TRUE(PortOpen.load());
    EXPECT_TRUE(DriveOnline.load());
    EXPECT_TRUE(dlg->isVisible());

    std::vector<unsigned> mainViewMessages;
    QObject mainView;
    // The main view is a plain QObject registered as a message target. Only a WM_CONNECTION_STATE
    // with wParam 0 and lParam 1 is counted, so the check at the end proves exactly one such
    // notice arrived.
    const WindowHandle view = RegisterMessageTarget(&mainView, [&](const WindowMessage& m) {
        if (m.message == WM_CONNECTION_STATE && m.wParam == 0 && m.lParam == 1)
            mainViewMessages.push_back(m.message);
        return LRESULT{0};
    });
    MainViewWindow = view;
    // The box is expected before the removal call because it is shown during that call, and
    // VerifyAllShown checks it right after.
    boxes.Expect("Port closed by disconnection,exiting encoder module");
    dlg->OnDeviceRemoved(sim.drive.DevicePath());
    boxes.VerifyAllShown();
    EXPECT_FALSE(PortOpen.load());
    EXPECT_FALSE(DriveOnline.load());
    EXPECT_TRUE(DriveLinkDevicePath().empty());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->Watchdog().Running());
    // The connection notice is posted, not sent, so it only arrives once events are processed.
    ASSERT_TRUE(ProcessEventsUntil([&] { return mainViewMessages.size() == 1; }));
    // The shared main view handle is cleared so nothing later posts to the QObject that is about
    // to be destroyed.
    MainViewWindow = NoWindow;
}

// The adapter pulled while the tool is open: its watchdog meets the vanished port and takes the
// program's link-lost path; the tool closes and the port with it.
TEST_F(EncoderToolWindow, AnUnplugMetByTheWatchdogTakesTheLinkLostPath) {
    ASSERT_TRUE(sim.Connect(1));
    LinkLostView view;
    MessageBoxRecorder boxes;
    auto dlg = std::make_unique<TessalineStandardDlg>();
    dlg->show();
    // Waiting for a first poll makes sure the watchdog thread is active before the drive
    // disappears.
    ASSERT_TRUE(ProcessEventsUntil([&] { return dlg->Watchdog().Polls() > 0; }));
    boxes.Expect("Port closed by disconnection,exiting encoder module");
    sim.drive.Unplug();
    // The 20000 ms bound leaves time for the watchdog to fail its polls, show the box and close
    // the dialog.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !dlg->isVisible(); }, 20000));
    boxes.VerifyAllShown();
    EXPECT_FALSE(PortOpen.load());
    EXPECT_FALSE(DriveOnline.load());
    EXPECT_TRUE(DriveLinkDevicePath().empty());
    // The program's link-lost handler is reached through the watchdog path, and LinkLostView
    // records that it was heard.
    EXPECT_TRUE(ProcessEventsUntil([&] { return view.HeardLinkLost(); }));
    EXPECT_FALSE(dlg->Watchdog().Running());
    MainViewWindow = NoWindow;
}

// The settings map the test port to the simulated drive's device, and no drive is connected before
// the dialog is built. The constructor's callback stands in for the connect dialog: it sets the
// axis count, port list and selection, then returns IDCANCEL, and the tool still connects with the
// port it chose.
TEST_F(EncoderToolWindow, WithoutADriveItIsOfflineAndItsOwnConnectBringsItOnline) {
    UseSettingsText(MotorTestTimings() + "[Ports]\nCOM" + std::to_string(MotorTestPort) + "=" + sim.drive.DevicePath() +
                    "\n");
    MessageBoxRecorder boxes;
    int dialogs = 0;
    TessalineStandardDlg dlg(nullptr, [&] {
        ++dialogs;
        AxisCount = 1; // as the dialog's identification found it
        PortList.Set({MotorTestPort});
        SelectedPortIndex = 0;
        return static_cast<int>(IDCANCEL);
    });
    // Offline, the title shows the program name with "XX" in place of a line count and the drive
    // text falls back to "Unknown Model No".
    EXPECT_EQ(dlg.StatusText(), "Offline");
    EXPECT_EQ(dlg.DriveText(), "Unknown Model No");
    EXPECT_EQ(dlg.windowTitle(), "Tessaline Standard V1.0.0.36  (Encoder Line Count:XX Bit)");
    auto* connect = qobject_cast<QPushButton*>(FindControl(&dlg, TessalineStandardDlg::IDC_CONNECT));
    ASSERT_TRUE(connect);
    // The connect button is enabled only after events run, so the test waits before clicking it.
    ASSERT_TRUE(ProcessEventsUntil([&] { return connect->isEnabled(); }));
    EXPECT_FALSE(dlg.MotorPage().Button(Page::IDC_WRITE)->isEnabled());
    connect->click();
    // One click calls the chooser exactly once. The port and online flags are already set when the
    // click returns, while the status text follows later.
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(PortOpen.load());
    EXPECT_TRUE(DriveOnline.load());
    const bool online = ProcessEventsUntil([&] { return dlg.StatusText() == "Online"; }, 3000);
    // On failure, the stream shows the status text, online flag and axis count.
    ASSERT_TRUE(online) << dlg.StatusText().toStdString() << " online=" << DriveOnline.load()
                        << " axes=" << AxisCount.load();
    EXPECT_EQ(dlg.windowTitle(), "(Encoder Line Count:17 Bit)");
    EXPECT_TRUE(dlg.MotorPage().Button(Page::IDC_WRITE)->isEnabled());
}

// Connected by its own button after the main view lost a multi-axis drive: the view's axis count
// stands, but no axis is selected on a drive the view has not identified.
TEST_F(EncoderToolWindow, ConnectedOnItsOwnAMultiAxisDriveNamesNoAxis) {
    // The main view's axis count of 6 and axis 1 stay set, but family 0 means the view never
    // identified this drive, so the status after the tool's own connect must be the plain "Online"
    // with no axis named.
    UseSettingsText(MotorTestTimings() + "[Ports]\nCOM" + std::to_string(MotorTestPort) + "=" + sim.drive.DevicePath() +
                    "\n");
    sim.drive.SetRegister(8195, 1346);
    AxisCount = 6;
    CurrentAxis = 1;
    DeviceFamily = 0; // the lost link cleared the view's family
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg(nullptr, [] {
        PortList.Set({MotorTestPort});
        SelectedPortIndex = 0;
        return static_cast<int>(IDCANCEL);
    });
    // OnConnect is called directly, with the same effect as clicking the connect button in the
    // previous test.
    dlg.OnConnect();
    ASSERT_TRUE(DriveOnline.load());
    EXPECT_TRUE(ProcessEventsUntil([&] { return dlg.StatusText() == "Online"; }, 3000))
        << dlg.StatusText().toStdString();
}

// Its own connect identifies a drive, which may be another than the one a stop was owed to before:
// a drive that does not hold what the trial left gets nothing, and the stop stays owed.
TEST_F(EncoderToolWindow, ItsOwnConnectWritesAnOwedStopOnlyToTheDriveThatNeedsIt) {
    UseSettingsText(MotorTestTimings() + "[Ports]\nCOM" + std::to_string(MotorTestPort) + "=" + sim.drive.DevicePath() +
                    "\n");
    // The drive holds ControlMode 2 and JogSpeed 300, while the owed stop's held entries expect
    // ControlMode 1 and JogSpeed 100. The connected drive does not match, so the zero jog speed
    // must not be written.
    constexpr std::uint16_t ControlMode = 0x0004, JogSpeed = 0x0125;
    sim.drive.SetRegister(ControlMode, 2);
    sim.drive.SetRegister(JogSpeed, 300);
    // The owed list is global, so it is cleared before and after the test so that no other test
    // inherits this stop.
    ForgetOwed();
    // The owed stop is of kind JogSpeedZero for family 19 and axis 1, and its one write sets
    // JogSpeed to 0.
    OwedWrite stop{OwedKind::JogSpeedZero, 19, 1, {{JogSpeed, 0}}, true, 1};
    stop.held = {{ControlMode, 1, 1}, {JogSpeed, 100, 100}};
    OweWrite(stop);
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg(nullptr, [] {
        AxisCount = 1;
        PortList.Set({MotorTestPort});
        SelectedPortIndex = 0;
        return static_cast<int>(IDCANCEL);
    });
    dlg.OnConnect();
    ASSERT_TRUE(DriveOnline.load());
    ASSERT_EQ(EncoderToolFamily.load(), 19);
    EXPECT_EQ(sim.drive.Register(JogSpeed), 300) << "its own jog speed kept";
    // The stop stays owed under the same kind, family and axis for a later connect.
    EXPECT_TRUE(IsOwed(OwedKind::JogSpeedZero, 19, 1));
    ForgetOwed();
}

// The port points at a path that does not exist, so every open fails. Expectations are checked in
// order: UI language 1 gives the English text and caption, and language 0 gives its own text and
// caption for the same failure.
TEST_F(EncoderToolWindow, AFailedOpenOfItsOwnIsReportedInTheUiLanguage) {
    UseSettingsText(MotorTestTimings() + "[Ports]\nCOM" + std::to_string(MotorTestPort) + "=/nonexistent/tty\n");
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg(nullptr, [] {
        PortList.Set({MotorTestPort});
        SelectedPortIndex = 0;
        return static_cast<int>(IDCANCEL);
    });
    UiLanguage = 1;
    boxes.Expect("Init COMM device failed", IDOK, "Information");
    dlg.OnConnect();
    UiLanguage = 0;
    boxes.Expect("初始化串口设备失败", IDOK, "信息提示");
    dlg.OnConnect();
    boxes.VerifyAllShown();
    // A failed open leaves the dialog offline after both attempts.
    EXPECT_EQ(dlg.StatusText(), "Offline");
}

// Return, the keypad's Enter and Escape on every button, field, model and grid cell of both pages
// press nothing: no request writes the drive, no file, question or box comes, no step runs and
// the window stays.
TEST_F(EncoderToolWindow, ReturnEnterAndEscapeOnEveryControlWriteNothing) {
    // The recorder answers any box with IDYES, and both file choosers count calls and return
    // nothing. Anything a key started would therefore run on to the drive or the counters, where
    // the final checks catch it.
    ASSERT_TRUE(sim.Connect(1));
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDYES); // what a key would start runs through to the drive, to be seen there
    TessalineStandardDlg dlg;
    int filesAsked = 0;
    dlg.MotorPage().SetSaveFileChooser([&](const std::string&) {
        ++filesAsked;
        return std::string();
    });
    dlg.MotorPage().SetOpenFilesChooser([&] {
        ++filesAsked;
        return std::vector<std::string>();
    });
    dlg.show();
    // The window is made active so key clicks go to the focused widget.
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(ProcessEventsUntil([&] { return dlg.StatusText() == "Online"; }));
    CTessalineGridCtrl& grid = dlg.MotorPage().Grid();
    ASSERT_GT(grid.rowCount(), 0);
    const int models = dlg.MotorPage().ModelList().count();
    ASSERT_GT(models, 0);
    // The write log is attached only after the dialog is online, so identification and the first
    // reads are not counted as writes.
    WriteLog wire;
    wire.Attach(sim.drive);

    int pressed = 0;
    // Each target gets Return, keypad Enter and Escape in turn. After each key, pending events
    // run, the write log must be empty and the dialog still visible. Every key press adds one to
    // the counter.
    auto press = [&](QWidget* target, const std::string& name) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(name + " key " + std::to_string(key));
            target->setFocus();
            QTest::keyClick(target, key);
            ProcessPendingEvents();
            EXPECT_TRUE(wire.Take().empty()) << "the drive was written";
            EXPECT_TRUE(dlg.isVisible());
            ++pressed;
        }
    };
    for (QWidget* page : {static_cast<QWidget*>(&dlg.MotorPage()), static_cast<QWidget*>(&dlg.CurrentLoopPage())}) {
        dlg.Pages().setCurrentWidget(page);
        ProcessPendingEvents();
        ASSERT_EQ(dlg.Pages().currentWidget(), page);
        // Only buttons, line edits, spin boxes and list widgets are pressed, and only when they
        // are visible, enabled and able to take focus. The trace name adds the button text when
        // there is one.
        for (QWidget* w : page->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QListWidget*>(w);
            if (control && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus)
                press(w, w->metaObject()->className() + (": " + w->objectName().toStdString()) +
                             (qobject_cast<QAbstractButton*>(w)
                                  ? " " + qobject_cast<QAbstractButton*>(w)->text().toStdString()
                                  : std::string()));
        }
    }
    dlg.Pages().setCurrentWidget(&dlg.MotorPage());
    // Every grid cell is made current in turn and pressed, so cell editors and cell actions get
    // the keys as well.
    for (int row = 0; row < grid.rowCount(); ++row)
        for (int column = 0; column < grid.columnCount(); ++column) {
            grid.setCurrentCell(row, column);
            press(&grid, "cell " + std::to_string(row) + ", " + std::to_string(column));
        }
    press(&dlg.Pages(), "page tabs");
    press(&dlg, "window");
    // Presses come in threes, so more than 60 means at least 21 targets were pressed.
    EXPECT_GT(pressed, 3 * 20) << "every control met the keys";
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(filesAsked, 0);
    EXPECT_EQ(dlg.MotorPage().ModelList().count(), models);
    // No box, file question, change to the model list or step command on the simulated motor may
    // have resulted from any key.
    EXPECT_EQ(sim.motor->StepCommands(), 0);
}

// WM_ENCODER_WRITE_RESULT with 1 shows the success box and with 0 the failure box, both with the
// caption "Hint". Both messages are posted, so the boxes appear only while events are processed,
// in posting order.
TEST_F(EncoderToolWindow, TheWriteResultShowsItsBox) {
    ASSERT_TRUE(sim.Connect(1));
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg;
    boxes.Expect("Encode write operation done successfully!", IDOK, "Hint");
    boxes.Expect("Failed to write encoder!", IDOK, "Hint");
    PostMessageTo(dlg.Handle(), WM_ENCODER_WRITE_RESULT, 1);
    PostMessageTo(dlg.Handle(), WM_ENCODER_WRITE_RESULT, 0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.Count() >= 2; }));
    boxes.VerifyAllShown();
}

} // namespace
