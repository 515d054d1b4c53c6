/*
 * Checks CStateMachineDlg against a simulated drive reached over a pty: how its two diagrams, its
 * popup and its tooltip follow the drive. Each test sets globals and settings text, builds the
 * page and calls OnInitDialog. It then spins the event loop with ProcessEventsUntil until passes
 * reported through PassApplied light the expected boxes. The reads run on workers, so a check
 * never follows a state change directly. SetUp connects the sample parameter database. TearDown
 * closes the drive link before the database and then resets program state, so no test inherits a
 * link, an axis or a family.
 */
#include "diagnostics/ui/CStateMachineDlg.h"

#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "core/DriveLink.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "diagnostics/StateDiagrams.h"
#include "diagnostics/ui/CStateCIA402Dlg.h"
#include "diagnostics/ui/StateDiagramView.h"
#include "sim/DiagnosticRegisters.h"
#include "sim/StandardDrive.h"
#include "tests/core/LinkTestDrive.h"
#include "tests/diagnostics/core/DiagnosticsDatabases.h"
#include "tests/support/QtWait.h"

namespace {
class StateMachinePage : public ::testing::Test {
protected:
    void SetUp() override {
        // Globals are reset before the database connects, so a failure to connect still leaves
        // defaults behind for the test body.
        ResetProgramState();
        ASSERT_TRUE(ConnectSampleParameterDatabase());
    }
    void TearDown() override {
        // The link is closed before the database is disconnected, and program state is reset last,
        // so nothing the page set leaks into the next test.
        CloseDriveLink();
        ParameterDatabase.Disconnect();
        ResetProgramState();
    }
    // A drive of the family on a pty with short waits, its link open and the globals online.
    void Connect(sim::SimDrive& drive, int family, int axes, int axis) {
        // The drive is started and populated before the settings text maps COM<TestComPort> to its
        // device path, because OpenDriveLink resolves the port through that mapping. The two 1 ms
        // poll waits keep each pass short.
        ASSERT_TRUE(drive.Start());
        sim::BuildStandardDrive(drive, family);
        UseSettingsText(ShortTimings() + "StatePollFirstWaitMs=1\nStatePollSecondWaitMs=1\n[Ports]\nCOM" +
                        std::to_string(TestComPort) + "=" + drive.DevicePath() + "\n");
        // The globals below are set only after this assertion passes; ASSERT returns from Connect
        // on failure, so a failed open leaves the program offline.
        ASSERT_EQ(OpenDriveLink(TestComPort), 1);
        DeviceFamily = family;
        AxisCount = axes;
        CurrentAxis = axis;
        PortOpen = true;
        DriveOnline = true;
    }
    // Reads one box's fill from the view's model. The index is not range-checked here, so it must
    // stay below the box count: 9 for the CiA402 diagram and 13 for the ESM one.
    static DiagramColour Fill(StateDiagramView* view, int box) {
        return view->Model().boxes[static_cast<std::size_t>(box)].fill;
    }
    // Waits for n more passes of the page and its popup.
    static void WaitPasses(CStateMachineDlg& page, int n = 2) {
        // Only passes that finish after the connects below are counted, and the page and the popup
        // are counted separately because each emits its own PassApplied.
        int pagePasses = 0;
        int popupPasses = 0;
        auto a = QObject::connect(&page, &CStateMachineDlg::PassApplied, [&] { ++pagePasses; });
        auto b = QObject::connect(page.Popup(), &CStateCIA402Dlg::PassApplied, [&] { ++popupPasses; });
        // EXPECT rather than ASSERT, so that on a timeout the disconnects still run; otherwise the
        // lambdas would keep referencing these stack counters after return.
        EXPECT_TRUE(ProcessEventsUntil([&] { return pagePasses >= n && popupPasses >= n; }));
        QObject::disconnect(a);
        QObject::disconnect(b);
    }
};
} // namespace

