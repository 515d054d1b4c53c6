/*
 * Runs the oscilloscope window: builds its toolbar, chart, per-channel rows, mode presets,
 * sampling and trigger fields and the "In parameter" box, then drives recordings on the drive over
 * the link. Field edits are checked on focus loss into members (sampCycle_, sampStopTime_, yMin_,
 * yMax_) and copied into state_, which the ScopePlotter built in InitDialog also holds.
 * StartRecording writes each channel's record and the start word, a record timer polls the drive's
 * data block, and StopRecording sends the stop word and finishes the window work on the GUI
 * thread. In continuous mode restartTimer_ starts the next capture after each stop. linkLostShown_
 * marks that a loss message has been shown, so LinkLostElsewhere does not show a second one.
 */
#include "WaveView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "ChartCtrl.h"
#include "EditVC.h"
#include "ScopeCursors.h"
#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/WaveRing.h"
#include "core/ui/KeyCommands.h"
#include "core/ui/KeysThatStartNothing.h"
#include "core/ui/LinkLossWatch.h"
#include "core/ui/RunWithWaitWindow.h"
#include "platform/MessageBox.h"
#include "platform/Messaging.h"
#include "platform/NumberFormat.h"
#include "platform/NumberText.h"
#include "platform/Settings.h"
#include "tools/ScopeDrive.h"
#include "tools/WaveChannelTable.h"
#include "tools/WaveFile.h"

namespace {
// A scroll area that asks for room to show its contents whole, where Qt's own caps its wish at
// a few dozen characters.
class WholeScrollArea : public QScrollArea {
public:
    // The inner widget's own hint plus the frame on both sides, with no cap on either dimension.
    QSize sizeHint() const override {
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        const int frame = 2 * frameWidth();
        return inner + QSize(frame, frame);
    }
};

// What the program knows of the drive that records: the same drive model and firmware behind the
// same line has the same recording memory.
std::string RecordingDriveName() {
    // Any change of port, family, model or firmware text gives a different name.
    return DriveLinkDevicePath() + "|" + std::to_string(DeviceFamily.load()) + "|" + DriveModelText.Get() + "|" +
           FirmwareVersionText.Get();
}

const char* const ZoomItems[] = {"0.0001", "0.001", "0.01", "0.1", "1", "10", "100", "1000", "10000"};

// letter is the mode key kept in the settings; rowMask picks which WaveChannelTable rows the
// quantity combos list; keepMask decides whether a channel's previous row survives a switch to
// this preset; defaults are the rows used otherwise.
struct Preset {
    char letter;
    int buttonIndex; // 1164 + index
    std::uint16_t rowMask;
    std::array<int, 4> defaults;
    std::uint16_t keepMask;
};
// One table for the five control-mode presets.
constexpr Preset Presets[] = {
    {'P', 0, 0x0001, {0, 1, 2, 14}, 0x0001}, {'S', 1, 0x0242, {3, 4, 10, 22}, 0x0242},
    {'T', 2, 0x0244, {5, 6, 7, 11}, 0x0244}, {'D', 3, 0xFFFF, {14, 14, 15, 15}, 0x0030},
    {'A', 4, 0x0247, {1, 4, 6, 22}, 0x0247},
};

// Linear search over the five presets; an unknown letter gives nullptr, which ApplyPreset takes as
// nothing to apply or no old button to unmark.
const Preset* FindPreset(char letter) {
    for (const Preset& p : Presets)
        if (p.letter == letter)
            return &p;
    return nullptr;
}

// Background of the selected mode button, set through a style sheet in ApplyPreset.
const QColor ModeSelectedColour(192, 192, 0);

// The fields' texts are read back: the point in every locale.
QString Format(const char* format, double v) {
    return QString::fromStdString(CFormat(format, v));
}

// The axis a combo's last character names; 0 when it names none.
int AxisOfText(const QString& text) {
    // An empty text has no last character, so it is caught before back() is called.
    if (text.isEmpty())
        return 0;
    // Only the last character counts: "Axis B" and "Axis 2" both give 2; toLatin1 turns a
    // character outside Latin-1 into 0, which falls to the default.
    switch (text.back().toLatin1()) {
    case '1':
    case 'A':
        return 1;
    case '2':
    case 'B':
        return 2;
    case '3':
    case 'C':
        return 3;
    case '4':
        return 4;
    case '5':
        return 5;
    case '6':
        return 6;
    default:
        return 0;
    }
}

// One whole, finite number, blanks only around it: "2 5" is no number, not 25.
bool ParseNumber(const QString& text, double& value) {
    // WholeDouble gives no value unless the whole trimmed text is one number; on failure `value`
    // is left untouched.
    const auto v = WholeDouble(text.trimmed().toStdString());
    if (v)
        value = *v;
    return v.has_value();
}

// "min, max": two such numbers and the one comma between them. A decimal comma makes more
// commas ("-2,5, 3,5"), and the text is refused rather than read as -2 and 5.
bool ParseRange(const QString& text, double& min, double& max) {
    // Example: "-2, 3.5" splits into "-2" and " 3.5", both parse, min -2 and max 3.5. If the first
    // end parses and the second does not, min has already been written when false comes back.
    const QStringList ends = text.split(',');
    return ends.size() == 2 && ParseNumber(ends[0], min) && ParseNumber(ends[1], max);
}

// "In parameter"'s P number and value: one whole number, blanks only around it.
std::optional<long long> InParameterNumber(const QString& text) {
    return ReadNumber<long long>(text.trimmed().toStdString(), TypedReading);
}

// A value "In parameter" writes: one register holds it, signed or not.
bool FitsOneRegister(long long value) {
    // The union of the signed and unsigned 16-bit ranges: -1 is later cast to 65535, and 65535
    // stays 65535.
    return value >= -32768 && value <= 65535;
}

// A Y range the window takes: finite ends only, for the range is saved with the settings and
// must read back; ends past what a wave file holds draw no curve, only axis labels of hundreds of
// digits.
bool AcceptedYRange(double min, double max) {
    // The width test allows a hair under 0.001 so a range typed exactly 0.001 wide survives
    // rounding in the subtraction; a reversed pair gives a negative width and is refused, and NaN
    // fails every comparison.
    return max - min >= 0.001 - 1e-12 && std::fabs(min) <= WaveFileMaxValue && std::fabs(max) <= WaveFileMaxValue;
}

QPixmap ColourSwatch(const QColor& colour) {
    // A 16 by 12 solid block, used as the icon of each colour menu item and of the channel's
    // colour button.
    QPixmap p(16, 12);
    p.fill(colour);
    return p;
}

// The value of a line at x, between its neighbouring points where the line joins them.
bool InterpolateAt(const CChartSerie& s, double x, double& y) {
    const auto& pts = s.Points();
    if (pts.empty())
        return false;
    // Index 0 and an index past the end hold the curve at its first and last value, with no
    // extrapolation beyond them.
    std::size_t i = s.LowerBoundX(x);
    if (i == 0) {
        y = pts.front().y;
        return true;
    }
    if (i >= pts.size()) {
        y = pts.back().y;
        return true;
    }
    const ChartPoint& a = pts[i - 1];
    const ChartPoint& b = pts[i];
    // Breaks() must be sorted by x for binary_search; finding b.x there means the curve is broken
    // between a and b.
    if (std::binary_search(s.Breaks().begin(), s.Breaks().end(), b.x)) {
        // Samples may be missing between them: the value of the nearer, none made up in the gap.
        y = x - a.x <= b.x - x ? a.y : b.y;
        return true;
    }
    // Equal x values would divide by zero, so b's value is taken. Example: a (0, 0), b (10, 5) and
    // x 4 give 0 + 5 * 4 / 10 = 2.
    y = b.x == a.x ? b.y : a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    return true;
}

bool NearestAt(const CChartSerie& s, double x, ChartPoint& out) {
    const auto& pts = s.Points();
    if (pts.empty())
        return false;
    // A tie goes to the earlier point. Example: points at x 0 and 10 with x 5 give equal distances
    // of 5, so the point at 0 is taken.
    std::size_t i = s.LowerBoundX(x);
    if (i >= pts.size())
        i = pts.size() - 1;
    else if (i > 0 && std::fabs(pts[i - 1].x - x) <= std::fabs(pts[i].x - x))
        --i;
    out = pts[i];
    return true;
}
} // namespace

// Read from the settings on each call, default 2000 ms, narrowed to int.
int CWaveView::RestartIntervalMs() {
    return static_cast<int>(SettingInt("Timing", "ScopeRestartMs", 2000));
}

// Bound on each of the two waits OnRestartTimer makes before a restart; default 1000 ms.
int CWaveView::RestartWaitMs() {
    return static_cast<int>(SettingInt("Timing", "ScopeRestartWaitMs", 1000));
}

CWaveView::CWaveView(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Oscilloscope");
    setObjectName(QString::number(DialogId));
    // Settings are loaded before any control exists; InitDialog applies them to the built window.
    ScopeSettings().Load();
    colours_ = {QColor(0, 255, 255), QColor(255, 0, 255), QColor(0, 255, 0), QColor(255, 140, 0),
                QColor(255, 100, 100)};
    // -1 is the idle value WaveRecordState also gets on stop and in the destructor;
    // RecordTimerProc polls only at 1.
    WaveRecordState = -1;
    // Before the drive values are read: a port that vanishes there closes the window as later.
    WatchForLinkLoss(this, [this] { LinkLostElsewhere(); });
    // Enter and Esc are swallowed: "In parameter" writes the drive, and the close stops a recording.
    KeysThatStartNothing::Install(this, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape});
    // Kept in a member that SaveWaveFile and LoadWaveFile call; an empty string means nothing was
    // chosen and both then return false.
    fileNames_ = [this](bool save, const QString& initial) {
        QFileDialog dialog(this, save ? "Please choose wavefie" : "Open Wavefile", ".", "Wavefile(*.txt)");
        dialog.setDefaultSuffix("txt");
        dialog.selectFile(initial);
        dialog.setOption(QFileDialog::ReadOnly, false);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // An accepted dialog with no selected file counts as cancelled too.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().front();
    };
    // Order matters: InitDialog fills and configures the controls BuildControls creates.
    BuildControls();
    InitDialog();
}

CWaveView::~CWaveView() {
    // An edit that holds the focus loses it while the window's widgets go: no check may run then.
    for (CEditVC* edit : findChildren<CEditVC*>())
        edit->disconnect(this);
    // Shutdown runs at most once, so this does nothing more when closeEvent already ran it; the
    // settings are gathered afterwards, from the window's final state.
    Shutdown();
    ScopeSettings().GatherFromView(*this);
    ScopeSettings().Save();
    WaveRecordState = -1;
}

