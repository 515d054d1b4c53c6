/*
 * Shows the drive's current-loop KP and KI in two edits, each with an arrow-only spin, writes them
 * back, and plots a captured current step response. The gains are read from the drive once, at
 * construction, and ShowGains keeps the last good pair so that a refused text can be put back.
 * Update and Read Parameter run through drive_, which disables Controls() for the whole operation;
 * WM_CURRENT_LOOP_ENABLE and _DISABLE reach the same controls through drive_.SetEnabled, so they
 * cannot come back on in the middle of an operation. After a successful capture, a single-shot
 * timer saves the chart as a BMP in "Photo".
 */
#include "AdjustCurrentLoopPropertyPage.h"

#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <ctime>
#include <filesystem>

#include "core/DriveCommandHelper.h"
#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/LinkLostPath.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/ui/ControlIds.h"
#include "core/ui/RunWithWaitWindow.h"
#include "motor/CurrentLoop.h"
#include "motor/MotorCommands.h"
#include "motor/MotorConfig.h"
#include "motor/MotorModelDatabase.h"
#include "motor/ui/StepResponseChart.h"
#include "platform/MessageBox.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/qt/QtPlatform.h"

namespace {
// Fixed page size that the chart's geometry is derived from: the chart starts at x 340 and is 787
// - 350 = 437 wide and 519 - 20 = 499 high, leaving a 10-pixel margin on the right and at the
// bottom.
constexpr int PageWidth = 787;
constexpr int PageHeight = 519;

// Only the arrows of a spin beside its edit: the edit shows the number, and a text field 22
// pixels wide would show only its first digit.
class ArrowsSpin : public QSpinBox {
public:
    explicit ArrowsSpin(QWidget* parent) : QSpinBox(parent) { lineEdit()->setVisible(false); }
};

// Families in this fixed set take the step-command path in CaptureStepResponse whatever their
// firmware sub-version.
bool RegularFamily(int family) {
    return family == 18 || family == 19 || family == 20 || family == 96 || family == 104 || family == 105 ||
           family == 112 || family == 144;
}
} // namespace

