/*
 * Runs the frequency-characteristic test and shows its gain and phase curves on two charts with a
 * shared logarithmic frequency axis. RunTest reads the sampling period and checks the link and
 * drive family. It then acquires the data blocks behind a wait window, processes them into curves
 * and hands each curve to ShowCurve. When the pointer moves over one chart, a cursor is set there
 * and mirrored onto the other chart at the same frequency, and the right-click menu copies both
 * cursors into one of two markers drawn as vertical lines. The notch table and the amplitude edit
 * are read, checked and written through helpers wrapped in RunUnlessLinkLost, and running_ with
 * closeAfterRun_ holds a close request back until a test has ended.
 */
#include "FrequencyCharacteristicDlg.h"
#include "ProportionalColumns.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "core/LinkLostPath.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "core/ui/ControlIds.h"
#include "core/ui/InPlaceEdit.h"
#include "core/ui/KeysThatStartNothing.h"
#include "core/ui/RunWithWaitWindow.h"
#include "platform/MessageBox.h"
#include "tools/FrequencyTest.h"
#include "tools/NotchParameters.h"
#include "tools/ui/LineChart.h"
#include "tools/ui/ToolIcons.h"

namespace {
constexpr const char* SafetyTextContent =
    "●The speed of the motor will change violently when measuring, please pay attention to safety.\n●Perform the test "
    "in a condition where the servo drive can be shut down immediately.\n●Do not use this function if the motor may "
    "damage the equipment due to violent movement.\n●Please test with the lowest gain possible.";
constexpr const char* OutOfBoundsText = "Cursor is out of bounds.";
constexpr const char* LinkLostText = "No connection or abnormal communication between serial port.";

// One toolbar button: the id picks its icon and is stored on the action, and mode is the chart
// mouse mode that SetChartInteraction applies to both charts.
struct ToolbarCommand {
    int id;
    const char* tooltip;
    int mode; // -1: no action
};
// The first four entries have mode -1, so open, save, measure and suspend are shown but disabled;
// the other six pass modes 0 to 5.
constexpr ToolbarCommand ToolbarCommands[] = {
    {1301, "Open the file", -1},        {1302, "Save the file", -1},
    {1303, "Perform measurement", -1},  {1304, "Suspend the determination", -1},
    {1305, "100% scale display", 0},    {1306, "The pulley zooms and moves the left mouse button", 1},
    {1307, "The size of the scale", 2}, {1308, "The level of zoom", 3},
    {1309, "Vertical scaling", 4},      {1310, "Full scale", 5},
};

// Gives the help label's text for a mouse mode; modes 3, 4 and 5 share one text, and mode 0 or any
// unknown mode gives an empty string, which clears the label.
const char* ModeHelp(int mode) {
    switch (mode) {
    case 1:
        return "Use mouse wheel to zoom chart. If the chart is zoomed, you can pan it using left mouse button.";
    case 2:
        return "Left mouse button - zoom-in; Right mouse button - zoom out. Mouse wheel - scroll horizontaly. Ctrl + "
               "mouse wheel - scroll vertically.";
    case 3:
    case 4:
    case 5:
        return "Select the chart area using left mouse button. Select with ALT key - zoom out. Mouse wheel - scroll "
               "horizontaly. Ctrl + mouse wheel - scroll vertically.";
    default:
        return "";
    }
}

// Indicator text with three decimals, e.g. x 123.4567 and y -2.1 give "X Value = 123.457" and "Y
// Value = -2.100" on two lines.
QString ValueText(double x, double y) {
    return QString::asprintf("X Value = %.3f\nY Value = %.3f", x, y);
}

// Warnings and information use the "Hint" title, refusals the "Error" title, and all three show
// only an OK button.
void Warn(const std::string& text) {
    ShowMessageBox(text, "Hint", MbIcon::Warning, MbButtons::Ok);
}

void Inform(const std::string& text) {
    ShowMessageBox(text, "Hint", MbIcon::Information, MbButtons::Ok);
}

void Refuse(const std::string& text) {
    ShowMessageBox(text, "Error", MbIcon::Error, MbButtons::Ok);
}

// The chart calls take QVector, the helpers return std::vector, so the values are copied across.
QVector<double> ToVector(const std::vector<double>& v) {
    return QVector<double>(v.begin(), v.end());
}
} // namespace

