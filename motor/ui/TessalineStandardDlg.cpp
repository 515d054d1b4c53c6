/*
 * Builds the encoder tool window: a header showing servo status, drive text and a connect button,
 * over a tab widget holding the motor page and the current-loop page. It keeps that header in step
 * with the drive link. Three routes bring the window online: the check at construction when the
 * port is already open and the drive online, the connect button, and the 100 ms status timer,
 * which repaints online or offline from the shared DriveOnline flag. Going online runs
 * OnlineSteps, which enables both pages and resumes the watchdog. Every link-loss source
 * (watchdog, pages, link-loss watch, adapter removal) ends in LinkLost, which acts once per online
 * session and closes the window. The two pages share one operation queue, so a switch to the
 * current-loop page during an operation puts its gains read off until the queue is idle.
 */
#include "TessalineStandardDlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/LinkLostPath.h"
#include "core/Messages.h"
#include "core/OwedWrites.h"
#include "core/ProgramState.h"
#include "core/ui/ControlIds.h"
#include "core/ui/KeysThatStartNothing.h"
#include "core/ui/LinkLossWatch.h"
#include "motor/EncoderIdentification.h"
#include "motor/ui/AdjustCurrentLoopPropertyPage.h"
#include "motor/ui/MotorEncoderOperatePropertyPage.h"
#include "platform/DeviceRemovalWatcher.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatform.h"

namespace {
constexpr const char* OfflineText = "Offline";
constexpr const char* UnknownModelText = "Unknown Model No";
constexpr const char* LinkLostText = "Port closed by disconnection,exiting encoder module";

// Sets text and colour together, so each status change made through here replaces the previous
// colour; the colour is any value a Qt style sheet accepts, such as the "#RRGGBB" forms used
// below.
void SetStatus(QLabel* label, const QString& text, const char* colour) {
    label->setText(text);
    label->setStyleSheet(QString("color: %1;").arg(colour));
}
} // namespace

