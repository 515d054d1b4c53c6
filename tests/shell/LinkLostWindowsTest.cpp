// The adapter pulled while a window that talks to the drive on its own is open: whoever meets the
// vanished port (or the removed device node) first takes the program's one link-lost path, so the
// status turns red within 3 s, the dead port is closed, every window standing takes its own path
// (its text, then it goes), and the next "Open serial port" opens it.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConnectionTestSupport.h"
#include "diagnostics/ui/CHistoricalAlarmDlg.h"
#include "motor/ui/TessalineStandardDlg.h"
#include "parameters/DictionaryState.h"
#include "parameters/LinkLost.h"
#include "parameters/ui/Configure.h"
#include "parameters/ui/NewObjectEditDlg.h"
#include "parameters/ui/ObjectEditView.h"
#include "shell/DlgConfigPassword.h"
#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"
#include "tests/parameters/core/ParameterTestSupport.h"
#include "tools/ScopeDrive.h"
#include "tools/WaveViewSettings.h"
#include "tools/ui/EditVC.h"
#include "tools/ui/JogDlg.h"
#include "tools/ui/JogPostionModDlg.h"
#include "tools/ui/WaveView.h"

namespace {

struct LostCase {
    const char* name;
    int family;
    int toolMode; // what the window's command sets while it runs
    std::function<std::unique_ptr<QWidget>(QWidget* frame, WindowHandle view)> open;
    // The window's own text (none for a window without one): shown whoever met the loss first.
    std::vector<std::string> texts;
    bool sampleDatabase = false; // the window reads the sample parameter database's tables
};

void PrintTo(const LostCase& c, std::ostream* os) {
    *os << c.name << " (family " << c.family << ")";
}

template <typename W> std::unique_ptr<QWidget> Shown(QWidget* frame, WindowHandle) {
    auto window = std::make_unique<W>(frame);
    window->show();
    return window;
}

// The modal windows, shown as their command runs them, with the main view to tell.
template <typename W> std::unique_ptr<QWidget> ShownFor(QWidget*, WindowHandle view) {
    auto window = std::make_unique<W>(view);
    window->show();
    return window;
}

std::unique_ptr<QWidget> ParameterWindow(QWidget*, WindowHandle view) {
    auto window = std::make_unique<Configure>(view);
    window->show();
    EXPECT_TRUE(ProcessEventsUntil([&] { return window->FirstShowDone(); }, 60000));
    return window;
}

std::unique_ptr<QWidget> IdleScope(QWidget*, WindowHandle) {
    ScopeSettings().SetDefaults();
    auto window = std::make_unique<CWaveView>();
    window->show();
    return window;
}

// Continuous sampling, waiting between two captures (the 2 s pause).
std::unique_ptr<QWidget> ScopeBetweenCaptures(QWidget* frame, WindowHandle view) {
    auto window = IdleScope(frame, view);
    auto* scope = static_cast<CWaveView*>(window.get());
    for (const auto& [id, text] : {std::pair{1188, "0.1"}, std::pair{1187, "10"}}) {
        auto* edit = scope->findChild<CEditVC*>(QString::number(id));
        edit->setText(text);
        id == 1188 ? scope->ValidatePeriod() : scope->ValidateTime();
    }
    scope->findChild<QRadioButton*>(QString::number(1185))->click();
    scope->RunCommand(CmdStart);
    EXPECT_TRUE(ProcessEventsUntil([&] { return scope->RestartTimerActive(); }, 30000));
    return window;
}

class LinkLostFixture : public ConnectionFixture {
protected:
    void TearDown() override {
        ToolMode = 0;
        ConnectionFixture::TearDown();
    }
    // The window's tables: a copy of the sample parameter database instead of the view's own.
    void UseSampleParameterDatabase() {
        const std::string folder = parameter_test::CopySampleParameterDatabase();
        ASSERT_FALSE(folder.empty()) << "scripts/make-databases.sh failed";
        ParameterDatabase.Disconnect();
        setenv("VELMORA_PROGRAM_DIR", folder.c_str(), 1);
        ParameterDatabase.SetDatabasePath("DB_PARAMETER.FDB");
        ASSERT_TRUE(ParameterDatabase.Connect());
    }
};

class LinkLostWindows : public LinkLostFixture, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LinkLostWindows, TheStatusTurnsRedThePortClosesAndOpensAgain) {
    const LostCase& c = GetParam();
    if (c.sampleDatabase)
        UseSampleParameterDatabase();
    sim::SimDrive& drive = AddDrive(3, c.family);
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    boxes.AnswerAllWith(IDOK);
    ToolMode = c.toolMode;
    auto window = c.open ? c.open(frame.get(), view->Handle()) : nullptr;
    ProcessEventsUntil([] { return false; }, 300); // the window's own reads run
    ASSERT_TRUE(DriveOnline);
    ASSERT_TRUE(!window || window->isVisible());
    ASSERT_EQ(boxes.Count(), 0);

