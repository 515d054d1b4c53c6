#include "tools/ui/JogDlg.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/LinkLostPath.h"
#include "core/Messages.h"
#include "core/OwedWrites.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "core/ui/ControlIds.h"
#include "core/ui/KeysThatStartNothing.h"
#include "core/ui/LinkLossWatch.h"
#include "core/ui/QueuedClose.h"
#include "platform/MessageBox.h"
#include "platform/NumberText.h"
#include "platform/qt/QtPlatform.h"
#include "tools/JogParameters.h"
#include "tools/ToolDriveAccess.h"

namespace {
constexpr const char* ServoOnText = "Servo ON";
constexpr const char* ServoOffText = "Servo OFF";
constexpr const char* LinkLostText = "The drive was disconnected or disconnected.";
constexpr const char* NotAnIntegerText = "Please enter an integer.";
constexpr const char* RangeText = "The JOG speed range is 0-7500r/min";

void Show(const char* text) {
    ShowMessageBox(text, ApplicationTitle);
}

// 128 and 129 never reached the drive: the write failed, with the text of a write error.
void ShowWriteFailure(LinkResult r) {
    ShowCommandLinkError(IsLinkFailure(r) ? r : LinkWriteError);
}
} // namespace

// Marks a handler that talks to the drive: presses, the servo button, an axis change and a
// close wait for it to end instead of starting inside it.
class CJogDlg::BusyScope {
public:
    explicit BusyScope(CJogDlg& dlg) : dlg_(dlg) {
        ++dlg_.busy_;
        dlg_.UpdateBusyControls();
    }
    ~BusyScope() {
        --dlg_.busy_;
        dlg_.UpdateBusyControls();
        if (dlg_.busy_ == 0)
            dlg_.RunDeferred();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    CJogDlg& dlg_;
};

CJogDlg::CJogDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Trial operation"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QFont font(QStringLiteral("Microsoft Sans Serif"));
    font.setPointSize(12);
    setFont(font);
    helper_.pumpDuringWaits = true;

    auto* layout = new QVBoxLayout(this);
    axisText_ = new QLabel(this);
    SetControlId(axisText_, IDC_AXIS_TEXT);
    layout->addWidget(axisText_);

    auto* speedRow = new QHBoxLayout;
    speedRow->addWidget(new QLabel(QStringLiteral("JOG Velocity:"), this));
    speedEdit_ = new QLineEdit(QString::number(m_jogSpeed), this);
    SetControlId(speedEdit_, IDC_JOG_SPEED);
    speedRow->addWidget(speedEdit_);
    speedRow->addWidget(new QLabel(QStringLiteral("r/min"), this));
    layout->addLayout(speedRow);

    auto* buttons = new QHBoxLayout;
    servo_ = new QPushButton(QStringLiteral("Servo On"), this);
    SetControlId(servo_, IDC_SERVO);
    ccw_ = new QPushButton(QStringLiteral("CCW"), this);
    SetControlId(ccw_, IDC_CCW);
    cw_ = new QPushButton(QStringLiteral("CW"), this);
    SetControlId(cw_, IDC_CW);
    for (QPushButton* b : {servo_, ccw_, cw_}) {
        b->setAutoDefault(false);
        b->setMinimumHeight(48);
        buttons->addWidget(b);
    }
    ccw_->setEnabled(false);
    cw_->setEnabled(false);
    ccw_->installEventFilter(this);
    cw_->installEventFilter(this);
    // The buttons' own press and release: the press handler's handshake pumps events, and a
    // release met there finds the button already down.
    connect(ccw_, &QPushButton::pressed, this, [this] { PressDirection(false); });
    connect(cw_, &QPushButton::pressed, this, [this] { PressDirection(true); });
    for (QPushButton* b : {ccw_, cw_})
        connect(b, &QPushButton::released, this, &CJogDlg::ReleaseDirection);
    layout->addLayout(buttons);

    KeysThatStartNothing::InstallToolKeys(this);
    connect(servo_, &QPushButton::clicked, this, &CJogDlg::OnServoButton);
    connect(speedEdit_, &QLineEdit::textChanged, this, &CJogDlg::OnJogSpeedChange);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &CJogDlg::OnTimer);
    timer_->start(100);
    OnTimer();

    handle_ = RegisterMessageTarget(this, [this](const WindowMessage& m) -> LRESULT {
        if (m.message == WM_JOG_AXISCHANGED)
            return OnJogAxisChanged(static_cast<int>(m.wParam));
        return 0;
    });
    // Another part of the program met a lost link first: a shown window takes its path too.
    WatchForLinkLoss(this, [this] {
        if (isVisible())
            LinkLost();
    });
}

CJogDlg::~CJogDlg() {
    destroying_ = true;
    timer_->stop();
    // The frame goes with the program: a jog still held ends here.
    EndHeldJog();
}

bool CJogDlg::DriveWorkRunning() const {
    return busy_ > 0 || commitRunning_ || CommandHandshakeRunning();
}

