/*
 * Drives the frequency characteristic dialog against a simulated drive and checks what it shows,
 * what it writes and which message boxes it raises. Each test gets a fresh connected drive from
 * the fixture, builds the dialog, and records every message box with MessageBoxRecorder, which can
 * also answer them. Tests that run the measurement first switch the process into a scratch folder,
 * because the run leaves its result under a relative Parameter folder and stops with a hint when
 * that folder is absent. The parameterised suite at the end types 12 into the notch cell editor,
 * leaves the editor in ten ways, and compares every cell and registers 0x200 to 0x25C with a
 * snapshot taken beforehand.
 */
#include "tools/ui/FrequencyCharacteristicDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/WaitWindow.h"
#include "core/ui/ControlIds.h"
#include "platform/qt/QtPlatform.h"
#include "tests/support/EditorInput.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestEnvironment.h"
#include "tests/tools/core/ToolTestDrive.h"
#include "tools/ui/LineChart.h"

using namespace tooltest;
namespace fs = std::filesystem;

namespace {
// The test's own current directory, with or without the folder "Parameter".
std::string EnterScratchDirectory(bool withParameterFolder) {
    const std::string folder = MakeTempFolder("cwd");
    if (withParameterFolder)
        fs::create_directory(folder + "/Parameter");
    // Changing the process's current path makes relative paths such as Parameter/0x101E_2.csv
    // resolve inside this folder rather than wherever the test runner started.
    fs::current_path(folder);
    return folder;
}

// Linear search for the point whose x lies within 1e-9 of the asked frequency. It returns its y,
// or nullopt when no point matches, so callers can assert the point exists before dereferencing.
std::optional<double> ValueAt(LineChart* chart, double x) {
    for (int i = 0; i < chart->PointCount(); ++i)
        if (std::abs(chart->PointX(i) - x) < 1e-9)
            return chart->PointY(i);
    return std::nullopt;
}

// The widget pixel of the i-th plotted point, so the pointer can be aimed exactly at a data point.
QPoint PointPixel(LineChart* chart, int i) {
    return chart->PixelOf(chart->PointX(i), chart->PointY(i));
}
} // namespace

class FrequencyDlgOnDrive : public ::testing::Test {
protected:
    // A drive that failed to start or connect stops the test here, so no test body runs without a
    // link.
    void SetUp() override {
        ASSERT_TRUE(drive.started);
        ASSERT_TRUE(drive.Connect());
    }
    ToolTestDrive drive{20};
};