    drive.Unplug();
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->StatusPaneColor(0) == StatusRed; }, 3000))
        << "the status stays green over a dead port";
    EXPECT_TRUE(ProcessEventsUntil([&] { return DriveLinkDevicePath().empty(); }, 3000)) << "the dead port stays open";
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    if (window) {
        EXPECT_TRUE(ProcessEventsUntil([&] { return !window->isVisible(); }, 3000)) << "the window stays standing";
    }
    ProcessEventsUntil([] { return false; }, 200); // a second box would come now
    std::vector<std::string> shown;
    for (const auto& box : boxes.Boxes())
        shown.push_back(box.text);
    EXPECT_EQ(shown, c.texts) << "the window's own text, once";
    ToolMode = 0;
    window.reset();

    // The drive back on the line: one click opens the port.
    AddDrive(3, c.family);
    dialog->OnlinePage().OnTimer();
    EXPECT_EQ(dialog->OnlinePage().OpenButton()->text(), "Open serial port");
    OpenPort(3);
    EXPECT_TRUE(PortOpen);
    EXPECT_TRUE(DriveOnline);
    EXPECT_EQ(DeviceFamily, c.family);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LinkLostWindows,
    ::testing::Values(LostCase{"NoWindow", 20, 0, {}, {}},
                      LostCase{"SpeedJog", 20, 0, Shown<CJogDlg>, {"The drive was disconnected or disconnected."}},
                      LostCase{"PositionTrialRun",
                               20,
                               0,
                               Shown<CJogPostionModDlg>,
                               {"The drive is not connected or the communication is broken."}},
                      // No text of its own: it goes.
                      LostCase{"HistoricalAlarm", 144, 0, Shown<CHistoricalAlarmDlg>, {}},
                      // The dictionary's command pauses the poller while it runs; the state page still polls.
                      LostCase{"PollerPausedByTheDictionary", 96, 6, {}, {}},
                      // Family 20 has no state page: with the poller paused nothing reads the drive at all.
                      LostCase{"ParameterWindow", 20, 2, ParameterWindow, {ParameterLinkLostText}, true},
                      LostCase{"EtherCatDictionary", 96, 6, ShownFor<CObjectEditView>, {DictionaryLinkLostText}, true},
                      LostCase{"ProfinetDictionary", 99, 6, ShownFor<NewObjectEditDlg>, {ProfinetLinkLostText}, true},
                      LostCase{"EncoderTool",
                               144,
                               7,
                               Shown<TessalineStandardDlg>,
                               {"Port closed by disconnection,exiting encoder module"}},
                      LostCase{"IdleOscilloscope", 144, 1, IdleScope, {ScopeLinkLostText}},
                      LostCase{"OscilloscopeBetweenCaptures", 96, 1, ScopeBetweenCaptures, {ScopeLinkLostText}}),
    [](const auto& info) { return std::string(info.param.name); });

// The permission-password box open over the parameter window as the adapter is pulled: it goes
// with its window, nothing modal is left standing, and one click on "Open serial port" in
// "Connection Setting" opens the port again.
TEST_F(LinkLostFixture, ThePasswordBoxGoesWithItsParameterWindow) {
    UseSampleParameterDatabase();
    ToolWindowRegistry registry;
    RegisterParameterToolWindows(registry); // the shell's password box
    sim::SimDrive& drive = AddDrive(3, 20);
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    boxes.AnswerAllWith(IDOK);
    ToolMode = 2;
    auto window = ParameterWindow(frame.get(), view->Handle());
    QAction* passwordWindow = nullptr;
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == "Password window")
            passwordWindow = action;
    ASSERT_TRUE(passwordWindow);
    bool boxShown = false;
    bool windowGone = false;
    bool outlived = false;
    // Runs inside the box's modal loop.
    QTimer::singleShot(0, [&] {
        boxShown = qobject_cast<CDlgConfigPassword*>(QApplication::activeModalWidget()) != nullptr;
        drive.Unplug();
        windowGone = ProcessEventsUntil([&] { return !window->isVisible(); }, 3000);
        ProcessEventsUntil([] { return false; }, 200);
        if (auto* box = qobject_cast<CDlgConfigPassword*>(QApplication::activeModalWidget())) {
            outlived = true;
            box->reject(); // so the test ends
        }
    });
    passwordWindow->trigger(); // returns when the box has gone
    Configure::SetPasswordWindowRunner({});
    EXPECT_TRUE(boxShown);
    EXPECT_TRUE(windowGone) << "the window stays standing";
    EXPECT_FALSE(outlived) << "the password box outlived its window";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(ParameterUnlocked);
    std::vector<std::string> shown;
    for (const auto& box : boxes.Boxes())
        shown.push_back(box.text);
    EXPECT_EQ(shown, std::vector<std::string>{ParameterLinkLostText});
    ToolMode = 0;
    window.reset();

    AddDrive(3, 20);
    dialog->OnlinePage().OnTimer();
    EXPECT_EQ(dialog->OnlinePage().OpenButton()->text(), "Open serial port");
    OpenPort(3);
    EXPECT_TRUE(PortOpen);
    EXPECT_TRUE(DriveOnline);
}

} // namespace