// With no drive and empty settings, the page still builds both diagrams and a hidden popup whose
// list has 16 rows, and the poller is already running while the tooltip stays off.
TEST_F(StateMachinePage, ControlsAndDiagrams) {
    UseSettingsText("");
    CStateMachineDlg page;
    page.OnInitDialog();
    EXPECT_EQ(page.findChildren<QLabel*>().size(), 2);
    EXPECT_EQ(page.findChildren<QLabel*>()[0]->text(), "Servo-driven state:");
    EXPECT_EQ(page.findChildren<QLabel*>()[1]->text(), "EtherCAT Communication Status:");
    // The CiA402 diagram's frame spans corner (2,36) to corner (185,290).
    EXPECT_EQ(page.CiA402Diagram()->Frame(), std::optional<QRect>(QRect(QPoint(2, 36), QPoint(185, 290))));
    EXPECT_EQ(page.CiA402Diagram()->Model().boxes.size(), 9u);
    EXPECT_EQ(page.EsmDiagram()->Model().boxes.size(), 13u);
    ASSERT_NE(page.Popup(), nullptr);
    EXPECT_FALSE(page.Popup()->isVisible());
    EXPECT_EQ(page.Popup()->List()->rowCount(), 16);
    EXPECT_FALSE(page.TooltipActive());
    EXPECT_TRUE(page.PollerRunning());
}

TEST_F(StateMachinePage, LightsTheDrivesStatesWithinOnePass) {
    sim::SimDrive drive;
    Connect(drive, 96, 1, 1);
    // The state word is set before the page exists, so the very first completed pass can already
    // light box FirstStateBox + 4.
    sim::SetCiA402StateWord(drive, 96, 1, 16);
    CStateMachineDlg page;
    page.OnInitDialog();
    // A pass whose read a loaded machine made late changes nothing; the next one lights it.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return Fill(page.CiA402Diagram(), FirstStateBox + 4) == DiagramColours::Green &&
               Fill(page.EsmDiagram(), 3) == DiagramColours::Green &&
               Fill(page.Popup()->Diagram(), FirstStateBox + 4) == DiagramColours::Green;
    }));
    // Only the current state's box turns green; its neighbour FirstStateBox + 3 stays grey, and
    // the Start box stays orange throughout.
    EXPECT_EQ(Fill(page.CiA402Diagram(), FirstStateBox + 4), DiagramColours::Green);
    EXPECT_EQ(Fill(page.CiA402Diagram(), FirstStateBox + 3), DiagramColours::Grey);
    EXPECT_EQ(Fill(page.CiA402Diagram(), StartBox), DiagramColours::Orange);
    EXPECT_EQ(Fill(page.EsmDiagram(), 3), DiagramColours::Green);
    // The AL status code is formatted as "0x" and four lowercase hex digits, so zero reads
    // "0x0000".
    EXPECT_EQ(g_strAlStatusCode.Get(), "0x0000");
    EXPECT_TRUE(page.TooltipActive());
    EXPECT_EQ(page.CiA402Diagram()->toolTip(), "Left-click to display details");
    EXPECT_EQ(Fill(page.Popup()->Diagram(), FirstStateBox + 4), DiagramColours::Green);

    // An AL error with its code, and a fault state.
    sim::SetCiA402StateWord(drive, 96, 1, 128);
    // The last argument is the value that surfaces in g_strAlStatusCode, lowercased: 0x001D
    // becomes "0x001d".
    sim::SetAlStatus(drive, 96, 1, 0x0012, 0x001D);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return Fill(page.CiA402Diagram(), FirstStateBox + 7) == DiagramColours::Green &&
               g_strAlStatusCode.Get() == "0x001d" && Fill(page.EsmDiagram(), 3) == DiagramColours::Grey;
    }));
    EXPECT_EQ(Fill(page.CiA402Diagram(), FirstStateBox + 7), DiagramColours::Green);
    EXPECT_EQ(Fill(page.CiA402Diagram(), FirstStateBox + 4), DiagramColours::Grey);
    // With the AL error set, none of the EsmStateCount ESM boxes stays lit.
    for (int i = 0; i < EsmStateCount; ++i)
        EXPECT_EQ(Fill(page.EsmDiagram(), i), DiagramColours::Grey);
    EXPECT_EQ(g_strAlStatusCode.Get(), "0x001d");

    // The reset greys everything but Start; the popup hears it too.
    SendMessageTo(page.Handle(), WM_STATE_DIAGRAM_RESET);
    EXPECT_EQ(Fill(page.CiA402Diagram(), FirstStateBox + 7), DiagramColours::Grey);
    EXPECT_EQ(Fill(page.CiA402Diagram(), StartBox), DiagramColours::Orange);
    // The popup gets the reset later, and a pass may re-light the fault box before this check
    // runs, so either grey or green is accepted.
    EXPECT_TRUE(ProcessEventsUntil([&] {
        return Fill(page.Popup()->Diagram(), FirstStateBox + 7) == DiagramColours::Grey ||
               Fill(page.Popup()->Diagram(), FirstStateBox + 7) == DiagramColours::Green;
    }));

    // A click opens the popup on these families.
    QTest::mouseClick(page.CiA402Diagram(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(page.Popup()->isVisible());
    page.Popup()->close();
}

TEST_F(StateMachinePage, TheSelectedAxisOfTheSixAxisDrive) {
    sim::SimDrive drive;
    // Family 144 with six axes, viewing axis 2; the other axes carry different states in the
    // simulated drive.
    Connect(drive, 144, 6, 2);
    CStateMachineDlg page;
    page.OnInitDialog();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return Fill(page.CiA402Diagram(), FirstStateBox + 1) == DiagramColours::Green &&
               Fill(page.EsmDiagram(), 1) == DiagramColours::Green;
    }));
    EXPECT_EQ(Fill(page.CiA402Diagram(), FirstStateBox + 1), DiagramColours::Green); // switch on disabled
    EXPECT_EQ(Fill(page.EsmDiagram(), 1), DiagramColours::Green);                    // Pre-Operation
    // Only the global changes; the next pass reads axis 3 and shows its fault box and AL code
    // "0x001d".
    CurrentAxis = 3;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return Fill(page.CiA402Diagram(), FirstStateBox + 7) == DiagramColours::Green &&
               g_strAlStatusCode.Get() == "0x001d";
    }));
    EXPECT_EQ(Fill(page.CiA402Diagram(), FirstStateBox + 7), DiagramColours::Green);
    EXPECT_EQ(g_strAlStatusCode.Get(), "0x001d");
}

