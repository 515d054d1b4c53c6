/*
 * Runs the position-mode trial run of the selected axis. When the window is shown it reads the
 * trial parameters from the drive and writes each parameter the user types back to it. The servo
 * button enters and leaves the position inching mode, and Run starts a run whose status a 100 ms
 * timer polls. A worker thread, made in the constructor, sends an inching word while a direction
 * button is held and reads the position, passing each reading to the GUI thread by queued calls.
 * The held flags, shown_ with wakeMutex_ and wake_, and m_positionModeActive are shared between
 * the two threads. Every drive handler runs through Guard, so a vanished port takes the link-lost
 * path once, and leaving the mode is owed to the drive when it cannot be sent.
 */
#include "tools/ui/JogPostionModDlg.h"
#include "tools/ui/ToolIcons.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPolygon>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <tuple>

#include "core/DriveCommandHelper.h"
#include "core/DriveLink.h"
#include "core/LinkLostPath.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "core/TimingSettings.h"
#include "core/ui/ControlIds.h"
#include "core/ui/KeysThatStartNothing.h"
#include "core/ui/LinkLossWatch.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatform.h"
#include "tools/PositionTrialRun.h"
#include "tools/ToolDriveAccess.h"
#include "tools/TrialRunRegisters.h"

namespace {
constexpr const char* OfflineText = "The drive is not connected or the communication is broken.";
constexpr const char* OutOfRangeText = "Numbers out of range!";
constexpr const char* SpeedRangeText = "JOG速度范围为0-6000r/min";
constexpr const char* NotANumberText = "Please enter a number.";
constexpr const char* ServoOnText = "Servo ON";
constexpr const char* ServoOffText = "Servo OFF";
constexpr int MaxSpeed = 6000;
constexpr int MaxTime = 65535;
constexpr int MaxRunCount = 65535; // one register

// A run number the drive's register holds as typed; any other would be written as another.
bool RunCountInRange(double value) {
    // Example: 65535 passes and is written as typed, while 65536 and -1 fail; callers then refuse
    // the number instead of writing a different register word.
    return value >= 0 && value <= MaxRunCount;
}

int TimingMs(const char* key, int fallback, int minimum) {
    // Looks up the timing under key through ClampedTimingMs with the given fallback and minimum,
    // and narrows it to int for the waits and Qt calls here.
    return static_cast<int>(ClampedTimingMs(key, fallback, minimum));
}

QIcon ServoIcon(bool on) {
    return ToolIcon(on ? 324 : 323);
}

void Show(const char* text, const char* caption = ApplicationTitle) {
    ShowMessageBox(text, caption);
}

// A vanished port surfaces as CSerialException, which the window's handlers hand to its
// link-lost path.
LinkResult Write(std::uint16_t reg, std::uint16_t value, WriteKind kind = WriteKind::Value) {
    // The kind defaults to a value write; OnRun passes WriteKind::Command for the start word.
    return WriteSingleRegister(0, reg, value, kind);
}

bool Read(std::uint16_t reg, std::uint16_t& value) {
    std::uint16_t word = 0;
    // The caller's value is touched only after a read that returned LinkDone, so on failure a
    // member keeps what it held (OnShowWindow relies on this).
    if (ReadHoldingRegisters(0, reg, 1, &word) != LinkDone)
        return false;
    value = word;
    return true;
}

QString IntText(double value) {
    // The cast truncates toward zero, so a member holding 99.7 shows as "99".
    return QString::number(static_cast<long long>(value));
}
} // namespace