// Construction order matters: the message target is registered and the gains are read from the
// drive before Init. A drive that is offline here shows 0 and 0.
CAdjustCurrentLoopPropertyPage::CAdjustCurrentLoopPropertyPage(CFirebirdDatabase& db, QWidget* parent)
    : QWidget(parent), CSelfResizeWindow(10, 10), db_(db) {
    setWindowTitle("Current Loop KP/KI Adjustment");
    resize(PageWidth, PageHeight);

    auto* group = new QGroupBox("Current Loop Operation", this);
    SetControlId(group, IDC_GROUP);
    group->setGeometry(10, 10, 320, 180);
    auto* kpLabel = new QLabel("Current Loop KP:", this);
    kpLabel->setGeometry(25, 45, 120, 24);
    auto* kiLabel = new QLabel("Current Loop KI:", this);
    kiLabel->setGeometry(25, 85, 120, 24);
    // No validator: one would drop a typed ',' or '.' unseen and "2,5" would be written as 25. What
    // is typed stays, and Update refuses anything but a gain.
    kp_ = new QLineEdit(this);
    kp_->setGeometry(150, 45, 120, 24);
    SetControlId(kp_, IDC_KP);
    ki_ = new QLineEdit(this);
    ki_->setGeometry(150, 85, 120, 24);
    SetControlId(ki_, IDC_KI);
    // The spins step their buddy edits within the ranges; a typed number is the edit's own.
    kpSpin_ = new ArrowsSpin(this);
    kpSpin_->setRange(0, 500);
    kpSpin_->setGeometry(272, 45, 22, 24);
    SetControlId(kpSpin_, IDC_KP_SPIN);
    kiSpin_ = new ArrowsSpin(this);
    kiSpin_->setRange(0, 100);
    kiSpin_->setGeometry(272, 85, 22, 24);
    SetControlId(kiSpin_, IDC_KI_SPIN);
    connect(kpSpin_, &QSpinBox::valueChanged, this, [this](int v) { kp_->setText(QString::number(v)); });
    connect(kiSpin_, &QSpinBox::valueChanged, this, [this](int v) { ki_->setText(QString::number(v)); });
    // Keeps a spin in step with its edit. Only a text that ParseGainText accepts and that lies
    // inside the spin's range moves the spin; any other text leaves the spin at its old value. The
    // blocker stops the spin's valueChanged from writing QString::number of the value back into
    // the edit while the user is still typing.
    auto follow = [](QSpinBox* spin, const QString& text) {
        std::uint16_t v = 0;
        if (ParseGainText(text.toStdString(), v) && v >= spin->minimum() && v <= spin->maximum()) {
            const QSignalBlocker blocker(spin);
            spin->setValue(v);
        }
    };
    connect(kp_, &QLineEdit::textChanged, this, [this, follow](const QString& t) { follow(kpSpin_, t); });
    connect(ki_, &QLineEdit::textChanged, this, [this, follow](const QString& t) { follow(kiSpin_, t); });

    // All three buttons share one row, at y 135 and 30 pixels high; only their x position and
    // width differ.
    auto addButton = [this](int id, const char* text, int x, int width) {
        auto* b = new QPushButton(text, this);
        b->setGeometry(x, 135, width, 30);
        SetControlId(b, id);
        return b;
    };
    connect(addButton(IDC_UPDATE, "Update", 25, 80), &QPushButton::clicked, this, [this] { WriteCurrentLoopGains(); });
    connect(addButton(IDC_READ_PARAMETER, "Read Parameter", 110, 115), &QPushButton::clicked, this,
            [this] { CaptureStepResponse(); });
    connect(addButton(IDC_CLEAR_CHART, "Clear Chart", 230, 90), &QPushButton::clicked, this,
            [this] { OnClearChart(); });

    chart_ = new StepResponseChart(this);
    chart_->setGeometry(340, 10, PageWidth - 350, PageHeight - 20);
    SetControlId(chart_, IDC_CHART);

    // Single-shot with a 1 ms interval, so SaveChartScreenshot runs from the event loop rather
    // than inside the capture operation.
    screenshotTimer_ = new QTimer(this);
    screenshotTimer_->setSingleShot(true);
    screenshotTimer_->setInterval(1);
    connect(screenshotTimer_, &QTimer::timeout, this, [this] { SaveChartScreenshot(); });

    // The handle is unregistered in the destructor. The enable and disable messages arrive through
    // OnMessage.
    handle_ = RegisterMessageTarget(this, [this](const WindowMessage& m) { return OnMessage(m); });
    ReadCurrentLoopGains();
    Init(this, 1, 61216);
}

CAdjustCurrentLoopPropertyPage::~CAdjustCurrentLoopPropertyPage() {
    UnregisterMessageTarget(handle_);
}

// Finds the button by its control id. The result is null when no push button carries that id.
QPushButton* CAdjustCurrentLoopPropertyPage::Button(int id) const {
    return qobject_cast<QPushButton*>(FindControl(this, id));
}

// The same list is disabled by drive_.Run during Update and Read Parameter and is switched by
// EnableControls. Null entries are skipped by drive_.
std::vector<QWidget*> CAdjustCurrentLoopPropertyPage::Controls() const {
    return {Button(IDC_READ_PARAMETER), Button(IDC_CLEAR_CHART), Button(IDC_UPDATE), kp_, ki_, kpSpin_, kiSpin_};
}

void CAdjustCurrentLoopPropertyPage::EnableControls(bool enable) {
    // While an operation of either page runs they stay off and take this state at its end.
    for (QWidget* w : Controls())
        drive_.SetEnabled(w, enable);
}

// Returns 1 only for the two messages it handles, and 0 for every other message.
LRESULT CAdjustCurrentLoopPropertyPage::OnMessage(const WindowMessage& message) {
    if (message.message == WM_CURRENT_LOOP_DISABLE || message.message == WM_CURRENT_LOOP_ENABLE) {
        EnableControls(message.message == WM_CURRENT_LOOP_ENABLE);
        return 1;
    }
    return 0;
}

void CAdjustCurrentLoopPropertyPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ResizeControls();
}