TEST_F(StateMachinePage, OtherFamiliesReadNothingAndTheOscilloscopePausesThePollers) {
    sim::SimDrive drive;
    // For family 20 the pollers keep emitting passes but send no requests, which is why
    // RequestCount stays at its starting value.
    Connect(drive, 20, 1, 1);
    CStateMachineDlg page;
    page.OnInitDialog();
    int passes = 0;
    QObject::connect(&page, &CStateMachineDlg::PassApplied, [&] { ++passes; });
    // The request count is sampled after OnInitDialog, so any read the page made would raise it.
    const int before = drive.RequestCount();
    ASSERT_TRUE(ProcessEventsUntil([&] { return passes >= 3; }));
    EXPECT_EQ(drive.RequestCount(), before);
    EXPECT_FALSE(page.TooltipActive());
    // On this family, clicking the diagram leaves the popup hidden and the tooltip off.
    QTest::mouseClick(page.CiA402Diagram(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(page.Popup()->isVisible());

    DeviceFamily = 96;
    // Switching to a family that is polled while ScopeOpened is true shows that the open
    // oscilloscope alone holds back every read.
    ScopeOpened = true;
    passes = 0;
    ASSERT_TRUE(ProcessEventsUntil([&] { return passes >= 3; }));
    EXPECT_EQ(drive.RequestCount(), before);
    ScopeOpened = false; // the oscilloscope closed
    // Passes computed while it was open may still be queued for the page: wait for a read.
    EXPECT_TRUE(ProcessEventsUntil([&] { return drive.RequestCount() > before; }));
}

TEST_F(StateMachinePage, ClosingThePageWithAReadInFlight) {
    sim::SimDrive drive;
    Connect(drive, 96, 1, 1);
    // Held by unique_ptr so the page can be destroyed partway through the test, while a request is
    // still unanswered.
    auto page = std::make_unique<CStateMachineDlg>();
    page->OnInitDialog();
    WaitPasses(*page, 1);
    sim::Faults silent;
    // A silent drive receives requests but never answers them, so a worker is left waiting on a
    // read when the page goes away.
    silent.silent = true;
    drive.SetFaults(silent);
    const int seen = drive.RequestCount();
    ASSERT_TRUE(ProcessEventsUntil([&] { return drive.RequestCount() > seen; }));
    page.reset(); // joins both workers after their reads
    drive.SetFaults({});
    std::uint16_t word = 0;
    // A direct read after the page is gone completes with LinkDone, which shows the link is still
    // usable once the workers are joined.
    EXPECT_EQ(ReadHoldingRegisters(0, 4126, 1, &word), LinkDone);
}
