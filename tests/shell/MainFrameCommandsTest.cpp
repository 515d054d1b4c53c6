/*
 * Drives the main frame's registered commands through CommandTable and checks the gates each one
 * passes before it opens its tool window: device family, parameter database, drive online state,
 * the P304 parameter, firmware sub-version and the help manual folder. Tool windows are replaced
 * by recording factories in ToolWindowRegistry, so a test sees how often a window was built and
 * under which ToolMode it ran. MessageBoxRecorder scripts the answer to each expected box and
 * checks that it was shown. Drive tests add a CMainFrame and a simulated drive link, and help
 * tests add a temporary working folder and a recording help opener. The last test answers the
 * typed confirmation dialog from a timer while the dialog runs modally.
 */
#include "shell/MainFrameCommands.h"

#include <gtest/gtest.h>
#include <ibase.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QObject>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "CommandTestDrive.h"
#include "FirebirdFixture.h"
#include "MessageBoxRecorder.h"
#include "TestEnvironment.h"
#include "core/FirebirdDatabase.h"
#include "core/Messages.h"
#include "platform/qt/QtPlatform.h"
#include "shell/CommandIds.h"
#include "shell/CommandTable.h"
#include "shell/DlgMotorRestHit.h"
#include "shell/MainFrame.h"
#include "shell/ToolWindowRegistry.h"

namespace {

// Warning shown by the Configure and Oscilloscope commands while DeviceFamily is 0, as the first
// two cases of the table below expect.
constexpr const char* NoFamilyText = "Device model no has not selected or recognized";

// Every test starts from reset program state, with an empty command table and tool window registry
// and the main frame commands registered again. gtest builds a new fixture object for each test,
// so builds, runs and database also start empty.
class MainFrameCommandsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        // Both singletons are emptied before RegisterMainFrameCommands, so registrations left by
        // an earlier test do not carry over into this one.
        CommandTable::Instance().Clear();
        ToolWindowRegistry::Instance().Clear();
        RegisterMainFrameCommands();
    }
    void TearDown() override {
        // The connection is dropped before the embedded engine is shut down below.
        ParameterDatabase.Disconnect();
        // The embedded engine's threads would otherwise still run while the leak check stops
        // the process at exit.
        if (database)
            fb_shutdown(0, fb_shutrsn_app_stopped);
        // Program state is reset once more at the end, so values a test set do not reach the next
        // test.
        ResetProgramState();
    }

    // Registers a modal window that counts its builds and notes the ToolMode of its runs.
    void RegisterRecording(ToolWindow window) {
        // The factory can be called long after RegisterRecording returns, so it captures this and
        // the window by value. Each build bumps builds[window] and returns a RecordingToolWindow
        // whose run callback appends the mode it is given to runs[window].
        ToolWindowRegistry::Instance().RegisterModal(window, [this, window](QWidget*) {
            ++builds[window];
            return std::make_unique<RecordingToolWindow>([this, window](int mode) { runs[window].push_back(mode); });
        });
    }
    // A modeless window that counts how often it was built.
    void RegisterModeless(ToolWindow window, const char* caption) {
        // Returns a plain QDialog parented to the widget the registry passes in, with the given
        // caption. Tests count builds to see whether the frame reused the window it owns.
        ToolWindowRegistry::Instance().RegisterModeless(window, [this, window, caption](QWidget* parent) -> QWidget* {
            ++builds[window];
            auto* w = new QDialog(parent);
            w->setWindowTitle(caption);
            return w;
        });
    }
    // A reachable database is a FirebirdFixture holding DB_PARAMETER.FDB, created on first use and
    // kept for the rest of the test. An unreachable one is the same bare file name inside a fresh,
    // empty temporary folder, where the commands report that the connection failed.
    void UseDatabase(bool reachable) {
        if (reachable) {
            if (!database)
                database = std::make_unique<FirebirdFixture>(std::vector<std::string>{}, "DB_PARAMETER.FDB");
            // The third argument 1 overwrites any earlier value, so each call repoints the program
            // folder.
            setenv("VELMORA_PROGRAM_DIR", database->Folder().c_str(), 1);
            ParameterDatabase.SetDatabasePath(database->FileName());
        } else {
            setenv("VELMORA_PROGRAM_DIR", MakeTempFolder("nodb").c_str(), 1);
            ParameterDatabase.SetDatabasePath("DB_PARAMETER.FDB");
        }
        // The next command then connects afresh under the new path instead of reusing a connection
        // opened under the previous one.
        ParameterDatabase.Disconnect();
    }
    // Fails the test when CommandTable::Run returns false for the id. Because the assertion sits
    // in a helper, it returns only from this function and the caller goes on.
    static void Run(int command) { ASSERT_TRUE(CommandTable::Instance().Run(command)); }

    // Builds per window and, per window, the ToolMode of each run in order, both filled by the
    // factories registered above.
    std::map<ToolWindow, int> builds;
    std::map<ToolWindow, std::vector<int>> runs;
    // Created only when a test first asks for a reachable database; TearDown shuts the embedded
    // engine down only when it exists.
    std::unique_ptr<FirebirdFixture> database;
};

