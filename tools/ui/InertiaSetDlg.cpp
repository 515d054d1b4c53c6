/*
 * Builds the inertia identification dialog: an execute group with rigidity, laps, servo lamp, run
 * button, progress and status, a parameter group with the identified and current inertia and a
 * write button, a safety row, and the exit buttons. A timer refreshes the axis text and the lamp
 * while the drive is online. A run disables the controls through SetRunning, then calls the free
 * RunInertiaPresumption with hooks for confirmation, progress and lamp. Its outcome decides the
 * status text and colour, the progress bar and the write button. Writing saves to EEPROM and
 * re-reads the current inertia.
 */
#include "InertiaSetDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/DriveCommandHelper.h"
#include "core/LinkLostPath.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "core/ui/ControlIds.h"
#include "core/ui/KeysThatStartNothing.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "tools/InertiaPresumption.h"
#include "tools/ui/GainHintDlg.h"
#include "tools/ui/NestedDialog.h"
#include "tools/ui/ToolFonts.h"
#include "tools/ui/ToolIcons.h"

namespace {
// Holds the single confirmation callback that every dialog shares. SetInertiaConfirmation replaces
// it, and the run's confirm hook reads it at the moment of each prompt.
InertiaConfirmation& Confirmation() {
    static InertiaConfirmation confirmation;
    return confirmation;
}

constexpr const char* SuccessfulText = "Successful";
constexpr const char* FailureText = "Failure";

// Tags a widget with its control id and returns the same pointer, so creating, tagging and storing
// fit in one expression.
template <typename W> W* WithId(W* widget, int id) {
    SetControlId(widget, id);
    return widget;
}
} // namespace

void SetInertiaConfirmation(InertiaConfirmation confirmation) {
    Confirmation() = std::move(confirmation);
}

CInertiaSetDlg::CInertiaSetDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Presumption of inertia");
    auto* root = new QVBoxLayout(this);
    axis_ = WithId(new QLabel(this), IDC_AXIS_TEXT);
    root->addWidget(axis_);

    auto* execute = new QGroupBox("Execute", this);
    auto* grid = new QGridLayout(execute);
    grid->addWidget(new QLabel("Rigid selection", execute), 0, 0);
    rigidity_ = WithId(new QComboBox(execute), IDC_RIGIDITY);
    // Drop lists: an edit field would let a typed text give no item and write 0.
    rigidity_->addItems({"Low stiffness", " The rigid", " High rigidity"});
    grid->addWidget(rigidity_, 0, 1);
    grid->addWidget(new QLabel("Run laps", execute), 1, 0);
    laps_ = WithId(new QComboBox(execute), IDC_LAPS);
    for (int i = 1; i <= 10; ++i)
        laps_->addItem(QString::number(i));
    grid->addWidget(laps_, 1, 1);
    grid->addWidget(new QLabel("Servo On/Off:", execute), 2, 0);
    lamp_ = WithId(new QLabel(execute), IDC_LAMP);
    lamp_->setAlignment(Qt::AlignCenter);
    grid->addWidget(lamp_, 2, 1, Qt::AlignLeft);
    run_ = WithId(new QPushButton("Presumption of inertia", execute), IDC_PRESUMPTION);
    grid->addWidget(run_, 0, 2, 2, 1);
    progress_ = WithId(new QProgressBar(execute), IDC_PROGRESS);
    // The progress hook clamps to 10, and every finishing path sets 10 itself, so the bar ends
    // full after a failure or a success.
    progress_->setRange(0, 10);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    grid->addWidget(progress_, 3, 0, 1, 3);
    status_ = WithId(new QLabel(execute), IDC_STATUS);
    status_->setAlignment(Qt::AlignCenter);
    status_->setFont(CjkFont(20, 600));
    grid->addWidget(status_, 4, 0, 1, 3);
    root->addWidget(execute);

    auto* parameter = new QGroupBox("Parameter", this);
    auto* pgrid = new QGridLayout(parameter);
    pgrid->addWidget(new QLabel("Presumption of moment of inertia:", parameter), 0, 0);
    identified_ = WithId(new QLineEdit(parameter), IDC_IDENTIFIED);
    identified_->setReadOnly(true);
    pgrid->addWidget(identified_, 0, 1);
    pgrid->addWidget(new QLabel("Current inertia:", parameter), 1, 0);
    current_ = WithId(new QLineEdit(parameter), IDC_CURRENT);
    current_->setReadOnly(true);
    pgrid->addWidget(current_, 1, 1);
    write_ = WithId(new QPushButton("Write parameters", parameter), IDC_WRITE);
    // Stays off until a run succeeds, so only an identified value can be written.
    write_->setEnabled(false);
    pgrid->addWidget(write_, 0, 2, 2, 1);
    root->addWidget(parameter);

    auto* safetyRow = new QHBoxLayout;
    auto* icon = WithId(new QLabel(this), 335);
    icon->setPixmap(ToolIcon(335).pixmap(24, 24));
    safety_ = WithId(new QLabel("Please ensure that there is enough travel in the process of execution, pay attention "
                                "to safety.",
                                this),
                     IDC_SAFETY_TEXT);
    safety_->setWordWrap(true);
    safetyRow->addWidget(icon);
    safetyRow->addWidget(safety_, 1);
    root->addLayout(safetyRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    complete_ = WithId(new QPushButton("Complete", this), IDC_COMPLETE);
    next_ = WithId(new QPushButton("Next step", this), IDC_NEXT_STEP);
    close_ = WithId(new QPushButton("Close ", this), IDC_CLOSE);
    buttons->addWidget(complete_);
    buttons->addWidget(next_);
    buttons->addWidget(close_);
    root->addLayout(buttons);
    KeysThatStartNothing::InstallToolKeys(this);

    connect(run_, &QPushButton::clicked, this, &CInertiaSetDlg::RunInertiaPresumption);
    connect(write_, &QPushButton::clicked, this, &CInertiaSetDlg::OnWriteParameters);
    connect(complete_, &QPushButton::clicked, this, &QDialog::accept);
    connect(next_, &QPushButton::clicked, this, &CInertiaSetDlg::OnNextStep);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);

    // Exactly one of the two is shown: Complete accepts the dialog, while Next step opens the gain
    // hint page.
    const bool standalone = InertiaStandalone.load();
    complete_->setVisible(standalone);
    next_->setVisible(!standalone);
    SetLamp(false);
    ShowCurrentInertia();

    timer_ = new QTimer(this);
    // Read in milliseconds from the Timing section with a default of 200, then clamped before
    // narrowing to int. For example, a setting of 0 gives 1 and a setting of 100000 gives 60000.
    timer_->setInterval(static_cast<int>(std::clamp<long long>(SettingInt("Timing", TimerKey, 200), 1, 60000)));
    connect(timer_, &QTimer::timeout, this, &CInertiaSetDlg::OnTimer);
    timer_->start();
    resize(509, 273); // 291 x 168 dialog units
}

