/*
 * Runs the download window. A detection worker finds the drive, either serially through the
 * bootloader hooks or, in FOE mode, over EtherCAT; it then connects to the firmware database and
 * lists the chip's builds. Update starts a transfer worker along one path from TransferPaths, plus
 * a progress worker that mirrors percent_ into the bar. Worker code reaches widgets through Post,
 * which runs at once on the GUI thread and queues the call otherwise. DriveOnline is polled by
 * timer1_ and turns the controls back once a drive is lost or a transfer ends; the window refuses
 * to close while either worker runs.
 */
#include "firmware/ui/CQZServoDownloadToolDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "core/ui/ControlIds.h"
#include "core/ui/KeyCommands.h"
#include "core/ui/KeysThatStartNothing.h"
#include "ethercat/CardControlKT.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/EtherCatTransfer.h"
#include "firmware/Reachability.h"
#include "firmware/ui/CFirmwareGridCtrl.h"
#include "platform/MessageBox.h"

namespace {
// Guards connectionDialogRunner: SetConnectionDialogRunner may replace it while a detection worker
// copies it.
std::mutex runnerMutex;
ConnectionDialogRunner connectionDialogRunner;

QFont BoldCjkFont() {
    QFont font(QString::fromUtf8("宋体"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

// Each field gets a control id so that SetControlText and Text can find it by id. A caller that
// needs an editable field turns read-only back off afterwards, as BuildControls does for the
// serial number.
QLineEdit* ReadOnlyEdit(QWidget* parent, int id, bool centred = true) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    if (centred)
        e->setAlignment(Qt::AlignCenter);
    SetControlId(e, id);
    return e;
}
} // namespace

// Wires each transfer kind to its implementation. The EtherCAT path lets the transfer pick the
// newest build for each chip key it meets, and fetch that build's first part.
FirmwareTransferPaths DefaultTransferPaths() {
    FirmwareTransferPaths paths;
    paths.newBootloader = [](CQZServoDownloadToolDlg& w) { return TransferToNewBootloader(w.Reporter()); };
    paths.oldSingle = [](CQZServoDownloadToolDlg& w) { return TransferToOldBootloader(w.Reporter()); };
    paths.oldTwoPart = [](CQZServoDownloadToolDlg& w) { return TransferTwoPartToOldBootloader(w.Reporter()); };
    paths.etherCat = [](CQZServoDownloadToolDlg& w) {
        EtherCatTransferHooks hooks;
        hooks.report = w.Reporter();
        hooks.selectNewestForChip = [&w](std::uint64_t key) { return w.SelectNewestForChip(key); };
        hooks.prepareForChip = [&w](std::uint64_t key, PreparedFirmware& image) {
            // chipKey must be set before the fetch, because FetchVerifiedImage checks and converts
            // the stored checksum with detection_.chipKey.
            w.Detection().chipKey = key;
            return w.FetchVerifiedImage(FirmwarePart::First, image);
        };
        return TransferOverEtherCat(DownloadFacade(), g_CardControlSettings, w.SlaveCount(), hooks);
    };
    return paths;
}

// Built once, on first use, and returned by reference so its members can be replaced.
// BuildControls and OnTimer1 read etherCat to decide whether FOE mode is offered; TransferThread
// reads the chosen path when a transfer starts.
FirmwareTransferPaths& TransferPaths() {
    static FirmwareTransferPaths paths = DefaultTransferPaths();
    return paths;
}

void SetConnectionDialogRunner(ConnectionDialogRunner runner) {
    std::lock_guard lock(runnerMutex);
    connectionDialogRunner = std::move(runner);
}

CQZServoDownloadToolDlg::CQZServoDownloadToolDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("QZServoDownloadTool"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The database is configured from the saved settings before any detection;
    // ConnectFirmwareServer configures it again with fresh settings just before connecting.
    ConfigureFirmwareDatabase(FirmwareDatabase, LoadFirmwareServerSettings());
    // The menu runner is a replaceable hook; OnContextMenuAt calls it instead of exec directly.
    menuRunner_ = [](QMenu& menu, const QPoint& at) { menu.exec(at); };
    BuildControls();
    // OnInitDialog
    progress_->setRange(0, 100);
    // Update stays off until MarkDetected enables it after a successful detection.
    update_->setEnabled(false);
    lanMode_->setChecked(false);
    log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    slaveCount_ = 0;
    grid_->SetSelectionHandler([this](int id) { ShowDescription(id); });
    // Only MarkDetected starts this timer; OnTimer1 stops it itself once DriveOnline is false.
    timer1_ = new QTimer(this);
    connect(timer1_, &QTimer::timeout, this, &CQZServoDownloadToolDlg::OnTimer1);
    // After a detection "Update (F4)" has the focus: one Return would start the transfer. Esc
    // would close the window; the close box is the way out.
    KeysThatStartNothing::Install(this, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape});
}

// The link watch is disabled and stopped before the workers are joined, so its callback no longer
// reaches grid_. The join waits for any worker still running, since each one captures this.
CQZServoDownloadToolDlg::~CQZServoDownloadToolDlg() {
    linkWatch_.SetEnabled(false);
    linkWatch_.Stop();
    JoinWorkers();
    if (FirmwareDatabase.IsConnected())
        FirmwareDatabase.Disconnect();
}

void CQZServoDownloadToolDlg::BuildControls() {
    auto* top = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    serialNo_ = ReadOnlyEdit(this, IDC_SERIAL_NO);
    // The serial number is the only field built by ReadOnlyEdit that is left editable.
    serialNo_->setReadOnly(false);
    online_ = ReadOnlyEdit(this, IDC_ONLINE);
    head->addWidget(new QLabel(QStringLiteral("Serial No:"), this), 0, 0);
    head->addWidget(serialNo_, 0, 1);
    head->addWidget(online_, 0, 2);
    status_ = new QPlainTextEdit(this);
    status_->setReadOnly(true);
    status_->setFont(BoldCjkFont());
    status_->setMaximumHeight(48);
    SetControlId(status_, IDC_STATUS);
    head->addWidget(status_, 0, 3);
    top->addLayout(head);

    auto* middle = new QHBoxLayout;
    auto* gridFrame = new QWidget(this);
    SetControlId(gridFrame, IDC_GRID);
    auto* gridLayout = new QVBoxLayout(gridFrame);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    grid_ = new CFirmwareGridCtrl(gridFrame);
    gridLayout->addWidget(grid_);
    middle->addWidget(gridFrame, 3);

    auto* side = new QVBoxLayout;
    detect_ = new QPushButton(QStringLiteral("Detect(F3)"), this);
    SetControlId(detect_, IDC_DETECT);
    update_ = new QPushButton(QStringLiteral("Update (F4)"), this);
    SetControlId(update_, IDC_UPDATE);
    auto* modeGroup = new QGroupBox(QStringLiteral("Firmware upgrade mode"), this);
    auto* modeLayout = new QVBoxLayout(modeGroup);
    foeMode_ = new QCheckBox(QStringLiteral("FOE mode"), modeGroup);
    SetControlId(foeMode_, IDC_FOE_MODE);
    modeLayout->addWidget(foeMode_);
    auto* serverGroup = new QGroupBox(QStringLiteral("Firmware download server"), this);
    auto* serverLayout = new QVBoxLayout(serverGroup);
    lanMode_ = new QCheckBox(QStringLiteral("LAN Mode"), serverGroup);
    SetControlId(lanMode_, IDC_LAN_MODE);
    serverLayout->addWidget(lanMode_);
    axisGroup_ = new QGroupBox(QStringLiteral("Controlled axis"), this);
    auto* axisLayout = new QVBoxLayout(axisGroup_);
    slaveCountText_ = ReadOnlyEdit(axisGroup_, IDC_SLAVE_COUNT);
    slaveCountText_->setFont(BoldCjkFont());
    axisLayout->addWidget(slaveCountText_);
    // Hidden until FOE mode is checked; OnFoeMode shows it together with the slave count.
    axisGroup_->hide();
    side->addWidget(detect_);
    side->addWidget(update_);
    side->addWidget(modeGroup);
    side->addWidget(serverGroup);
    side->addWidget(axisGroup_);
    side->addStretch(1);
    middle->addLayout(side, 1);
    top->addLayout(middle, 3);

    auto* descRow = new QHBoxLayout;
    descRow->addWidget(new QLabel(QStringLiteral("Detial:"), this));
    description_ = new QPlainTextEdit(this);
    description_->setReadOnly(true);
    description_->setMaximumHeight(60);
    SetControlId(description_, IDC_DESCRIPTION);
    descRow->addWidget(description_);
    top->addLayout(descRow);

    auto* sizes = new QGridLayout;
    firmwareSize_ = ReadOnlyEdit(this, IDC_FIRMWARE_SIZE, false);
    fetchedSize_ = ReadOnlyEdit(this, IDC_FETCHED_SIZE, false);
    sizes->addWidget(new QLabel(QStringLiteral("Firmware size (Byte) :"), this), 0, 0);
    sizes->addWidget(firmwareSize_, 0, 1);
    sizes->addWidget(new QLabel(QStringLiteral("The firmware has been downloaded to local size (Byte) :"), this), 1, 0);
    sizes->addWidget(fetchedSize_, 1, 1);
    top->addLayout(sizes);

    auto* progressRow = new QHBoxLayout;
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    SetControlId(progress_, IDC_PROGRESS);
    percentText_ = ReadOnlyEdit(this, IDC_PERCENT);
    percentText_->setMaximumWidth(70);
    progressRow->addWidget(progress_);
    progressRow->addWidget(percentText_);
    top->addLayout(progressRow);
    top->addWidget(new QLabel(
        QStringLiteral(
            "The progress bar simply shows the progress of the firmware that started being sent to the drive"),
        this));

    top->addWidget(new QLabel(QStringLiteral("Hint:"), this));
    log_ = new QListWidget(this);
    SetControlId(log_, IDC_LOG);
    log_->setMinimumHeight(120);
    top->addWidget(log_, 2);

    connect(detect_, &QPushButton::clicked, this, &CQZServoDownloadToolDlg::OnDetect);
    connect(update_, &QPushButton::clicked, this, &CQZServoDownloadToolDlg::OnUpdate);
    KeyCommands::Install(this,
                         {KeyCommands::ForButton(Qt::Key_F3, detect_), KeyCommands::ForButton(Qt::Key_F4, update_)});
    // foeChecked_ mirrors the box for DetectThread and TransferThread, which read it on worker
    // threads instead of reading the widget.
    connect(foeMode_, &QCheckBox::toggled, this, [this](bool on) {
        foeChecked_ = on;
        OnFoeMode();
    });
    connect(lanMode_, &QCheckBox::toggled, this, [this](bool on) { lanChecked_ = on; });
    // The EtherCAT path offers itself once it exists.
    foeMode_->setEnabled(static_cast<bool>(TransferPaths().etherCat));
    resize(900, 640);
}

// On the dialog's thread, f runs before Post returns. From a worker, f is queued to the dialog's
// event loop and runs later. For that reason callers capture values, not references to locals.
void CQZServoDownloadToolDlg::Post(std::function<void()> f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

// Delivers queued Post calls and other pending events, so a GUI-thread caller sees worker updates
// before it reads controls.
void CQZServoDownloadToolDlg::FlushPosted() {
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::processEvents();
}

// The control is looked up when the posted call runs; ids of other widget kinds are ignored.
void CQZServoDownloadToolDlg::SetControlText(int id, const QString& text) {
    Post([this, id, text] {
        QWidget* w = FindControl(this, id);
        if (auto* line = qobject_cast<QLineEdit*>(w))
            line->setText(text);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            plain->setPlainText(text);
    });
}

// Reads the widgets directly, so it belongs on the GUI thread. An unknown id or an unhandled
// widget kind gives an empty string.
QString CQZServoDownloadToolDlg::Text(int id) const {
    const QWidget* w = FindControl(this, id);
    if (auto* line = qobject_cast<const QLineEdit*>(w))
        return line->text();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return plain->toPlainText();
    if (auto* button = qobject_cast<const QPushButton*>(w))
        return button->text();
    return {};
}

QStringList CQZServoDownloadToolDlg::LogLines() const {
    QStringList lines;
    for (int i = 0; i < log_->count(); ++i)
        lines << log_->item(i)->text();
    return lines;
}

bool CQZServoDownloadToolDlg::FoeModeChecked() const {
    return foeChecked_;
}

// Fields are padded with spaces, not zeros: 9:05:07 becomes " 9: 5: 7" followed by three spaces.
std::string CQZServoDownloadToolDlg::LogStamp(int hour, int minute, int second) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%2d:%2d:%2d   ", hour, minute, second);
    return stamp;
}

// The time is taken on the calling thread when the line is logged, not when the queued append
// runs.
void CQZServoDownloadToolDlg::AppendLog(const std::string& text) {
    const QTime now = QTime::currentTime();
    const QString line = QString::fromStdString(LogStamp(now.hour(), now.minute(), now.second()) + text);
    Post([this, line] {
        log_->addItem(line);
        log_->scrollToBottom();
    });
}

void CQZServoDownloadToolDlg::SetDescription(const std::string& text) {
    SetControlText(IDC_DESCRIPTION, QString::fromStdString(text));
}

void CQZServoDownloadToolDlg::SetStatus(const std::string& text) {
    SetControlText(IDC_STATUS, QString::fromStdString(text));
}

// Ignored while a detection or transfer runs. The previous thread is joined before the member is
// reassigned, because assigning to a joinable std::thread terminates the program.
void CQZServoDownloadToolDlg::OnDetect() {
    if (detectRunning_ || transferRunning_)
        return;
    status_->clear();
    percentText_->clear();
    progress_->setValue(0);
    detect_->setEnabled(false);
    if (detectThread_.joinable())
        detectThread_.join();
    detectRunning_ = true;
    detectThread_ = std::thread([this] {
        DetectThread();
        // Runs after every outcome, detected or not, so Detect and detectRunning_ never stay
        // stuck.
        Post([this] {
            detect_->setEnabled(true);
            detectRunning_ = false;
            emit DetectionFinished();
        });
    });
}

void CQZServoDownloadToolDlg::DetectThread() {
    Post([this] {
        online_->clear();
        status_->clear();
        serialNo_->clear();
        grid_->RemoveAll();
    });
    // Cleared before both branches; only a successful EtherCAT start sets it again.
    slaveCount_ = 0;
    if (foeChecked_) {
        // What an earlier serial detection found (series 23, the chip) must not steer this one.
        detection_.Reset();
        // A negative result ends the detection with DriveOnline false, so Update stays off.
        if (StartEtherCat(DownloadFacade(), g_CardControlSettings, [this](const std::string& t) { AppendLog(t); }) <
            0) {
            DriveOnline = false;
            SetStatus("Network connection failed.");
            return;
        }
        slaveCount_ = DownloadFacade().GetSlaveCount();
        // An EtherCAT detection leaves g_bNewBootloader false, whatever an earlier serial
        // detection set.
        g_bNewBootloader = false;
        // With no slave found, the detection ends without MarkDetected.
        if (slaveCount_ < 1) {
            ShowMessageBox("No drive detected!", ApplicationTitle);
            return;
        }
        SetControlText(IDC_SLAVE_COUNT, QString::number(slaveCount_.load()));
        AppendLog("The server is connecting...");
        // On this path the grid stays empty; SelectNewestForChip fills it during the transfer.
        if (ConnectFirmwareServer()) {
            AppendLog("Server connection successful...");
            MarkDetected();
        }
        return;
    }
    SerialDetectionHooks hooks;
    // The dialog must run on the GUI thread. The worker blocks on the BlockingQueuedConnection
    // until the dialog returns, which is why result can be captured by reference. The runner is
    // copied under the lock so that a replacement cannot race with the call. Without a runner the
    // dialog counts as cancelled.
    hooks.runConnectionDialog = [this]() -> int {
        ConnectionDialogRunner runner;
        {
            std::lock_guard lock(runnerMutex);
            runner = connectionDialogRunner;
        }
        if (!runner)
            return IDCANCEL;
        int result = IDCANCEL;
        QMetaObject::invokeMethod(
            this, [&] { result = runner(this); }, Qt::BlockingQueuedConnection);
        return result;
    };
    // Stops at the first failed step. MarkDetected is reached only with a detected bootloader, a
    // server connection, the chip UID and a non-empty list.
    if (DetectSerialBootloader(detection_, hooks) != SerialDetectionOutcome::Detected)
        return;
    AppendLog("The server is connecting...");
    if (!ConnectFirmwareServer())
        return;
    if (!ReadSerialChipUid(detection_))
        return;
    SetControlText(IDC_SERIAL_NO, QString::fromStdString(ChipUidText(detection_.chipUid)));
    if (!QueryFirmwareList()) {
        AppendLog("No firmware records were queried in the database.");
        return;
    }
    // Enabled before Start. Its callback sets select-first, so the next list fill selects row 0
    // again.
    linkWatch_.SetEnabled(true);
    MarkDetected();
    linkWatch_.Start([this] { grid_->SetSelectFirst(true); });
}

// DriveOnline is set before the posted UI changes, so the immediate OnTimer1 call shows Online.
// The 100 ms timer then keeps checking, and the controls are restored once DriveOnline turns
// false.
void CQZServoDownloadToolDlg::MarkDetected() {
    DriveOnline = true;
    Post([this] {
        detect_->setEnabled(false);
        update_->setEnabled(true);
        foeMode_->setEnabled(false);
        lanMode_->setEnabled(false);
        timer1_->start(100);
        update_->setFocus();
        OnTimer1();
    });
}

// Without LAN mode, the configured host is used (serverChoice_ 1). With LAN mode, the LAN host is
// used only when the gateway answers every ping (serverChoice_ 0); otherwise no host is chosen
// (serverChoice_ 2), which ends at the message below. An open connection is kept as it is.
bool CQZServoDownloadToolDlg::ConnectFirmwareServer() {
    const FirmwareServerSettings settings = LoadFirmwareServerSettings();
    std::string host;
    if (!lanChecked_) {
        serverChoice_ = 1;
        host = settings.host;
    } else {
        PingRequest ping;
        ping.host = settings.lanGateway;
        // A port that is not configured falls back to 3050 for the ping's TCP fallback.
        ping.fallbackTcpPort = settings.port > 0 ? settings.port : 3050;
        // Success needs as many answers as pings sent; an empty gateway skips pinging altogether.
        if (!settings.lanGateway.empty() && PingHost(ping) == ping.count) {
            serverChoice_ = 0;
            host = settings.lanHost;
        } else {
            serverChoice_ = 2;
        }
    }
    // An empty configured host outside LAN mode also ends here.
    if (host.empty()) {
        ShowMessageBox(
            "The database server is not ping. Please confirm that the current network and ping functions are "
            "normal and try again.",
            ApplicationTitle);
        return false;
    }
    if (FirmwareDatabase.IsConnected())
        return true;
    ConfigureFirmwareDatabase(FirmwareDatabase, settings);
    FirmwareDatabase.SetServerName(host);
    if (FirmwareDatabase.ConnectServer(settings.databasePath))
        return true;
    ShowMessageBox("The connection to the database server could not be established", ApplicationTitle);
    return false;
}

// A count of 0 shows the serial-number warning. A negative count or a failed listing empties the
// grid. Otherwise the rows are posted by value, and the result is true only when at least one
// record came back.
bool CQZServoDownloadToolDlg::QueryFirmwareList() {
    const int count = CountChipRecords(FirmwareDatabase, detection_.chipKey);
    if (count == 0) {
        ShowMessageBox("The serial number is abnormal. Please try again or contact the dealer.", "Hint ",
                       MbIcon::Warning);
        return false;
    }
    std::vector<FirmwareRecord> records;
    if (count < 0 || !ListChipRecords(FirmwareDatabase, detection_.chipKey, records)) {
        Post([this] { grid_->RemoveAll(); });
        return false;
    }
    Post([this, records] { grid_->FillRows(records); });
    return !records.empty();
}

// Called on the GUI thread from the grid's selection handler. An unreadable or empty description
// leaves the previous text in place.
void CQZServoDownloadToolDlg::ShowDescription(int recordId) {
    std::string text;
    if (ReadRecordDescription(FirmwareDatabase, recordId, text) && !text.empty())
        SetDescription(text);
}

// Once DriveOnline is false, either because the drive was lost or because ProgressThread ended,
// the timer stops itself and the detection controls come back. FOE mode is offered only when an
// EtherCAT path exists.
void CQZServoDownloadToolDlg::OnTimer1() {
    if (DriveOnline) {
        online_->setText(QStringLiteral("Online"));
        return;
    }
    timer1_->stop();
    online_->setText(QStringLiteral("Offline"));
    update_->setEnabled(false);
    detect_->setEnabled(true);
    foeMode_->setEnabled(static_cast<bool>(TransferPaths().etherCat));
    lanMode_->setEnabled(true);
}

void CQZServoDownloadToolDlg::OnFoeMode() {
    if (foeMode_->isChecked()) {
        axisGroup_->show();
        slaveCountText_->show();
        slaveCountText_->setText(QString::number(slaveCount_.load()));
    } else {
        axisGroup_->hide();
        slaveCountText_->hide();
    }
}

// Ignored while either worker runs. Without FOE mode a grid selection is required; in FOE mode -1
// is allowed, because the EtherCAT path picks its builds through SelectNewestForChip.
void CQZServoDownloadToolDlg::OnUpdate() {
    if (transferRunning_ || detectRunning_)
        return;
    selectedRecordId_ = grid_->SelectedRecordId();
    status_->clear();
    if (selectedRecordId_ < 0 && !foeChecked_) {
        ShowMessageBox("Select the firmware for the specified servo driver.", "Hint", MbIcon::Information);
        return;
    }
    // The watch ends here for good: no later detection in this window starts it again.
    linkWatch_.SetEnabled(false);
    linkWatch_.RequestStop();
    update_->setEnabled(false);
    detect_->setEnabled(false);
    // Both earlier workers are joined before reassignment, as in OnDetect. transferRunning_ is set
    // before either thread starts, so the progress loop does not end at once.
    if (transferThread_.joinable())
        transferThread_.join();
    if (progressThread_.joinable())
        progressThread_.join();
    transferRunning_ = true;
    progressRunning_ = true;
    transferThread_ = std::thread([this] {
        // A transfer that failed after its data went out must not show 100 %.
        if (TransferThread() != TransferVerdict::Success)
            percent_ = 0;
        // Cleared before TransferFinished is posted. The progress worker notices it within 10 ms
        // and shows the final percent.
        transferRunning_ = false;
        Post([this] { emit TransferFinished(); });
    });
    progressThread_ = std::thread([this] { ProgressThread(); });
}

// Paths are chosen in a fixed order: FOE mode first, then the new-bootloader flag, then the series
// identifier. An unset path ends as Failure with a message and sends nothing.
TransferVerdict CQZServoDownloadToolDlg::TransferThread() {
    const FirmwareTransferPaths& paths = TransferPaths();
    const FirmwareTransferPath* path = nullptr;
    // In "FOE mode" the drives were found over EtherCAT; what a serial detection left chooses nothing.
    if (foeChecked_)
        path = &paths.etherCat;
    else if (g_bNewBootloader)
        path = &paths.newBootloader;
    else if (detection_.seriesIdentifier == TwoPartSeries)
        path = &paths.oldTwoPart;
    else
        path = &paths.oldSingle;
    if (!*path) {
        SetStatus("Failure");
        ShowMessageBox(TransferNotAvailableText, "Hint", MbIcon::Information);
        return TransferVerdict::Failure;
    }
    return (*path)(*this);
}

// Each round sets the bar from percent_, waits ScaledWaitMs(1000) (at least 10 ms, slept in 10 ms
// steps so that the end is noticed quickly), then updates the text. The bar moves after the wait
// only at 100. Example: percent_ goes from 40 to 70 during a pause; the bar shows 40, the text
// 70%, and the bar reaches 70 in the next round.
void CQZServoDownloadToolDlg::ProgressThread() {
    percent_ = 0;
    const int pauseMs = std::max(10, ScaledWaitMs(1000));
    do {
        const int p = percent_;
        Post([this, p] { progress_->setValue(p); });
        for (int waited = 0; waited < pauseMs && transferRunning_; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int shown = percent_;
        Post([this, shown] {
            progress_->setValue(shown == 100 ? 100 : progress_->value());
            percentText_->setText(shown == 100 ? QStringLiteral("100%") : QStringLiteral("%1%").arg(shown));
        });
    } while (transferRunning_);
    // What the transfer ended with, failures included.
    const int last = percent_;
    // Shows the last value in both places, 0 after a failure. DriveOnline false then lets OnTimer1
    // restore the controls.
    Post([this, last] {
        progress_->setValue(last);
        percentText_->setText(QStringLiteral("%1%").arg(last));
    });
    DriveOnline = false;
    Post([this] { detect_->setEnabled(true); });
    progressRunning_ = false;
}

// Reads the selected record's blob, updating both size fields as it streams, then reads the stored
// checksum. A failed fetch or checksum read gives NotFetched with no message here. A mismatch
// under the current chip key gives Refused with a warning. prepared is filled only on success and
// is left untouched otherwise.
ImageOutcome CQZServoDownloadToolDlg::FetchVerifiedImage(FirmwarePart part, PreparedFirmware& prepared) {
    const int id = selectedRecordId_;
    std::vector<std::uint8_t> image;
    const bool fetched = FetchFirmwareBlob(
        FirmwareDatabase, id, part, image,
        [this](long long total) { SetControlText(IDC_FIRMWARE_SIZE, QString::number(total)); },
        [this](long long read) { SetControlText(IDC_FETCHED_SIZE, QString::number(read)); });
    if (!fetched)
        return ImageOutcome::NotFetched;
    std::int32_t stored = 0;
    if (!ReadStoredChecksum(FirmwareDatabase, id, part, stored))
        return ImageOutcome::NotFetched;
    if (!ImageMatchesChecksum(image, stored, detection_.chipKey)) {
        ShowMessageBox(ImageChecksumMismatchText, "Hint", MbIcon::Warning);
        return ImageOutcome::Refused;
    }
    prepared.checksum = DriveChecksum(stored, detection_.chipKey);
    prepared.imageBytes = image.size();
    prepared.words = ImageWords(image);
    return ImageOutcome::Ready;
}

// Needs both a Ready image and a counted download; either failure yields no value.
std::optional<PreparedFirmware> CQZServoDownloadToolDlg::PrepareSelectedFirmware(FirmwarePart part) {
    PreparedFirmware prepared;
    if (FetchVerifiedImage(part, prepared) != ImageOutcome::Ready || !CountSelectedDownload())
        return std::nullopt;
    return prepared;
}

// The callbacks capture this, so the reporter must not outlive the window. seriesIdentifier is
// copied now, from the last detection.
TransferReporter CQZServoDownloadToolDlg::Reporter() {
    TransferReporter r;
    r.log = [this](const std::string& text) { AppendLog(text); };
    r.status = [this](const std::string& text) { SetStatus(text); };
    r.percent = [this](int value) { SetPercent(value); };
    r.waitCursor = [this](bool on) {
        Post([on] {
            if (on)
                QApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QApplication::restoreOverrideCursor();
        });
    };
    r.prepare = [this](FirmwarePart part, PreparedFirmware& image) { return FetchVerifiedImage(part, image); };
    r.countDownload = [this] { return CountSelectedDownload(); };
    r.seriesIdentifier = detection_.seriesIdentifier;
    return r;
}

// Called by the EtherCAT transfer for each chip key. It sets detection_.chipKey and
// selectedRecordId_ on the worker at once, so a following fetch uses them, while the grid refill
// is posted. A zero count warns; a negative count, a failed listing or an empty list returns
// false.
bool CQZServoDownloadToolDlg::SelectNewestForChip(std::uint64_t chipKey) {
    detection_.chipKey = chipKey;
    const int count = CountChipRecords(FirmwareDatabase, chipKey);
    if (count == 0)
        ShowMessageBox("The serial number is abnormal. Please try again or contact the dealer.", "Hint ",
                       MbIcon::Warning);
    std::vector<FirmwareRecord> records;
    if (count <= 0 || !ListChipRecords(FirmwareDatabase, chipKey, records) || records.empty())
        return false;
    selectedRecordId_ = records.front().id; // the newest build of this chip
    Post([this, records] {
        grid_->SetSelectFirst(true);
        grid_->FillRows(records);
    });
    return true;
}

// The list is read again so the grid shows the new download count; its result does not change the
// return value.
bool CQZServoDownloadToolDlg::CountSelectedDownload() {
    if (!CountDownload(FirmwareDatabase, selectedRecordId_))
        return false;
    QueryFirmwareList();
    return true;
}

// Only right-clicks inside the log open the menu, and true tells the caller the position was
// handled.
bool CQZServoDownloadToolDlg::OnContextMenuAt(const QPoint& globalPos) {
    const QRect logRect(log_->mapToGlobal(QPoint(0, 0)), log_->size());
    if (!logRect.contains(globalPos))
        return false;
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("Remove"));
    remove->setData(ID_REMOVE);
    connect(remove, &QAction::triggered, this, &CQZServoDownloadToolDlg::OnRemove);
    menuRunner_(menu, globalPos);
    return true;
}

void CQZServoDownloadToolDlg::OnRemove() {
    log_->clear();
}

void CQZServoDownloadToolDlg::contextMenuEvent(QContextMenuEvent* event) {
    OnContextMenuAt(event->globalPos());
}

// Refuses while either worker runs. Otherwise it stops the link watch, joins the workers, stops
// the timer, clears DownloadFastTiming and uninitialises the EtherCAT facade on every close.
bool CQZServoDownloadToolDlg::OnClose() {
    if (detectRunning_ || transferRunning_) {
        ShowMessageBox("The window can not be closed until the detection or update process is completed.", "Hint",
                       MbIcon::Information);
        return false;
    }
    linkWatch_.SetEnabled(false);
    linkWatch_.Stop();
    JoinWorkers();
    timer1_->stop();
    DownloadFastTiming = false;
    DownloadFacade().UnInit(); // also when the master was never started
    return true;
}

void CQZServoDownloadToolDlg::JoinWorkers() {
    for (std::thread* t : {&detectThread_, &transferThread_, &progressThread_})
        if (t->joinable())
            t->join();
}

void CQZServoDownloadToolDlg::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open when OnClose refuses.
    if (!OnClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Esc never closes the window; the close box goes through OnClose.
void CQZServoDownloadToolDlg::reject() {
    // The dialog is dismissed only when OnClose agrees.
    if (OnClose())
        QDialog::reject();
}