using MainFrameCommandsGates = MainFrameCommandsFixture;

// One modal command: the window it opens, a family code it accepts, the ToolMode its window must
// see during the run, and the warning text shown while no family is set.
struct ModalCase {
    int command;
    ToolWindow window;
    int family;
    int toolMode;
    const char* noFamilyText;
};

// Each case makes three runs in this order. Family 0 with a reachable database gives the no-family
// warning, a set family with an unreachable database gives the failure box, and a set family with
// the database gives exactly one run. The family check therefore comes before the database check.
TEST_F(MainFrameCommandsGates, ModalToolsCheckFamilyThenDatabaseAndRunUnderTheirToolMode) {
    const ModalCase cases[] = {
        {ID_CONFIGURE, ToolWindow::Configure, 20, 2, NoFamilyText},
        {ID_OSCILLOSCOPE, ToolWindow::WaveView, 19, 1, NoFamilyText},
        {ID_DICTIONARY_SEARCH, ToolWindow::ObjectEditView, 96, 6, "No model number selected or identified."},
        {ID_DICTIONARY_SEARCH, ToolWindow::ObjectEditView, 105, 6, "No model number selected or identified."},
        {ID_DICTIONARY_SEARCH, ToolWindow::NewObjectEditDlg, 99, 6, "No model number selected or identified."},
    };
    for (const ModalCase& c : cases) {
        SCOPED_TRACE(c.command);
        SCOPED_TRACE(c.family);
        // Two cases use ObjectEditView, so the runs left by the earlier case would break the size
        // check below without this clear.
        runs.clear();
        RegisterRecording(c.window);
        MessageBoxRecorder boxes;

        DeviceFamily = 0;
        UseDatabase(true);
        boxes.Expect(c.noFamilyText, IDOK, "Hint");
        Run(c.command);
        // The no-family box carries the warning icon, while the database failure below carries
        // none.
        EXPECT_EQ(boxes.Boxes().back().icon, MbIcon::Warning);

        DeviceFamily = c.family;
        UseDatabase(false);
        boxes.Expect("Connection to database failed", IDOK, ApplicationTitle);
        Run(c.command);
        EXPECT_EQ(boxes.Boxes().back().icon, MbIcon::None);
        // Neither refusal reached the window's run.
        EXPECT_TRUE(runs[c.window].empty());

        UseDatabase(true);
        Run(c.command);
        ASSERT_EQ(runs[c.window].size(), 1u);
        EXPECT_EQ(runs[c.window][0], c.toolMode);
        // ToolMode reads 0 again after the command returns, although the window saw the case's
        // mode during its run.
        EXPECT_EQ(ToolMode.load(), 0);
        boxes.VerifyAllShown();
    }
}