CInertiaSetDlg::~CInertiaSetDlg() = default;

void CInertiaSetDlg::ShowCurrentInertia() {
    // The layout's own inertia register (the same address on single-axis drives).
    const auto layout = CurrentInertiaLayout();
    // When no layout matches the drive, the current-inertia field keeps whatever it showed.
    if (!layout)
        return;
    // If the read yields no value, or the link is lost, the field is left unchanged.
    RunUnlessLinkLost([&] {
        if (auto value = ReadInertiaRegister(layout->inertia))
            current_->setText(QString::fromStdString(InertiaText(*value)));
    });
}

void CInertiaSetDlg::SetStatus(const QString& text) {
    status_->setText(text);
    const QColor colour = StatusColour();
    // An invalid colour leaves the default text colour in place; the background is made
    // transparent in both cases.
    status_->setStyleSheet(colour.isValid() ? QString("color: %1; background: transparent;").arg(colour.name())
                                            : QString("background: transparent;"));
}

QString CInertiaSetDlg::StatusText() const {
    return status_->text();
}

QColor CInertiaSetDlg::StatusColour() const {
    // The colour follows the label's text, so it matches whatever SetStatus last set. Any other
    // text, including an empty one, gives an invalid QColor.
    if (status_->text() == FailureText)
        return QColor(255, 0, 0);
    if (status_->text() == SuccessfulText)
        return QColor(0, 255, 0);
    return {};
}

void CInertiaSetDlg::SetLamp(bool lit) {
    lampLit_ = lit;
    lamp_->setPixmap(ToolIcon(lit ? 324 : 323).pixmap(16, 16));
}

// This only ever disables Write; it is re-enabled solely on the success path, after
// SetRunning(false).
void CInertiaSetDlg::SetRunning(bool running) {
    running_ = running;
    for (QWidget* w : std::initializer_list<QWidget*>{run_, rigidity_, laps_, complete_, next_, close_})
        w->setEnabled(!running);
    if (running)
        write_->setEnabled(false);
}