void CJogDlg::UpdateBusyControls() {
    const bool idle = busy_ == 0 && !commitRunning_;
    servo_->setEnabled(idle);
    speedEdit_->setReadOnly(!idle);
}

void CJogDlg::RunDeferred() {
    if (DriveWorkRunning())
        return;
    if (pendingAxis_ != 0) {
        const int axis = pendingAxis_;
        pendingAxis_ = 0;
        QMetaObject::invokeMethod(
            this, [this, axis] { OnJogAxisChanged(axis); }, Qt::QueuedConnection);
    }
    if (closePending_) {
        closePending_ = false;
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    }
}

bool CJogDlg::RunCommit(int axis) {
    if (commitRunning_)
        return false; // the handlers that commit never run inside one another
    commitRunning_ = true;
    UpdateBusyControls();
    struct Finish {
        CJogDlg& dlg;
        ~Finish() {
            dlg.commitRunning_ = false;
            dlg.UpdateBusyControls();
            dlg.RunDeferred();
        }
    } finish{*this};
    const bool done = helper_.CommitParameterChangeForAxis(axis) == 1;
    // A stop asked for while it waited was written at once; its own take-effect follows now.
    WriteOwed(DeviceFamily.load());
    return done;
}

void CJogDlg::LinkLost() {
    if (linkLost_ || destroying_)
        return;
    linkLost_ = true;
    if (jogHeld_) {
        // The port vanished: the stop waits in the core for the drive's return.
        jogHeld_ = false;
        OweWrite(trial_.NoteStop(heldStop_));
    }
    // The window goes without its close: the drive's own settings follow the stop.
    trial_.Owe();
    TakeLinkLostPath(NoWindow, LinkLostText, ApplicationTitle, MbIcon::None, QueuedClose(this, &CJogDlg::close));
}

template <typename F> bool CJogDlg::Guard(F f) {
    return RunUnlessLinkLost(f, [this] { LinkLost(); });
}

bool CJogDlg::CommitParameters() {
    return RunCommit(CurrentAxis.load());
}

bool CJogDlg::CommitParametersForAxis(int axis) {
    return RunCommit(axis);
}

void CJogDlg::SendStop(const OwedWrite& stop) {
    // Owed until the drive took it, whatever happens to the write or to this window.
    const OwedWrite owed = trial_.NoteStop(stop);
    Guard([&owed] { SendOwedStop(owed); });
}

void CJogDlg::EndHeldJog() {
    if (!jogHeld_)
        return;
    jogHeld_ = false;
    SendStop(heldStop_);
}

void CJogDlg::PressDirection(bool clockwise) {
    if (DriveWorkRunning() || jogHeld_)
        return; // one drive operation at a time; the release still ends a jog in progress
    // The press reads the edit as its change did: a text refused there turns nothing.
    const std::optional<int> typed = JogSpeedFromText(speedEdit_->text().toStdString());
    if (!typed) {
        Show(NotAnIntegerText);
        return;
    }
    if (*typed < 0 || *typed > MaxJogSpeed) {
        Show(RangeText);
        return;
    }
    const auto value = static_cast<std::uint16_t>(*typed);
    BusyScope busy(*this);
    Guard([this, value, clockwise] {
        // A stop the drive has not taken yet goes first; while it cannot, nothing starts.
        if (!WriteOwed(DeviceFamily.load()))
            return;
        jogHeld_ = true;
        heldAxis_ = CurrentAxis.load();
        heldStop_ = JogSpeedZeroStop(heldAxis_);
        if (ToolWriteFailed(trial_.Write(heldAxis_, trialrun::JogSpeed, JogSpeedWord(value, clockwise)))) {
            // The word may have reached the drive though its answer did not: a stop is owed.
            EndHeldJog();
            return;
        }
        const bool committed = RunCommit(heldAxis_);
        if (!committed && jogHeld_) {
            // The drive may still take the speed later: write the stop rather than leave it there.
            EndHeldJog();
        }
    });
}

void CJogDlg::ReleaseDirection() {
    EndHeldJog();
}

bool CJogDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ccw_ || watched == cw_) {
        switch (event->type()) {
        case QEvent::FocusOut:
        case QEvent::EnabledChange:
        case QEvent::Hide:
            ReleaseDirection();
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CJogDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        EndHeldJog();
    QDialog::changeEvent(event);
}

void CJogDlg::hideEvent(QHideEvent* event) {
    EndHeldJog();
    QDialog::hideEvent(event);
}

void CJogDlg::closeEvent(QCloseEvent* event) {
    EndHeldJog();
    if (DriveWorkRunning()) {
        closePending_ = true; // closes once the running operation has ended
        event->ignore();
        return;
    }
    {
        BusyScope busy(*this);
        // What the drive does not take now stays the drive's own and owed to it.
        Guard([this] { trial_.Restore([this](int axis) { CommitParametersForAxis(axis); }); });
    }
    QDialog::closeEvent(event);
}

void CJogDlg::CloseBeforeExit() {
    close();
}

void CJogDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        OnShowWindow();
}