// The Configure window is built before the family check, which then refuses to run it, giving one
// build and no run.
TEST_F(MainFrameCommandsGates, ConfigureBuildsItsWindowBeforeTheChecks) {
    RegisterRecording(ToolWindow::Configure);
    MessageBoxRecorder boxes;
    boxes.Expect(NoFamilyText, IDOK, "Hint");
    Run(ID_CONFIGURE);
    EXPECT_EQ(builds[ToolWindow::Configure], 1);
    EXPECT_TRUE(runs[ToolWindow::Configure].empty());
}

// Family 19 is refused by Dictionary Search, while the table above lets 96, 99 and 105 through.
// runs stays empty only if no run callback ever indexed the map, so neither of the two windows
// ran.
TEST_F(MainFrameCommandsGates, DictionaryRefusesOtherFamilies) {
    RegisterRecording(ToolWindow::ObjectEditView);
    RegisterRecording(ToolWindow::NewObjectEditDlg);
    UseDatabase(true);
    DeviceFamily = 19;
    MessageBoxRecorder boxes;
    boxes.Expect("Object Dictionary module is applied only for ETHERCAT and TR7N_PROFINET series", IDOK, "Hint");
    Run(ID_DICTIONARY_SEARCH);
    EXPECT_TRUE(runs.empty());
}

// Starting from reset state, with no family, database or drive, both windows run once under modes
// 4 and 5 and no box is shown.
TEST_F(MainFrameCommandsGates, ConnectionAndFirmwareRunWithoutChecks) {
    RegisterRecording(ToolWindow::ConnectDevice);
    RegisterRecording(ToolWindow::FirmwareDownload);
    MessageBoxRecorder boxes;
    Run(ID_CONNECT_DEVICE);
    Run(ID_FIRMWARE_UPDATE);
    EXPECT_EQ(runs[ToolWindow::ConnectDevice], std::vector<int>{4});
    EXPECT_EQ(runs[ToolWindow::FirmwareDownload], std::vector<int>{5});
    EXPECT_EQ(ToolMode.load(), 0);
    EXPECT_EQ(boxes.Count(), 0);
}

// With family 20 and a reachable database the gates pass. Because the windows are unregistered,
// the commands find nothing to run and end without a box and without leaving ToolMode set.
TEST_F(MainFrameCommandsGates, ACommandWithoutItsWindowEndsAfterItsGates) {
    UseDatabase(true);
    DeviceFamily = 20;
    MessageBoxRecorder boxes;
    // Without their windows, whether or not a subsystem has registered them by now.
    ToolWindowRegistry::Instance().Unregister(ToolWindow::WaveView);
    ToolWindowRegistry::Instance().Unregister(ToolWindow::FirmwareDownload);
    Run(ID_OSCILLOSCOPE);
    Run(ID_FIRMWARE_UPDATE);
    EXPECT_EQ(ToolMode.load(), 0);
    EXPECT_EQ(boxes.Count(), 0);
    // Running the command did not register the window again.
    EXPECT_FALSE(ToolWindowRegistry::Instance().Has(ToolWindow::WaveView));
}

TEST_F(MainFrameCommandsGates, AlarmPostsToTheMainViewOnceTheDatabaseOpens) {
    QObject view;
    std::vector<std::pair<unsigned, WPARAM>> received;
    // A message target stands in for the main view and records each message with its wParam.
    MainViewWindow = RegisterMessageTarget(&view, [&](const WindowMessage& m) -> LRESULT {
        received.emplace_back(m.message, m.wParam);
        return 0;
    });
    MessageBoxRecorder boxes;
    UseDatabase(false);
    boxes.Expect("Connection to database failed", IDOK, "VelmoraStudio"); // a plain box: the application title
    // The database is unreachable, so this run shows only the failure box and posts nothing, which
    // the size check below confirms.
    Run(ID_ALARM_INFO);
    UseDatabase(true);
    Run(ID_ALARM_INFO); // no drive connected: still posted
    // The message is posted rather than sent, so events are pumped until it arrives.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !received.empty(); }));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, WM_ALARM_DISPLAY);
    // A single WM_ALARM_DISPLAY arrives, with wParam 2.
    EXPECT_EQ(received[0].second, 2u);
}

