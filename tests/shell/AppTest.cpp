/*
 * Starts the whole application through CVelmoraStandardEnApp::InitInstance and checks each
 * start-up step: the single-instance lock, the latency write into a fake sysfs tree, the
 * wait-window service, and the main frame with its first view and restored tabs.
 * MessageBoxRecorder takes the place of message boxes, so each test either answers every box with
 * IDOK or expects given texts. Services from DefaultServices can be replaced before the app is
 * built, which lets tests record the order of the shutdown steps. Tests that start the app end
 * with ExitInstance, which also releases the lock.
 */
#include "shell/App.h"

#include "MessageBoxRecorder.h"
#include "QtPrinters.h"
#include "TestEnvironment.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/RefreshLogic.h"
#include "platform/Settings.h"
#include "shell/AboutDlg.h"
#include "shell/CommandIds.h"
#include "shell/CommandTable.h"
#include "shell/MainFrame.h"
#include "shell/SingleInstance.h"
#include "shell/VelmoraStandardEnView.h"
#include "shell/VisualLooks.h"
#include "shell/Workspace.h"
#include "tests/tools/core/TrialRunTestDrive.h"
#include "tools/JogParameters.h"
#include "tools/TrialRunRegisters.h"
#include "tools/ui/JogDlg.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace {

// A sysfs tree with one FTDI port; `writable` gives it the latency attribute, otherwise the
// write is refused as it is without the rights.
std::string MakeSysfs(bool writable) {
    std::string root = MakeTempFolder("sys");
    std::string port = root + "/bus/usb-serial/drivers/ftdi_sio/ttyUSB0";
    std::filesystem::create_directories(port);
    if (writable)
        std::ofstream(port + "/latency_timer") << "16\n";
    return root;
}

class AppFixture : public ::testing::Test {
protected:
    // Each test begins with reset program state, an empty command table and an empty workspace
    // section. SysfsRoot points at a fresh writable tree, so the latency write succeeds unless a
    // test swaps the tree.
    void SetUp() override {
        ResetProgramState();
        CommandTable::Instance().Clear();
        sysfs = MakeSysfs(true);
        UseSettingsText("[Paths]\nSysfsRoot=" + sysfs + "\n");
        EraseWorkspaceSection();
    }
    // Leaves no registered commands or settings behind for the next test.
    void TearDown() override {
        CommandTable::Instance().Clear();
        UseSettingsText("");
    }

    // The boxes of the start-up steps, in the order they came (the main view's own are left out).
    std::vector<std::string> StartupBoxes(const MessageBoxRecorder& boxes) const {
        std::vector<std::string> texts;
        for (const auto& box : boxes.Boxes())
            if (box.text == AlreadyRunningText || box.text == LatencyFailedText || box.text == UiThreadFailedText)
                texts.push_back(box.text);
        return texts;
    }

    // Root of the writable tree made in SetUp; the first test reads the latency file back from it.
    std::string sysfs;
};

TEST_F(AppFixture, StartsWithTheDefaultLayoutAndOneMainView) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    CVelmoraStandardEnApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(StartupBoxes(boxes).empty());

    CMainFrame* frame = app.MainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(CMainFrame::Instance(), frame);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->DocumentCount(), 1);
    ASSERT_NE(frame->ActiveView(), nullptr);
    EXPECT_TRUE(frame->ShowsDocumentMenu());
    EXPECT_NE(app.UiThread(), nullptr);
    // A wait-window thread was recorded; in the test with a failing service it stays NoWindow.
    EXPECT_NE(WaitWindowThread.load(), NoWindow);
    EXPECT_EQ(CurrentVisualLook(), DefaultLook);
    EXPECT_FALSE(app.SavesWorkspaceState());
    // The frame's commands are registered once the frame exists.
    for (int id :
         {ID_CONNECT_DEVICE, ID_CONFIGURE, ID_PRODUCT_INFO, ID_APP_ABOUT, ID_FILE_NEW, ID_VIEW_APPLOOK_VS_2008})
        EXPECT_TRUE(CommandTable::Instance().Has(id)) << id;
    // The latency went to the adapter.
    std::ifstream latency(sysfs + "/bus/usb-serial/drivers/ftdi_sio/ttyUSB0/latency_timer");
    int value = 0;
    latency >> value;
    // MakeSysfs wrote 16, and the start replaced it with 2.
    EXPECT_EQ(value, 2);

    // Ctrl+N: a second document window with a second main view.
    CVelmoraStandardEnView* firstView = frame->ActiveView();
    // keyClick needs the frame to be the active window, so the test waits for activation before
    // sending Ctrl+N.
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    QTest::keyClick(frame, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(frame->DocumentCount(), 2);
    EXPECT_NE(frame->ActiveView(), firstView);
    frame->close();
    app.ExitInstance();
}