// Checks the state straight after construction, with no run. The notch list's 14 rows carry the
// values read on opening, the amplitude is 50, the gain chart's x axis is logarithmic, its
// indicator is hidden, and no message box appears.
TEST_F(FrequencyDlgOnDrive, OpensWithTheDrivesNotchValuesAndItsTexts) {
    MessageBoxRecorder boxes;
    CFrequencyCharacteristicDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Frequency characteristics");
    EXPECT_EQ(dialog.NotchList()->rowCount(), 14);
    EXPECT_EQ(dialog.NotchList()->item(0, 1)->text(), "1500");
    EXPECT_EQ(dialog.NotchList()->item(6, 0)->text(), "2 torque notch frequency");
    EXPECT_EQ(dialog.NotchList()->item(0, 2)->text(), "Hz");
    EXPECT_EQ(dialog.AmplitudeEdit()->text(), "50");
    EXPECT_TRUE(dialog.SafetyText()->text().startsWith(QString::fromUtf8("●The speed of the motor")));
    EXPECT_EQ(dialog.GainChart()->IndicatorText(), "The X Y Value indicator");
    EXPECT_FALSE(dialog.GainChart()->IndicatorVisible());
    EXPECT_TRUE(dialog.GainChart()->XIsLogarithmic());
    EXPECT_EQ(dialog.ToolBar()->actions().size(), 10);
    EXPECT_EQ(dialog.ToolBar()->actions()[5]->toolTip(), "The pulley zooms and moves the left mouse button");
    QStringList menu;
    for (QAction* a : dialog.ChartMenu()->actions())
        menu << a->text();
    EXPECT_EQ(menu, QStringList({"Set marker 1", "Set marker 2", "Hide markers"}));
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(FrequencyDlgOnDrive, PerformTheTestShowsTheKnownGainAndPhase) {
    EnterScratchDirectory(true);
    MessageBoxRecorder boxes;
    boxes.Expect("Successful。", IDOK, "Hint");
    CFrequencyCharacteristicDlg dialog;
    dialog.show();
    dialog.RunTest();
    boxes.VerifyAllShown();
    // Bin 50 of 4096 spread over 20000 Hz: 50 × 20000 / 4096 ≈ 244.14 Hz. The simulated drive's
    // result gives -6.02 dB there, a gain of one half, and -30 degrees.
    const double f50 = 50 * 20000.0 / 4096;
    auto gain = ValueAt(dialog.GainChart(), f50);
    auto phase = ValueAt(dialog.PhaseChart(), f50);
    ASSERT_TRUE(gain && phase);
    EXPECT_NEAR(*gain, -6.02, 0.01);
    EXPECT_NEAR(*phase, -30.0, 0.1);
    EXPECT_TRUE(dialog.RunButton()->isEnabled());
    EXPECT_EQ(dialog.GainChart()->YGridStep(), 10);
    EXPECT_EQ(dialog.PhaseChart()->YGridStep(), 30);
    EXPECT_EQ(dialog.GainChart()->XLower(), 10);
    EXPECT_EQ(dialog.GainChart()->XUpper(), 10000);
    EXPECT_EQ(dialog.GainChart()->XLabelTexts(), QStringList({"10", "100", "1000", "10000"}));
    dialog.GainChart()->grab(); // lays the labels out
    for (int i = 0; i < 4; ++i)
        // The last one ends on the plot's right edge line, one pixel past the area's last column.
        EXPECT_TRUE(dialog.GainChart()->PlotArea().adjusted(0, 0, 1, 0).contains(dialog.GainChart()->XLabelArea(i)))
            << "decade label " << i << " inside the plot";
    // Every plotted frequency lies between 10 Hz and bin 1023, that is 1023 × 20000 / 4096 ≈
    // 4995.1 Hz, so bins outside that band are not drawn.
    for (int i = 0; i < dialog.GainChart()->PointCount(); ++i) {
        EXPECT_GE(dialog.GainChart()->PointX(i), 10.0);
        EXPECT_LE(dialog.GainChart()->PointX(i), 1023 * 20000.0 / 4096);
    }
    // The run leaves its result file in the Parameter folder of the scratch directory entered
    // above.
    EXPECT_TRUE(fs::exists("Parameter/0x101E_2.csv"));
    // Numbers at every major unit (10 dB, 30 degrees), and the time axis' "10000" at its right end
    // with room to be drawn (a tick label that would pass the chart's edge is left out).
    for (auto [chart, step] : {std::pair{dialog.GainChart(), 10.0}, std::pair{dialog.PhaseChart(), 30.0}}) {
        // Grabbing lays the axes out, so tickVector and the label pixels below are up to date.
        chart->grab();
        const QVector<double> ticks = chart->Plot()->yAxis->tickVector();
        ASSERT_GE(ticks.size(), 2);
        for (int i = 1; i < ticks.size(); ++i)
            EXPECT_DOUBLE_EQ(ticks[i] - ticks[i - 1], step);
        QCPAxis* x = chart->Plot()->xAxis;
        ASSERT_TRUE(x->tickVectorLabels().contains("10000"));
        // A tick label is centred on its tick, so its right end is the tick's pixel plus half the
        // text's width.
        const int half = QFontMetrics(x->tickLabelFont()).horizontalAdvance("10000") / 2;
        EXPECT_LE(x->coordToPixel(10000) + half, chart->Plot()->width()) << "the last number does not fit";
    }
    // VELMORA_SCREENSHOT_DIR=folder keeps a picture of the window (looked at under Xvfb).
    if (const char* shots = std::getenv("VELMORA_SCREENSHOT_DIR")) {
        dialog.InteractiveBox()->setChecked(true);
        LineChart* g = dialog.GainChart();
        // Puts the indicator on the 244 Hz point so the saved picture shows a cursor and its text.
        dialog.TrackPointer(g, g->PixelOf(f50, *gain));
        ProcessPendingEvents();
        dialog.grab().save(QString(shots) + "/frequency-window.png");
    }
    // After a run, both global mode flags are expected back at rest: ToolMode 0 and BulkReadMode
    // off.
    EXPECT_EQ(ToolMode.load(), 0);
    EXPECT_FALSE(BulkReadMode.load());
}

// The notch list's columns share its width: the name half, value and unit a quarter each; no
// strip is left beside them and none is cut, whatever width the window gives the list.
TEST_F(FrequencyDlgOnDrive, NotchColumnsFillTheListsWidth) {
    CFrequencyCharacteristicDlg dialog;
    dialog.show();
    QTableWidget* list = dialog.NotchList();
    // Widens, then narrows the window, so the columns must follow in both directions.
    for (int width : {1260, 1500, 1000}) {
        dialog.resize(width, 627);
        // The layout settles over a few passes; the columns follow the viewport's last size.
        EXPECT_TRUE(ProcessEventsUntil([&] { return list->columnWidth(0) == list->viewport()->width() / 2; }));
        const int viewport = list->viewport()->width();
        SCOPED_TRACE(viewport);
        // The third column takes the remainder. A viewport of 1001 gives 500, 250 and 251.
        EXPECT_EQ(list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2), viewport);
        EXPECT_EQ(list->columnWidth(0), viewport / 2);
        EXPECT_EQ(list->columnWidth(1), viewport / 4);
    }
}