CJogPostionModDlg::CJogPostionModDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Trial run (position mode)"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QFont font(QStringLiteral("MS Shell Dlg"));
    font.setPointSize(8);
    setFont(font);

    // Every field and button gets a control id, so Control and SetServoLook can reach it by
    // number.
    auto makeEdit = [this](int id, bool readOnly = false) {
        auto* edit = new QLineEdit(this);
        SetControlId(edit, id);
        edit->setReadOnly(readOnly);
        edit->setMinimumWidth(80);
        return edit;
    };
    auto makeButton = [this](int id, const QString& text) {
        auto* b = new QPushButton(text, this);
        SetControlId(b, id);
        return b;
    };

    // The left column holds the three steps and the two notices; the right column holds the frame
    // the profile is painted around, with the progress slider below it.
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    outer->addLayout(left);

    axisText_ = new QLabel(this);
    SetControlId(axisText_, IDC_AXIS_TEXT);
    left->addWidget(axisText_);

    auto* step1 = new QGroupBox(QStringLiteral("STEP1-Enable"), this);
    auto* g1 = new QGridLayout(step1);
    speed_ = makeEdit(IDC_SPEED);
    accel_ = makeEdit(IDC_ACCEL);
    decel_ = makeEdit(IDC_DECEL);
    g1->addWidget(new QLabel(QStringLiteral("Speed"), step1), 0, 0);
    g1->addWidget(speed_, 0, 1);
    g1->addWidget(new QLabel(QStringLiteral("rpm (1,6000)"), step1), 0, 2);
    g1->addWidget(new QLabel(QStringLiteral("Acceleration time"), step1), 1, 0);
    g1->addWidget(accel_, 1, 1);
    g1->addWidget(new QLabel(QStringLiteral("ms (1,65535)"), step1), 1, 2);
    g1->addWidget(new QLabel(QStringLiteral("Deceleration time"), step1), 2, 0);
    g1->addWidget(decel_, 2, 1);
    g1->addWidget(new QLabel(QStringLiteral("ms (1,65535)"), step1), 2, 2);
    // The button's text holds the servo state: OnServoButton reads "Servo ON" as "a click enters
    // the mode", and SetServoLook flips the text.
    servo_ = makeButton(IDC_SERVO, QString::fromLatin1(ServoOnText));
    servo_->setIcon(ServoIcon(true));
    servo_->setIconSize(QSize(32, 32));
    servo_->setMinimumHeight(56);
    g1->addWidget(servo_, 0, 3, 3, 1);
    left->addWidget(step1);

    auto* step2 = new QGroupBox(QStringLiteral("STEP2-Limit position setting"), step1->parentWidget());
    auto* g2 = new QGridLayout(step2);
    ccw_ = makeButton(IDC_CCW, QStringLiteral("CCW"));
    ccw_->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    cw_ = makeButton(IDC_CW, QStringLiteral("CW"));
    cw_->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    positiveLimit_ = makeEdit(IDC_POSITIVE_LIMIT, true);
    position_ = makeEdit(IDC_POSITION, true);
    negativeLimit_ = makeEdit(IDC_NEGATIVE_LIMIT, true);
    setPositive_ = makeButton(IDC_SET_POSITIVE, QStringLiteral("Set the positive limit position"));
    setNegative_ = makeButton(IDC_SET_NEGATIVE, QStringLiteral("Set the negative limit position"));
    g2->addWidget(ccw_, 0, 0);
    g2->addWidget(cw_, 0, 1);
    g2->addWidget(new QLabel(QStringLiteral("The current position"), step2), 1, 0);
    g2->addWidget(position_, 1, 1);
    g2->addWidget(setPositive_, 2, 0);
    g2->addWidget(positiveLimit_, 2, 1);
    g2->addWidget(new QLabel(QStringLiteral("pulse"), step2), 2, 2);
    g2->addWidget(setNegative_, 3, 0);
    g2->addWidget(negativeLimit_, 3, 1);
    g2->addWidget(new QLabel(QStringLiteral("pulse"), step2), 3, 2);
    left->addWidget(step2);

    auto* step3 = new QGroupBox(QStringLiteral("STEP3-Run"), this);
    auto* g3 = new QGridLayout(step3);
    mode_ = new QComboBox(step3);
    SetControlId(mode_, IDC_MODE);
    // The index is the value written to the run mode register, and MembersToControls clamps a read
    // value onto these two entries.
    mode_->addItem(QStringLiteral("One way"));        // index 0
    mode_->addItem(QStringLiteral("Back and forth")); // index 1
    runCount_ = makeEdit(IDC_RUN_COUNT);
    waitTime_ = makeEdit(IDC_WAIT_TIME);
    run_ = makeButton(IDC_RUN, QStringLiteral("Run"));
    formationCurve_ = makeButton(IDC_FORMATION_CURVE, QStringLiteral("Formation curve "));
    g3->addWidget(new QLabel(QStringLiteral("The operation mode"), step3), 0, 0);
    g3->addWidget(mode_, 0, 1);
    g3->addWidget(new QLabel(QStringLiteral("Run number"), step3), 1, 0);
    g3->addWidget(runCount_, 1, 1);
    g3->addWidget(new QLabel(QStringLiteral("Waiting time"), step3), 2, 0);
    g3->addWidget(waitTime_, 2, 1);
    g3->addWidget(new QLabel(QStringLiteral("ms (0,65535)"), step3), 2, 2);
    g3->addWidget(run_, 3, 0);
    g3->addWidget(formationCurve_, 3, 1);
    left->addWidget(step3);

    auto* warnings = new QGridLayout;
    auto* warningIcon = new QLabel(this);
    warningIcon->setPixmap(ToolIcon(334, 24).pixmap(24, 24));
    auto* attentionIcon = new QLabel(this);
    attentionIcon->setPixmap(ToolIcon(335, 24).pixmap(24, 24));
    auto* warning = new QLabel(this);
    SetControlId(warning, IDC_WARNING);
    warning->setWordWrap(true);
    auto* attention = new QLabel(this);
    SetControlId(attention, IDC_ATTENTION);
    attention->setWordWrap(true);
    warnings->addWidget(warningIcon, 0, 0, Qt::AlignTop);
    warnings->addWidget(warning, 0, 1);
    warnings->addWidget(attentionIcon, 1, 0, Qt::AlignTop);
    warnings->addWidget(attention, 1, 1);
    left->addLayout(warnings);

    // The profile is painted by the window around frame 1286: axes, arrows and labels reach
    // past the frame, so it keeps room on every side.
    auto* right = new QVBoxLayout;
    right->setContentsMargins(45, 30, 95, 10);
    frame_ = new QFrame(this);
    SetControlId(frame_, IDC_PROFILE_FRAME);
    frame_->setFrameShape(QFrame::NoFrame);
    frame_->setMinimumSize(360, 200);
    right->addWidget(frame_, 1);
    right->addSpacing(50);
    progress_ = new QSlider(Qt::Horizontal, this);
    SetControlId(progress_, IDC_PROGRESS);
    progress_->setTickPosition(QSlider::TicksBelow);
    // The slider only shows progress; OnRun sets its range and ShowPosition and OnTimer move it.
    progress_->setEnabled(false);
    right->addWidget(progress_);
    outer->addLayout(right, 1);

    // The filter turns presses and releases of the direction buttons into the held flags the
    // worker polls.
    for (QPushButton* b : {ccw_, cw_})
        b->installEventFilter(this);

    // OnInitDialog
    KeysThatStartNothing::InstallToolKeys(this);
    axisText_->setText(QString::asprintf("The current selection is the %d axis", CurrentAxis.load()));
    warning->setText(QStringLiteral(
        "1.Check whether the selected values of speed and acceleration time exceed the specified distance.\n"
        "2.Make sure the emergency stop button is within reach.\n"
        "3.Before activating the function, make sure the device is in place and has no movement impediments.\n"));
    attention->setText(QStringLiteral(
        "The Settings of inertia ratio and rigidity level need to be confirmed. Improper setting values can cause "
        "low frequency vibration or high frequency howling of the machine during inching operation."));
    // Fills the fields with filling_ set, so the textChanged handlers connected below never write
    // these start values to the drive.
    MembersToControls();

    // Each handler runs in Guard, so a CSerialException from one of its reads or writes ends in
    // LinkLost rather than escaping the slot.
    connect(speed_, &QLineEdit::textChanged, this, [this] { Guard([this] { OnSpeedChange(); }); });
    connect(accel_, &QLineEdit::textChanged, this, [this] { Guard([this] { OnAccelTimeChange(); }); });
    connect(decel_, &QLineEdit::textChanged, this, [this] { Guard([this] { OnDecelTimeChange(); }); });
    connect(runCount_, &QLineEdit::textChanged, this, [this] { Guard([this] { OnRunCountChange(); }); });
    connect(waitTime_, &QLineEdit::textChanged, this, [this] { Guard([this] { OnWaitTimeChange(); }); });
    connect(mode_, &QComboBox::currentIndexChanged, this, [this] {
        // OnModeChange does not test filling_ itself, so a fill by MembersToControls is kept from
        // writing the mode here.
        if (!filling_)
            Guard([this] { OnModeChange(); });
    });
    connect(servo_, &QPushButton::clicked, this, [this] { Guard([this] { OnServoButton(); }); });
    connect(setPositive_, &QPushButton::clicked, this, [this] { Guard([this] { OnSetPositiveLimit(); }); });
    connect(setNegative_, &QPushButton::clicked, this, [this] { Guard([this] { OnSetNegativeLimit(); }); });
    connect(run_, &QPushButton::clicked, this, [this] { Guard([this] { OnRun(); }); });
    // Forming the curve touches no register, so this slot is the only one without Guard.
    connect(formationCurve_, &QPushButton::clicked, this, &CJogPostionModDlg::OnFormationCurve);

    runTimer_ = new QTimer(this);
    // The timer runs only between OnRun and a status of 0 (or a lost link), polling the run
    // status.
    connect(runTimer_, &QTimer::timeout, this, [this] { Guard([this] { OnTimer(); }); });

    // The only message handled is the axis change, whose wParam carries the axis number; every
    // message returns 0.
    handle_ = RegisterMessageTarget(this, [this](const WindowMessage& m) -> LRESULT {
        if (m.message == WM_POSRUN_AXISCHANGED)
            Guard([this, &m] { OnPosRunAxisChanged(static_cast<int>(m.wParam)); });
        return 0;
    });
    // Another part of the program met a lost link first: a shown window takes its path too.
    WatchForLinkLoss(this, [this] {
        if (isVisible())
            LinkLost();
    });

    // The worker exists for the window's whole life; it idles until the first showing sets shown_.
    worker_ = std::thread([this] { PositionMonitorThread(); });
}