TEST_F(AppFixture, ASecondInstanceIsRefused) {
    // The test takes the lock under the same ApplicationName first, so InitInstance finds it held.
    SingleInstanceLock running(ApplicationName);
    ASSERT_TRUE(running.Acquire());
    MessageBoxRecorder boxes;
    boxes.Expect(AlreadyRunningText, IDOK, ApplicationTitle);
    CVelmoraStandardEnApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.MainFrame(), nullptr);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Boxes()[0].icon, MbIcon::Error);
    boxes.VerifyAllShown();
    EXPECT_TRUE(running.Held()); // the running one is not touched
    // A refusal because another copy is running ends with code 0, unlike the lock failure below.
    EXPECT_EQ(app.RefusedStartExitCode(), 0);
}

TEST_F(AppFixture, ALockFileThatCannotBeMadeIsItsOwnErrorUnderTheApplicationTitle) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved ? saved : "";
    const std::string missing = MakeTempFolder("runtime") + "/missing";
    // A runtime folder that does not exist leaves no place to create the lock file.
    setenv("XDG_RUNTIME_DIR", missing.c_str(), 1);
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    CVelmoraStandardEnApp app;
    EXPECT_FALSE(app.InitInstance());
    setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    EXPECT_EQ(app.MainFrame(), nullptr);
    ASSERT_EQ(boxes.Count(), 1);
    const auto box = boxes.Boxes()[0];
    EXPECT_EQ(box.caption, "VelmoraStudio");
    EXPECT_EQ(box.icon, MbIcon::Error);
    // The box text begins with LockFailedText, names the missing folder and is not the
    // already-running message.
    EXPECT_TRUE(box.text.starts_with(LockFailedText)) << box.text;
    EXPECT_NE(box.text.find(missing), std::string::npos) << box.text;
    EXPECT_EQ(box.text.find(AlreadyRunningText), std::string::npos);
    EXPECT_NE(app.RefusedStartExitCode(), 0) << "a start that failed does not end as a success";
}

TEST_F(AppFixture, WarningsOfTheLatencyAndTheWaitWindowServiceLetTheStartGoOn) {
    // Swaps in a tree without latency_timer, so the latency write fails.
    UseSettingsText("[Paths]\nSysfsRoot=" + MakeSysfs(false) + "\n");
    auto services = CVelmoraStandardEnApp::DefaultServices();
    // A starter that returns null plays a wait-window service that could not be started.
    services.startWaitWindowService = [](QObject*) -> QObject* { return nullptr; };
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    // Expect names the texts that must appear; AnswerAllWith answers every other box.
    boxes.Expect(LatencyFailedText, IDOK, ApplicationTitle);
    boxes.Expect(UiThreadFailedText, IDOK, ApplicationTitle);
    CVelmoraStandardEnApp app(services);
    ASSERT_TRUE(app.InitInstance());
    boxes.VerifyAllShown();
    // The latency warning comes before the UI-thread warning, and neither ends the start.
    EXPECT_EQ(StartupBoxes(boxes), (std::vector<std::string>{LatencyFailedText, UiThreadFailedText}));
    for (const auto& box : boxes.Boxes()) {
        // Start-up boxes carry the application title, not the frame's "VelmoraStudio(B734)".
        EXPECT_EQ(box.caption, "VelmoraStudio") << box.text;
        if (box.text == LatencyFailedText) {
            // The latency warning has no icon, while the UI-thread warning carries the error icon.
            EXPECT_EQ(box.icon, MbIcon::None);
        }
        if (box.text == UiThreadFailedText) {
            EXPECT_EQ(box.icon, MbIcon::Error);
        }
    }
    EXPECT_EQ(app.UiThread(), nullptr);
    EXPECT_EQ(WaitWindowThread.load(), NoWindow);
    // The start went on: the frame and its view are there.
    ASSERT_NE(app.MainFrame(), nullptr);
    EXPECT_NE(app.MainFrame()->ActiveView(), nullptr);
    // Wait-window requests are dropped without a service.
    EXPECT_FALSE(PostMessageTo(WaitWindowThread, TM_WAIT_WINDOW, 1, 1));
    app.MainFrame()->close();
    app.ExitInstance();
}