void CWaveView::BuildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(3);

    toolBar_ = new QToolBar(this);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const char* labels[] = {"Load", "Save", "Print", "Select", "Start", "Pause", "Stop", "Undo", "Redo", "Pan",
                            "PanH", "PanV", "Zoom",  "ZoomH",  "ZoomV", "All",   "AllX", "AllY", "Erase"};
    // Each action's command is CmdLoad plus its index, so the labels array must follow the command
    // numbering; Pan to ZoomV are the checkable pointer tools UpdateToolbar marks.
    for (int i = 0; i < 19; ++i) {
        const int command = CmdLoad + i;
        QAction* a = toolBar_->addAction(labels[i]);
        a->setObjectName(QString::number(command));
        a->setCheckable(command >= CmdPan && command <= CmdZoomV);
        // Every action, and F3 to F5 later, goes through RunCommand, which ignores commands while
        // a wave file loads.
        connect(a, &QAction::triggered, this, [this, command] { RunCommand(command); });
        actions_[command] = a;
        if (QWidget* w = toolBar_->widgetForAction(a))
            w->setMinimumSize(45, 30);
    }
    root->addWidget(toolBar_);

    chart_ = new CChartCtrl(ChartRgb(192, 192, 0), this);
    chart_->setObjectName("1163");
    // Small enough for a 1024 x 600 screen; the window opens larger where the screen allows.
    chart_->setMinimumSize(480, 160);
    root->addWidget(chart_, 1);
    // The chart's signals carry message-style parameters; only the x of a button press is used
    // here.
    connect(chart_, &CChartCtrl::chartMouseButton, this,
            [this](WPARAM x, LPARAM y) { OnChartMouseButton(static_cast<long long>(x), y); });
    connect(chart_, &CChartCtrl::chartEscape, this, [this](WPARAM m, LPARAM) { OnChartEscape(m); });
    connect(chart_, &CChartCtrl::chartMouseMove, this, [this](unsigned, QPoint) { OnChartMouseMove(); });

    // The controls below the chart scroll when the screen is too small to show them whole: the
    // chart keeps its room and no row is drawn over another.
    auto* controls = new QWidget;
    auto* controlsLayout = new QVBoxLayout(controls);
    controlsLayout->setContentsMargins(0, 0, 0, 0);
    controlsLayout->setSpacing(3);
    auto* channels = new QGridLayout;
    channels->addWidget(new QLabel("Zoom Value"), 2, 0);
    channels->addWidget(new QLabel("Samp Value"), 4, 0);
    channels->addWidget(new QLabel("Relative Value"), 5, 0);
    // Five channel columns, the fifth the math result: it gets a checkbox and a colour button but,
    // through the break, no quantity, zoom, axis or value widgets, so those are filled for four
    // channels only.
    for (int c = 0; c < 5; ++c) {
        chanCheck_[static_cast<std::size_t>(c)] = new QCheckBox(QString("Chan-%1").arg(c + 1));
        chanCheck_[static_cast<std::size_t>(c)]->setObjectName(QString::number(1158 + c));
        connect(chanCheck_[static_cast<std::size_t>(c)], &QCheckBox::clicked, this, [this, c] { OnChannelChecked(c); });
        colourButton_[static_cast<std::size_t>(c)] = new QToolButton;
        colourButton_[static_cast<std::size_t>(c)]->setText("...");
        colourButton_[static_cast<std::size_t>(c)]->setObjectName(QString::number(1102 + c));
        colourButton_[static_cast<std::size_t>(c)]->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(colourButton_[static_cast<std::size_t>(c)]);
        // Each palette entry is an 0xRRGGBB word, split into its three bytes.
        for (std::uint32_t rgb : ChartPalette) {
            QColor colour((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
            menu->addAction(QIcon(ColourSwatch(colour)), colour.name(), this,
                            [this, c, colour] { SetChannelColour(c, colour); });
        }
        // A cancelled colour dialog returns an invalid colour, which leaves the channel as it was.
        menu->addAction("Other ", this, [this, c] {
            QColor chosen = QColorDialog::getColor(colours_[static_cast<std::size_t>(c)], this);
            if (chosen.isValid())
                SetChannelColour(c, chosen);
        });
        colourButton_[static_cast<std::size_t>(c)]->setMenu(menu);
        auto* head = new QHBoxLayout;
        head->addWidget(chanCheck_[static_cast<std::size_t>(c)]);
        head->addWidget(colourButton_[static_cast<std::size_t>(c)]);
        channels->addLayout(head, 0, c + 1);
        if (c == 4)
            break;
        const std::size_t i = static_cast<std::size_t>(c);
        quantity_[i] = new QComboBox;
        quantity_[i]->setObjectName(QString::number(1059 + c));
        quantity_[i]->setMinimumWidth(150);
        quantity_[i]->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        quantity_[i]->setMinimumContentsLength(14);
        channels->addWidget(quantity_[i], 1, c + 1);
        zoom_[i] = new QComboBox;
        zoom_[i]->setObjectName(QString::number(1053 + c));
        for (const char* z : ZoomItems)
            zoom_[i]->addItem(z);
        connect(zoom_[i], &QComboBox::activated, this, [this, c] { OnZoomChanged(c); });
        auto* zoomRow = new QHBoxLayout;
        zoomRow->addWidget(zoom_[i]);
        zoomRow->addWidget(new QLabel("Times"));
        channels->addLayout(zoomRow, 2, c + 1);
        axis_[i] = new QComboBox;
        axis_[i]->setObjectName(QString::number(1081 + c));
        connect(axis_[i], &QComboBox::activated, this, [this] { OnAxisChanged(); });
        channels->addWidget(axis_[i], 3, c + 1);
        sampValue_[i] = new QLabel("0");
        sampValue_[i]->setObjectName(QString::number(1176 + c));
        channels->addWidget(sampValue_[i], 4, c + 1);
        relValue_[i] = new QLabel("0");
        relValue_[i]->setObjectName(QString::number(1180 + c));
        channels->addWidget(relValue_[i], 5, c + 1);
    }
    mathMinus_ = new QRadioButton("Chan-1 - Chan-2");
    mathMinus_->setObjectName("1293");
    mathPlus_ = new QRadioButton("Chan-1 + Chan-2");
    mathPlus_->setObjectName("1294");
    auto* mathGroup = new QButtonGroup(this);
    mathGroup->addButton(mathMinus_);
    mathGroup->addButton(mathPlus_);
    // The math column starts as the difference; TakeControlValues reads the group into
    // state_.MathKind.
    mathMinus_->setChecked(true);
    channels->addWidget(mathMinus_, 1, 5);
    channels->addWidget(mathPlus_, 2, 5);
    controlsLayout->addLayout(channels);

    auto* lower = new QHBoxLayout;
    auto* modes = new QGroupBox;
    auto* modeRow = new QVBoxLayout(modes);
    const char* modeCaptions[] = {"Position Control", "Speed Control", "Torque Control", "User defined", "All"};
    for (int i = 0; i < 5; ++i) {
        modeButton_[static_cast<std::size_t>(i)] = new QPushButton(modeCaptions[i]);
        modeButton_[static_cast<std::size_t>(i)]->setObjectName(QString::number(1164 + i));
        const char letter = "PSTDA"[i];
        connect(modeButton_[static_cast<std::size_t>(i)], &QPushButton::clicked, this,
                [this, letter] { ApplyPreset(letter); });
        modeRow->addWidget(modeButton_[static_cast<std::size_t>(i)]);
    }
    lower->addWidget(modes);

    auto* sampling = new QGroupBox;
    auto* sgrid = new QGridLayout(sampling);
    auto makeEdit = [&](int id, const char* label, int row) {
        auto* e = new CEditVC;
        e->setObjectName(QString::number(id));
        sgrid->addWidget(new QLabel(label), row, 0);
        sgrid->addWidget(e, row, 1);
        return e;
    };
    yRange_ = makeEdit(1186, "Y_Range", 0);
    sampTime_ = makeEdit(1187, "Sampling Time", 1);
    sampPeriod_ = makeEdit(1188, "Sampling Period", 2);
    servoPeriod_ = makeEdit(1189, "Servo Pediod", 3);
    // The servo period is shown, never typed: InitDialog and StartRecording write it from P907.
    servoPeriod_->setReadOnly(true);
    // Checks run on focus loss only, not per keystroke; a refused value is put back or the focus
    // returned to the field by its check.
    connect(yRange_, &CEditVC::focusLost, this, [this] { ValidateYRange(); });
    connect(sampTime_, &CEditVC::focusLost, this, [this] { ValidateTime(); });
    connect(sampPeriod_, &CEditVC::focusLost, this, [this] { ValidatePeriod(); });
    single_ = new QRadioButton("Single Sampling");
    single_->setObjectName("1184");
    continuous_ = new QRadioButton("Continous");
    continuous_->setObjectName("1185");
    auto* modeGroup = new QButtonGroup(this);
    modeGroup->addButton(single_);
    modeGroup->addButton(continuous_);
    // A click copies the whole control state, not only the mode, into state_, which the plot
    // thread also holds.
    connect(single_, &QRadioButton::clicked, this, [this] {
        TakeControlValues();
        continueMode_ = 0;
        state_.Continuous = false;
    });
    connect(continuous_, &QRadioButton::clicked, this, [this] {
        TakeControlValues();
        continueMode_ = 1;
        state_.Continuous = true;
    });
    sgrid->addWidget(single_, 4, 0);
    sgrid->addWidget(continuous_, 4, 1);
    lower->addWidget(sampling);

    auto* condition = new QGroupBox;
    auto* cgrid = new QGridLayout(condition);
    bootCondition_ = new QCheckBox("Boot condition");
    bootCondition_->setObjectName("1133");
    connect(bootCondition_, &QCheckBox::clicked, this, [this] { TakeControlValues(); });
    cgrid->addWidget(bootCondition_, 0, 0, 1, 2);
    cgrid->addWidget(new QLabel("Stop condition value"), 1, 0);
    stopValue_ = new CEditVC;
    stopValue_->setObjectName("1147");
    // The field's starting text; InitDialog's TakeStopValue reads it into state_.StopValue.
    stopValue_->setText("-1");
    connect(static_cast<CEditVC*>(stopValue_), &CEditVC::focusLost, this, [this] {
        TakeControlValues();
        TakeStopValue();
    });
    cgrid->addWidget(stopValue_, 1, 1);
    auto* chGroup = new QButtonGroup(this);
    auto* kindGroup = new QButtonGroup(this);
    for (int c = 0; c < 4; ++c) {
        conditionChannel_[static_cast<std::size_t>(c)] = new QRadioButton(QString("Chan-%1").arg(c + 1));
        conditionChannel_[static_cast<std::size_t>(c)]->setObjectName(QString::number(1148 + c));
        chGroup->addButton(conditionChannel_[static_cast<std::size_t>(c)]);
        connect(conditionChannel_[static_cast<std::size_t>(c)], &QRadioButton::clicked, this,
                [this] { TakeControlValues(); });
        cgrid->addWidget(conditionChannel_[static_cast<std::size_t>(c)], 2, c);
    }
    const char* kinds[] = {">=", "=", "<="};
    for (int k = 0; k < 3; ++k) {
        conditionKind_[static_cast<std::size_t>(k)] = new QRadioButton(kinds[k]);
        conditionKind_[static_cast<std::size_t>(k)]->setObjectName(QString::number(1152 + k));
        kindGroup->addButton(conditionKind_[static_cast<std::size_t>(k)]);
        connect(conditionKind_[static_cast<std::size_t>(k)], &QRadioButton::clicked, this,
                [this] { TakeControlValues(); });
        cgrid->addWidget(conditionKind_[static_cast<std::size_t>(k)], 3, k);
    }
    // The groups are exclusive, so after these defaults TakeControlValues finds one checked button
    // in each.
    conditionChannel_[0]->setChecked(true);
    conditionKind_[0]->setChecked(true);
    vernier_ = new QCheckBox("Use a vernier caliper");
    vernier_->setObjectName("1157");
    // Toggling the vernier drops any pan or zoom pointer mode; CommandEnabled keeps the pointer
    // tools off while it is checked.
    connect(vernier_, &QCheckBox::clicked, this, [this] { chart_->SetPointerMode(PointerNone); });
    cgrid->addWidget(vernier_, 4, 0, 1, 3);
    lower->addWidget(condition);

    auto* param = new QGroupBox("Parameters of the no.");
    auto* pgrid = new QGridLayout(param);
    paramAxis_ = new QComboBox;
    paramAxis_->setObjectName("1297");
    paramNo_ = new CEditVC;
    paramNo_->setObjectName("1298");
    paramValue_ = new CEditVC;
    paramValue_->setObjectName("1299");
    // Leaving either parameter field clears the message pane, so an old write result does not stay
    // on show.
    auto clearPane = [this] { panes_[MessagePane]->setText(" "); };
    connect(static_cast<CEditVC*>(paramNo_), &CEditVC::focusLost, this, clearPane);
    connect(static_cast<CEditVC*>(paramValue_), &CEditVC::focusLost, this, clearPane);
    inParameter_ = new QPushButton("In parameter");
    inParameter_->setObjectName("1190");
    connect(inParameter_, &QPushButton::clicked, this, [this] { InParameter(); });
    pgrid->addWidget(paramAxis_, 0, 0, 1, 2);
    pgrid->addWidget(new QLabel("P"), 1, 0);
    pgrid->addWidget(paramNo_, 1, 1);
    pgrid->addWidget(paramValue_, 2, 1);
    pgrid->addWidget(inParameter_, 3, 0, 1, 2);
    lower->addWidget(param);
    lower->addStretch(1);
    controlsLayout->addLayout(lower);
    auto* scroll = new WholeScrollArea;
    scroll->setObjectName("Controls");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(controls);
    // As tall as the controls when there is room, never more; a few rows when there is not.
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // At least four text lines tall, so some rows stay reachable on any screen.
    scroll->setMinimumHeight(4 * fontMetrics().lineSpacing());
    controlsScroll_ = scroll;
    root->addWidget(scroll);

    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(false);
    statusBar_->setStyleSheet("QStatusBar { background: rgb(192,192,255); }");
    const char* texts[] = {"", "Scope", " ",
                           "Please select mode first then roll with mouse scroll or do left and right click to pan "
                           "and magnify."};
    // Width 0 marks the last pane: no fixed width and stretch 1, so it takes the rest of the bar.
    const int widths[] = {80, 100, 120, 0};
    for (int i = 0; i < 4; ++i) {
        panes_[static_cast<std::size_t>(i)] = new QLabel(texts[i]);
        if (widths[i])
            panes_[static_cast<std::size_t>(i)]->setFixedWidth(widths[i]);
        statusBar_->addWidget(panes_[static_cast<std::size_t>(i)], widths[i] ? 0 : 1);
    }
    // The cursor read-out is wider than the pane on a small screen: it wraps rather than widening
    // the window past the screen, in room of three lines kept from the start, so that a longer
    // text never takes height from the rows above.
    panes_[MessagePane]->setWordWrap(true);
    panes_[MessagePane]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    panes_[MessagePane]->setMinimumWidth(0);
    panes_[MessagePane]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    root->addWidget(statusBar_);
    QLabel* pane = panes_[MessagePane];
    pane->ensurePolished(); // the status bar's font, not the default one
    const QString text = pane->text();
    pane->setText(QString::fromUtf8("1：\n2：\n3：")); // the read-out's wide colons come from a taller font
    // The height three lines need at a width of 1000 pixels is fixed once; the pane's own text is
    // put back right after.
    pane->setFixedHeight(pane->heightForWidth(1000));
    pane->setText(text);
}

void CWaveView::InitDialog() {
    // 1, 2: settings into the window; toolbar and status bar are built.
    ScopeSettings().ApplyToView(*this);
    // 3
    modeButton_[3]->setText("DI/DO");
    modeButton_[3]->setEnabled(true);
    // The DI/DO preset button is relabelled but hidden, so the 'D' preset is reached only through
    // a saved mode.
    modeButton_[3]->hide();
    // At least one axis is listed even when AxisCount reads 0 or less; the axis combos stay off
    // with a single axis.
    const int axes = std::max(1, AxisCount.load());
    for (QComboBox* a : axis_)
        a->setEnabled(AxisCount.load() >= 2);
    // 4
    for (int c = 0; c < 5; ++c)
        SetChannelColour(c, colours_[static_cast<std::size_t>(c)]);
    for (int c = 0; c < 4; ++c) {
        zoomFactor_[static_cast<std::size_t>(c)] = ScopeSettings().ChanZoomMultiple[static_cast<std::size_t>(c)];
        state_.ZoomFactor[static_cast<std::size_t>(c)] = zoomFactor_[static_cast<std::size_t>(c)];
        // The combo shows the saved factor only on an exact match with one of its texts; no match
        // leaves index -1, an empty combo, while the factor still applies to the data.
        int found = -1;
        for (int i = 0; i < zoom_[static_cast<std::size_t>(c)]->count(); ++i)
            if (zoom_[static_cast<std::size_t>(c)]->itemText(i).toDouble() == zoomFactor_[static_cast<std::size_t>(c)])
                found = i;
        zoom_[static_cast<std::size_t>(c)]->setCurrentIndex(found);
    }
    // 5
    ApplyPreset(ScopeSettings().SelectedCtrlMode);
    // 6: the chart
    chart_->SetBackgroundColour(ChartRgb(0, 0, 0));
    chart_->SetPlotAreaColour(ChartRgb(0, 64, 128));
    chart_->Legend().visible = false;
    chart_->Title().visible = false;
    chart_->BottomAxis()->SetTitle("ms");
    chart_->LeftAxis()->SetTitle("Y");
    yRange_->setText(Format("%.3f", yMin_) + ", " + Format("%.3f", yMax_));
    // 7
    ReadScopeDriveValues();
    state_.ScopeP901 = ScopeP901.load();
    // The servo period is 2 * P907 / 10000: a P907 of 500 shows 0.1000.
    servoPeriod_->setText(Format("%.4f", 2.0 * ScopeP907 / 10000.0));
    // Needs sampCycle_ and P907 read above, since it derives the decimation from both.
    SetCaptureLength();
    sampTime_->setText(Format("%.4f", sampStopTime_));
    // The ranges the chart returns to: X from xMin_ to xMax_ and Y over the saved range.
    ChartRangeRecord base;
    base.xValid = base.yValid = 1;
    base.xMin = xMin_;
    base.xMax = xMax_;
    base.yMin = yMin_;
    base.yMax = yMax_;
    chart_->SetBaseRanges(base);
    // 8: five curves
    for (int c = 0; c < 5; ++c) {
        CChartSerie* s = chart_->CreateSeries(ChartLineSeries);
        s->SetName(QString("Chan-%1").arg(c + 1).toStdString());
        const QColor& col = colours_[static_cast<std::size_t>(c)];
        s->SetColour(ChartRgb(col.red(), col.green(), col.blue()));
        // Each curve is capped at sampMaxCount_ points.
        s->SetMaxPoints(static_cast<std::size_t>(sampMaxCount_));
        s->SetVisible(chanCheck_[static_cast<std::size_t>(c)]->isChecked());
    }
    // Clears the five fresh curves and sets the chart's base ranges again for the idle state.
    Erase();
    LoadScopeCursors(*chart_);
    chart_->setFocus();
    // 9: axis combos
    const bool numbered = DeviceFamily.load() == 144;
    for (QComboBox* combo : {axis_[0], axis_[1], axis_[2], axis_[3], paramAxis_}) {
        combo->clear();
        for (int a = 0; a < axes; ++a)
            combo->addItem(numbered ? QString("Axis %1").arg(a + 1) : QString("Axis %1").arg(QChar('A' + a)));
    }
    // Saved channel axes are 1-based and clamped to the number of axes listed.
    for (int c = 0; c < 4; ++c)
        axis_[static_cast<std::size_t>(c)]->setCurrentIndex(std::min(axes, channelAxis_[static_cast<std::size_t>(c)]) -
                                                            1);
    paramAxis_->setCurrentIndex(0);
    // 10
    single_->setChecked(continueMode_ == 0);
    continuous_->setChecked(continueMode_ == 1);
    paramNo_->setText(QString::asprintf("%03d", ScopeSettings().WaveParamNo));
    paramValue_->setText(QString::number(ScopeSettings().WaveParamVal));
    // 11: the plot thread
    plotter_ = std::make_unique<ScopePlotter>(state_, *this, *chart_);
    state_.PlotPaused = true;
    plotter_->StartThread();
    state_.ContinuousArmed = false;
    TakeControlValues();
    TakeStopValue();
    // Cleared again in Shutdown.
    ScopeOpened = true;
    // 12, 13
    waveCount_ = ReadWaveCount();
    sampTime_->setText(Format("%.4f", sampStopTime_));
    sampPeriod_->setText(Format("%.4f", sampCycle_));
    ValidateTime();
    ValidatePeriod();
    // 14
    const int family = DeviceFamily.load();
    // "In parameter" is usable only for families 1 to 6.
    inParameter_->setEnabled(family >= 1 && family <= 6);

    restartTimer_.setInterval(RestartIntervalMs());
    connect(&restartTimer_, &QTimer::timeout, this, [this] { OnRestartTimer(); });
    idleTimer_.setInterval(100);
    connect(&idleTimer_, &QTimer::timeout, this, [this] { UpdateToolbar(); });
    idleTimer_.start();
    // An application-wide filter: eventFilter sees every widget's events and passes those outside
    // this window untouched; Shutdown removes it.
    qApp->installEventFilter(this);
    // F3, F4 and F5 are "Start", "Pause" and "Stop" of the toolbar, under the toolbar's own rule.
    std::vector<KeyCommands::Command> keys;
    // The keys follow CommandEnabled, so F3 cannot start what the greyed Start button would not.
    for (auto [key, command] : {std::pair{Qt::Key_F3, CmdStart}, {Qt::Key_F4, CmdPause}, {Qt::Key_F5, CmdStop}})
        keys.push_back(
            {key, [this, command] { return CommandEnabled(command); }, [this, command] { RunCommand(command); }});
    KeyCommands::Install(this, std::move(keys));
    UpdateToolbar();
}

// The chart at 900 x 320 and every control whole where the screen allows; on a smaller screen
// the window takes what there is and the controls scroll.
void CWaveView::FitToScreen() {
    // The width is raised to 900 plus the margins and the height by the gap between 320 and the
    // chart's minimum of 160, then capped to the screen's free area but never below the minimum
    // hint. Example: a hint of 700 by 500 with 4-pixel margins becomes 908 by 660.
    QSize want = sizeHint();
    want.rwidth() =
        std::max(want.width(), 900 + layout()->contentsMargins().left() + layout()->contentsMargins().right());
    want.rheight() += std::max(0, 320 - chart_->minimumHeight());
    if (QScreen* s = screen())
        want = want.boundedTo(s->availableGeometry().size());
    resize(want.expandedTo(minimumSizeHint()));
}

// The colour is kept in colours_, shown on the channel's button and, when the curve exists, set on
// it under the chart's lock.
void CWaveView::SetChannelColour(int curve, const QColor& colour) {
    colours_[static_cast<std::size_t>(curve)] = colour;
    colourButton_[static_cast<std::size_t>(curve)]->setIcon(QIcon(ColourSwatch(colour)));
    if (CChartSerie* s = chart_->Series(curve)) {
        std::lock_guard lock(chart_->Lock());
        s->SetColour(ChartRgb(colour.red(), colour.green(), colour.blue()));
    }
    chart_->Redraw();
    update();
}

// Copies every control's state into state_, which the plot thread also holds; it also recomputes
// the capture length, so each call refreshes the decimation and CaptureLength.
void CWaveView::TakeControlValues() {
    for (int c = 0; c < 5; ++c)
        state_.ChannelChecked[static_cast<std::size_t>(c)] = chanCheck_[static_cast<std::size_t>(c)]->isChecked();
    state_.ConditionEnabled = bootCondition_->isChecked();
    // Were several checked the last would win; the exclusive groups leave one.
    for (int c = 0; c < 4; ++c)
        if (conditionChannel_[static_cast<std::size_t>(c)]->isChecked())
            state_.ConditionChannel = c;
    for (int k = 0; k < 3; ++k)
        if (conditionKind_[static_cast<std::size_t>(k)]->isChecked())
            state_.ConditionKind = k;
    state_.MathKind = mathPlus_->isChecked() ? MathPlus : MathMinus;
    continueMode_ = continuous_->isChecked() ? 1 : 0;
    state_.Continuous = continueMode_ == 1;
    SetCaptureLength();
    state_.DeviceFamily = DeviceFamily.load();
}

// The stop condition's value: the whole text one number, as the other setting edits read theirs.
// Anything else ("2,5", "12abc") gets their question and the value stays; No shows it again.
bool CWaveView::TakeStopValue() {
    double v = 0;
    if (ParseNumber(stopValue_->text(), v)) {
        state_.StopValue = v;
        // stopValueText_ keeps the last accepted text, which a No answer restores.
        stopValueText_ = stopValue_->text();
        return true;
    }
    if (askingStopValue_)
        return false; // the question's own focus change
    askingStopValue_ = true;
    const int answer = ShowMessageBox("Input data format or range is wrong!\nReenter?", ApplicationTitle,
                                      MbIcon::Question, MbButtons::YesNo);
    askingStopValue_ = false;
    if (answer == IDYES)
        stopValue_->setFocus();
    else
        stopValue_->setText(stopValueText_);
    return false;
}

// The plot keeps every WaveDecimation-th sample of the servo period: its points lie that many
// servo periods apart, also when the typed period is no whole number of them.
void CWaveView::SetDecimation() {
    // Example: P907 500 and a typed period of 0.25 give 2500 / 1000 = 2, so SampCycle becomes 2 *
    // 2 * 500 / 10000 = 0.2, shorter than typed. A period under one servo period, or a product
    // that fails, still gives decimation 1.
    const int servo = std::max(1, ScopeP907.load());
    state_.WaveDecimation = std::max(1, TruncatedTo<int>(sampCycle_ * 10000).value_or(0) / (2 * servo));
    state_.SampCycle = state_.WaveDecimation * 2.0 * servo / 10000.0;
}

// The points lie at the real spacing, which is shorter than the typed period when that is no
// whole number of servo periods: count them at that spacing, so the capture covers the time
// asked. A count that fitted the curve's cap at the typed period stays within it, or the capture
// would never end.
void CWaveView::SetCaptureLength() {
    SetDecimation();
    // Example: time 100, typed 0.25 and real spacing 0.2 give a typed count of 400 and a real one
    // of 500; with a cap of 450 the typed count fits, so n is cut to 450. A typed count over the
    // cap leaves n at the real count, and either count missing, or a non-positive period, makes n
    // 0.
    const auto typed = sampCycle_ > 0 ? TruncatedTo<int>(sampStopTime_ / sampCycle_) : std::nullopt;
    // The spacing is a product of decimals: a whole ratio must not come out one point short.
    const auto real = TruncatedTo<int>(sampStopTime_ / state_.SampCycle * (1 + 1e-12));
    int n = real && typed ? *real : 0;
    if (typed && *typed <= sampMaxCount_)
        n = std::min(n, sampMaxCount_);
    captureLength_ = n;
    state_.CaptureLength = captureLength_;
}

// Writes the members back into the fields in the fixed formats the checks parse.
void CWaveView::PushMembers() {
    sampTime_->setText(Format("%.4f", sampStopTime_));
    sampPeriod_->setText(Format("%.4f", sampCycle_));
    yRange_->setText(Format("%.3f", yMin_) + ", " + Format("%.3f", yMax_));
    single_->setChecked(continueMode_ == 0);
    continuous_->setChecked(continueMode_ == 1);
}

QString CWaveView::StatusText(int pane) const {
    return panes_[static_cast<std::size_t>(pane)]->text();
}

// Returns the table row stored as item data, not the combo position; -1 when nothing is selected.
int CWaveView::ComboRow(int channel) const {
    QComboBox* q = quantity_[static_cast<std::size_t>(channel)];
    return q->currentIndex() < 0 ? -1 : q->currentData().toInt();
}

void CWaveView::ApplyPreset(char letter) {
    const Preset* preset = FindPreset(letter);
    if (!preset)
        return;
    std::array<int, 4>& sel = ScopeSettings().ChanDataSel;
    // When a mode is already shown, its current selections go into the settings first, so the new
    // preset can keep those that fit it.
    if (selectedMode_ != 0)
        for (int c = 0; c < 4; ++c)
            sel[static_cast<std::size_t>(c)] = ComboRow(c);
    std::array<int, 4> rows = preset->defaults;
    const auto& table = WaveChannelTable();
    // A channel keeps its old row when that row belongs to a category the new preset keeps;
    // otherwise it gets the preset's default.
    for (std::size_t c = 0; c < 4; ++c) {
        int r = sel[c];
        if (r >= 0 && r < WaveChannelTableRows && (table[static_cast<std::size_t>(r)].categoryMask & preset->keepMask))
            rows[c] = r;
    }
    for (std::size_t c = 0; c < 4; ++c) {
        QComboBox* q = quantity_[c];
        q->clear();
        int selectIndex = -1;
        for (int r = 0; r < WaveChannelTableRows; ++r) {
            const WaveChannelItem& item = table[static_cast<std::size_t>(r)];
            // 'D' lists every row; the other presets only rows whose categories meet rowMask. The
            // item data is the table row, which ComboRow reads back.
            if (preset->letter != 'D' && !(item.categoryMask & preset->rowMask))
                continue;
            if (r == rows[c])
                selectIndex = q->count();
            q->addItem(QString::fromUtf8(item.name), r);
        }
        // For 'P' a row that is not listed falls back to the combo position with the same number.
        if (selectIndex < 0 && preset->letter == 'P' && rows[c] < q->count())
            selectIndex = rows[c];
        q->setCurrentIndex(selectIndex);
    }
    // The old mode button's highlight is removed before the new one's is set, so only one button
    // is highlighted.
    if (const Preset* old = FindPreset(selectedMode_))
        modeButton_[static_cast<std::size_t>(old->buttonIndex)]->setStyleSheet("");
    modeButton_[static_cast<std::size_t>(preset->buttonIndex)]->setStyleSheet(
        QString("background-color: %1;").arg(ModeSelectedColour.name()));
    selectedMode_ = letter;
    ScopeSettings().SelectedCtrlMode = letter;
}

// Locks or unlocks every setting control together; the three sampling edits become read-only
// rather than disabled, and the axis combos also need two or more axes.
void CWaveView::SetEditingEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{quantity_[0], quantity_[1], quantity_[2], quantity_[3]})
        w->setEnabled(enabled);
    for (CEditVC* e : {yRange_, sampTime_, sampPeriod_})
        e->setReadOnly(!enabled);
    for (QPushButton* b : modeButton_)
        b->setEnabled(enabled);
    for (QCheckBox* c : chanCheck_)
        c->setEnabled(enabled);
    for (QToolButton* b : colourButton_)
        b->setEnabled(enabled);
    for (QComboBox* z : zoom_)
        z->setEnabled(enabled);
    for (QComboBox* a : axis_)
        a->setEnabled(enabled && AxisCount.load() >= 2);
    single_->setEnabled(enabled);
    continuous_->setEnabled(enabled);
    bootCondition_->setEnabled(enabled);
    stopValue_->setEnabled(enabled);
    for (QRadioButton* r : conditionChannel_)
        r->setEnabled(enabled);
    for (QRadioButton* r : conditionKind_)
        r->setEnabled(enabled);
    mathMinus_->setEnabled(enabled);
    mathPlus_->setEnabled(enabled);
}