void CJogDlg::OnShowWindow() {
    linkLost_ = false;
    if (!DriveOnline) {
        Show(LinkLostText);
        return;
    }
    BusyScope busy(*this);
    const int axis = CurrentAxis.load();
    m_overridesApplied = false;
    Guard([this, axis] {
        WriteOwed(DeviceFamily.load()); // a stop the drive has not taken yet goes first
        trial_.Save();
        m_overridesApplied = trial_.ApplyOverrides(axis);
        StandStill(axis);
        std::uint16_t forcedEnable = 0;
        if (ReadJogParameter(axis, trialrun::ForcedEnable, forcedEnable))
            SetServoControls(forcedEnable);
        else
            SetServoUnknown();
    });
}

void CJogDlg::StandStill(int axis) {
    // The drive keeps its last jog speed; with the servo already on (forced, or by its own
    // controller) the overrides' take-effect would turn it at that speed: no take-effect unless the
    // drive took the 0. The switch-on writes it again and refuses on failure, so a failure here
    // stays silent.
    if (!ToolWriteFailed(trial_.Write(axis, trialrun::JogSpeed, 0)))
        CommitParameters();
}

void CJogDlg::SetServoControls(std::uint16_t forcedEnable) {
    const bool on = forcedEnable == 1;
    ccw_->setEnabled(on);
    cw_->setEnabled(on);
    servo_->setText(QString::fromLatin1(on ? ServoOffText : ServoOnText));
}

void CJogDlg::SetServoUnknown() {
    ccw_->setEnabled(false);
    cw_->setEnabled(false);
    servo_->setText(QStringLiteral("Servo On"));
}

LRESULT CJogDlg::OnJogAxisChanged(int axis) {
    // Only a shown window acts: a hidden one has nothing saved to restore the overrides with.
    if (!isVisible())
        return 0;
    EndHeldJog();
    if (DriveWorkRunning()) {
        pendingAxis_ = axis;
        return 0;
    }
    BusyScope busy(*this);
    m_overridesApplied = false;
    Guard([this, axis] {
        m_overridesApplied = trial_.ApplyOverrides(axis);
        // The new axis may be switched on already: it must not take the overrides with its
        // stored jog speed.
        StandStill(axis);
        std::uint16_t forcedEnable = 0;
        if (ReadJogParameter(CurrentAxis.load(), trialrun::ForcedEnable, forcedEnable))
            SetServoControls(forcedEnable);
        else
            SetServoUnknown();
    });
    return 0;
}

void CJogDlg::OnServoButton() {
    if (DriveWorkRunning())
        return;
    BusyScope busy(*this);
    Guard([this] { SwitchServo(); });
}

void CJogDlg::SwitchServo() {
    const int axis = CurrentAxis.load();
    WriteOwed(DeviceFamily.load()); // a stop the drive has not taken yet goes first
    if (servo_->text() == QLatin1String(ServoOnText)) {
        if (!m_overridesApplied) {
            m_overridesApplied = trial_.ApplyOverrides(axis);
            if (!m_overridesApplied) {
                Show("Failed to set parameters related to JOG mode.");
                return;
            }
        }
        // The servo would start the motor at the jog speed the drive has stored.
        const LinkResult zero = trial_.Write(axis, trialrun::JogSpeed, 0);
        if (ToolWriteFailed(zero)) {
            ShowWriteFailure(zero);
            return;
        }
        if (!CommitParameters()) {
            Show("During the trial run, the forced servo ON failed.");
            return;
        }
        if (!ToolWriteFailed(trial_.Write(axis, trialrun::ForcedEnable, 1)) && CommitParameters()) {
            SetServoControls(1);
            return;
        }
        Show("During the trial run, the forced servo ON failed.");
        return;
    }
    // Owed until the drive took it: the servo must not stay on because a write went astray. Nor
    // does the close switch it on again by writing back a forced enable the drive had.
    trial_.KeepServoOff(axis);
    if (SendOwedStop(trial_.ServoOffStop(axis)) == OwedOutcome::TookEffect) {
        SetServoControls(0);
        return;
    }
    Show("During the trial run, the forced servo OFF failed.");
}

void CJogDlg::OnJogSpeedChange() {
    if (speedEdit_->text().trimmed().isEmpty())
        return; // being typed; a press refuses it
    const std::optional<int> value = JogSpeedFromText(speedEdit_->text().toStdString());
    if (!value) {
        Show(NotAnIntegerText);
        return;
    }
    m_jogSpeed = *value;
    if (*value < 0 || *value > MaxJogSpeed) {
        Show(RangeText);
        m_jogSpeed = 100;
        speedEdit_->setText(QString::number(m_jogSpeed));
    }
}

void CJogDlg::OnTimer() {
    axisText_->setText(QString::asprintf("The current selection is the %d axis", CurrentAxis.load()));
    if (jogHeld_ && (!DriveOnline || !PortOpen))
        EndHeldJog(); // link loss: the stop is written now or owed until the drive answers
    RunDeferred();    // a close or axis change that waited for a handshake not of this window
}