CJogPostionModDlg::~CJogPostionModDlg() {
    // The flag is cleared and the condition notified under wakeMutex_, so a worker waiting in
    // PositionMonitorThread or WaitPass wakes and leaves its loop; the join must finish before the
    // members it uses go away.
    m_monitorRunning = false;
    {
        std::lock_guard lock(wakeMutex_);
        wake_.notify_all();
    }
    if (worker_.joinable())
        worker_.join();
}

QWidget* CJogPostionModDlg::Control(int id) const {
    return FindControl(this, id);
}

bool CJogPostionModDlg::RunTimerActive() const {
    return runTimer_->isActive();
}

bool CJogPostionModDlg::Offline() {
    // True when the drive is offline, after showing the offline message; each caller then returns
    // without touching the drive.
    if (DriveOnline)
        return false;
    Show(OfflineText);
    return true;
}

void CJogPostionModDlg::MembersToControls() {
    // Every setText and setCurrentIndex below fires a change signal; filling_ makes those handlers
    // skip their drive writes.
    filling_ = true;
    speed_->setText(IntText(m_speed));
    accel_->setText(IntText(m_accelTime));
    decel_->setText(IntText(m_decelTime));
    runCount_->setText(IntText(m_runCount));
    // The wait time may carry a fraction, so it is shown as a double; the other members are shown
    // truncated by IntText.
    waitTime_->setText(QString::number(static_cast<double>(m_waitTime)));
    // A register value outside 0..1 selects the nearest entry, for example 5 shows "Back and
    // forth".
    mode_->setCurrentIndex(std::clamp(m_mode, 0, 1));
    filling_ = false;
}