// A tool family of 0 disables the controls and still returns 1, without showing any gains. When
// the drive is offline, 0 and 0 are shown and the controls are enabled. When it is online, a lost
// link runs drive_.LinkLost and returns 0, and a failed read also returns 0; in both cases the
// fields are left unchanged.
int CAdjustCurrentLoopPropertyPage::ReadCurrentLoopGains() {
    if (EncoderToolFamily.load() == 0) {
        EnableControls(false);
        return 1;
    }
    std::uint16_t kp = 0;
    std::uint16_t ki = 0;
    if (DriveOnline.load()) {
        bool read = false;
        if (!RunUnlessLinkLost([&] { read = ReadCurrentLoopGainWords(kp, ki); }, [this] { drive_.LinkLost(); }) ||
            !read)
            return 0;
    }
    ShowGains(kp, ki);
    EnableControls(true);
    return 1;
}

// Order of steps: both texts are checked, the gains go to the drive, then to the database rows of
// the identified model, and finally they are committed and stored to the encoder. A refused KP
// stops the operation before KI is even checked. A failed drive write stops it before the database
// is touched.
void CAdjustCurrentLoopPropertyPage::WriteCurrentLoopGains() {
    drive_.Run(Controls(), [this] {
        std::uint16_t kp = 0;
        std::uint16_t ki = 0;
        // The drive and the database get the same numbers. A text that is no gain is refused and
        // the field shows the gain it had again.
        auto take = [](QLineEdit* edit, const QString& kept, std::uint16_t& gain, const char* refusal) {
            if (ParseGainText(edit->text().toStdString(), gain))
                return true;
            ShowMessageBox(refusal, "Hint", MbIcon::Warning);
            edit->setText(kept);
            return false;
        };
        if (!take(kp_, keptKp_, kp, "The value of Current Loop KP cannot be written.") ||
            !take(ki_, keptKi_, ki, "The value of Current Loop KI cannot be written."))
            return;
        if (!WriteCurrentLoopGainWords(kp, ki))
            return;
        ShowGains(kp, ki);
        if (!db_.IsConnected())
            OpenMotorDatabase(db_, MotorDatabasePath());
        // The database update happens only for an identified model. Its TABLE_FLAG is read from
        // IdentifiedTableFlag and falls back to 0 when it cannot be read. KP goes to
        // SEQUENCE_NUMBER 0 and KI to SEQUENCE_NUMBER 1.
        const std::string model = IdentifyMotorModel(db_);
        if (!model.empty() && model != UnknownMotorName) {
            const long long flag = ReadNumber<long long>(IdentifiedTableFlag, StrtollReading).value_or(0);
            db_.Execute(
                "UPDATE TB_MOTOR_PARAMETER SET PARAMETER_VALUE = ? WHERE SEQUENCE_NUMBER = ? AND TABLE_FLAG = ?",
                {static_cast<double>(kp), 0LL, flag});
            db_.Execute(
                "UPDATE TB_MOTOR_PARAMETER SET PARAMETER_VALUE = ? WHERE SEQUENCE_NUMBER = ? AND TABLE_FLAG = ?",
                {static_cast<double>(ki), 1LL, flag});
        }
        // StoreToEncoder runs only after a successful commit. The database rows have already been
        // updated whichever message is shown.
        if (CommitMotorParameters() && StoreToEncoder())
            ShowMessageBox("Current Loop KP and Current Loop KI Updated Successfully!", "Hint", MbIcon::Information);
        else
            ShowMessageBox("Failed to update Current Loop KP and Current Loop KI!", "Hint", MbIcon::Warning);
    });
}

// Setting the texts fires textChanged, so the spins follow whenever the gains lie inside their
// ranges.
void CAdjustCurrentLoopPropertyPage::ShowGains(std::uint16_t kp, std::uint16_t ki) {
    keptKp_ = QString::number(kp);
    keptKi_ = QString::number(ki);
    kp_->setText(keptKp_);
    ki_->setText(keptKi_);
}