CFrequencyCharacteristicDlg::CFrequencyCharacteristicDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Frequency characteristics");
    // Must run first: ApplyChartColours and ReadNotchParameters use gain_, phase_, list_ and
    // amplitude_, which are only created here.
    BuildControls();
    KeysThatStartNothing::InstallToolKeys(this);
    ApplyChartColours();
    ReadNotchParameters(); // silent at start: an offline drive leaves the cells at "0"
}

CFrequencyCharacteristicDlg::~CFrequencyCharacteristicDlg() = default;

void CFrequencyCharacteristicDlg::BuildControls() {
    auto* root = new QVBoxLayout(this);
    toolbar_ = new QToolBar(this);
    toolbar_->setIconSize(QSize(16, 16));
    for (const ToolbarCommand& c : ToolbarCommands) {
        QAction* action = toolbar_->addAction(ToolIcon(c.id, 16), QString());
        action->setToolTip(c.tooltip);
        action->setData(c.id);
        if (c.mode < 0) {
            action->setEnabled(false); // these commands never had an action
            continue;
        }
        // Each enabled action applies its mode to both charts; phase_ is handled second, so it
        // ends up with keyboard focus.
        const int mode = c.mode;
        connect(action, &QAction::triggered, this, [this, mode] {
            SetChartInteraction(mode, gain_);
            SetChartInteraction(mode, phase_);
        });
    }
    root->addWidget(toolbar_);

    auto* body = new QHBoxLayout;
    root->addLayout(body, 1);
    auto* charts = new QVBoxLayout;
    body->addLayout(charts, 3);
    // Each chart starts on a log X axis from 10 to 10000 Hz and a Y range of -10 to 10 in steps of
    // 10, with its indicator hidden until interactive mode is on; its mouse signals reach
    // TrackPointer and ChartPressed along with the chart that sent them.
    auto makeChart = [this, charts](const char* group, int id, const char* yTitle) {
        auto* box = new QGroupBox(group, this);
        auto* inner = new QVBoxLayout(box);
        auto* chart = new LineChart(box);
        SetControlId(chart, id);
        chart->SetAxisTitles("Frequency[Hz]", yTitle);
        chart->SetLogXAxis(10, 10000);
        chart->SetYRange(-10, 10, 10);
        chart->SetIndicatorText("The X Y Value indicator");
        chart->SetIndicatorFont(QFont("Arial", 16, QFont::Normal));
        chart->SetIndicatorVisible(false);
        chart->setMinimumSize(400, 200);
        inner->addWidget(chart);
        charts->addWidget(box, 1);
        connect(chart, &LineChart::MouseMoved, this, [this, chart](const QPoint& p) { TrackPointer(chart, p); });
        connect(chart, &LineChart::MousePressed, this,
                [this, chart](const QPoint& p, Qt::MouseButton b) { ChartPressed(chart, p, b); });
        // A layout change on either chart drops only gainCursor_, and UpdateCursorLines draws no
        // cursor or marker line on either chart until a later pointer move sets it again.
        connect(chart, &LineChart::LayoutChanged, this, [this] { gainCursor_.reset(); });
        return chart;
    };
    gain_ = makeChart("Gain", IDC_GAIN_CHART, "Gain[dB]");
    phase_ = makeChart("Phase", IDC_PHASE_CHART, "Phase[deg]");

    auto* side = new QVBoxLayout;
    body->addLayout(side, 2);
    interactive_ = new QCheckBox("&Interactive Mode", this);
    SetControlId(interactive_, IDC_INTERACTIVE);
    connect(interactive_, &QCheckBox::toggled, this, &CFrequencyCharacteristicDlg::SetInteractiveMode);
    run_ = new QPushButton("Perform the test", this);
    SetControlId(run_, IDC_RUN_TEST);
    connect(run_, &QPushButton::clicked, this, &CFrequencyCharacteristicDlg::RunTest);
    testEnd_ = new QPushButton("The test end", this);
    SetControlId(testEnd_, IDC_TEST_END);
    // This button only redraws the decade labels on the gain chart.
    connect(testEnd_, &QPushButton::clicked, this, [this] { DrawDecadeLabels(gain_); });
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(interactive_);
    topRow->addWidget(run_);
    topRow->addWidget(testEnd_);
    side->addLayout(topRow);

    auto* amplitudeRow = new QHBoxLayout;
    amplitudeRow->addWidget(new QLabel("Amplitude", this));
    amplitude_ = new QLineEdit("0", this);
    SetControlId(amplitude_, IDC_AMPLITUDE);
    // The dialog filters the edit's focus events, so it can save the text on focus in and check
    // and write the new value on focus out.
    amplitude_->installEventFilter(this);
    amplitudeRow->addWidget(amplitude_);
    amplitudeRow->addWidget(new QLabel("%", this));
    amplitudeRow->addStretch(1);
    side->addLayout(amplitudeRow);

    auto* attention = new QGroupBox("Attention ", this);
    auto* attentionLayout = new QVBoxLayout(attention);
    safety_ = new QLabel(QString::fromUtf8(SafetyTextContent), attention);
    safety_->setWordWrap(true);
    SetControlId(safety_, IDC_SAFETY_TEXT);
    attentionLayout->addWidget(safety_);
    side->addWidget(attention);

    auto* trap = new QGroupBox("Trap", this);
    auto* trapLayout = new QVBoxLayout(trap);
    // One row per notch parameter: the name, a value that starts as "0" until ReadNotchParameters
    // fills it, and the unit; with edit triggers off, values change only through the in-place
    // editor.
    list_ = new QTableWidget(NotchRowCount, 3, trap);
    SetControlId(list_, IDC_NOTCH_LIST);
    list_->setHorizontalHeaderLabels({"Function code", "Value", "Unit"});
    list_->verticalHeader()->setVisible(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->setTabKeyNavigation(false);
    for (int i = 0; i < NotchRowCount; ++i) {
        const NotchRow& row = NotchRows()[static_cast<std::size_t>(i)];
        list_->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(row.name)));
        list_->setItem(i, 1, new QTableWidgetItem("0"));
        list_->setItem(i, 2, new QTableWidgetItem(row.unit));
    }
    list_->setMinimumWidth(380);
    new ProportionalColumns(list_, {2, 1, 1}, 4); // the name half the width, the others a quarter
    connect(list_, &QTableWidget::cellClicked, this, &CFrequencyCharacteristicDlg::OnListClicked);
    // The row is recorded first so that OpenCellEditor opens on the row that was double-clicked.
    connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        OnListClicked(row, column);
        OpenCellEditor();
    });
    // A child of the viewport, so the rectangle from visualItemRect places it exactly over the
    // cell.
    editor_ = new QLineEdit(list_->viewport());
    SetControlId(editor_, IDC_CELL_EDITOR);
    editor_->hide();
    editing_ = new InPlaceEdit(editor_, list_);
    trapLayout->addWidget(list_, 1);
    auto* listButtons = new QHBoxLayout;
    read_ = new QPushButton("Parameters to read", trap);
    SetControlId(read_, IDC_READ);
    write_ = new QPushButton("Parameters of the writing", trap);
    SetControlId(write_, IDC_WRITE);
    // The constructor reads the same parameters without a message; only this button reports the
    // outcome.
    connect(read_, &QPushButton::clicked, this, [this] {
        if (ReadNotchParameters())
            Inform("The read parameter was successful.");
        else
            Warn("Failed to read parameters.");
    });
    connect(write_, &QPushButton::clicked, this, &CFrequencyCharacteristicDlg::WriteNotchParameters);
    listButtons->addWidget(read_);
    listButtons->addWidget(write_);
    trapLayout->addLayout(listButtons);
    side->addWidget(trap, 1);

    help_ = new QLabel(this);
    SetControlId(help_, IDC_HELP_TEXT);
    help_->hide();

    // Menu 369: its item texts had come down as question marks; these say what they do.
    menu_ = new QMenu(this);
    connect(menu_->addAction("Set marker 1"), &QAction::triggered, this, &CFrequencyCharacteristicDlg::OnSetMarker1);
    connect(menu_->addAction("Set marker 2"), &QAction::triggered, this, &CFrequencyCharacteristicDlg::OnSetMarker2);
    connect(menu_->addAction("Hide markers"), &QAction::triggered, this, &CFrequencyCharacteristicDlg::OnHideMarkers);
    // The ids go to the three actions in the order they were added above.
    const int ids[] = {ID_SET_MARKER_1, ID_SET_MARKER_2, ID_HIDE_MARKERS};
    for (int i = 0; i < 3; ++i)
        menu_->actions()[i]->setData(ids[i]);

    resize(1260, 627); // 720 x 386 dialog units
}