// connectDialog may be empty; OnConnect then takes IDCANCEL as its result.
TessalineStandardDlg::TessalineStandardDlg(QWidget* parent, ConnectDialogRunner connectDialog)
    : QDialog(parent), connectDialog_(std::move(connectDialog)), title_(EncoderToolInitialTitle) {
    setObjectName("TessalineStandardDlg");
    resize(900, 700);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    auto* statusLabel = new QLabel("Servo Status:", this);
    SetControlId(statusLabel, IDC_STATUS_LABEL);
    status_ = new QLabel(this);
    status_->setAlignment(Qt::AlignCenter);
    status_->setMinimumWidth(260);
    SetControlId(status_, IDC_STATUS);
    auto* infoLabel = new QLabel("Servo Info:", this);
    SetControlId(infoLabel, IDC_INFO_LABEL);
    driveText_ = new QLabel(this);
    driveText_->setAlignment(Qt::AlignCenter);
    driveText_->setMinimumWidth(260);
    SetControlId(driveText_, IDC_DRIVE_TEXT);
    connect_ = new QPushButton("Connect to Servo Drive", this);
    SetControlId(connect_, IDC_CONNECT);
    connect(connect_, &QPushButton::clicked, this, [this] { OnConnect(); });

    tabs_ = new QTabWidget(this);
    SetControlId(tabs_, IDC_PAGE_FRAME);

    auto* header = new QHBoxLayout;
    header->addWidget(statusLabel);
    header->addWidget(status_);
    header->addSpacing(20);
    header->addWidget(infoLabel);
    header->addWidget(driveText_, 1);
    header->addWidget(connect_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(tabs_, 1);

    // Registered before the pages are built, because the motor page receives this handle through
    // SetToolWindow below; OnMessage handles the encoder write result.
    handle_ = RegisterMessageTarget(this, [this](const WindowMessage& m) { return OnMessage(m); });
    WatchForLinkLoss(this, [this] { LinkLost(); });
    // Its buttons write the motor parameters, set the encoder zero and run a current step: Return
    // in a list, a grid or on a button presses none of them.
    KeysThatStartNothing::InstallToolKeys(this);

    motorPage_ = new CMotorEncoderOperatePropertyPage(MotorDatabase, tabs_);
    currentLoopPage_ = new CAdjustCurrentLoopPropertyPage(MotorDatabase, tabs_);
    tabs_->addTab(motorPage_, motorPage_->windowTitle());
    tabs_->addTab(currentLoopPage_, currentLoopPage_->windowTitle());
    tabs_->setCurrentWidget(motorPage_);
    motorPage_->SetToolWindow(handle_);
    motorPage_->SetLinkLostHandler([this] { LinkLost(); });
    currentLoopPage_->SetLinkLostHandler([this] { LinkLost(); });
    // One operation at a time across both pages, whichever is shown.
    motorPage_->Operations().ShareWith(currentLoopPage_->Operations());
    // Each page receives the other's controls through a callback that runs when the page asks, not
    // now; the current-loop page gets the motor page's five operation buttons, in the order
    // listed.
    motorPage_->SetSharedControls([this] { return currentLoopPage_->Controls(); });
    currentLoopPage_->SetSharedControls([this] {
        std::vector<QWidget*> controls;
        for (int id :
             {CMotorEncoderOperatePropertyPage::IDC_WRITE, CMotorEncoderOperatePropertyPage::IDC_ADJUST_ZERO,
              CMotorEncoderOperatePropertyPage::IDC_READ_MOTOR, CMotorEncoderOperatePropertyPage::IDC_CLEAR_MULTI_TURN,
              CMotorEncoderOperatePropertyPage::IDC_CLEAR_ALARM})
            controls.push_back(motorPage_->Button(id));
        return controls;
    });
    // There are three cases. Activating the motor page refreshes it. Activating the current-loop
    // page while an operation runs defers its gains read to WhenIdle, and gainsReadOwed_ keeps
    // repeated switches to one queued read. Otherwise the read runs at once, and a failure
    // switches back to activeTab_ with the tab signals blocked, so that switch does not re-enter
    // this handler.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabs_->widget(index) == motorPage_) {
            motorPage_->OnSetActive();
        } else if (tabs_->widget(index) == currentLoopPage_ && currentLoopPage_->Operations().Running()) {
            // The page's read is a drive request of its own: it follows the running operation.
            if (!gainsReadOwed_) {
                gainsReadOwed_ = true;
                // The QPointer makes the idle callback do nothing if the window was destroyed
                // before the queue went idle.
                currentLoopPage_->Operations().WhenIdle([self = QPointer<TessalineStandardDlg>(this)] {
                    if (self)
                        self->ReadOwedGains();
                });
            }
        } else if (tabs_->widget(index) == currentLoopPage_ && !currentLoopPage_->ReadCurrentLoopGains()) {
            // A failed read refuses the page.
            const QSignalBlocker blocker(tabs_);
            tabs_->setCurrentIndex(activeTab_);
            return;
        }
        // Records the last accepted tab, which is the one restored when an immediate read fails;
        // in the deferred case it already names the current-loop page.
        activeTab_ = index;
    });

    // Starts offline with both pages disabled; only OnlineSteps enables them.
    SetStatus(status_, OfflineText, "#FF0000");
    driveText_->setText(UnknownModelText);
    SendMessageTo(motorPage_->Handle(), WM_MOTOR_PAGE_DISABLE);
    setWindowTitle(QString::fromStdString(title_));

    // Not started here: OnlineSteps starts it and done stops it; until then only the two single
    // shots below call OnTimer.
    statusTimer_ = new QTimer(this);
    statusTimer_->setInterval(100);
    connect(statusTimer_, &QTimer::timeout, this, [this] { OnTimer(); });

    removals_ = std::make_unique<DeviceRemovalWatcher>();
    // A negative handle means the watcher has no descriptor; no notifier is made, and removals are
    // then never reported to OnDeviceRemoved from here.
    if (removals_->Handle() >= 0) {
        removalNotifier_ = new QSocketNotifier(removals_->Handle(), QSocketNotifier::Read, this);
        connect(removalNotifier_, &QSocketNotifier::activated, this, [this] {
            for (const std::string& node : removals_->TakeRemovedDevices())
                OnDeviceRemoved(node);
        });
    }

    // A link the rest of the program already holds is taken over without the connect dialog.
    if (PortOpen && DriveOnline && IdentifyDrive())
        OnlineSteps();
    QTimer::singleShot(100, this, [this] { OnTimer(); });
    QTimer::singleShot(200, this, [this] { OnTimer(); });
    motorPage_->setFocus();
}