void CJogPostionModDlg::ControlsToMembers() {
    // A text the field refuses leaves its member as it was (a run number out of range too).
    for (auto [edit, member, fraction] :
         {std::tuple{speed_, &m_speed, false}, std::tuple{accel_, &m_accelTime, false},
          std::tuple{decel_, &m_decelTime, false}, std::tuple{runCount_, &m_runCount, false},
          std::tuple{waitTime_, &m_waitTime, true}})
        if (const std::optional<double> value = FieldNumber(edit->text().trimmed().toStdString(), fraction);
            value && (member != &m_runCount || RunCountInRange(*value)))
            *member = static_cast<float>(*value);
    // With no current entry the index is -1, which is stored as 0.
    m_mode = std::max(mode_->currentIndex(), 0);
}

void CJogPostionModDlg::ReleaseInching() {
    // The worker sends no inching word once both flags are false, from its next pass on; a button
    // still held must be pressed again.
    m_ccwHeld = false;
    m_cwHeld = false;
}

// ---- showing, servo state and position mode

void CJogPostionModDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show, such as a restore from the taskbar, keeps the fields as they are; only a
    // show made by the program rereads the drive.
    if (event->spontaneous())
        return;
    {
        std::lock_guard lock(wakeMutex_);
        // Set under the lock so a worker parked in wake_.wait cannot miss the change between its
        // test and its wait.
        shown_ = true;
    }
    wake_.notify_all();
    // Each showing may take the link-lost path once more.
    linkLost_ = false;
    // A worker that ended on a lost link is replaced before the drive is read again.
    RestartEndedWorker();
    Guard([this] { OnShowWindow(); });
}

void CJogPostionModDlg::hideEvent(QHideEvent* event) {
    ReleaseInching();
    // A spontaneous hide, such as a minimize, leaves shown_ set, so the worker keeps polling.
    if (!event->spontaneous())
        shown_ = false; // the worker idles until the next showing
    QDialog::hideEvent(event);
}

void CJogPostionModDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        // Losing activation ends a hold, since the mouse release may reach another window;
        // regaining it restarts a worker that ended.
        if (!isActiveWindow())
            ReleaseInching();
        else
            RestartEndedWorker();
    }
    QDialog::changeEvent(event);
}

void CJogPostionModDlg::OnShowWindow() {
    // busy_ makes OnServoButton refuse clicks while the parameters are read.
    busy_ = true;
    RefreshServoState();
    m_position = 0;
    if (DriveOnline) {
        std::uint16_t v = 0;
        // Each member is replaced only by a successful read; a failed read keeps the value it had.
        if (Read(trialrun::RunSpeedRegister, v))
            m_speed = v;
        if (Read(trialrun::AccelTimeRegister, v))
            m_accelTime = v;
        if (Read(trialrun::DecelTimeRegister, v))
            m_decelTime = v;
        if (Read(trialrun::RunCountRegister, v))
            m_runCount = v;
        if (Read(trialrun::WaitTimeRegister, v))
            m_waitTime = v;
        if (Read(trialrun::RunModeRegister, v))
            m_mode = v;
        if (Read(trialrun::RunStatusRegister, v))
            m_runStatus = v;
        // Only statuses 0 and 1 set the Run button; any other value leaves it as it was.
        if (m_runStatus == 0 || m_runStatus == 1)
            SetRunButton(m_runStatus == 1);
        // The four limit registers are written 0 in order. If one write fails, its message shows
        // and the method returns before MembersToControls: when PositiveLimitHigh fails, the
        // positive field shows 0, the negative field keeps its text and the negative registers are
        // not written.
        positiveLimit_->setText(QStringLiteral("0"));
        for (std::uint16_t reg : {trialrun::PositiveLimitLow, trialrun::PositiveLimitHigh, trialrun::NegativeLimitLow,
                                  trialrun::NegativeLimitHigh}) {
            if (reg == trialrun::NegativeLimitLow)
                negativeLimit_->setText(QStringLiteral("0"));
            const LinkResult r = Write(reg, 0);
            if (ToolWriteFailed(r)) {
                Show(LinkErrorText(r));
                busy_ = false;
                return;
            }
        }
    }
    MembersToControls();
    busy_ = false;
}

void CJogPostionModDlg::SetRunButton(bool running) {
    run_->setText(running ? QStringLiteral("Running") : QStringLiteral("Run"));
    // Only while enabled: a disabled "Run" must look disabled.
    run_->setStyleSheet(running ? QStringLiteral("QPushButton:enabled { color: rgb(0, 255, 0); }")
                                : QStringLiteral("QPushButton:enabled { color: black; }"));
}

void CJogPostionModDlg::SetServoLook(bool on) {
    // The controls listed in ServoControls are usable only while the servo is on, and the button
    // text names the action a click would take.
    for (int id : ServoControls)
        if (QWidget* w = Control(id))
            w->setEnabled(on);
    servo_->setText(QString::fromLatin1(on ? ServoOffText : ServoOnText));
    servo_->setIcon(ServoIcon(on));
}