void CFrequencyCharacteristicDlg::ApplyChartColours() {
    for (LineChart* chart : {gain_, phase_})
        chart->SetIndicatorColours(QColor(255, 255, 225), QColor(0, 0, 0), QColor(128, 128, 128));
}

// Starts the link-lost path with a warning; its callback rejects the dialog. The return value is
// always false.
bool CFrequencyCharacteristicDlg::LinkLost() {
    TakeLinkLostPath(NoWindow, LinkLostText, "Hint", MbIcon::Warning, [this] { reject(); });
    return false;
}

// running_ blocks a second run while one is under way. The sampling period is read under the link
// guard, and a failed read shows either a plain box under the application title or a warning. The
// frequencies are worked out before the online check, and only drive families 20 and 96 go on to
// the measurement.
void CFrequencyCharacteristicDlg::RunTest() {
    if (running_)
        return;
    PeriodReading period;
    if (!RunUnlessLinkLost([&] { period = ReadSamplingPeriod(); }, [this] { LinkLost(); }))
        return;
    if (!period.ok) {
        if (period.plainBox)
            ShowMessageBox(period.message, ApplicationTitle, MbIcon::None, MbButtons::Ok);
        else
            Warn(period.message);
        return;
    }
    const std::vector<double> frequencies = BinFrequencies(SamplingFrequency(period.period));
    if (!DriveOnline) {
        Warn("No connection or abnormal communication between serial port.");
        return;
    }
    if (DeviceFamily != 20 && DeviceFamily != 96) {
        Warn("The firmware of this series of drives does not support this feature at the moment.");
        return;
    }
    const QRect frame = frameGeometry();
    WaitWindowRequest request;
    request.text = FrequencyWaitText;
    // Places the wait window near the middle of the dialog's frame, 50 px left of centre; e.g. a
    // frame at left 100 and width 1260 gives x = 100 + 630 - 50 = 680.
    request.x = frame.left() + frame.width() / 2 - 50;
    request.y = frame.top() + frame.height() / 2;

    // While the blocks are acquired, closeEvent defers any close and the button is disabled. Both
    // flags are reset before the outcome is handled, so they are cleared on every path, including
    // a lost link.
    running_ = true;
    run_->setEnabled(false);
    FrequencyBlocks blocks;
    AcquireOutcome outcome = AcquireOutcome::NotSent;
    // The link-lost callback is empty here; LinkLost runs after the flags have been reset, and it
    // ends by rejecting the dialog.
    const bool kept = RunUnlessLinkLost(
        [&] { outcome = RunWithWaitWindow(request, [&blocks] { return AcquireFrequencyBlocks(blocks); }); }, [] {});
    running_ = false;
    run_->setEnabled(true);
    if (!kept) {
        LinkLost();
        return;
    }
    if (outcome != AcquireOutcome::Done) {
        Warn(AcquireOutcomeText(outcome));
    } else {
        FrequencyCurves curves;
        std::string failedFile;
        // The processed curves are written under FrequencyFolder; on failure, failedFile names the
        // file that could not be written, and the warning shows it.
        if (!ProcessFrequencyBlocks(blocks, FrequencyFolder(), curves, failedFile)) {
            Warn(FileBusyText(failedFile));
        } else {
            const QVector<double> f = ToVector(frequencies);
            // The gain axis uses Y steps of 10 and the phase axis steps of 30; each chart is then
            // set back to mouse mode 0 and gets its decade labels.
            ShowCurve(gain_, ToVector(curves.gain), f, 10);
            SetChartInteraction(0, gain_);
            DrawDecadeLabels(gain_);
            ShowCurve(phase_, ToVector(curves.phase), f, 30);
            SetChartInteraction(0, phase_);
            DrawDecadeLabels(phase_);
            Inform("Successful。");
        }
    }
    // A close requested during the test is carried out here, after the results or the warning have
    // been shown.
    if (closeAfterRun_)
        reject();
}