// A drive command with its offline text, a family it does not support, the text shown for that
// family, and the caption used by both boxes.
struct RefusalCase {
    int command;
    const char* offlineText;
    int unsupportedFamily;
    const char* unsupportedText;
    const char* caption;
};

// Each command runs twice. Offline it shows its offline text even though the unsupported family is
// already set, so the online check comes first. Online it shows the unsupported-family text. The
// texts differ between commands in wording and trailing full stops, and each one is matched
// exactly.
TEST_F(MainFrameCommandsGates, DriveCommandsRefuseOfflineAndUnsupportedFamiliesWithTheirTexts) {
    const RefusalCase cases[] = {
        {ID_PRODUCT_INFO, "No connection or abnormal communication in serial port.", 20,
         "This feature is not yet available in the series.", "Hint"},
        {ID_INERTIA_PRESUMPTION, "No connection or abnormal communication between serial port.", 19,
         "The firmware of this series of drives does not support this feature at the moment.", "Hint"},
        {ID_GAIN_ADJUSTMENT, "No connection or abnormal communication between serial port.", 112,
         "The firmware of this series of drives does not support this feature at the moment.", "Hint"},
        {ID_POSITION_TRIAL_RUN, "No connection or abnormal communication between serial port", 144,
         "The firmware of this series of drives does not support this feature at the moment", "Hint"},
        {ID_FREQUENCY_CHARACTERISTIC, "No connection or abnormal communication between serial port", 19,
         "The firmware of this series of drives does not support this feature at the moment", "Hint"},
        {ID_HISTORICAL_ALARM, "No connection or abnormal communication between serial port", 20,
         "The firmware of this series of drives does not support this feature at the moment", "Hint"},
        {ID_DRIVE_RESTART, "No connection or abnormal communication between serial port", 19,
         "The firmware of this series of drives does not support this feature at the moment", "Hint"},
        {ID_ZERO_OFFSET, "No connection or abnormal communication between serial port.", 96,
         "This feature is not supported in the series", "Prompt"},
    };
    // Every tool window gets a recording factory, so any run that slipped past the gates would
    // show up in runs.
    for (ToolWindow w : AllToolWindows())
        RegisterRecording(w);
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.command);
        MessageBoxRecorder boxes;
        DriveOnline = false;
        DeviceFamily = c.unsupportedFamily;
        boxes.Expect(c.offlineText, IDOK, c.caption);
        Run(c.command);
        DriveOnline = true;
        boxes.Expect(c.unsupportedText, IDOK, c.caption);
        Run(c.command);
        boxes.VerifyAllShown();
        for (const auto& box : boxes.Boxes())
            EXPECT_EQ(box.icon, MbIcon::Warning);
    }
    EXPECT_TRUE(runs.empty());
    // The refusals also leave ToolMode at 0.
    EXPECT_EQ(ToolMode.load(), 0);
}

TEST_F(MainFrameCommandsGates, TrialOperationOfflineAndOnAFamilyWithoutIt) {
    RegisterModeless(ToolWindow::Jog, "Trial operation");
    MessageBoxRecorder boxes;
    boxes.Expect("The serial port is not connected or the communication is abnormal.", IDOK, "Hint");
    Run(ID_TRIAL_OPERATION);
    // Online with families 1 and 24864, the command returns silently, so the box count stays at 1
    // and Jog is never built.
    for (int family : {1, 24864}) {
        DriveOnline = true;
        DeviceFamily = family;
        Run(ID_TRIAL_OPERATION); // nothing at all, not even a read
    }
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(builds[ToolWindow::Jog], 0);
}