TEST_F(AppFixture, CloseStopsThePollerBeforeTheViewsAndExitErasesTheWorkspace) {
    std::vector<std::string> steps;
    auto services = CVelmoraStandardEnApp::DefaultServices();
    // Records whether a view still exists at each poller stop, then stops LinkPoller itself.
    services.stopLinkPoller = [&steps] {
        CMainFrame* frame = CMainFrame::Instance();
        steps.push_back(frame && frame->ActiveView() ? "poller stopped, view alive" : "poller stopped");
        LinkPoller.Stop();
    };
    // Records whether the workspace section was already erased when the program objects stop.
    services.stopProgramObjects = [&steps] {
        steps.push_back(WorkspaceSectionKeys().isEmpty() ? "objects stopped, workspace empty" : "objects stopped");
    };
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    CVelmoraStandardEnApp app(services);
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.MainFrame();
    // The layout the kit would keep, and a poller with its timer running.
    OpenWorkspaceSection()->setValue(QStringLiteral("TabStyle"), 2);
    LinkPoller.Start();
    ASSERT_TRUE(LinkPoller.HasTimer(RefreshLogic::PollTimerId));
    QCoreApplication::processEvents();

    // The frame's close is the first poller stop, while the view is still alive.
    frame->close();
    EXPECT_TRUE(frame->CloseHandled());
    EXPECT_EQ(LinkPoller.TimerCount(), 0u);
    EXPECT_FALSE(LinkPoller.WorkerRunning());
    // The MDI tab state went into the section before the exit erased it.
    EXPECT_TRUE(WorkspaceSectionKeys().contains(QStringLiteral("MDITabs/Count")));

    app.ExitInstance();
    EXPECT_TRUE(WorkspaceSectionKeys().isEmpty());
    EXPECT_EQ(app.MainFrame(), nullptr);
    // The poller stop runs twice, once at the close with the view alive and once at the exit
    // without it. The program objects stop only after the workspace is erased.
    EXPECT_EQ(steps, (std::vector<std::string>{"poller stopped, view alive", "poller stopped",
                                               "objects stopped, workspace empty"}));
    // The lock went with the exit: a new start is possible.
    SingleInstanceLock next(ApplicationName);
    EXPECT_TRUE(next.Acquire());
}