// Plots at most 1024 points and drops bins below 10 Hz, which lie left of the axis, as well as
// non-finite values. The Y range comes from CurveValueRange over the whole values vector, not only
// the plotted points; when it returns false, the chart keeps its previous Y range. The wait cursor
// stays set for the whole redraw.
void CFrequencyCharacteristicDlg::ShowCurve(LineChart* chart, const QVector<double>& values,
                                            const QVector<double>& frequencies, double step) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QVector<double> x, y;
    // The smallest of the three, e.g. 2048 values and 1500 frequencies give 1024 points.
    const int shown = std::min<int>({1024, static_cast<int>(values.size()), static_cast<int>(frequencies.size())});
    for (int k = 0; k < shown; ++k) {
        // Bins where either spectrum is 0 have no finite gain or phase: they are left out.
        if (frequencies[k] >= 10 && std::isfinite(values[k])) {
            x << frequencies[k];
            y << values[k];
        }
    }
    chart->SetCurve(x, y, 2);
    double lower = 0, upper = 0;
    if (CurveValueRange(std::vector<double>(values.begin(), values.end()), lower, upper))
        chart->SetYRange(lower, upper, step);
    chart->SetLogXAxis(10, 10000);
    chart->Redraw();
    QApplication::restoreOverrideCursor();
}