// Adds a CMainFrame for tests that need the frame's owned windows or a drive link. The frame is
// destroyed before the base TearDown disconnects the database and resets state.
class MainFrameCommandsOnDrive : public MainFrameCommandsFixture {
protected:
    void SetUp() override {
        MainFrameCommandsFixture::SetUp();
        frame = std::make_unique<CMainFrame>();
    }
    void TearDown() override {
        frame.reset();
        MainFrameCommandsFixture::TearDown();
    }
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrameCommandsOnDrive, TrialOperationChecksP304AndOpensOneJogWindow) {
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(1));
    RegisterModeless(ToolWindow::Jog, "Trial operation");
    MessageBoxRecorder boxes;

    // Sets P304 of axis 1 on the simulated family 20 drive to 5. A nonzero value refuses with an
    // information box, not a warning.
    sim::SetP304(link.drive, 20, 1, 5);
    boxes.Expect("Please set the P304 parameter in the drive to 0.", IDOK, "Hint");
    Run(ID_TRIAL_OPERATION);
    EXPECT_EQ(boxes.Boxes().back().icon, MbIcon::Information);
    EXPECT_EQ(builds[ToolWindow::Jog], 0);

    sim::SetP304(link.drive, 20, 1, 0);
    // The second attempt runs once through the frame, as the toolbar would, and once through the
    // table. The Jog window is built only once and stays visible.
    frame->RunCommand(ID_TRIAL_OPERATION); // as the toolbar runs it
    Run(ID_TRIAL_OPERATION);
    EXPECT_EQ(builds[ToolWindow::Jog], 1);
    ASSERT_NE(frame->OwnedWindow(ID_TRIAL_OPERATION), nullptr);
    EXPECT_TRUE(frame->OwnedWindow(ID_TRIAL_OPERATION)->isVisible());
    boxes.VerifyAllShown();
}

TEST_F(MainFrameCommandsOnDrive, AFailingP304ReadRefusesWithTheLinkErrorText) {
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(1));
    RegisterModeless(ToolWindow::Jog, "Trial operation");
    // With the simulated drive answering nothing, the P304 read fails. The command shows the link
    // error text under the application title instead of opening the window.
    link.drive.SetFaults({.silent = true});
    MessageBoxRecorder boxes;
    boxes.Expect("读取异常", IDOK, ApplicationTitle);
    Run(ID_TRIAL_OPERATION);
    EXPECT_EQ(builds[ToolWindow::Jog], 0);
    boxes.VerifyAllShown();
}

TEST_F(MainFrameCommandsOnDrive, SixAxisTrialOperationChecksP304OfAxisOne) {
    CommandTestDrive link(144);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(6, 3));
    RegisterModeless(ToolWindow::Jog, "Trial operation");
    MessageBoxRecorder boxes;
    // Only axis 1's P304 is checked: 7 on axis 3 still opens the window, while the same value on
    // axis 1 refuses with a text naming the axis.
    sim::SetP304(link.drive, 144, 3, 7); // another axis's P304 plays no part
    Run(ID_TRIAL_OPERATION);
    EXPECT_EQ(builds[ToolWindow::Jog], 1);
    sim::SetP304(link.drive, 144, 1, 7);
    boxes.Expect("Please set the P304 parameter in the drive 1 axis to 0.", IDOK, "Hint");
    Run(ID_TRIAL_OPERATION);
    boxes.VerifyAllShown();
}

TEST_F(MainFrameCommandsOnDrive, ProductInformationIsOneWindowShownAgain) {
    CommandTestDrive link(144);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(6));
    RegisterModeless(ToolWindow::ProductInfo, "Product Information:");
    MessageBoxRecorder boxes;
    Run(ID_PRODUCT_INFO);
    QWidget* first = frame->OwnedWindow(ID_PRODUCT_INFO);
    ASSERT_NE(first, nullptr);
    // Hidden rather than destroyed, so the second run must show this same widget instead of
    // building another.
    first->hide();
    Run(ID_PRODUCT_INFO);
    EXPECT_EQ(frame->OwnedWindow(ID_PRODUCT_INFO), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(builds[ToolWindow::ProductInfo], 1);
}