// An event loop that ended without the main window's close: the exit still closes the shown jog
// window as its own close does, before the poller stops, and the drive gets back its own settings.
TEST_F(AppFixture, AnExitWithoutTheFramesCloseStillClosesTheJogWindowFirst) {
    std::optional<std::uint16_t> forcedEnableAtPollerStop;
    trialtest::TrialRunTestDrive* drive = nullptr;
    auto services = CVelmoraStandardEnApp::DefaultServices();
    // Notes register 0x0062 only at the first poller stop; later stops keep that value.
    services.stopLinkPoller = [&] {
        if (drive && !forcedEnableAtPollerStop)
            forcedEnableAtPollerStop = drive->drive.Register(0x0062);
        LinkPoller.Stop();
    };
    services.stopProgramObjects = [] {}; // the test's drive closes its own link
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    CVelmoraStandardEnApp app(services);
    ASSERT_TRUE(app.InitInstance());
    trialtest::TrialRunTestDrive t(20);
    // The drive's settings keep the fixture's sysfs root.
    ASSERT_TRUE(t.Connect(1, 1, "[Paths]\nSysfsRoot=" + sysfs + "\n"));
    drive = &t;
    // Each of these six registers is read before the jog window runs, and each must be back to
    // that value after the exit.
    const std::array<std::uint16_t, 6> trialRegisters = {0x0004, 0x0019, 0x0045, 0x0061, 0x0062, 0x0129};
    std::array<std::uint16_t, 6> before{};
    for (std::size_t i = 0; i < trialRegisters.size(); ++i)
        before[i] = t.drive.Register(trialRegisters[i]);

    app.MainFrame()->RunCommand(ID_TRIAL_OPERATION);
    auto* jog = qobject_cast<CJogDlg*>(app.MainFrame()->OwnedWindow(ID_TRIAL_OPERATION));
    ASSERT_NE(jog, nullptr);
    ASSERT_TRUE(jog->isVisible());
    // The servo button sets register 0x0062 to 1 on the drive.
    QTest::mouseClick(jog->ServoButton(), Qt::LeftButton);
    ASSERT_EQ(t.drive.Register(0x0062), 1) << "Servo ON";

    // ExitInstance runs without the frame ever being closed.
    app.ExitInstance();
    // Register 0x0062 already held its earlier value at the first poller stop, so the jog window
    // closed and wrote it back before that stop.
    EXPECT_EQ(forcedEnableAtPollerStop, std::optional<std::uint16_t>(before[4]))
        << "written back before the poller stopped";
    for (std::size_t i = 0; i < trialRegisters.size(); ++i)
        EXPECT_EQ(t.drive.Register(trialRegisters[i]), before[i]) << std::hex << "0x" << trialRegisters[i];
    EXPECT_EQ(t.drive.Register(trialrun::ServoStateRegister), trialrun::ServoReadyState);
    // Any later call of the stop lambda now skips the drive once t is gone.
    drive = nullptr;
}

TEST_F(AppFixture, SavedTabStateIsRestoredAtStart) {
    {
        auto section = OpenWorkspaceSection();
        section->setValue(QStringLiteral("MDITabs/Count"), 2);
        section->setValue(QStringLiteral("MDITabs/Document0"), QStringLiteral("VelmoraStanda1"));
        section->setValue(QStringLiteral("MDITabs/Document1"), QStringLiteral("VelmoraStanda2"));
        section->setValue(QStringLiteral("MDITabs/Active"), 0);
    }
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    CVelmoraStandardEnApp app;
    ASSERT_TRUE(app.InitInstance());
    // Two saved tab entries give two documents at start.
    EXPECT_EQ(app.MainFrame()->DocumentCount(), 2);
    app.MainFrame()->close();
    app.ExitInstance();
}

TEST_F(AppFixture, LookCommandsSwitchTheLookAndMarkTheirItem) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    CVelmoraStandardEnApp app;
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.MainFrame();
    // Each command is paired with the look number it must select; the last one returns to
    // DefaultLook.
    const std::pair<int, int> looks[] = {{ID_VIEW_APPLOOK_2007_BLACK, 6},
                                         {ID_VIEW_APPLOOK_OFF_2003, 3},
                                         {ID_VIEW_APPLOOK_WIN_XP, 0},
                                         {ID_VIEW_APPLOOK_VS_2008, DefaultLook}};
    for (auto [command, look] : looks) {
        frame->RunCommand(command);
        // UpdateCommandUi refreshes the check marks that isChecked reads.
        frame->UpdateCommandUi();
        EXPECT_EQ(CurrentVisualLook(), look) << command;
        ASSERT_NE(frame->CommandAction(command), nullptr);
        EXPECT_TRUE(frame->CommandAction(command)->isChecked()) << command;
    }
    frame->close();
    app.ExitInstance();
}

TEST_F(AppFixture, AboutBoxFromItsCommand) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    CVelmoraStandardEnApp app;
    ASSERT_TRUE(app.InitInstance());
    QString caption;
    bool animationHidden = false;
    // RunCommand blocks in the About dialog's modal loop, so this zero-delay timer runs inside
    // that loop, reads the dialog and accepts it. A failing ASSERT there leaves only the lambda.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        caption = about->windowTitle();
        animationHidden = about->Animation()->isHidden();
        about->accept();
    });
    app.MainFrame()->RunCommand(ID_APP_ABOUT);
    EXPECT_EQ(caption, QStringLiteral("About VelmoraStudio V2.5"));
    EXPECT_TRUE(animationHidden);
    app.MainFrame()->close();
    app.ExitInstance();
}

} // namespace