TEST_F(FrequencyDlgOnDrive, WaitWindowShowsItsTextCentredOnTheWindow) {
    EnterScratchDirectory(true);
    MessageBoxRecorder boxes;
    boxes.Expect("Successful。");
    QObject service;
    std::vector<WaitWindowRequest> shown;
    int closed = 0;
    // The dialog posts TM_WAIT_WINDOW here: wParam 0 carries the WaitWindowRequest to show, and
    // wParam 1 closes it. The test expects exactly one of each.
    const WindowHandle handle = RegisterMessageTarget(&service, [&](const WindowMessage& m) -> LRESULT {
        if (m.message == TM_WAIT_WINDOW && m.wParam == 0)
            shown.push_back(std::any_cast<WaitWindowRequest>(m.payload));
        else if (m.message == TM_WAIT_WINDOW && m.wParam == 1)
            ++closed;
        return 0;
    });
    // Routing the global to this target catches the dialog's requests. It is reset right after the
    // run so the global no longer names this test's local object once that object goes.
    WaitWindowThread = handle;
    CFrequencyCharacteristicDlg dialog;
    dialog.show();
    dialog.move(100, 50);
    ProcessPendingEvents();
    // Read after the move and pending events so it is the moved frame. A frame at left 100 and
    // width 800 would give x = 100 + 400 - 50 = 450.
    const QRect frame = dialog.frameGeometry();
    dialog.RunTest();
    WaitWindowThread = NoWindow;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The execution of");
    EXPECT_EQ(shown[0].x, frame.left() + frame.width() / 2 - 50);
    EXPECT_EQ(shown[0].y, frame.top() + frame.height() / 2);
    EXPECT_EQ(closed, 1);
}

TEST_F(FrequencyDlgOnDrive, RunButtonIsDisabledWhileTheDrivePartRuns) {
    EnterScratchDirectory(true);
    MessageBoxRecorder boxes;
    boxes.Expect("Successful。");
    CFrequencyCharacteristicDlg dialog;
    dialog.show();
    int seenDisabled = 0;
    QTimer probe;
    // Timer ticks only fire while RunTest keeps processing events. A non-zero count shows both
    // that the loop runs during the test and that the button is disabled meanwhile.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!dialog.RunButton()->isEnabled())
            ++seenDisabled;
    });
    probe.start(5);
    dialog.RunTest();
    probe.stop();
    EXPECT_GT(seenDisabled, 0);
    EXPECT_TRUE(dialog.RunButton()->isEnabled());
}