void CJogPostionModDlg::RefreshServoState() {
    // Offline, the look stays as it was.
    if (!DriveOnline)
        return;
    // The drive needs a moment to report the new state.
    PumpedPause(TimingMs("ServoStateWaitMs", 500, 0));
    // Drives with two or more axes keep one servo state register per axis, picked by the current
    // axis.
    const std::uint16_t reg = AxisCount >= 2
                                  ? trialrun::AxisRegister(trialrun::MultiAxisServoStateRegister, CurrentAxis.load())
                                  : trialrun::ServoStateRegister;
    std::uint16_t state = 0;
    // A failed read shows the servo as off.
    SetServoLook(Read(reg, state) && state == trialrun::ServoOnState);
}

// Returns whether the drive took the command. Entering records the current axis in
// PositionModeAxis; leaving addresses the axis the mode was entered on. Example: entered on family
// A, and the family is now B, so A's leave stop is owed and false is returned.
bool CJogPostionModDlg::SetPositionMode(bool enter) {
    const int family = DeviceFamily.load();
    if (enter) {
        PositionModeAxis = CurrentAxis.load();
        MembersToControls();
    }
    const int axis = enter ? CurrentAxis.load() : PositionModeAxis.load();
    // Leaving the mode is owed until the drive it was entered on took it: the servo must not
    // stay on in inching mode because a write went astray or the link went.
    const bool owesLeave = !enter && m_positionModeActive &&
                           trialrun::PositionGroupOf(positionModeFamily_) != trialrun::PositionGroup::None;
    // Offline, or after a family change, the leave is handed to OweWrite for the family the mode
    // was entered on, and nothing is sent now.
    if (Offline() || (owesLeave && positionModeFamily_ != family)) {
        if (owesLeave)
            OweWrite(PositionModeLeaveStop(positionModeFamily_, axis));
        return false;
    }
    if (owesLeave) {
        // While the stop is still owed, m_positionModeActive stays true.
        const bool done = SendOwedStop(PositionModeLeaveStop(family, axis)) != OwedOutcome::Owed;
        m_positionModeActive = !done;
        return done;
    }
    if (enter)
        WriteOwed(family); // a stop the drive has not taken yet goes first
    bool written = false;
    const LinkResult r =
        WritePositionCommand(family, axis, enter ? trialrun::EnterPositionMode : trialrun::LeavePositionMode, written);
    // Nothing went out for this family and axis, so the state stays as it was.
    if (!written)
        return false;
    const bool done = !ToolWriteFailed(r);
    // A successful enter sets the mode active and a successful leave clears it; a failed leave
    // keeps it active, so a later close or axis change tries again.
    m_positionModeActive = enter ? done : !done;
    if (enter && done)
        positionModeFamily_ = family;
    return done;
}

void CJogPostionModDlg::OnServoButton() {
    // Clicks are dropped while another handler runs and for families where the button does
    // nothing.
    if (busy_ || !trialrun::ServoButtonActs(DeviceFamily.load()))
        return;
    busy_ = true;
    servo_->setEnabled(false);
    const bool enter = servo_->text() == QLatin1String(ServoOnText);
    // Leaving releases any hold first, so the worker stops sending inching words before the mode
    // ends.
    if (!enter)
        ReleaseInching();
    // The servo look is refreshed only after a command the drive took.
    if (SetPositionMode(enter))
        RefreshServoState();
    servo_->setEnabled(true);
    busy_ = false;
}

LRESULT CJogPostionModDlg::OnPosRunAxisChanged(int axis) {
    ReleaseInching();
    axisText_->setText(QString::asprintf("The current selection is the %d axis", CurrentAxis.load()));
    // On a new axis the mode is left on the old one, since SetPositionMode(false) uses
    // PositionModeAxis before it is overwritten here; the result of that leave is not checked.
    if (axis != PositionModeAxis.load()) {
        SetPositionMode(false);
        PositionModeAxis = CurrentAxis.load();
        MembersToControls();
    }
    return 0;
}

void CJogPostionModDlg::CloseBeforeExit() {
    // The flag is set only for the length of close(), so closeEvent skips its question during the
    // program's exit.
    closingForExit_ = true;
    close();
    closingForExit_ = false;
}

void CJogPostionModDlg::closeEvent(QCloseEvent* event) {
    ReleaseInching();
    if (!closingForExit_) {
        const int answer =
            ShowMessageBox("Please confirm whether the current axis has exited the position inching mode (click the "
                           "enable button to make the servo OFF will associate the exit position inching mode).",
                           "Hint", MbIcon::Information, MbButtons::YesNo);
        // Any answer but Yes ignores the close; the window stays and the mode is unchanged.
        if (answer != IDYES) {
            event->ignore();
            return;
        }
    }
    // When the port vanishes during the leave, LinkLost has already hidden the window, so
    // HideWindow runs only after a normal leave.
    if (Guard([this] { SetPositionMode(false); }))
        HideWindow();
    QDialog::closeEvent(event);
}

void CJogPostionModDlg::HideWindow() {
    hide();
    m_profile.curveReady = false;
}