// A combo whose text names no axis leaves that channel's axis as it was; the result is saved in
// the settings.
void CWaveView::TakeChannelAxes() {
    for (std::size_t c = 0; c < 4; ++c) {
        int a = AxisOfText(axis_[c]->currentText());
        if (a)
            channelAxis_[c] = a;
    }
    ScopeSettings().ChanAxis = channelAxis_;
}

void CWaveView::OnAxisChanged() {
    if (AxisCount.load() > 1)
        TakeChannelAxes();
}

// Clears the stop and trigger flags, starts, and arms continuous mode only when the start left the
// chart live.
void CWaveView::StartCommand() {
    state_.StopRequested = false;
    for (auto& hit : state_.ConditionHit)
        hit = false;
    StartRecording();
    if (state_.Continuous && chart_->RunState() == ChartLive)
        state_.ContinuousArmed = true;
    UpdateToolbar();
}

void CWaveView::StartRecording() {
    // startLock_ serialises starts, which come from the toolbar, F3 and OnRestartTimer.
    std::lock_guard lock(startLock_);
    TakeControlValues();
    // The condition is met at the value the field shows, or the recording does not start.
    if (!TakeStopValue())
        return;
    vernier_->setChecked(false);
    // The trigger channel must be one of the recorded channels, and the math channel needs Chan-1
    // and Chan-2 both recorded.
    if (state_.ConditionEnabled && !state_.ChannelChecked[static_cast<std::size_t>(state_.ConditionChannel.load())]) {
        ShowMessageBox("选择触发的条件通道和录波通道不一致", ApplicationTitle, MbIcon::Warning);
        return;
    }
    if (state_.ChannelChecked[4] && !(state_.ChannelChecked[0] && state_.ChannelChecked[1])) {
        ShowMessageBox("执行Math计算的相关通道Chan-1 和Chan-2没有全部勾选。", ApplicationTitle, MbIcon::Warning);
        return;
    }
    state_.RestartRequested = false;
    // Live: nothing to do. Paused: the channel set-up is skipped and the recording resumes. Idle:
    // the channels are checked, their records written and the chart cleared.
    const int run = chart_->RunState();
    if (run == ChartLive)
        return;
    const WaveLayout layout = CurrentWaveLayout();
    // A refused start gives the settings back as when idle; an armed continuous cycle keeps them
    // until its Stop.
    auto refused = [this] {
        if (!(state_.Continuous && state_.ContinuousArmed))
            SetEditingEnabled(true);
    };
    // A write that failed because the link was given up meanwhile adds no box of its own: the
    // window's lost-link text is the one the user reads.
    auto failed = [](const std::optional<LinkResult>& r) {
        if (r && PortOpen)
            ShowMessageBox(ScopeLinkText(*r), ApplicationTitle, MbIcon::Warning);
    };
    if (run == ChartIdle) {
        if (AxisCount.load() >= 2)
            TakeChannelAxes();
        for (int c = 0; c < 4; ++c) {
            const std::size_t i = static_cast<std::size_t>(c);
            // A quantity may appear twice only on different axes; the first repeat refuses the
            // start.
            const int row = ComboRow(c);
            for (int e = 0; e < c && row >= 0; ++e)
                if (ComboRow(e) == row && channelAxis_[static_cast<std::size_t>(e)] == channelAxis_[i]) {
                    ShowMessageBox("Channel selection is repeated!", ApplicationTitle, MbIcon::Warning);
                    refused();
                    return;
                }
            QComboBox* q = quantity_[i];
            int index = q->currentIndex();
            // An invalid index falls back to the first entry, and an empty combo stores row 0.
            if (index < 0 || index >= q->count())
                index = 0;
            const int taken = q->count() ? q->itemData(index).toInt() : 0;
            ScopeSettings().ChanDataSel[i] = taken;
            state_.ChanDataSel[i] = taken;
            // The combos are locked as they are read; a later refusal unlocks them again through
            // refused unless a continuous cycle is armed.
            q->setEnabled(false);
        }
        for (int c = 0; c < 4; ++c) {
            const std::size_t i = static_cast<std::size_t>(c);
            const auto record =
                WaveChannelRecord(layout, c, state_.ChanDataSel[i], channelAxis_[i], state_.ChannelChecked[i]);
            const std::uint16_t block = WaveCommandBlock(layout, channelAxis_[i]);
            // Each channel's five-register record goes to its axis's command block; any failed
            // write refuses the whole start.
            const auto r = ScopeLinkCall([&] { return WriteMultipleRegisters(0, block, 5, record.data()); });
            if (!r || IsLinkFailure(*r)) {
                failed(r);
                refused();
                return;
            }
        }
        chart_->ShowBottomScrollBar(false);
        SetEditingEnabled(false);
        Erase();
        ResetWaveRing();
        plotter_->ForgetLosses();
    }
    // An out-of-range P907 is reported and replaced by 500 before the servo period and capture
    // length are derived from it.
    if (ScopeP907 < 200 || ScopeP907 > 30000) {
        char text[128];
        std::snprintf(text, sizeof text, "Value of Parameter P907 (%d)\nexceeds valid range.", ScopeP907.load());
        ShowMessageBox(text, ApplicationTitle, MbIcon::Warning);
        ScopeP907 = 500;
    }
    // Saved into wave files as the sample period.
    recordServoPeriod_ = 2 * ScopeP907;
    servoPeriod_->setText(Format("%.4f", 2.0 * ScopeP907 / 10000.0));
    SetCaptureLength();
    sampTime_->setText(Format("%.4f", sampStopTime_));
    state_.ScopeP901 = ScopeP901.load();
    // A resume goes on where the pause left the decimation and the time axis.
    state_.CountDiscardedSlot = run == ChartPaused;
    state_.DiscardFirstSlot = true;
    // The counters restart only from idle, so a resume continues the sample count.
    if (run == ChartIdle)
        for (auto& counter : state_.ChannelSampleCounters)
            counter = 0;
    if (chart_->RedrawAllowCounter() < 1)
        chart_->AllowRedraw(true);
    // One sample a servo period.
    StartWaveSampleClock(recordServoPeriod_ * 1e-7, run == ChartIdle, RecordingDriveName());
    // The recording state, chart state, polling flag and timer are all set before the start word
    // goes out; a failed write undoes them through StopRecording.
    WaveRecordState = 1;
    chart_->SetRunState(ChartLive);
    wavePollEnabled_ = true;
    StartRecordTimer();
    const std::uint16_t word = WaveStartCommand;
    const auto sentAt = std::chrono::steady_clock::now();
    const auto r = ScopeLinkCall(
        [&] { return WriteMultipleRegisters(0, WaveCommandBlock(layout, 1), 1, &word, WriteKind::Command); });
    if (!r || IsLinkFailure(*r)) {
        failed(r);
        StopRecording(); // the drive did not start: no engine left live and polling
        refused();
        return;
    }
    // The drive started recording between the word's write and its echo.
    WaveDriveCommanded(true, sentAt, std::chrono::steady_clock::now());
    plotter_->SetPaused(false);
    UpdateToolbar();
}