// A family and firmware sub-version, and whether the encoder software command gets past its
// version check there.
struct EncoderCase {
    int family;
    int subVersion;
    bool allowed;
};

TEST_F(MainFrameCommandsOnDrive, EncoderSoftwareGatesOnTheFirmwareSubVersion) {
    // For each family, the highest refused sub-version sits next to the lowest accepted one: 47
    // for 19, 9 for 96 and 1 for 144.
    const EncoderCase cases[] = {{19, 46, false}, {19, 47, true},  {96, 8, false},
                                 {96, 9, true},   {144, 0, false}, {144, 1, true}};
    RegisterRecording(ToolWindow::EncoderSoftware);
    for (const EncoderCase& c : cases) {
        // Trace label, e.g. family 96 with sub-version 9 reads 9609.
        SCOPED_TRACE(c.family * 100 + c.subVersion);
        CommandTestDrive link(c.family, c.subVersion);
        ASSERT_TRUE(link.started);
        ASSERT_TRUE(link.Connect(c.family == 144 ? 6 : 1));
        MessageBoxRecorder boxes;
        // Accepted cases reach the axis-enable question, answered No so the window never runs.
        // Refused ones show the unsupported text.
        if (c.allowed)
            boxes.Expect("To use this function, the current axis must be enabled OFF. Please make sure that the "
                         "current axis is enabled OFF?",
                         IDNO, "Hint");
        else
            boxes.Expect("This feature is not currently supported in this series or release", IDOK, "Hint");
        Run(ID_ENCODER_SOFTWARE);
        boxes.VerifyAllShown();
        EXPECT_TRUE(runs[ToolWindow::EncoderSoftware].empty());
        // Closes the link before the next case builds its own drive.
        CloseDriveLink();
    }
}

TEST_F(MainFrameCommandsOnDrive, EncoderSoftwareRunsOfflineAtOnceAndOnlineAfterTheChecks) {
    RegisterRecording(ToolWindow::EncoderSoftware);
    MessageBoxRecorder boxes;
    // Offline, the window runs at once under mode 7 without any box.
    Run(ID_ENCODER_SOFTWARE); // offline: its own connect button
    EXPECT_EQ(runs[ToolWindow::EncoderSoftware], std::vector<int>{7});

    CommandTestDrive link(144, 5);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(6, 2));
    const char* question = "To use this function, the current axis must be enabled OFF. Please make sure that "
                           "the current axis is enabled OFF?";
    // With axis 2 enabled, Yes to the question still ends in an OK-only refusal, and runs keeps
    // only the offline run.
    sim::SetServoEnabled(link.drive, 144, 2, true);
    boxes.Expect(question, IDYES, "Hint");
    boxes.Expect("The current axis is in the enabled state. Please disable the enabled state first.", IDOK, "Hint");
    Run(ID_ENCODER_SOFTWARE);
    EXPECT_EQ(boxes.Boxes().back().buttons, MbButtons::Ok);
    EXPECT_EQ(runs[ToolWindow::EncoderSoftware].size(), 1u);

    sim::SetServoEnabled(link.drive, 144, 2, false);
    boxes.Expect(question, IDYES, "Hint");
    Run(ID_ENCODER_SOFTWARE);
    // With axis 2 disabled, Yes lets the window run a second time under mode 7.
    EXPECT_EQ(runs[ToolWindow::EncoderSoftware], (std::vector<int>{7, 7}));

    link.drive.SetFaults({.silent = true}); // the sub-version cannot be read: refused
    boxes.Expect("读取异常", IDOK, ApplicationTitle);
    Run(ID_ENCODER_SOFTWARE);
    // The failed read refuses, so the run count stays at 2.
    EXPECT_EQ(runs[ToolWindow::EncoderSoftware].size(), 2u);
    EXPECT_EQ(ToolMode.load(), 0);
    boxes.VerifyAllShown();
}