TEST_F(FrequencyDlgOnDrive, MissingParameterFolderKeepsTheCurves) {
    EnterScratchDirectory(false);
    MessageBoxRecorder boxes;
    boxes.Expect("The 0x101D.csv file is already open. Please close the file first.", IDOK, "Hint");
    CFrequencyCharacteristicDlg dialog;
    // All 4096 points are at 100 Hz with 3 dB, so ValueAt(100) returns 3.0 only if these curves
    // survive the failed run.
    dialog.ShowCurve(dialog.GainChart(), QVector<double>(4096, 3.0), QVector<double>(4096, 100.0), 10);
    const int before = dialog.GainChart()->PointCount();
    dialog.RunTest();
    boxes.VerifyAllShown();
    EXPECT_EQ(dialog.GainChart()->PointCount(), before);
    EXPECT_EQ(*ValueAt(dialog.GainChart(), 100.0), 3.0);
}

TEST_F(FrequencyDlgOnDrive, BusyDriveTimesOut) {
    EnterScratchDirectory(true);
    drive.UseTimings({}, 150);
    // The simulated test command ends with Busy, so the dialog's wait for a result runs out. It
    // must give up before any bulk read and plot nothing.
    drive.frequency->EndWith(sim::FrequencyTestCommand::Result::Busy, std::chrono::milliseconds(0));
    MessageBoxRecorder boxes;
    boxes.Expect("Failed to get result timeout.", IDOK, "Hint");
    CFrequencyCharacteristicDlg dialog;
    dialog.RunTest();
    boxes.VerifyAllShown();
    EXPECT_EQ(drive.frequency->BulkReadsSeen(), 0);
    EXPECT_EQ(dialog.GainChart()->PointCount(), 0);
}

TEST_F(FrequencyDlgOnDrive, PeriodZeroIsRefusedAndNothingIsSent) {
    // Zero in 0x5907 must be refused with a warning before any run reaches the drive.
    drive.drive.SetRegister(0x5907, 0);
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    CFrequencyCharacteristicDlg dialog;
    dialog.RunTest();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Boxes()[0].icon, MbIcon::Warning);
    EXPECT_EQ(drive.frequency->RunsSeen(), 0);
}

TEST_F(FrequencyDlgOnDrive, OtherFamiliesAreRefused) {
    // DeviceFamily is a global; 144 is refused before any run is sent.
    DeviceFamily = 144;
    MessageBoxRecorder boxes;
    boxes.Expect("The firmware of this series of drives does not support this feature at the moment.", IDOK, "Hint");
    CFrequencyCharacteristicDlg dialog;
    dialog.RunTest();
    boxes.VerifyAllShown();
    EXPECT_EQ(drive.frequency->RunsSeen(), 0);
}

TEST_F(FrequencyDlgOnDrive, NotchEditsAreCheckedAndWritten) {
    MessageBoxRecorder boxes;
    CFrequencyCharacteristicDlg dialog;
    dialog.show();
    // Selects the row's value column, opens the editor, types and commits, then returns what the
    // cell shows. A refused text leaves the previous value in the cell.
    auto edit = [&](int row, const QString& text) {
        dialog.OnListClicked(row, 1);
        dialog.OpenCellEditor();
        EXPECT_TRUE(dialog.CellEditor()->isVisible());
        dialog.CellEditor()->setText(text);
        dialog.CommitCellEditor();
        EXPECT_FALSE(dialog.CellEditor()->isVisible());
        return dialog.NotchList()->item(row, 1)->text();
    };
    EXPECT_EQ(edit(1, "12.7"), "12.7");
    boxes.Expect("Input data not in format, contains non-numeric characters or exceeds the allowable number of "
                 "decimal places.",
                 IDOK, "Error");
    // The exponent form is refused as a format error, not read as 1000.
    EXPECT_EQ(edit(2, "1e3"), "20");
    boxes.Expect("The set value exceeds the lower limit.", IDOK, "Error");
    EXPECT_EQ(edit(6, "40"), "3000");
    boxes.Expect("The set value exceeds the upper limit.", IDOK, "Error");
    EXPECT_EQ(edit(0, "5001"), "1500");
    boxes.Expect("Write parameter successful.", IDOK, "Hint");
    dialog.WriteNotchParameters();
    boxes.VerifyAllShown();
    // Row r is written to register 0x200 + r, as rows 1 and 6 show. The cell held 12.7 but the
    // register holds 12, so the fraction is dropped on writing.
    EXPECT_EQ(drive.drive.Register(0x201), 12);
    EXPECT_EQ(drive.drive.Register(0x206), 3000);
}