// The help label is shared, so it shows the text for whichever mode was set last.
void CFrequencyCharacteristicDlg::SetChartInteraction(int mode, LineChart* chart) {
    chart->SetMouseMode(mode);
    help_->setText(ModeHelp(mode));
    chart->setFocus();
    chart->Redraw();
}

// Fixed labels that match the 10 to 10000 Hz log axis set in ShowCurve.
void CFrequencyCharacteristicDlg::DrawDecadeLabels(LineChart* chart) {
    chart->SetXLabels({10, 100, 1000, 10000}, {"10", "100", "1000", "10000"});
    chart->Redraw();
}

// Switching the mode either way hides both markers and clears the menu flag. The cursors
// themselves are kept, and UpdateCursorLines draws nothing while the mode is off.
void CFrequencyCharacteristicDlg::SetInteractiveMode(bool on) {
    interactiveMode_ = on ? 1 : 0;
    gain_->SetIndicatorVisible(on);
    phase_->SetIndicatorVisible(on);
    menuOpen_ = false;
    marker1_.shown = false;
    marker2_.shown = false;
    UpdateCursorLines();
    gain_->Redraw();
    phase_->Redraw();
}

// Tracking pauses while the menu flag is set, so the cursor stays where the right click was, and
// SetMarker copies it from there. The chart under the pointer snaps its cursor to a data point
// through PointAtPixel. The other chart takes the point at the same X through PointAtX; when there
// is none, it shows the out-of-bounds text.
void CFrequencyCharacteristicDlg::TrackPointer(LineChart* chart, const QPoint& pixel) {
    if (!interactiveMode_ || menuOpen_)
        return;
    LineChart* other = chart == gain_ ? phase_ : gain_;
    std::optional<QPointF>& own = chart == gain_ ? gainCursor_ : phaseCursor_;
    std::optional<QPointF>& mirrored = chart == gain_ ? phaseCursor_ : gainCursor_;
    bool changed = false;
    bool outOfBounds = false;
    if (auto i = chart->PointAtPixel(pixel)) {
        const QPointF point(chart->PointX(*i), chart->PointY(*i));
        // True when a cursor appears or moves to another data point. The mirrored cursor follows
        // the own one, so its changes need no separate check.
        changed = !own || *own != point;
        own = point;
        chart->SetIndicatorText(ValueText(point.x(), point.y()));
    } else {
        own.reset();
        chart->SetIndicatorText(OutOfBoundsText);
        outOfBounds = true;
    }
    std::optional<int> j;
    if (own)
        j = other->PointAtX(own->x());
    if (j) {
        mirrored = QPointF(own->x(), other->PointY(*j));
        other->SetIndicatorText(ValueText(own->x(), mirrored->y()));
    } else {
        mirrored.reset();
        other->SetIndicatorText(OutOfBoundsText);
    }
    // Moves that stay on the same data point cause no redraw.
    if (changed || outOfBounds) {
        UpdateCursorLines();
        gain_->Redraw();
        phase_->Redraw();
    }
}