void CWaveView::PauseRecording() {
    if (chart_->RunState() != ChartLive)
        return;
    WaveRecordState = 0;
    // With the drive offline no word is sent and the chart is paused locally. A failed pause write
    // ends the recording state, and when the link answered at all it is closed with the lost-link
    // text.
    if (DriveOnline) {
        const std::uint16_t word = WavePauseCommand;
        const auto sentAt = std::chrono::steady_clock::now();
        const auto r = ScopeLinkCall([&] {
            return WriteMultipleRegisters(0, WaveCommandBlock(CurrentWaveLayout(), 1), 1, &word, WriteKind::Command);
        });
        if (!r || IsLinkFailure(*r)) {
            WaveRecordState = -1;
            StopRecordTimer();
            if (r)
                CloseLink(ScopeLinkLostText);
        } else {
            WaveDriveCommanded(false, sentAt, std::chrono::steady_clock::now());
        }
    }
    // Redraw is held while the run state, pan mode and scroll bar change, so no half-changed state
    // is drawn.
    chart_->AllowRedraw(false);
    chart_->SetRunState(ChartPaused);
    RunCommand(CmdPanH);
    chart_->ShowBottomScrollBar(true);
    chart_->AllowRedraw(true);
    // Only the Y range is opened for editing during a pause; every other setting stays locked.
    yRange_->setReadOnly(false);
    yRange_->setEnabled(true);
    UpdateToolbar();
}