template <typename F> bool CJogPostionModDlg::Guard(F f) {
    // Returns false when f met a vanished port; LinkLost then runs once.
    return RunUnlessLinkLost(f, [this] { LinkLost(); });
}

void CJogPostionModDlg::LinkLost() {
    // linkLost_ keeps repeated losses in one showing to a single path; showEvent clears it.
    if (linkLost_)
        return;
    linkLost_ = true;
    ReleaseInching();
    // The window goes without its close, which leaves inching mode and so switches the servo off:
    // the drive is owed that, held inching or not.
    if (m_positionModeActive && trialrun::PositionGroupOf(positionModeFamily_) != trialrun::PositionGroup::None)
        OweWrite(PositionModeLeaveStop(positionModeFamily_, PositionModeAxis.load()));
    // busy_ is cleared and the run timer stopped, so nothing waits on the drive once the window is
    // hidden by the link-lost path.
    busy_ = false;
    runTimer_->stop();
    TakeLinkLostPath(NoWindow, OfflineText, ApplicationTitle, MbIcon::None, [this] { HideWindow(); });
}

// The worker ends (the next showing starts another) and the window takes the link-lost path.
void CJogPostionModDlg::EndWorkerOnLostLink() {
    // Runs on the worker thread: it marks the worker ended and queues LinkLost to the GUI thread,
    // where QPointer skips a window that was destroyed in the meantime.
    ReleaseInching();
    workerEnded_ = true;
    QPointer<CJogPostionModDlg> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->LinkLost();
        },
        Qt::QueuedConnection);
}

// ---- inching and the worker