// A chart gets lines only in interactive mode, while gainCursor_ is set and the chart's own cursor
// lies inside its X range. Shown markers come first; the live cursor line is added unless both
// markers are shown. E.g. with only marker 1 shown there are two lines, marker 1 and the cursor,
// and with both shown there are only the two marker lines.
void CFrequencyCharacteristicDlg::UpdateCursorLines() {
    for (LineChart* chart : {gain_, phase_}) {
        const bool isGain = chart == gain_;
        const std::optional<QPointF>& cursor = isGain ? gainCursor_ : phaseCursor_;
        QVector<double> xs;
        if (interactiveMode_ && gainCursor_ && cursor && cursor->x() >= chart->XLower() &&
            cursor->x() <= chart->XUpper()) {
            for (const Marker* m : {&marker1_, &marker2_}) {
                const std::optional<QPointF>& at = isGain ? m->gain : m->phase;
                if (m->shown && at)
                    xs << at->x();
            }
            if (!(marker1_.shown && marker2_.shown))
                xs << cursor->x();
        }
        chart->SetVerticalLines(xs);
    }
}

// Any other button clears the menu flag. A right press sets it even when no menu pops up (mode off
// or outside the chart), and tracking then stays paused until a left press or a menu action clears
// it.
void CFrequencyCharacteristicDlg::ChartPressed(LineChart* chart, const QPoint& pixel, Qt::MouseButton button) {
    if (button != Qt::RightButton) {
        menuOpen_ = false;
        return;
    }
    menuOpen_ = true;
    if (interactiveMode_ && chart->rect().contains(pixel))
        menu_->popup(chart->mapToGlobal(pixel));
}

// Copies both cursors as they are, empty or not, and marks the marker shown; UpdateCursorLines
// skips a chart whose copied position is empty.
void CFrequencyCharacteristicDlg::SetMarker(Marker& marker) {
    marker.gain = gainCursor_;
    marker.phase = phaseCursor_;
    marker.shown = true;
    menuOpen_ = false;
    UpdateCursorLines();
    gain_->Redraw();
    phase_->Redraw();
}

void CFrequencyCharacteristicDlg::OnSetMarker1() {
    SetMarker(marker1_);
}

void CFrequencyCharacteristicDlg::OnSetMarker2() {
    SetMarker(marker2_);
}

void CFrequencyCharacteristicDlg::OnHideMarkers() {
    marker1_.shown = false;
    marker2_.shown = false;
    menuOpen_ = false;
    UpdateCursorLines();
    gain_->Redraw();
    phase_->Redraw();
}

// Whatever values came back fill the cells, even after a lost link. The first NotchRowCount go
// into the value column, and exactly one more value sets the amplitude; with fewer values, the
// remaining cells keep their text. A lost link then takes the link-lost path with no message, and
// the result is the one ReadNotchValues returned.
bool CFrequencyCharacteristicDlg::ReadNotchParameters() {
    std::vector<std::uint16_t> values;
    bool ok = false;
    const bool kept = RunUnlessLinkLost([&] { ok = ReadNotchValues(values); }, [] {});
    for (std::size_t i = 0; i < values.size() && i < static_cast<std::size_t>(NotchRowCount); ++i)
        list_->item(static_cast<int>(i), 1)->setText(QString::asprintf("%d", values[i]));
    if (values.size() == static_cast<std::size_t>(NotchRowCount) + 1)
        amplitude_->setText(QString::asprintf("%d", values.back()));
    if (!kept)
        TakeLinkLostPath(NoWindow, {});
    return ok;
}