// Sets StopRequested between setting and waiting on StopDoneEvent, then stops the drive and the
// restart timer.
void CWaveView::StopCommand() {
    plotter_->StopDoneEvent.Set();
    state_.StopRequested = true;
    plotter_->StopDoneEvent.Wait();
    StopRecording();
    restartTimer_.stop();
    // Editing comes back here for continuous mode; for single captures StopRecordingOnGui does it.
    if (state_.Continuous && chart_->RunState() == ChartIdle) {
        state_.ContinuousArmed = false;
        SetEditingEnabled(true);
    }
    UpdateToolbar();
}

void CWaveView::StopRecording() {
    // stopLock_ serialises stops from the GUI and plot threads; PlotPaused and polling go off even
    // when the chart is already idle.
    std::lock_guard lock(stopLock_);
    state_.PlotPaused = true;
    wavePollEnabled_ = false;
    if (chart_->RunState() == ChartIdle)
        return;
    WaveRecordState = -1;
    if (DriveOnline) {
        const std::uint16_t word = WaveStopCommand;
        const auto r = ScopeLinkCall([&] {
            return WriteMultipleRegisters(0, WaveCommandBlock(CurrentWaveLayout(), 1), 1, &word, WriteKind::Command);
        });
        // Only a failure that also closed the port closes the link here; the recording stops
        // locally either way.
        if (r && IsLinkFailure(*r) && !PortOpen) {
            StopRecordTimer();
            CloseLink(ScopeLinkLostText);
        }
    }
    StopRecordTimer();
    chart_->AllowRedraw(false);
    chart_->SetRunState(ChartIdle);
    // The mode is read now, before any queuing, so the GUI part acts on the mode in force at the
    // stop.
    const bool single = !state_.Continuous;
    // The window's part runs on the GUI thread; from the plot thread it is queued.
    if (QThread::currentThread() == thread())
        StopRecordingOnGui(single);
    else
        QMetaObject::invokeMethod(
            this, [this, single] { StopRecordingOnGui(single); }, Qt::QueuedConnection);
}

// Fits Y to the visible data, returns to horizontal pan, takes the new Y range into yMin_ and
// yMax_ and the fields, and in an armed continuous cycle starts the restart countdown.
void CWaveView::StopRecordingOnGui(bool single) {
    Fit(CmdAllY);
    RunCommand(CmdPanH);
    chart_->ShowBottomScrollBar(true);
    chart_->AllowRedraw(true);
    if (single)
        SetEditingEnabled(true);
    chart_->LeftAxis()->GetMinMax(yMin_, yMax_);
    PushMembers();
    if (state_.Continuous && state_.ContinuousArmed) {
        restartTimer_.stop();
        restartTimer_.start(RestartIntervalMs());
    }
    UpdateToolbar();
}

// Continuous sampling: the next capture once the stopping pass has ended. The waits are bounded;
// when one runs out the recording stops as after "Stop".
void CWaveView::OnRestartTimer() {
    // Ticks do nothing until RestartRequested is set and the chart is idle with continuous mode
    // armed and no stop asked for.
    if (!(state_.RestartRequested && state_.Continuous && chart_->RunState() == ChartIdle && state_.ContinuousArmed &&
          !state_.StopRequested))
        return;
    restartTimer_.stop();
    const auto wait = std::chrono::milliseconds(RestartWaitMs());
    // Waits first for the stop pass and then for a plot pass, each up to RestartWaitMs; the second
    // wait is skipped when the first runs out.
    if (!plotter_->StopDoneEvent.WaitFor(wait) || !plotter_->PlotPassEvent.WaitFor(wait)) {
        state_.StopRequested = true;
        state_.ContinuousArmed = false;
        SetEditingEnabled(true);
        UpdateToolbar();
        return;
    }
    state_.RestartRequested = false;
    StartRecording();
}

// Returns 0 when already running or started, -1 after the failure box; a call while running does
// nothing.
int CWaveView::StartRecordTimer() {
    if (recordTimer_.Running())
        return 0;
    if (!recordTimer_.Start(RecordPollPeriodMs, [this] { RecordTimerProc(); })) {
        ShowMessageBox("Timer StartUp Failed!", ApplicationTitle, MbIcon::Error);
        return -1;
    }
    return 0;
}

void CWaveView::StopRecordTimer() {
    recordTimer_.Stop();
}