void CInertiaSetDlg::OnTimer() {
    // While offline the timer does nothing, and the axis text and lamp keep their last values.
    if (!DriveOnline.load())
        return;
    const std::string axis = TimerAxisText();
    // An empty axis text leaves the label as it was.
    if (!axis.empty())
        axis_->setText(QString::fromStdString(axis));
    if (const auto reg = TimerLampRegister()) {
        RunUnlessLinkLost([&] { SetLamp(ServoLampLit(*reg)); });
    }
}

void CInertiaSetDlg::RunInertiaPresumption() {
    // A click while a run is already under way returns at once.
    if (running_)
        return;
    // The status is cleared before the offline check, so an old Successful or Failure does not
    // stay on screen.
    SetStatus(QString());
    if (!DriveOnline.load()) {
        ShowMessageBox(InertiaOfflineText, ApplicationTitle, MbIcon::None, MbButtons::Ok);
        return;
    }
    identified_->clear();
    SetRunning(true);
    // With no confirmation installed, the confirm hook returns an empty string.
    InertiaRunHooks hooks;
    hooks.confirm = [](const std::string& prompt) { return Confirmation() ? Confirmation()(prompt) : std::string(); };
    hooks.progress = [this](int position) { progress_->setValue(std::min(position, 10)); };
    hooks.lamp = [this](bool lit) { SetLamp(lit); };
    InertiaRunResult result;
    // The run gets combo indices, not the texts: choosing "3" laps passes 2, and High rigidity
    // passes 2. The empty second lambda leaves the link-loss handling to the !kept branch below.
    const bool kept = RunUnlessLinkLost(
        [&] { result = ::RunInertiaPresumption(laps_->currentIndex(), rigidity_->currentIndex(), hooks); }, [] {});
    // The controls are re-enabled before the outcome is reported; because this does not re-enable
    // Write, the Successful case turns it on afterwards.
    SetRunning(false);
    if (!kept) {
        // On link loss the bar is filled and Failure is shown, the same as for a failed run.
        TakeLinkLostPath(NoWindow, {});
        progress_->setValue(10);
        SetStatus(FailureText);
        ShowMessageBox(InertiaOfflineText, ApplicationTitle, MbIcon::None, MbButtons::Ok);
    } else {
        switch (result.outcome) {
        case InertiaOutcome::Offline:
            ShowMessageBox(InertiaOfflineText, ApplicationTitle, MbIcon::None, MbButtons::Ok);
            break;
        case InertiaOutcome::ServoUnread:
            ShowMessageBox(result.servoError, ApplicationTitle, MbIcon::None, MbButtons::Ok);
            break;
        // These two outcomes leave the status empty and the bar wherever the run left it.
        case InertiaOutcome::NoLayout:
        case InertiaOutcome::Declined:
            break;
        case InertiaOutcome::Failure:
        case InertiaOutcome::TimedOut:
            progress_->setValue(10);
            SetStatus(FailureText);
            break;
        case InertiaOutcome::Successful:
            identified_->setText(QString::fromStdString(InertiaText(result.inertia)));
            progress_->setValue(10);
            SetStatus(SuccessfulText);
            write_->setEnabled(true);
            break;
        }
    }
    // closeEvent sets this flag during a run, so the window closes only after the results have
    // been shown.
    if (closeAfterRun_)
        reject();
}

void CInertiaSetDlg::OnWriteParameters() {
    // Disabled first, so the same value cannot be saved twice without another successful run.
    write_->setEnabled(false);
    DriveCommandHelper helper;
    int saved = 0;
    RunUnlessLinkLost([&] { saved = helper.WriteEeprom(); });
    // saved stays 0 when the link is lost, so no message is shown and nothing is re-read.
    if (!saved)
        return;
    ShowMessageBox("EEPROM operation successful！", "Hint", MbIcon::Information, MbButtons::Ok);
    // Re-reads the register, so Current inertia shows the value the drive now holds.
    ShowCurrentInertia();
}

void CInertiaSetDlg::OnNextStep() {
    // The result is Accepted before the nested page runs and again through done afterwards,
    // whatever the hint page returns.
    setResult(QDialog::Accepted);
    GainHintDlg hint(this);
    RunNestedDialog(hint);
    done(QDialog::Accepted);
}

void CInertiaSetDlg::closeEvent(QCloseEvent* event) {
    if (running_) {
        // The motor is turning under the drive's own run; the window goes when it has ended.
        closeAfterRun_ = true;
        // Ignoring the event keeps the window open; RunInertiaPresumption checks closeAfterRun_
        // once the run ends.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