// The cell texts are sent unchecked; WriteNotchValues handles them. A negative result counts as
// success, and any other result as a failure.
void CFrequencyCharacteristicDlg::WriteNotchParameters() {
    std::array<std::string, NotchRowCount> texts;
    for (int i = 0; i < NotchRowCount; ++i)
        texts[static_cast<std::size_t>(i)] = list_->item(i, 1)->text().toStdString();
    int failed = 0; // a vanished port: the link-lost path, then the failure
    RunUnlessLinkLost([&] { failed = WriteNotchValues(texts); });
    if (failed >= 0)
        Warn("Failed to write parameter.");
    else
        Inform("Write parameter successful.");
}

// Only the row is used later; the editor always opens on the value column.
void CFrequencyCharacteristicDlg::OnListClicked(int row, int column) {
    clickedRow_ = row;
    clickedColumn_ = column;
}

// Opens nothing before the first click, while the row is still -1. The row and old text are
// captured, so the commit goes to the row that was opened even if another row is clicked
// meanwhile.
void CFrequencyCharacteristicDlg::OpenCellEditor() {
    if (clickedRow_ < 0 || clickedRow_ >= NotchRowCount)
        return;
    QTableWidgetItem* cell = list_->item(clickedRow_, 1);
    const int row = clickedRow_;
    const QString old = cell->text();
    editor_->setGeometry(list_->visualItemRect(cell));
    editor_->setText(old);
    editing_->Open([this, row, old] { CommitCell(row, old); });
    editor_->selectAll();
}

void CFrequencyCharacteristicDlg::CommitCellEditor() {
    editing_->Commit();
}

// A rejected entry puts the old text back after naming the reason.
void CFrequencyCharacteristicDlg::CommitCell(int row, const QString& old) {
    const QString text = editor_->text();
    QTableWidgetItem* cell = list_->item(row, 1);
    const EntryCheck check = CheckNotchEntry(row, text.toStdString());
    if (check == EntryCheck::Accepted) {
        cell->setText(text);
        return;
    }
    Refuse(EntryCheckText(check));
    cell->setText(old);
}

void CFrequencyCharacteristicDlg::OnAmplitudeFocusIn() {
    oldAmplitudeText_ = amplitude_->text();
}

// The text must pass both CheckAmplitude and AmplitudeValue; if either fails, or the write does
// not succeed, the text saved on focus in comes back and an error is shown.
void CFrequencyCharacteristicDlg::OnAmplitudeFocusOut() {
    const std::string text = amplitude_->text().toStdString();
    const AmplitudeCheck check = CheckAmplitude(text);
    const std::optional<int> value = AmplitudeValue(text);
    if (check != AmplitudeCheck::Accepted || !value) {
        amplitude_->setText(oldAmplitudeText_);
        Refuse(AmplitudeCheckText(check));
        return;
    }
    bool written = false;
    RunUnlessLinkLost([&] { written = WriteAmplitude(*value); });
    if (!written) {
        amplitude_->setText(oldAmplitudeText_);
        Refuse("Failed to write amplitude set value.");
    }
}

// Only watches the events; the base result is returned, so the edit still receives its focus
// events.
bool CFrequencyCharacteristicDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == amplitude_ && event->type() == QEvent::FocusIn)
        OnAmplitudeFocusIn();
    if (watched == amplitude_ && event->type() == QEvent::FocusOut)
        OnAmplitudeFocusOut();
    return QDialog::eventFilter(watched, event);
}

// The test cannot be stopped from here, so the close is recorded and RunTest rejects the dialog
// once the run ends.
void CFrequencyCharacteristicDlg::closeEvent(QCloseEvent* event) {
    if (running_) {
        // The drive's test is under way; the window goes when it has ended.
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