TEST_F(MainFrameCommandsOnDrive, InertiaAndGainOnTheSixAxisDrive) {
    CommandTestDrive link(144);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(6));
    for (ToolWindow w : {ToolWindow::InertiaHint, ToolWindow::GainHint})
        RegisterRecording(w);
    MessageBoxRecorder boxes;

    // On family 144 with P304 at 0, Gain adjustment shows nothing and opens nothing, while Inertia
    // presumption below runs its hint and sets InertiaStandalone.
    Run(ID_GAIN_ADJUSTMENT); // P304 is 0: nothing shown, nothing opened
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_TRUE(runs.empty());

    Run(ID_INERTIA_PRESUMPTION);
    EXPECT_EQ(runs[ToolWindow::InertiaHint].size(), 1u);
    EXPECT_TRUE(InertiaStandalone.load());

    // With P304 of axis 1 at 2, both commands refuse with the same multi-axis text under the
    // application title, and the inertia hint gets no second run.
    sim::SetP304(link.drive, 144, 1, 2);
    const char* text = "Please set the parameter P304 in the multi-axis drive axis 1 to 0.";
    boxes.Expect(text, IDOK, ApplicationTitle);
    Run(ID_INERTIA_PRESUMPTION);
    boxes.Expect(text, IDOK, ApplicationTitle);
    Run(ID_GAIN_ADJUSTMENT);
    EXPECT_EQ(runs[ToolWindow::InertiaHint].size(), 1u);
    boxes.VerifyAllShown();
}

TEST_F(MainFrameCommandsOnDrive, GainAdjustmentAsksWhetherToPresupposeInertia) {
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(1));
    for (ToolWindow w : {ToolWindow::InertiaHint, ToolWindow::GainHint})
        RegisterRecording(w);
    MessageBoxRecorder boxes;
    // With InertiaStandalone set, Gain adjustment asks first. Yes runs the inertia hint and clears
    // the flag, and No runs the gain hint.
    InertiaStandalone = true;
    boxes.Expect("Do we need to presuppose inertia?", IDYES, "Hint");
    Run(ID_GAIN_ADJUSTMENT);
    EXPECT_EQ(runs[ToolWindow::InertiaHint].size(), 1u);
    EXPECT_FALSE(InertiaStandalone.load());
    boxes.Expect("Do we need to presuppose inertia?", IDNO, "Hint");
    Run(ID_GAIN_ADJUSTMENT);
    EXPECT_EQ(runs[ToolWindow::GainHint].size(), 1u);
    EXPECT_EQ(builds[ToolWindow::GainHint], 2); // both hints are built before the checks
    boxes.VerifyAllShown();
}

// Moves the working directory into a fresh temporary folder, so the Help folder is looked up
// inside it. The help opener is replaced by one that records each path and returns opens. TearDown
// restores the opener and the directory before the base teardown.
class MainFrameCommandsHelp : public MainFrameCommandsFixture {
protected:
    void SetUp() override {
        MainFrameCommandsFixture::SetUp();
        previousDir = std::filesystem::current_path();
        folder = MakeTempFolder("cwd");
        std::filesystem::current_path(folder);
        SetHelpOpener([this](const std::string& path) {
            opened.push_back(path);
            return opens;
        });
    }
    void TearDown() override {
        SetHelpOpener({});
        std::filesystem::current_path(previousDir);
        MainFrameCommandsFixture::TearDown();
    }
    std::filesystem::path previousDir;
    std::string folder;
    std::vector<std::string> opened;
    bool opens = true;
};