TEST_F(FrequencyDlgOnDrive, AmplitudeOutsideItsRangeIsRefused) {
    MessageBoxRecorder boxes;
    CFrequencyCharacteristicDlg dialog;
    // Unlike the notch cells, the amplitude goes to register 0x25C as soon as focus leaves the
    // edit, and only when it lies between 10 and 100. A refused value restores the previous text.
    auto enter = [&](const QString& text) {
        dialog.OnAmplitudeFocusIn();
        dialog.AmplitudeEdit()->setText(text);
        dialog.OnAmplitudeFocusOut();
        return dialog.AmplitudeEdit()->text();
    };
    boxes.Expect("The amplitude set value is beyond the lower limit.", IDOK, "Error");
    EXPECT_EQ(enter("5"), "50");
    boxes.Expect("The amplitude set value exceeds the upper limit.", IDOK, "Error");
    EXPECT_EQ(enter("101"), "50");
    EXPECT_EQ(drive.drive.Register(0x25C), 50);
    EXPECT_EQ(enter("10"), "10");
    EXPECT_EQ(drive.drive.Register(0x25C), 10);
    EXPECT_EQ(enter("100"), "100");
    EXPECT_EQ(drive.drive.Register(0x25C), 100);
    boxes.VerifyAllShown();
}

// Texts that are no number in range leave the cell and the drive as they were.
TEST_F(FrequencyDlgOnDrive, NoNumberReachesTheDrive) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    CFrequencyCharacteristicDlg dialog;
    dialog.show();
    // Late and split replies from the drive must not change which texts are refused.
    drive.drive.SetFaults(sim::Faults{.lateMilliseconds = 2, .splitPauseMilliseconds = 1});
    const std::uint16_t depth = drive.drive.Register(0x202);
    const QString shown = dialog.NotchList()->item(2, 1)->text();
    const std::uint16_t amplitude = drive.drive.Register(0x25C);
    const QString amplitudeShown = dialog.AmplitudeEdit()->text();
    const char* notNumber = "Input data not in format, contains non-numeric characters or exceeds the allowable number "
                            "of decimal places.";
    struct Entry {
        const char* text;
        const char* depthBox;     // notch depth, 0 to 60 dB
        const char* amplitudeBox; // 10 to 100 %
    };
    // -2147483649 is one below the smallest 32-bit int and 4294967296 is 2^32. Both must be
    // reported as out of range rather than wrapped into it, and the first five must be reported as
    // not numbers.
    for (const Entry& e :
         {Entry{"-", notNumber, notNumber}, Entry{"12abc", notNumber, notNumber}, Entry{"nan", notNumber, notNumber},
          Entry{"inf", notNumber, notNumber}, Entry{"1-2", notNumber, notNumber},
          Entry{"99999999999", "The set value exceeds the upper limit.",
                "The amplitude set value exceeds the upper limit."},
          Entry{"-2147483649", "The set value exceeds the lower limit.",
                "The amplitude set value is beyond the lower limit."},
          Entry{"4294967296", "The set value exceeds the upper limit.",
                "The amplitude set value exceeds the upper limit."}}) {
        SCOPED_TRACE(e.text);
        const int before = boxes.Count();
        dialog.OnListClicked(2, 1);
        dialog.OpenCellEditor();
        dialog.CellEditor()->setText(e.text);
        dialog.CommitCellEditor();
        EXPECT_EQ(dialog.NotchList()->item(2, 1)->text(), shown);
        dialog.OnAmplitudeFocusIn();
        dialog.AmplitudeEdit()->setText(e.text);
        dialog.OnAmplitudeFocusOut();
        EXPECT_EQ(dialog.AmplitudeEdit()->text(), amplitudeShown);
        ASSERT_EQ(boxes.Count(), before + 2);
        EXPECT_EQ(boxes.Boxes()[static_cast<std::size_t>(before)].text, e.depthBox);
        EXPECT_EQ(boxes.Boxes()[static_cast<std::size_t>(before) + 1].text, e.amplitudeBox);
    }
    // The write still succeeds, yet neither register moved, so no refused text reached the
    // dialog's stored values.
    dialog.WriteNotchParameters();
    EXPECT_EQ(boxes.Boxes().back().text, "Write parameter successful.");
    EXPECT_EQ(drive.drive.Register(0x202), depth);
    EXPECT_EQ(drive.drive.Register(0x25C), amplitude);
}