void CWaveView::RecordTimerProc() {
    // Only state 1 polls; pause sets 0 and stop -1.
    if (WaveRecordState.load() != 1)
        return;
    // The offline branch marks the link lost and queues its box to the GUI thread; linkLostShown_
    // keeps LinkLostElsewhere from showing a second one.
    if (!DriveOnline) {
        recordTimer_.Stop();
        DriveOnline = false;
        PortOpen = false;
        linkLostShown_ = true; // this box stands for the window's lost-link text
        QMetaObject::invokeMethod(
            this, [] { ShowMessageBox("Communication Failed！", "Hint", MbIcon::Error); }, Qt::QueuedConnection);
        return;
    }
    if (!wavePollEnabled_)
        return;
    // One buffer per thread, reused on every tick, sized to the WavePollRegisters the read asks
    // for.
    static thread_local std::uint16_t scratch[WavePollRegisters];
    const WaveLayout layout = CurrentWaveLayout();
    // The answer count is compared before and after the read, so TickAgainSoon runs only when this
    // read brought a new full answer.
    const long long answersBefore = WaveAnswersSeen();
    const auto r = ScopeLinkCall([&] {
        return ReadHoldingRegisters(WavePollStation(layout), WaveDataBlock(layout), WavePollRegisters, scratch);
    });
    if (!r) {
        // The port vanished: the path is taken, the window closes with its text.
        WaveRecordState = -1;
        recordTimer_.Stop();
        return;
    }
    // A full answer leaves samples in the drive's memory, and it keeps recording: asked for only
    // every 30 ms they would pile up after any hold-up until the drive drops them.
    if (!IsLinkFailure(*r) && WaveAnswersSeen() != answersBefore && WaveLastAnswerFull())
        recordTimer_.TickAgainSoon();
    if (IsLinkFailure(*r)) {
        WaveRecordState = -1;
        recordTimer_.Stop();
        linkLostShown_ = true; // this text, not the window's lost-link one
        TakeLinkLostPath(NoWindow, {});
        QMetaObject::invokeMethod(
            this,
            [] {
                ShowMessageBox(
                    "When recording, the driver has returned wrong data for 10 times in a row. If the "
                    "communication is abnormal, please reconnect the serial port before using this function.",
                    ApplicationTitle, MbIcon::Error);
            },
            Qt::QueuedConnection);
    }
}

// Shown at once on the GUI thread and queued from any other; the text is copied into a string
// first so the queued call holds its own copy.
void CWaveView::CloseLink(const char* text) {
    linkLostShown_ = true; // this box stands for the window's lost-link text
    TakeLinkLostPath(NoWindow, {});
    const std::string message = text;
    if (QThread::currentThread() == thread())
        ShowMessageBox(message, ApplicationTitle, MbIcon::Error);
    else
        QMetaObject::invokeMethod(
            this, [message] { ShowMessageBox(message, ApplicationTitle, MbIcon::Error); }, Qt::QueuedConnection);
}

// A loss another part of the program met (or a port that vanished under one of this window's
// requests): the window's text, then it closes.
void CWaveView::LinkLostElsewhere() {
    // exchange makes the check and the set one step: the first caller shows the box, later ones
    // return.
    if (linkLostShown_.exchange(true))
        return;
    ShowMessageBox(ScopeLinkLostText, ApplicationTitle, MbIcon::Error);
    restartTimer_.stop();
    close();
}

// Tells the main view through WM_CONNECTION_STATE and queues the window's close onto the GUI
// thread.
void CWaveView::LinkLost() {
    // From the plot thread: everything is posted, the close waits for this thread.
    PostMessageTo(MainViewWindow.load(), WM_CONNECTION_STATE, 0, 1);
    QMetaObject::invokeMethod(
        this,
        [this] {
            restartTimer_.stop();
            close();
        },
        Qt::QueuedConnection);
}

// Queued so the label is set on the window's thread whatever thread calls; the text travels by
// copy.
void CWaveView::ShowReadout(int channel, const std::string& text) {
    QString t = QString::fromStdString(text);
    QMetaObject::invokeMethod(
        this, [this, channel, t] { sampValue_[static_cast<std::size_t>(channel)]->setText(t); }, Qt::QueuedConnection);
}

namespace {
// A count as exact as it is known: "N", "about N" with "(least to most)", or "up to most".
struct CountText {
    std::string before, after;
};
// Example: lost 0, least 0, most 12, about true gives "up to 12"; lost 7, least 5, most 9 gives
// "about 7" and " (5 to 9)".
CountText CountOf(long long lost, long long least, long long most, bool about) {
    if (!about)
        return {std::to_string(lost), ""};
    if (lost == 0 && least == 0)
        return {"up to " + std::to_string(most), ""};
    return {"about " + std::to_string(lost), " (" + std::to_string(least) + " to " + std::to_string(most) + ")"};
}
} // namespace

// One gap: its count and where. Several: the capture's total, and its largest gap (said shared where
// its count may have gone missing at other gaps). Pieces drawn dashed are said to be so.
void CWaveView::ShowSamplesLost(const SamplesLostReadout& r) {
    // Example: one gap of an exact 3 at 12.5 ms reads "3 samples lost before 12.50 ms"; with an
    // "about" count the first letter is raised to "About".
    char at[64];
    std::snprintf(at, sizeof at, " before %.2f ms", r.atMs);
    const CountText largest = CountOf(r.lost, r.least, r.most, r.about);
    std::string line;
    if (r.gaps == 1) {
        line = largest.before + " samples lost" + at + largest.after;
    } else if (r.gaps > 1) {
        const CountText total = CountOf(r.total, r.totalLeast, r.totalMost, r.totalAbout);
        line = total.before + " samples lost in " + std::to_string(r.gaps) + " gaps" + total.after + ", the largest " +
               largest.before + at + largest.after;
        if (r.shared)
            line += ", its count shared with other gaps";
    }
    // Raises the first letter, needed when the line starts with "about" or "up to".
    if (!line.empty())
        line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    // With no gaps the line stays empty and only the dashed-piece sentence, in its capitalised
    // form, is shown; with neither, the pane is set to an empty text.
    if (r.uncertainPieces > 0)
        line += (line.empty() ? "The dashed " : "; the dashed ") +
                std::string(r.uncertainPieces == 1 ? "piece stands only about at its time"
                                                   : "pieces stand only about at their time");
    const QString text = QString::fromStdString(line);
    QMetaObject::invokeMethod(
        this, [this, text] { panes_[MessagePane]->setText(text); }, Qt::QueuedConnection);
}

// Saves the current ranges for undo, then computes the new range under the chart lock. X spans all
// visible non-empty curves; Y spans either their whole range or, for AllY, only the points inside
// the current X window, with a margin of 1/32 of the height above and below.
void CWaveView::Fit(int command) {
    chart_->AllowRedraw(false);
    ChartRangeRecord old;
    old.xValid = old.yValid = 1;
    chart_->BottomAxis()->GetMinMax(old.xMin, old.xMax);
    chart_->LeftAxis()->GetMinMax(old.yMin, old.yMax);
    chart_->SaveRangesForUndo(old);
    ChartRangeRecord r;
    {
        std::lock_guard lock(chart_->Lock());
        double xa = 0, xb = 0, ya = 0, yb = 0;
        bool anyX = false, anyY = false;
        double curMin, curMax;
        chart_->BottomAxis()->GetMinMax(curMin, curMax);
        for (int c = 0; c < 5; ++c) {
            CChartSerie* s = chart_->Series(c);
            if (!s || !s->IsVisible() || s->GetPointsCount() == 0)
                continue;
            double a, b;
            s->GetSerieXMinMax(a, b);
            xa = anyX ? std::min(xa, a) : a;
            xb = anyX ? std::max(xb, b) : b;
            anyX = true;
            if (command == CmdAllY) {
                for (const ChartPoint& p : s->Points()) {
                    if (p.x < curMin || p.x > curMax)
                        continue;
                    ya = anyY ? std::min(ya, p.y) : p.y;
                    yb = anyY ? std::max(yb, p.y) : p.y;
                    anyY = true;
                }
            } else {
                s->GetSerieYMinMax(a, b);
                ya = anyY ? std::min(ya, a) : a;
                yb = anyY ? std::max(yb, b) : b;
                anyY = true;
            }
        }
        if (command == CmdAll || command == CmdAllX) {
            r.xValid = 1;
            // With nothing to fit, the window's own xMin_ and xMax_ or yMin_ and yMax_ are used
            // instead.
            r.xMin = anyX ? xa : xMin_;
            r.xMax = anyX ? xb : xMax_;
        }
        if (command == CmdAll || command == CmdAllY) {
            if (!anyY) {
                ya = yMin_;
                yb = yMax_;
            }
            // Example: data from 0 to 64 give a margin of 2 and the range -2 to 66; a flat line at
            // 32 gives 1, so 31 to 33; a flat line at 0 also gives 1, so -1 to 1.
            double m = std::fabs(yb - ya) / 32;
            if (m == 0)
                m = std::fabs(yb) / 32;
            if (m == 0)
                m = 1;
            r.yValid = 1;
            r.yMin = ya - m;
            r.yMax = yb + m;
        }
    }
    chart_->ApplyRanges(r);
    chart_->Redraw();
    chart_->AllowRedraw(true);
}

// Clears every curve and the plot's point indexes, then resets the base ranges: when idle, the
// saved X range; otherwise 0 up to the current X width, keeping the window's span. The pointer
// tool and scroll bar are reset too.
void CWaveView::Erase() {
    chart_->AllowRedraw(false);
    {
        std::lock_guard lock(chart_->Lock());
        for (int c = 0; c < chart_->SeriesCount(); ++c)
            chart_->Series(c)->ClearSerie();
    }
    for (auto& p : state_.PointIndex)
        p = 0;
    ChartRangeRecord r;
    r.xValid = r.yValid = 1;
    if (chart_->RunState() == ChartIdle) {
        r.xMin = xMin_;
        r.xMax = xMax_;
    } else {
        double a, b;
        chart_->BottomAxis()->GetMinMax(a, b);
        r.xMin = 0;
        r.xMax = b - a;
    }
    r.yMin = yMin_;
    r.yMax = yMax_;
    chart_->SetBaseRanges(r);
    chart_->SetPointerMode(PointerNone);
    activeTool_ = 0;
    chart_->ShowBottomScrollBar(false);
    chart_->AllowRedraw(true);
}

// activeTool_ is the command UpdateToolbar shows checked.
void CWaveView::SetPointerCommand(int command, int mode) {
    chart_->SetPointerMode(mode);
    activeTool_ = command;
    UpdateToolbar();
}