bool CJogPostionModDlg::eventFilter(QObject* watched, QEvent* event) {
    // A quick second press arrives as a double click, so it counts as a press too. A release,
    // focus loss, disabling (OnTimer disables the buttons during a run) or hiding ends the hold;
    // the events are still passed on to the base filter.
    if (watched == ccw_ || watched == cw_) {
        std::atomic<bool>& held = watched == ccw_ ? m_ccwHeld : m_cwHeld;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            held = true;
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::FocusOut:
        case QEvent::EnabledChange:
        case QEvent::Hide:
            held = false;
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CJogPostionModDlg::WaitPass(int ms) {
    // Sleeps up to ms, but wakes at once when the monitor is stopped.
    std::unique_lock lock(wakeMutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_monitorRunning; });
}

void CJogPostionModDlg::PositionMonitorThread() {
    // The pass length comes from the timing settings: 20 ms unless set, and never below 1 ms.
    const int passMs = TimingMs("PositionPollMs", 20, 1);
    while (m_monitorRunning) {
        // While the window is hidden the worker waits on wake_ until showEvent sets shown_ or the
        // destructor stops it.
        if (!shown_) {
            // Hidden: the link is left to the others until the window is shown again.
            std::unique_lock lock(wakeMutex_);
            wake_.wait(lock, [this] { return shown_ || !m_monitorRunning; });
            continue;
        }
        if (!DriveOnline) {
            ReleaseInching(); // link loss ends inching; a held button must be pressed again
            WaitPass(passMs);
            continue;
        }
        // Family and axis are read once per pass, so both directions in a pass use the same drive
        // and axis.
        const int family = DeviceFamily.load();
        const int axis = CurrentAxis.load();
        for (const auto& [held, word] :
             {std::pair{&m_ccwHeld, trialrun::InchCcw}, std::pair{&m_cwHeld, trialrun::InchCw}}) {
            // A word goes out only while its button is held and the mode is active; with both
            // held, CCW is sent first and then CW.
            if (!*held || !m_positionModeActive)
                continue;
            // The link dropped during the pass: the offline message is queued to the GUI thread,
            // and the worker ends until RestartEndedWorker replaces it on the next showing or
            // activation.
            if (!DriveOnline) {
                QMetaObject::invokeMethod(
                    this, [] { Show(OfflineText); }, Qt::QueuedConnection);
                workerEnded_ = true;
                return;
            }
            bool written = false;
            // A vanished port during the write ends the worker through EndWorkerOnLostLink.
            if (!RunUnlessLinkLost([&] { WritePositionCommand(family, axis, word, written); },
                                   [this] { EndWorkerOnLostLink(); }))
                return;
        }
        // With the default 20 ms, inching words go out about every 20 ms plus the time the link
        // takes.
        WaitPass(passMs);
        if (trialrun::ReadsPosition(family) && DriveOnline) {
            PositionReading reading;
            bool read = false;
            if (!RunUnlessLinkLost([&] { read = ReadPosition(reading); }, [this] { EndWorkerOnLostLink(); }))
                return;
            // The reading is copied into the queued call, so the GUI shows this reading even if a
            // later pass changes the members first; SetLimit writes positionHigh_ and positionLow_
            // as the drive's words.
            if (read) {
                m_position = reading.pulses;
                positionHigh_ = reading.high;
                positionLow_ = reading.low;
                ++positionReads_;
                QMetaObject::invokeMethod(
                    this, [this, reading] { ShowPosition(reading.pulses, reading.high, reading.low); },
                    Qt::QueuedConnection);
            }
        }
        ++passes_;
    }
}

// The worker that ended is joined before the next starts: never two at once.
void CJogPostionModDlg::RestartEndedWorker() {
    // Only a worker that ended is replaced, and never once the destructor has stopped the monitor.
    if (!workerEnded_ || !m_monitorRunning)
        return;
    // The ended thread is joined before the new one is assigned, since assigning to a joinable
    // std::thread calls std::terminate.
    if (worker_.joinable())
        worker_.join();
    workerEnded_ = false;
    worker_ = std::thread([this] { PositionMonitorThread(); });
}

void CJogPostionModDlg::ShowPosition(int position, std::uint16_t, std::uint16_t) {
    // The text is kept for SetLimit. During a run the slider shows the distance from the positive
    // limit, capped at the int maximum; for example, position 1500 with positive limit 1000 shows
    // 500.
    m_positionText = QString::number(position);
    position_->setText(m_positionText);
    if (m_runStatus == 1)
        progress_->setValue(static_cast<int>(std::min<long long>(
            std::llabs(static_cast<long long>(position) - m_positiveLimit), std::numeric_limits<int>::max())));
}

// ---- limits

void CJogPostionModDlg::SetLimit(bool positive) {
    if (Offline())
        return;
    QLineEdit* edit = positive ? positiveLimit_ : negativeLimit_;
    // The field takes the last shown position before any write, so after a failed write it shows a
    // limit the member and drive do not hold.
    edit->setText(m_positionText);
    // The words from the worker's last reading go low first, then high.
    const std::uint16_t low = positionLow_, high = positionHigh_;
    for (auto [reg, word] : {std::pair{positive ? trialrun::PositiveLimitLow : trialrun::NegativeLimitLow, low},
                             std::pair{positive ? trialrun::PositiveLimitHigh : trialrun::NegativeLimitHigh, high}}) {
        const LinkResult r = Write(reg, word);
        if (ToolWriteFailed(r)) {
            Show(LinkErrorText(r));
            return;
        }
    }
    // A text that is no number sets the limit to 0.
    const int value = static_cast<int>(FieldNumber(m_positionText.toStdString(), false).value_or(0));
    (positive ? m_positiveLimit : m_negativeLimit) = value;
}

void CJogPostionModDlg::OnSetPositiveLimit() {
    SetLimit(true);
}

void CJogPostionModDlg::OnSetNegativeLimit() {
    SetLimit(false);
}

// ---- parameter edits: only what the user types is written

std::optional<double> CJogPostionModDlg::TypedNumber(QLineEdit* edit, bool fraction, const char* refusal,
                                                     const char* caption) {
    const QString text = edit->text().trimmed();
    // An empty field writes nothing and shows no message, so clearing it to type a new number does
    // not touch the drive.
    if (text.isEmpty())
        return std::nullopt; // being typed
    const std::optional<double> value = FieldNumber(text.toStdString(), fraction);
    if (!value)
        ShowMessageBox(refusal, caption);
    return value;
}

void CJogPostionModDlg::OnSpeedChange() {
    if (filling_ || Offline())
        return;
    const std::optional<double> value = TypedNumber(speed_, false, SpeedRangeText, ApplicationTitle);
    if (!value)
        return; // the member and the drive keep their value
    // Example: 0 or 7000 shows the range text, resets the member to 100, refills the fields and
    // writes 100.
    if (*value < 1 || *value > MaxSpeed) {
        Show(SpeedRangeText);
        m_speed = 100;
        MembersToControls();
    } else {
        m_speed = static_cast<float>(*value);
    }
    const std::uint16_t reg = trialrun::PositionSpeedRegister(DeviceFamily.load(), CurrentAxis.load());
    // A register of 0 means the family and axis have no speed register, so only the member
    // changes.
    if (reg == 0)
        return;
    const LinkResult r = Write(reg, RegisterWord(m_speed));
    if (ToolWriteFailed(r))
        Show(LinkErrorText(r));
}

void CJogPostionModDlg::TimeEditChange(QLineEdit* edit, float& member, std::uint16_t reg, bool fraction) {
    if (filling_ || Offline())
        return;
    const std::optional<double> value = TypedNumber(edit, fraction, OutOfRangeText, "Error");
    if (!value)
        return;
    // Example: 70000 or 0 shows the range message, resets the member to 1, refills the fields and
    // writes 1.
    if (*value < 1 || *value > MaxTime) {
        ShowMessageBox(OutOfRangeText, "Error");
        member = 1;
        MembersToControls();
    } else {
        member = static_cast<float>(*value);
    }
    const LinkResult r = Write(reg, RegisterWord(member));
    if (ToolWriteFailed(r))
        Show(LinkErrorText(r));
}

void CJogPostionModDlg::OnAccelTimeChange() {
    TimeEditChange(accel_, m_accelTime, trialrun::AccelTimeRegister, false);
}

void CJogPostionModDlg::OnDecelTimeChange() {
    TimeEditChange(decel_, m_decelTime, trialrun::DecelTimeRegister, false);
}

void CJogPostionModDlg::OnWaitTimeChange() {
    TimeEditChange(waitTime_, m_waitTime, trialrun::WaitTimeRegister, true);
}

void CJogPostionModDlg::OnRunCountChange() {
    if (filling_ || Offline())
        return;
    // A text that is no number gets the plain number message; a number the register cannot hold
    // gets the range message of the window's other fields, and nothing is written.
    const std::optional<double> value = TypedNumber(runCount_, false, NotANumberText, ApplicationTitle);
    if (!value)
        return;
    if (!RunCountInRange(*value)) {
        ShowMessageBox(OutOfRangeText, "Error");
        // The field shows what the drive holds, as the other fields do after their range text.
        filling_ = true;
        // filling_ keeps this refill from re-entering the handler.
        runCount_->setText(IntText(m_runCount));
        filling_ = false;
        return;
    }
    const LinkResult r = Write(trialrun::RunCountRegister, RegisterWord(*value));
    if (ToolWriteFailed(r)) {
        Show(LinkErrorText(r));
        return; // the member keeps the number the drive acknowledged last
    }
    m_runCount = static_cast<float>(*value);
}

void CJogPostionModDlg::OnModeChange() {
    if (Offline())
        return;
    // Every field is read into its member, but only the mode is written.
    ControlsToMembers();
    const LinkResult r = Write(trialrun::RunModeRegister, static_cast<std::uint16_t>(m_mode));
    if (ToolWriteFailed(r))
        Show(LinkErrorText(r));
}

// ---- the run

void CJogPostionModDlg::OnRun() {
    if (Offline())
        return;
    // The start goes to the take-effect register as a command; when it fails, nothing further is
    // read or started.
    if (ToolWriteFailed(Write(trialrun::TakeEffectCommandRegister, trialrun::StartRun, WriteKind::Command))) {
        ShowMessageBox("Error sending run instruction!", "Error");
        return;
    }
    std::uint16_t status = 0;
    // When the status cannot be read, the timer does not start and the button keeps its look.
    if (!Read(trialrun::RunStatusRegister, status))
        return;
    m_runStatus = status;
    runTimer_->start(100);
    SetRunButton(true);
    // Example: limits 10000 and -5000 give a range of 15000 and a tick every 30; a range under 500
    // gives a tick interval of 0.
    const long long distance = std::llabs(static_cast<long long>(m_positiveLimit) - m_negativeLimit);
    const int range = static_cast<int>(std::min<long long>(distance, std::numeric_limits<int>::max()));
    progress_->setRange(0, range);
    progress_->setTickInterval(range / 500);
}

void CJogPostionModDlg::OnTimer() {
    // Offline, this tick is skipped but the timer keeps running.
    if (!DriveOnline)
        return;
    std::uint16_t status = 0;
    if (Read(trialrun::RunStatusRegister, status))
        m_runStatus = status;
    // Status 0 means the run ended: the timer stops, the direction buttons come back and the
    // slider shows the last distance. Any other status keeps them disabled, which also clears a
    // hold through the event filter.
    if (m_runStatus == 0) {
        SetRunButton(false);
        update();
        runTimer_->stop();
        cw_->setEnabled(true);
        ccw_->setEnabled(true);
        const long long d = std::llabs(static_cast<long long>(m_position) - m_positiveLimit);
        progress_->setValue(static_cast<int>(std::min<long long>(d, std::numeric_limits<int>::max())));
    } else {
        cw_->setEnabled(false);
        ccw_->setEnabled(false);
    }
}

// ---- the speed-time profile

void CJogPostionModDlg::OnFormationCurve() {
    // The fields are read first, so the curve uses the typed values, even ones the drive refused
    // or never received.
    ControlsToMembers();
    ProfileInputs inputs{m_speed, m_accelTime, m_decelTime, m_waitTime, m_positiveLimit, m_negativeLimit};
    if (!FormSpeedTimeProfile(m_profile, inputs)) {
        Show("Invalid set value, cannot generate curve!");
        return;
    }
    update();
}

ProfileDrawing CJogPostionModDlg::CurrentDrawing() const {
    // Frame coordinates are taken in the dialog's space, since the drawing reaches past the frame.
    const ClientRect r = RectInDialog(frame_, this);
    ProfileInputs inputs{m_speed, m_accelTime, m_decelTime, m_waitTime, m_positiveLimit, m_negativeLimit};
    // The frame's right and bottom edges are its last pixels, as the window's rectangles count them.
    return DrawSpeedTimeProfile(m_profile, inputs, ProfileFrame{r.left, r.top, r.right, r.bottom}, DpiScale.load());
}

void CJogPostionModDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // Lines keep their own colour and width, arrows are outlined in black and filled in white, and
    // each text is drawn unclipped at its point inside a 400 by 40 box.
    const ProfileDrawing drawing = CurrentDrawing();
    QPainter painter(this);
    for (const ProfileLine& line : drawing.lines) {
        const ProfileColour& c = line.pen.colour;
        painter.setPen(QPen(QColor(c.red, c.green, c.blue), line.pen.width));
        painter.drawLine(line.from.x, line.from.y, line.to.x, line.to.y);
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white); // the device context's default brush
    for (const ProfileArrow& arrow : drawing.arrows) {
        QPolygon polygon;
        for (const ProfilePoint& p : arrow.corners)
            polygon << QPoint(p.x, p.y);
        painter.drawPolygon(polygon);
    }
    painter.setPen(Qt::black);
    for (const ProfileText& text : drawing.texts)
        painter.drawText(QRect(text.at.x, text.at.y, 400, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                         QString::fromStdString(text.text));
}