TEST_F(FrequencyDlgOnDrive, OfflineDriveFailsToReadAndWrite) {
    MessageBoxRecorder boxes;
    CFrequencyCharacteristicDlg dialog;
    sim::Faults faults;
    faults.silent = true;
    // A silent drive answers nothing, so the read button (1296) and the write button (1297) each
    // end in a failure hint.
    drive.drive.SetFaults(faults);
    boxes.Expect("Failed to read parameters.", IDOK, "Hint");
    QTest::mouseClick(qobject_cast<QPushButton*>(FindControl(&dialog, 1296)), Qt::LeftButton);
    boxes.Expect("Failed to write parameter.", IDOK, "Hint");
    QTest::mouseClick(qobject_cast<QPushButton*>(FindControl(&dialog, 1297)), Qt::LeftButton);
    boxes.VerifyAllShown();
    EXPECT_EQ(dialog.NotchList()->item(0, 1)->text(), "1500"); // what the opening read stays
}

TEST_F(FrequencyDlgOnDrive, MarkersReplaceTheCursorLine) {
    MessageBoxRecorder boxes;
    CFrequencyCharacteristicDlg dialog;
    dialog.resize(1260, 627);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Synthetic curves: bin k lies at k × 20000 / 4096 Hz, with gain -0.01·k dB and phase -0.1·k
    // degrees, so each bin has a distinct point.
    QVector<double> f(4096), gain(4096), phase(4096);
    for (int k = 0; k < 4096; ++k) {
        f[k] = k * 20000.0 / 4096;
        gain[k] = -k * 0.01;
        phase[k] = -k * 0.1;
    }
    dialog.ShowCurve(dialog.GainChart(), gain, f, 10);
    dialog.ShowCurve(dialog.PhaseChart(), phase, f, 30);
    dialog.InteractiveBox()->setChecked(true);
    EXPECT_TRUE(dialog.GainChart()->IndicatorVisible());
    LineChart* g = dialog.GainChart();
    // Tracking on the gain chart also draws the cursor line on the phase chart, at the same
    // frequency.
    dialog.TrackPointer(g, PointPixel(g, 40));
    ASSERT_EQ(g->VerticalLines().size(), 1);
    ASSERT_EQ(dialog.PhaseChart()->VerticalLines().size(), 1);
    EXPECT_TRUE(g->IndicatorText().startsWith("X Value = "));
    const double first = g->VerticalLines()[0];
    dialog.OnSetMarker1();
    dialog.TrackPointer(g, PointPixel(g, 200));
    const double second = g->VerticalLines().back();
    EXPECT_EQ(g->VerticalLines().size(), 2); // marker 1 and the cursor
    // With both markers set, the two fixed lines replace the cursor line on both charts, and
    // moving the pointer adds no third line.
    dialog.OnSetMarker2();
    EXPECT_EQ(g->VerticalLines(), QVector<double>({first, second}));
    EXPECT_EQ(dialog.PhaseChart()->VerticalLines(), QVector<double>({first, second}));
    dialog.TrackPointer(g, PointPixel(g, 400));
    EXPECT_EQ(g->VerticalLines(), QVector<double>({first, second})); // the cursor line stays hidden
    // Hiding the markers brings the cursor line back at the last pointer position (point 400), not
    // at marker 1.
    dialog.OnHideMarkers();
    ASSERT_EQ(g->VerticalLines().size(), 1);
    EXPECT_NE(g->VerticalLines()[0], first);
    dialog.TrackPointer(g, QPoint(1, 1)); // outside the plot
    EXPECT_EQ(g->IndicatorText(), "Cursor is out of bounds.");
    EXPECT_TRUE(g->VerticalLines().isEmpty());
}