void CWaveView::RunCommand(int command) {
    if (loading_)
        return; // keys reach the window while a wave file is read; nothing starts meanwhile
    switch (command) {
    case CmdLoad:
        LoadWaveFile();
        break;
    case CmdSave:
        SaveWaveFile();
        break;
    case CmdPrint:
        PrintCommand();
        break;
    case CmdStart:
        StartCommand();
        break;
    case CmdPause:
        PauseRecording();
        break;
    case CmdStop:
        StopCommand();
        break;
    case CmdUndo:
        chart_->UndoRanges();
        chart_->Redraw();
        break;
    case CmdRedo:
        chart_->RedoRanges();
        chart_->Redraw();
        break;
    case CmdPan:
        SetPointerCommand(command, PanXY);
        break;
    case CmdPanH:
        SetPointerCommand(command, PanX);
        break;
    case CmdPanV:
        SetPointerCommand(command, PanY);
        break;
    case CmdZoom:
    case CmdZoomH:
    case CmdZoomV:
        chart_->setFocus();
        // CmdZoom maps to box zoom, ZoomH and ZoomV to wheel zoom on X and Y.
        SetPointerCommand(command, command == CmdZoom ? BoxZoom : command == CmdZoomH ? WheelZoomX : WheelZoomY);
        break;
    case CmdAll:
    case CmdAllX:
    case CmdAllY:
        Fit(command);
        break;
    case CmdErase:
        Erase();
        break;
    default:
        break;
    }
    // The toolbar state is refreshed after every command, handled or not.
    UpdateToolbar();
}

// busy is an armed continuous cycle, during which only Stop can be enabled, and only with the
// drive online.
bool CWaveView::CommandEnabled(int command) const {
    const bool busy = state_.Continuous && state_.ContinuousArmed;
    const int run = chart_->RunState();
    bool anyPoints = false, channelPoints = false;
    {
        std::lock_guard lock(chart_->Lock());
        // channelPoints counts only the four recorded channels: the math curve alone allows Save
        // and Print but not fitting, erasing or the pointer tools.
        for (int c = 0; c < chart_->SeriesCount(); ++c)
            if (chart_->Series(c)->GetPointsCount() > 0) {
                anyPoints = true;
                channelPoints = channelPoints || c < 4;
            }
    }
    const bool tools = !busy && run != ChartLive && channelPoints && !vernier_->isChecked();
    switch (command) {
    case CmdLoad:
        return !state_.ContinuousArmed && run == ChartIdle;
    case CmdSave:
    case CmdPrint:
        return !busy && run != ChartLive && anyPoints;
    case CmdSelect:
        return false;
    case CmdStart:
        return DriveOnline && !busy && run != ChartLive;
    case CmdPause:
        return DriveOnline && !busy && run == ChartLive;
    case CmdStop:
        return DriveOnline && (busy || run != ChartIdle);
    case CmdUndo:
        return !busy && chart_->UndoCount() > 0;
    case CmdRedo:
        return !busy && chart_->RedoCount() > 0;
    case CmdAll:
    case CmdAllX:
    case CmdAllY:
    case CmdErase:
        return !busy && run != ChartLive && channelPoints;
    default:
        return command >= CmdPan && command <= CmdZoomV && tools;
    }
}

// Runs every 100 ms from idleTimer_ and after each command.
void CWaveView::UpdateToolbar() {
    for (auto& [command, action] : actions_) {
        action->setEnabled(CommandEnabled(command));
        if (action->isCheckable())
            action->setChecked(command == activeTool_);
    }
    const bool busy = state_.Continuous && state_.ContinuousArmed;
    // Online, the vernier is usable when not recording; offline, only while a recording or armed
    // cycle is still in place.
    if (DriveOnline)
        vernier_->setEnabled(chart_->RunState() != ChartLive && !busy);
    else
        vernier_->setEnabled(busy || chart_->RunState() != ChartIdle);
}

// A channel whose quantity combo is empty only updates state_; its curve's visibility stays as it
// was.
void CWaveView::OnChannelChecked(int channel) {
    TakeControlValues();
    if (channel < 4 && quantity_[static_cast<std::size_t>(channel)]->currentIndex() < 0)
        return;
    if (CChartSerie* s = chart_->Series(channel)) {
        std::lock_guard lock(chart_->Lock());
        s->SetVisible(chanCheck_[static_cast<std::size_t>(channel)]->isChecked());
    }
    Fit(CmdAllY);
}

// The factor rescales the stored points: each y becomes y * new / old, so from 10 to 100 a point
// at 5 becomes 50. While live the curve is cleared instead.
void CWaveView::OnZoomChanged(int channel) {
    const std::size_t i = static_cast<std::size_t>(channel);
    const double f = zoom_[i]->currentText().toDouble();
    // A text that reads as 0 is ignored, which also keeps the old factor nonzero for the division.
    if (f == 0)
        return;
    CChartSerie* s = chart_->Series(channel);
    if (chart_->RunState() == ChartLive) {
        std::lock_guard lock(chart_->Lock());
        s->ClearSerie();
    } else {
        // Every point, however many: the curve is rebuilt whole.
        std::lock_guard lock(chart_->Lock());
        std::vector<ChartPoint> copy(s->Points().begin(), s->Points().end());
        s->ClearSerie();
        // Hidden curves are emptied, not rescaled.
        if (s->IsVisible())
            for (const ChartPoint& p : copy)
                s->AddPoint(p.x, p.y * f / zoomFactor_[i]);
    }
    if (chart_->RunState() != ChartLive)
        Fit(CmdAllY);
    zoomFactor_[i] = f;
    state_.ZoomFactor[i] = f;
}

// Puts every visible curve's value at the clicked X, interpolated, into the sample labels, and its
// difference from the chart's marker Y into the relative labels.
void CWaveView::OnChartMouseButton(long long x, long long) {
    const double X = chart_->BottomAxis()->ValueAt(static_cast<int>(x));
    std::lock_guard lock(chart_->Lock());
    for (int c = 0; c < 4; ++c) {
        CChartSerie* s = chart_->Series(c);
        double y;
        if (!s || !s->IsVisible() || !InterpolateAt(*s, X, y))
            continue;
        sampValue_[static_cast<std::size_t>(c)]->setText(Format("%.3f", y));
        relValue_[static_cast<std::size_t>(c)]->setText(Format("%.2f", y - chart_->MarkerY()));
    }
}

// The escape's mode both sets the pointer mode and picks a follow-up: 1, 2 and 3 fit X, Y or both;
// 4, 8 and 12 pan X, Y or both; 0 only clears the tool.
void CWaveView::OnChartEscape(unsigned long long mode) {
    chart_->SetPointerMode(static_cast<int>(mode));
    switch (mode) {
    case 0:
        activeTool_ = 0;
        break;
    case 1:
        RunCommand(CmdAllX);
        break;
    case 2:
        RunCommand(CmdAllY);
        break;
    case 3:
        RunCommand(CmdAll);
        break;
    case 4:
        RunCommand(CmdPanH);
        break;
    case 8:
        RunCommand(CmdPanV);
        break;
    case 12:
        RunCommand(CmdPan);
        break;
    default:
        break;
    }
    UpdateToolbar();
}

// Acts only when not live and inside the plot: without the vernier the pane is blanked, with it
// the nearest point of each checked channel is shown. A repeat of the same pixel does nothing.
void CWaveView::OnChartMouseMove() {
    if (chart_->RunState() == ChartLive)
        return;
    const int px = chart_->lastPointerX, py = chart_->lastPointerY;
    if (!chart_->PlotRect().Contains(px, py))
        return;
    if (!vernier_->isChecked()) {
        panes_[MessagePane]->setText(" ");
        return;
    }
    if (px == lastVernierX_ && py == lastVernierY_)
        return;
    lastVernierX_ = px;
    lastVernierY_ = py;
    chart_->Redraw();
    const double X = chart_->BottomAxis()->ValueAt(px);
    std::array<ChartPoint, 4> found{};
    {
        std::lock_guard lock(chart_->Lock());
        for (int c = 0; c < 4; ++c) {
            // An unchecked or missing channel reports (0, 0).
            ChartPoint p{0, 0};
            if (chanCheck_[static_cast<std::size_t>(c)]->isChecked() && chart_->Series(c))
                NearestAt(*chart_->Series(c), X, p);
            found[static_cast<std::size_t>(c)] = p;
        }
    }
    const std::string text =
        CFormat("The cursor coordinates(Chan-1：  X=%.2fms, Y=%.3f),(Chan-2： X=%.2fms, Y=%.3f),(Chan-3： "
                "X=%.2fms, Y=%.3f),(Chan-4： X=%.2fms, Y=%.3f)",
                found[0].x, found[0].y, found[1].x, found[1].y, found[2].x, found[2].y, found[3].x, found[3].y);
    panes_[MessagePane]->setText(QString::fromStdString(text));
}

// Refused text either returns the focus and resets the time to 1000, or keeps the old time; both
// rewrite the fields from the members.
void CWaveView::ValidateTime() {
    double t;
    const bool number = ParseNumber(sampTime_->text(), t);
    // Nor a time longer than the settings file keeps: what the window saves must read back.
    if (!number || t < 0 || t > sampMaxCount_ || t > WaveMaxSampTime || t < sampCycle_) {
        if (ShowMessageBox("Input data format or range is wrong!\nReenter?", ApplicationTitle, MbIcon::Question,
                           MbButtons::YesNo) == IDYES) {
            sampTime_->setFocus();
            sampStopTime_ = 1000;
        }
        PushMembers();
        return;
    }
    // n is the number of periods in the time. Example: period 0.5 and time 10 give n 20; under
    // WaveRatioMinimum the time becomes WaveRatioMinimum * 0.5 and the box explains the ratio.
    const int n = static_cast<int>(t / sampCycle_);
    char ratio[128];
    std::snprintf(ratio, sizeof ratio, "The ratio of the time used to the sampling period must be between 30 - %d",
                  waveCount_);
    if (n < WaveRatioMinimum) {
        xMax_ = sampStopTime_ = WaveRatioMinimum * sampCycle_;
        ShowMessageBox(ratio, ApplicationTitle, MbIcon::Information);
    } else if (n > waveCount_) {
        xMax_ = sampStopTime_ = waveCount_ * sampCycle_;
        ShowMessageBox(ratio, ApplicationTitle, MbIcon::Information);
    } else {
        // The X axis end follows the accepted time.
        xMax_ = sampStopTime_ = t;
    }
    SetCaptureLength();
    ChartRangeRecord r;
    r.xValid = 1;
    r.xMin = xMin_;
    r.xMax = xMax_;
    chart_->ApplyRanges(r);
    if (chart_->RedrawAllowCounter() < 1)
        chart_->AllowRedraw(true);
    chart_->Redraw();
    PushMembers();
}

// The period must be positive, no longer than the time and at least one servo period, 2 * P907 in
// units of 1/10000. Example: P907 500 needs at least 0.1.
void CWaveView::ValidatePeriod() {
    double p;
    const bool number = ParseNumber(sampPeriod_->text(), p);
    if (!number || p <= 0 || p > sampStopTime_ || TruncatedTo<int>(p * 10000).value_or(0) < 2 * ScopeP907) {
        if (ShowMessageBox("Input data format or range is wrong!\nReenter?", ApplicationTitle, MbIcon::Question,
                           MbButtons::YesNo) == IDYES) {
            sampPeriod_->setFocus();
            sampCycle_ = 5;
        }
        PushMembers();
        return;
    }
    sampCycle_ = p;
    const int n = static_cast<int>(sampStopTime_ / p);
    char ratio[128];
    std::snprintf(ratio, sizeof ratio, "The ratio of the time used to the sampling period must be between 30 - %d",
                  waveCount_);
    // Periods out of ratio are clamped to time / WaveRatioMinimum or time / waveCount_, so the
    // ratio lands on its bound.
    if (n < WaveRatioMinimum) {
        sampCycle_ = sampStopTime_ / WaveRatioMinimum;
        ShowMessageBox(ratio, ApplicationTitle, MbIcon::Information);
    } else if (n > waveCount_) {
        sampCycle_ = sampStopTime_ / waveCount_;
        ShowMessageBox(ratio, ApplicationTitle, MbIcon::Information);
    }
    SetCaptureLength();
    PushMembers();
}