// Runs from WhenIdle. The owed flag is cleared first so a later switch can owe a new read. If the
// user has already left the current-loop page, nothing is read. A failed read moves to the motor
// page rather than to activeTab_, because activeTab_ already names the current-loop page here.
void TessalineStandardDlg::ReadOwedGains() {
    gainsReadOwed_ = false;
    if (tabs_->currentWidget() != currentLoopPage_ || currentLoopPage_->ReadCurrentLoopGains())
        return;
    // A failed read refuses the page, as on a switch.
    const QSignalBlocker blocker(tabs_);
    tabs_->setCurrentWidget(motorPage_);
    activeTab_ = tabs_->currentIndex();
}

TessalineStandardDlg::~TessalineStandardDlg() {
    StopWatchdog();
    UnregisterMessageTarget(handle_);
}

QString TessalineStandardDlg::StatusText() const {
    return status_->text();
}

QString TessalineStandardDlg::DriveText() const {
    return driveText_->text();
}

// An empty drive text leaves the label as it was, initially "Unknown Model No". The result is 1
// even when the line count then cannot be read.
int TessalineStandardDlg::IdentifyDrive() {
    EncoderDriveIdentity identity;
    if (!IdentifyEncoderDrive(identity))
        return 0;
    if (!identity.driveText.empty())
        driveText_->setText(QString::fromStdString(identity.driveText));
    ShowEncoderLineCount();
    return 1;
}

// On a failed read both title_ and the window title stay as they were.
void TessalineStandardDlg::ShowEncoderLineCount() {
    int count = 0;
    if (!ReadEncoderLineCount(count))
        return;
    title_ = EncoderLineCountTitle(count);
    setWindowTitle(QString::fromStdString(title_));
}

// The flags are set first, so the timer's first tick already shows online. The connect button is
// hidden until OnTimer sees DriveOnline drop. linkLost_ is cleared before the watchdog resumes, so
// a loss in this new session reaches LinkLost instead of being swallowed by its guard.
void TessalineStandardDlg::OnlineSteps() {
    LinkWatchEnabled = true;
    DriveOnline = true;
    statusTimer_->start();
    connect_->setEnabled(false);
    connect_->hide();
    SendMessageTo(motorPage_->Handle(), WM_MOTOR_PAGE_REFRESH);
    SendMessageTo(motorPage_->Handle(), WM_MOTOR_PAGE_ENABLE);
    motorPage_->setFocus();
    motorPage_->SetDbButtons(0);
    SendMessageTo(currentLoopPage_->Handle(), WM_CURRENT_LOOP_ENABLE);
    currentLoopPage_->ReadCurrentLoopGains();
    linkLost_ = false;
    QPointer<TessalineStandardDlg> self(this);
    // The handler does not call LinkLost directly but queues the call onto the window; the inner
    // check skips it if the window was destroyed in between.
    watchdog_.SetPortVanishedHandler([self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->LinkLost();
            },
            Qt::QueuedConnection);
    });
    watchdog_.Resume();
}

// Continues only when the runner answers IDCANCEL, and so always when there is no runner. A port
// found by SelectedPortNumber is opened with LinkTransport set to 1; with NoPortFound, whatever
// port is already open is used. After identification, DriveIdentified and the owed writes run
// before the pages are enabled.
void TessalineStandardDlg::OnConnect() {
    const int result = connectDialog_ ? connectDialog_() : IDCANCEL;
    if (result != IDCANCEL)
        return;
    const int port = SelectedPortNumber();
    if (port != NoPortFound) {
        LinkTransport = 1;
        if (OpenDriveLink(port) != 1) {
            PortOpen = false; // the port the link had is closed by the attempt
            DriveOnline = false;
            if (UiLanguage == 0)
                ShowMessageBox("初始化串口设备失败", "信息提示", MbIcon::Information);
            else
                ShowMessageBox("Init COMM device failed", "Information", MbIcon::Information);
            return;
        }
        PortOpen = true;
    }
    if (!PortOpen || !IdentifyDrive())
        return;
    // A held motion cut off by the lost link left the drive turning: its stop is the first write.
    DriveIdentified();
    // OnlineSteps runs only when RunUnlessLinkLost answers true; LinkLost is given as its handler
    // for a lost link.
    if (RunUnlessLinkLost([] { WriteOwed(EncoderToolFamily.load()); }, [this] { LinkLost(); }))
        OnlineSteps();
}