TEST_F(FrequencyDlgOnDrive, ChartModesSetTheHelpText) {
    MessageBoxRecorder boxes;
    CFrequencyCharacteristicDlg dialog;
    // Both charts take the mouse mode together, and the help text follows the chosen mode; mode 0
    // clears it.
    dialog.ToolBar()->actions()[6]->trigger(); // 1307
    EXPECT_EQ(dialog.GainChart()->MouseMode(), 2);
    EXPECT_EQ(dialog.PhaseChart()->MouseMode(), 2);
    EXPECT_TRUE(dialog.HelpText()->text().startsWith("Left mouse button - zoom-in"));
    dialog.ToolBar()->actions()[4]->trigger(); // 1305
    EXPECT_EQ(dialog.GainChart()->MouseMode(), 0);
    EXPECT_TRUE(dialog.HelpText()->text().isEmpty());
}

TEST_F(FrequencyDlgOnDrive, EscapeKeepsTheWindowOpenAndEnterMovesTheFocus) {
    MessageBoxRecorder boxes;
    CFrequencyCharacteristicDlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    dialog.RunButton()->setFocus();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    ProcessPendingEvents();
    EXPECT_TRUE(dialog.isVisible());
    // Neither Escape nor Return closes the dialog. Return on the Run button starts no run, and
    // focus moves off that button.
    QTest::keyClick(dialog.RunButton(), Qt::Key_Return);
    ProcessPendingEvents();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(drive.frequency->RunsSeen(), 0); // Enter pressed no button
    EXPECT_NE(QApplication::focusWidget(), dialog.RunButton());
    EXPECT_EQ(boxes.Count(), 0);
}

namespace {

using namespace editor_input;

// What leaving does to the typed value: into its row's cell (and the drive only by the write
// button), or nowhere.
enum class NotchOutcome { InTheCell, Written, Cancelled, ReadOver, StillOpen };

// One way of leaving the editor and what it must do to the typed 12.
struct NotchCase {
    Leave way;
    NotchOutcome outcome;
};

class NotchEditorLeaving : public FrequencyDlgOnDrive, public ::testing::WithParamInterface<NotchCase> {};

// 12 is typed key by key into the editor a double click opens over the second row's value
// ("Quality factor of resonant notch device 1", 0x201, 1 to 100), and the editor is left.
TEST_P(NotchEditorLeaving, TheTypedValueGoesToItsRowOrNowhere) {
    // Snapshots every cell and registers 0x200 to 0x25C first. Afterwards, only row 1's cell may
    // change, and only register 0x201, and only for the outcomes that allow it.
    const NotchCase c = GetParam();
    MessageBoxRecorder boxes;
    CFrequencyCharacteristicDlg dialog;
    dialog.resize(1200, 800);
    ASSERT_TRUE(Activate(dialog));
    QTableWidget* list = dialog.NotchList();
    const int edited = 1;
    const int other = 4;
    ASSERT_NE(list->item(edited, 1)->text(), "12");
    std::vector<std::uint16_t> registers;
    std::vector<QString> cells;
    for (int row = 0; row < list->rowCount(); ++row)
        cells.push_back(list->item(row, 1)->text());
    for (std::uint16_t address = 0x200; address <= 0x25C; ++address)
        registers.push_back(drive.drive.Register(address));
    auto cellPoint = [&](int row) { return list->visualItemRect(list->item(row, 1)).center(); };

    DoubleClick(list->viewport(), cellPoint(edited));
    ASSERT_TRUE(dialog.CellEditor()->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), dialog.CellEditor());
    QTest::keyClicks(dialog.CellEditor(), "12");