TEST_F(MainFrameCommandsHelp, EveryHelpCommandOpensItsManualFromTheHelpFolder) {
    std::filesystem::create_directory(folder + "/Help");
    const std::pair<int, const char*> manuals[] = {
        {ID_HELP_TR7N_ETHERCAT, "TR7N EtherCAT USER MANUAL.chm"},
        {ID_HELP_TR7N_PROFINET, "TR7N PROFINET USER MANUAL.chm"},
        {ID_HELP_KV2D_PLUS, "KV2D Plus user manual.chm"},
        {ID_HELP_KV2D_MECHATROLINK2, "KV2D Plus Mechatrolink II使用手册.chm"},
        {ID_HELP_TR7N_MECHATROLINK3, "TR7N Mechatrolink III使用手册.chm"},
        {ID_HELP_DVK_SINGLE_AXIS, "DVK single axis dynamic seat Version User Manual.chm"},
        {ID_HELP_DVK_TWO_AXIS, "Manual for DVK two-axis dynamic seat edition.chm"},
    };
    // Writes a small file for each manual into folder/Help so that every command finds its file.
    for (const auto& [command, file] : manuals)
        std::ofstream(folder + "/Help/" + file) << "manual";
    MessageBoxRecorder boxes;
    for (const auto& [command, file] : manuals) {
        Run(command);
        ASSERT_FALSE(opened.empty());
        // Paths are compared as std::filesystem::path values rather than as strings.
        EXPECT_EQ(std::filesystem::path(opened.back()), std::filesystem::path(folder) / "Help" / file);
    }
    // Exactly one open per command, and no box.
    EXPECT_EQ(opened.size(), 7u);
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(MainFrameCommandsHelp, AMissingOrUnopenableManualIsReported) {
    const std::string path = (std::filesystem::path(folder) / "Help" / "KV2D Plus user manual.chm").string();
    MessageBoxRecorder boxes;
    // Without a Help folder the command reports the missing file, quoting the full path, and calls
    // no opener.
    boxes.Expect("The help manual \"" + path + "\" was not found.", IDOK, "Hint");
    Run(ID_HELP_KV2D_PLUS);
    EXPECT_TRUE(opened.empty());

    std::filesystem::create_directory(folder + "/Help");
    std::ofstream(path) << "manual";
    // With the file in place but the opener returning false, the command reports that the manual
    // could not be opened.
    opens = false;
    boxes.Expect("The help manual \"" + path + "\" could not be opened.", IDOK, "Hint");
    Run(ID_HELP_KV2D_PLUS);
    boxes.VerifyAllShown();
}

} // namespace

namespace {

// Types into the typed confirmation once it is up, and confirms or closes it.
void AnswerConfirmation(const QString& typed, bool confirm, QString* promptSeen) {
    // The timer fires inside the event loop run by the modal dialog. Until the dialog is the
    // active modal widget, the callback schedules itself again every 5 ms. The text and the flag
    // are captured by value and promptSeen by pointer, so the caller's QString must outlive the
    // dialog.
    QTimer::singleShot(5, [=] {
        auto* dialog = qobject_cast<CDlgMotorRestHit*>(QApplication::activeModalWidget());
        if (!dialog) {
            AnswerConfirmation(typed, confirm, promptSeen);
            return;
        }
        *promptSeen = dialog->Prompt();
        dialog->InputEdit()->setText(typed);
        // OnConfirm checks the typed text itself, while reject closes the dialog with no answer.
        if (confirm)
            dialog->OnConfirm();
        else
            dialog->reject();
    });
}

TEST(MainFrameCommandsConfirmation, WithoutAReplacementTheTypedDialogAsks) {
    QString prompt;
    AnswerConfirmation("Y", true, &prompt);
    // The prompt reaches the dialog unchanged, leading spaces included, and the accepted text is
    // returned.
    EXPECT_EQ(RunTypedConfirmation("  Continue?"), "Y");
    EXPECT_EQ(prompt, "  Continue?");

    MessageBoxRecorder boxes;
    // Both answers are armed together for the second dialog. The first types a lowercase y, which
    // the dialog refuses with an error box while staying open, and the second finds the same
    // dialog and closes it.
    AnswerConfirmation("y", true, &prompt); // refused by the dialog, which stays up
    AnswerConfirmation("Y", false, &prompt);
    boxes.Expect("Input-character format mismatch, including unrestricted characters.", IDOK, "Error");
    EXPECT_EQ(RunTypedConfirmation("again"), ""); // closed: no answer
    boxes.VerifyAllShown();
}

} // namespace