// Repaints from the global DriveOnline on each tick, so the flag dropping anywhere shows here
// within one interval. The axis is named only when AxisCount is at least 2, DeviceFamily is
// nonzero and CurrentAxis is at least 1; for example, axis 2 shows "Online -2 axis is currently
// selected.". Offline ticks disable both pages on every tick, not only on the change.
void TessalineStandardDlg::OnTimer() {
    if (DriveOnline) {
        // An axis is selected only on a drive the main view identified; connected by this
        // window alone there is none to name.
        const int axis = CurrentAxis.load();
        const bool axisSelected = AxisCount >= 2 && DeviceFamily.load() != 0 && axis >= 1;
        const QString text =
            axisSelected ? QString("Online -%1 axis is currently selected.").arg(axis) : QString("Online");
        SetStatus(status_, text, "#24821A");
        return;
    }
    SetStatus(status_, OfflineText, "#FF0000");
    SendMessageTo(currentLoopPage_->Handle(), WM_CURRENT_LOOP_DISABLE);
    SendMessageTo(motorPage_->Handle(), WM_MOTOR_PAGE_DISABLE);
    driveText_->setText(UnknownModelText);
    // The window's own way back online: shown whenever the drive is not.
    connect_->setEnabled(true);
    connect_->show();
}

void TessalineStandardDlg::OnDeviceRemoved(const std::string& deviceNode) {
    // Only the removal of the adapter the link uses concerns the drive; the link is then lost.
    if (!DeviceRemovalWatcher::SameDevice(deviceNode, DriveLinkDevicePath()))
        return;
    LinkLost();
}

// linkLost_ makes the several loss sources lead to one link-lost path until OnlineSteps clears it.
// reject is the step that closes the window, and it reaches done below.
void TessalineStandardDlg::LinkLost() {
    if (linkLost_)
        return;
    linkLost_ = true;
    StopWatchdog(); // first, so no poll in flight sets DriveOnline again
    DriveOnline = false;
    TakeLinkLostPath(NoWindow, LinkLostText, ApplicationTitle, MbIcon::None, [this] { reject(); });
}

// The line count is read again first, whether or not the write succeeded, so the title matches the
// drive after the write.
void TessalineStandardDlg::OnEncoderWriteResult(bool success) {
    ShowEncoderLineCount();
    if (success)
        ShowMessageBox("Encode write operation done successfully!", "Hint", MbIcon::Information);
    else
        ShowMessageBox("Failed to write encoder!", "Hint", MbIcon::Warning);
}

// wParam 1 means success and any other value means failure; the result is 1 for the handled
// message and 0 for all others.
LRESULT TessalineStandardDlg::OnMessage(const WindowMessage& message) {
    if (message.message == WM_ENCODER_WRITE_RESULT) {
        OnEncoderWriteResult(message.wParam == 1);
        return 1;
    }
    return 0;
}

void TessalineStandardDlg::StopWatchdog() {
    watchdog_.Stop();
}

// A dialog can end through either the close event or done, so both clear LinkWatchEnabled and stop
// the watchdog.
void TessalineStandardDlg::closeEvent(QCloseEvent* event) {
    LinkWatchEnabled = false;
    StopWatchdog();
    QDialog::closeEvent(event);
}

// Also stops the status timer, so no tick repaints the window once it has finished.
void TessalineStandardDlg::done(int result) {
    LinkWatchEnabled = false;
    StopWatchdog();
    statusTimer_->stop();
    QDialog::done(result);
}