// A declined retry restores the shown text from yMin_ and yMax_ rather than changing the members.
void CWaveView::ValidateYRange() {
    double a = 0, b = 0;
    if (!ParseRange(yRange_->text(), a, b) || !AcceptedYRange(a, b)) {
        if (ShowMessageBox("Input data foramt or range is wrong!\nReenter?", ApplicationTitle, MbIcon::Question,
                           MbButtons::YesNo) == IDYES)
            yRange_->setFocus();
        else
            yRange_->setText(Format("%.3f", yMin_) + ", " + Format("%.3f", yMax_));
        return;
    }
    // Only the Y range is applied; X stays as it is.
    yMin_ = a;
    yMax_ = b;
    ChartRangeRecord r;
    r.yValid = 1;
    r.yMin = a;
    r.yMax = b;
    chart_->ApplyRanges(r);
    chart_->Redraw();
}

void CWaveView::InParameter() {
    panes_[MessagePane]->setText(" ");
    int axis = AxisOfText(paramAxis_->currentText());
    // A combo naming no axis means axis 1.
    if (axis == 0)
        axis = 1;
    if (axis > std::max(1, AxisCount.load())) {
        ShowMessageBox("The parameter axis number is incorrect!", ApplicationTitle, MbIcon::Warning);
        return;
    }
    const std::optional<long long> number = InParameterNumber(paramNo_->text());
    const bool ok = number && *number >= 0 && *number <= std::numeric_limits<int>::max();
    const int n = ok ? static_cast<int>(*number) : 0;
    DriveRegisterMap map{};
    CurrentRegisterMap(map);
    const int s = map.sectionSpan;
    // The section must exist on this family: its count, not the 16 slots of the map.
    const int sections = std::max(1, std::min(FamilySectionCount.load(), SectionsPerAxisSlot));
    // n is section * 100 + index, so P307 is section 3, index 7; the section must be below the
    // family's count and the index at most the map's span.
    if (!ok || n < 0 || n / 100 >= sections || n % 100 > s) {
        ShowMessageBox("The parameter number is incorrect!", ApplicationTitle, MbIcon::Warning);
        return;
    }
    // Each axis takes 2048 registers. Example: axis 2, P307, span 20 and base 100 give 2048 + 60 +
    // 100 + 7 = 2215.
    const int reg = (axis - 1) * 2048 + (n / 100) * s + map.sectionBase + n % 100;
    // One register: a value it cannot hold is not written as some other value.
    const std::optional<long long> value = InParameterNumber(paramValue_->text());
    if (!value || !FitsOneRegister(*value)) {
        panes_[MessagePane]->setText("Failed to write parameters during wave recording!");
        return;
    }
    // The button is off during the write, so it cannot be pressed again meanwhile.
    inParameter_->setEnabled(false);
    const auto r = ScopeLinkCall(
        [&] { return WriteSingleRegister(0, static_cast<std::uint16_t>(reg), static_cast<std::uint16_t>(*value)); });
    panes_[MessagePane]->setText(!r || IsLinkFailure(*r) ? "Failed to write parameters during wave recording!"
                                                         : "Recording parameters were successfully written!");
    inParameter_->setEnabled(true);
}

// Copies a screenshot to the clipboard, cut by 40 pixels at the top and 60 at the bottom when it
// is taller than 100, then prints the chart.
void CWaveView::PrintCommand() {
    QPixmap shot = grab();
    if (shot.height() > 100)
        shot = shot.copy(0, 40, shot.width(), shot.height() - 100);
    QApplication::clipboard()->setPixmap(shot);
    chart_->PrintChart(waveFileName_);
}

// The file name is kept even when the write then fails. Curves are taken only for channels both
// visible and checked; the others are saved with their settings but no points.
bool CWaveView::SaveWaveFile() {
    const QString path = fileNames_(true, waveFileName_);
    if (path.isEmpty())
        return false;
    waveFileName_ = path;
    WaveFileData d;
    d.sampPeriod = recordServoPeriod_;
    {
        std::lock_guard lock(chart_->Lock());
        for (std::size_t c = 0; c < 4; ++c) {
            CChartSerie* s = chart_->Series(static_cast<int>(c));
            // The point cap is clamped to what an int holds.
            d.maxCount[c] = static_cast<int>(std::min<std::size_t>(s->GetMaxPoints(), 0x7FFFFFFF));
            d.chanSel[c] = quantity_[c]->currentIndex();
            d.waveCheck[c] = chanCheck_[c]->isChecked() ? 1 : 0;
            if (s->IsVisible() && d.waveCheck[c])
                TakeWaveFileCurve(*s, d.curves[c], d.gaps[c]);
        }
        d.zoom.xValid = d.zoom.yValid = 1;
        chart_->BottomAxis()->GetMinMax(d.zoom.xMin, d.zoom.xMax);
        chart_->LeftAxis()->GetMinMax(d.zoom.yMin, d.zoom.yMax);
    }
    if (!WriteWaveFile(path.toStdString(), d)) {
        ShowMessageBox("Cannot create wave file!", ApplicationTitle, MbIcon::Error);
        return false;
    }
    ShowMessageBox(("Wavefile(" + path + ")Save\tSuccess!").toStdString(), ApplicationTitle, MbIcon::Information);
    return true;
}

bool CWaveView::LoadWaveFile() {
    const QString path = fileNames_(false, waveFileName_);
    if (path.isEmpty())
        return false;
    WaveFileData d;
    d.sampPeriod = recordServoPeriod_;
    WaveFileError error;
    int rc = 0;
    {
        // The largest file a recording gives takes seconds to read: off the GUI thread, with the
        // window painting meanwhile but taking no input, and nothing else read or changed.
        const QString paneText = panes_[MessagePane]->text();
        panes_[MessagePane]->setText("Loading wavefile...");
        // Disabling the window and setting loading_ keep RunCommand and closeEvent from acting
        // while the reader runs.
        setEnabled(false);
        loading_ = true;
        const std::string file = path.toStdString();
        // Read on the GUI thread before the worker starts, since widgets belong to that thread.
        const int entries = quantity_[0]->count();
        RunOffGuiThread([&] { rc = ReadWaveFile(file, entries, d, error); });
        loading_ = false;
        setEnabled(true);
        panes_[MessagePane]->setText(paneText);
    }
    // The file is read whole before anything is taken: a bad line, in the header or the data,
    // leaves the window as it was.
    if (rc != 0) {
        ShowMessageBox(error.text, ApplicationTitle, MbIcon::Error);
        return false;
    }
    Erase();
    recordServoPeriod_ = d.sampPeriod;
    chart_->AllowRedraw(false);
    panes_[MessagePane]->setText("Loading wavefile...");
    {
        std::lock_guard lock(chart_->Lock());
        for (std::size_t c = 0; c < 4; ++c) {
            CChartSerie* s = chart_->Series(static_cast<int>(c));
            s->SetMaxPoints(static_cast<std::size_t>(std::max(0, d.maxCount[c])));
            chanCheck_[c]->setChecked(d.waveCheck[c] != 0);
            if (d.waveCheck[c])
                s->SetVisible(true);
            quantity_[c]->setCurrentIndex(d.chanSel[c]);
            // Gaps hold point indexes in ascending order, as one iterator walks them alongside the
            // points; a break goes in before the point that follows each gap.
            auto gap = d.gaps[c].begin();
            for (std::size_t i = 0; i < d.curves[c].size(); ++i) {
                if (gap != d.gaps[c].end() && *gap == i) {
                    s->BreakLine(); // no line where the recording lost its samples
                    ++gap;
                }
                s->AddPoint(d.curves[c][i].x, d.curves[c][i].y);
            }
        }
    }
    TakeControlValues();
    panes_[MessagePane]->setText(" ");
    chart_->SetBaseRanges(d.zoom);
    // The file's Y range is the one in force now, and the window's as if typed, where it could be.
    double a = 0, b = 0;
    chart_->LeftAxis()->GetMinMax(a, b);
    if (AcceptedYRange(a, b)) {
        yMin_ = a;
        yMax_ = b;
        PushMembers();
    }
    // Loaded data opens in box-zoom mode.
    RunCommand(CmdZoom);
    waveFileName_ = path;
    chart_->ShowBottomScrollBar(true);
    chart_->AllowRedraw(true);
    panes_[MessagePane]->setText("Wavefile(" + path + ")Read Success!");
    setWindowTitle(path);
    return true;
}

// Sized when first shown: only then do the controls have the sizes their style gives them.
void CWaveView::showEvent(QShowEvent* event) {
    if (!fitted_) {
        fitted_ = true;
        FitToScreen();
    }
    QDialog::showEvent(event);
}

void CWaveView::reject() {
    close(); // the close path, never a bare reject: the recording must stop first
}

// Only while a continuous cycle is armed: outside the chart, right clicks, wheel turns and mouse
// moves within this window are swallowed; the chart itself and other windows are left alone.
bool CWaveView::eventFilter(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || (w != this && !isAncestorOf(w)))
        return false;
    if (!state_.ContinuousArmed || w == chart_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    case QEvent::Wheel:
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

// exchange makes a second call return at once, so the destructor's call after closeEvent's does
// nothing.
void CWaveView::Shutdown() {
    if (shuttingDown_.exchange(true))
        return;
    qApp->removeEventFilter(this);
    idleTimer_.stop();
    restartTimer_.stop();
    if (plotter_) {
        // Stop the recording first, then the thread: nothing is deleted while it plots.
        if (chart_->RunState() == ChartLive || chart_->RunState() == ChartPaused)
            StopRecording();
        plotter_->StopThread();
    }
    StopRecordTimer();
    ScopeOpened = false;
}

void CWaveView::closeEvent(QCloseEvent* event) {
    if (loading_) {
        event->ignore(); // the file's reader still writes into the load's data
        return;
    }
    vernier_->setChecked(false);
    restartTimer_.stop();
    if (plotter_)
        plotter_->StopDoneEvent.WaitFor(std::chrono::milliseconds(10));
    Shutdown();
    QApplication::sendPostedEvents(this); // the stop's window work, while the window still stands
    // Kept for the next opening only when "In parameter" would take it; else what was kept stays.
    if (const auto number = InParameterNumber(paramNo_->text());
        number && *number >= 0 && *number <= std::numeric_limits<int>::max())
        ScopeSettings().WaveParamNo = static_cast<int>(*number);
    if (const auto value = InParameterNumber(paramValue_->text()); value && FitsOneRegister(*value))
        ScopeSettings().WaveParamVal = static_cast<int>(*value);
    event->accept();
    QDialog::done(QDialog::Rejected); // not reject(): that comes back here
}