    std::unique_ptr<QWidget> another;
    // When the helper does not handle this way of leaving itself, the switch leaves by a click, a
    // button or closing the window.
    if (!LeaveByKeyOrWindow(c.way, dialog.CellEditor(), another))
        switch (c.way) {
        case Leave::ClickAnotherRow:
            LeftClick(list->viewport(), cellPoint(other));
            break;
        case Leave::DoubleClickAnotherRow:
            DoubleClick(list->viewport(), cellPoint(other));
            break;
        case Leave::ToolbarButton: // the first zoom mode's button
            LeftClick(dialog.ToolBar()->widgetForAction(dialog.ToolBar()->actions()[5]));
            break;
        case Leave::WriteButton:
            // Writing commits the typed 12 into the cell and sends it to register 0x201.
            boxes.Expect("Write parameter successful.", IDOK, "Hint");
            LeftClick(FindControl(&dialog, CFrequencyCharacteristicDlg::IDC_WRITE));
            break;
        case Leave::ReadButton:
            // Reading takes the drive's values back over the cell, so the typed 12 disappears from
            // the list.
            boxes.Expect("The read parameter was successful.", IDOK, "Hint");
            LeftClick(FindControl(&dialog, CFrequencyCharacteristicDlg::IDC_READ));
            break;
        case Leave::CloseTheWindow:
            dialog.close();
            break;
        default:
            FAIL() << "no such way here: " << Name(c.way);
        }
    // Lets focus changes, commits and boxes finish before anything is compared.
    ProcessPendingEvents();
    boxes.VerifyAllShown();

    const bool typedInCell = c.outcome == NotchOutcome::InTheCell || c.outcome == NotchOutcome::Written;
    for (int row = 0; row < list->rowCount(); ++row)
        EXPECT_EQ(list->item(row, 1)->text(),
                  row == edited && typedInCell ? QString("12") : cells[static_cast<std::size_t>(row)])
            << row;
    for (std::uint16_t address = 0x200; address <= 0x25C; ++address)
        EXPECT_EQ(drive.drive.Register(address),
                  address == 0x201 && c.outcome == NotchOutcome::Written ? 12 : registers[address - 0x200u])
            << address;
    // The editor stays visible only when another window took the focus, or when a double click on
    // another row opened the editor again.
    EXPECT_EQ(dialog.CellEditor()->isVisible(),
              c.outcome == NotchOutcome::StillOpen || c.way == Leave::DoubleClickAnotherRow);
}

// Each test is named after its way of leaving, through Name.
INSTANTIATE_TEST_SUITE_P(Ways, NotchEditorLeaving,
                         ::testing::Values(NotchCase{Leave::ClickAnotherRow, NotchOutcome::InTheCell},
                                           NotchCase{Leave::DoubleClickAnotherRow, NotchOutcome::InTheCell},
                                           NotchCase{Leave::Escape, NotchOutcome::Cancelled},
                                           NotchCase{Leave::Tab, NotchOutcome::InTheCell},
                                           NotchCase{Leave::Enter, NotchOutcome::InTheCell},
                                           NotchCase{Leave::ToolbarButton, NotchOutcome::InTheCell},
                                           NotchCase{Leave::WriteButton, NotchOutcome::Written},
                                           NotchCase{Leave::ReadButton, NotchOutcome::ReadOver},
                                           NotchCase{Leave::CloseTheWindow, NotchOutcome::Cancelled},
                                           NotchCase{Leave::AnotherWindow, NotchOutcome::StillOpen}),
                         [](const auto& info) { return std::string(Name(info.param.way)); });

} // namespace