// X is 50 times the sample index, so sample 20 is at 1000. Y is the sample times 100 / 1500. The
// integer form truncates: a sample of 1000 gives 100000 / 1500 = 66, where the floating form gives
// 66.667. The label at FindRiseIndex uses the same x and y formulas as the curve, so it sits on a
// plotted point.
void CAdjustCurrentLoopPropertyPage::PlotSamples(bool integerPercent) {
    auto percent = [integerPercent](int i) {
        const std::int32_t s = StepSamples[static_cast<std::size_t>(i)];
        return integerPercent ? static_cast<double>((static_cast<long long>(s) * 100) / 1500) : s * 100.0 / 1500.0;
    };
    for (int i = 0; i < StepSampleCount; ++i)
        chart_->AddPoint(50.0 * i, percent(i));
    const int k = FindRiseIndex(StepSamples);
    const double x = 50.0 * k;
    const double y = percent(k);
    if (integerPercent)
        chart_->AddLabel(x, y, QString::asprintf("X Value:%.3f ,Y Value:%.3f", x, y), 30, 25);
    else
        chart_->AddLabel(x, y, QString::asprintf("X:%.3f\xEF\xBC\x8CY:%.3f", x, y), 60, 120);
}

// The chart is cleared first, so a failed capture leaves it empty rather than showing an old
// curve. The identification register is at 0x2003 on a multi-axis drive or family 1, and at 3
// otherwise; a link failure shows the link box and stops.
void CAdjustCurrentLoopPropertyPage::CaptureStepResponse() {
    drive_.Run(Controls(), [this] {
        OnClearChart();
        std::uint16_t identification = 0;
        const bool perAxis = AxisCount.load() > 1 || DeviceFamily.load() == 1;
        const LinkResult r = ReadHoldingRegisters(0, perAxis ? 0x2003 : 3, 1, &identification);
        if (IsLinkFailure(r)) {
            ShowCommandLinkError(r);
            return;
        }
        identification_ = identification;
        // A sub-version of 42 or more, or a family in RegularFamily, sends the step command
        // itself. Any other drive asks the user to run Fn-40 first and continues only on Yes. Such
        // a drive is then plotted with truncated integer percentages.
        const int subVersion = FirmwareSubVersion(identification);
        const bool regular = subVersion >= 42 || RegularFamily(EncoderToolFamily.load());
        if (regular) {
            // The step takes about 4 s; the wait window keeps the program painted meanwhile. It
            // stands over this page's window, where the user is looking.
            const QRect frame = window()->frameGeometry();
            WaitWindowRequest request;
            // Centres the wait window on this page's window. For a frame with left 100 and width
            // 800, x is 100 + 400 - 50 = 450.
            request.x = frame.left() + frame.width() / 2 - 50;
            request.y = frame.top() + frame.height() / 2;
            if (!RunWithWaitWindow(request, [] { return SendStepCommand(); })) {
                ShowMessageBox("Read operation failed!", "Hint", MbIcon::Warning);
                return;
            }
        } else if (ShowMessageBox("Current servo drive firmware version is obsolete,  please do Fn-40 operation then "
                                  "clicking \"YES\" ",
                                  "Hint", MbIcon::Warning, MbButtons::YesNo) != IDYES) {
            return;
        }
        if (!ReadStepSamples()) {
            ShowMessageBox("Failed to read I Segment parameter!", "Hint", MbIcon::Warning);
            return;
        }
        PlotSamples(!regular);
        // The screenshot is taken after the operation returns, so the successful result message
        // below is shown first.
        screenshotTimer_->start();
        ShowMessageBox("Read operation done successfully!", "Hint", MbIcon::Information);
    });
}

// The explicit update repaints the page over the area the cleared chart occupied.
void CAdjustCurrentLoopPropertyPage::OnClearChart() {
    chart_->ClearChart();
    update();
}

// Stopping the timer makes a direct call cancel a shot that is still pending. A failure to create
// the folder is reported, but the save is still attempted. The file name comes from the local time
// through ChartScreenshotName, and lastScreenshot_ changes only when the BMP is actually written.
void CAdjustCurrentLoopPropertyPage::SaveChartScreenshot() {
    screenshotTimer_->stop();
    const std::string folder = GetWorkingDirectory() + "/Photo";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) && !std::filesystem::create_directories(folder, ec))
        ShowMessageBox("Failed to create photo catalog!", "Hint", MbIcon::Warning);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string path = folder + "/" + ChartScreenshotName(local);
    // A file that cannot be written is skipped without a message: a folder that could not be made,
    // its usual cause, was told above, and the screenshot is no part of the page's work.
    if (grab().toImage().save(QString::fromStdString(path), "BMP"))
        lastScreenshot_ = path;
}
