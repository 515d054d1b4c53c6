#pragma once
// The modal firmware download window ("QZServoDownloadTool"): "Detect(F3)" finds the drive's
// bootloader and chip and lists the builds stored for that chip; "Update (F4)" loads the chosen
// build. Detection, link watch, transfer and progress run on workers of the window; every
// widget change is handed to the GUI thread, and every worker is joined before the window goes.
#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "firmware/DriveDetection.h"
#include "firmware/FirmwareCatalogue.h"
#include "firmware/SerialTransfer.h"

class CFirmwareGridCtrl;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class CQZServoDownloadToolDlg;

// A transfer path (new bootloader, old bootloader single or two-part, EtherCAT): runs on the
// transfer worker, reports through the window and returns its verdict.
using FirmwareTransferPath = std::function<TransferVerdict(CQZServoDownloadToolDlg& window)>;
struct FirmwareTransferPaths {
    FirmwareTransferPath newBootloader;
    FirmwareTransferPath oldSingle;
    FirmwareTransferPath oldTwoPart;
    FirmwareTransferPath etherCat;
};
FirmwareTransferPaths& TransferPaths();
// The paths this build has: the serial ones; the EtherCAT path comes with "FOE mode".
FirmwareTransferPaths DefaultTransferPaths();

// The shell hands over the quiet "Connection Setting" dialog; it returns the dialog's result.
using ConnectionDialogRunner = std::function<int(QWidget* parent)>;
void SetConnectionDialogRunner(ConnectionDialogRunner runner);

class CQZServoDownloadToolDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 228;
    static constexpr int IDC_SERIAL_NO = 1208;
    static constexpr int IDC_ONLINE = 1209;
    static constexpr int IDC_STATUS = 1210;
    static constexpr int IDC_DESCRIPTION = 1211;
    static constexpr int IDC_GRID = 1189;
    static constexpr int IDC_PROGRESS = 1083;
    static constexpr int IDC_PERCENT = 1135;
    static constexpr int IDC_DETECT = 1245;
    static constexpr int IDC_UPDATE = 1246;
    static constexpr int IDC_FOE_MODE = 1133;
    static constexpr int IDC_LAN_MODE = 1205;
    static constexpr int IDC_AXIS_GROUP = 1156;
    static constexpr int IDC_SLAVE_COUNT = 1155;
    static constexpr int IDC_LOG = 1088;
    static constexpr int IDC_FIRMWARE_SIZE = 1295;
    static constexpr int IDC_FETCHED_SIZE = 1296;
    static constexpr int ID_REMOVE = 1335;

    explicit CQZServoDownloadToolDlg(QWidget* parent = nullptr);
    ~CQZServoDownloadToolDlg() override;

    // Handlers, also called by tests.
    void OnDetect();
    void OnUpdate();
    void OnFoeMode();
    void OnTimer1();
    // A menu at globalPos when it lies inside the log list; true when one was offered.
    bool OnContextMenuAt(const QPoint& globalPos);
    void OnRemove();
    // The close box; false when refused.
    bool OnClose();

    // "%2d:%2d:%2d   " + text, at the end of the log; from any thread.
    void AppendLog(const std::string& text);
    static std::string LogStamp(int hour, int minute, int second);
    void SetDescription(const std::string& text);
    void SetStatus(const std::string& text);
    void SetPercent(int value) { percent_ = value; }

    bool DetectRunning() const { return detectRunning_; }
    bool TransferRunning() const { return transferRunning_; }
    bool LinkWatchRunning() const { return linkWatch_.Running(); }
    bool FoeModeChecked() const;
    DetectionState& Detection() { return detection_; }
    CFirmwareGridCtrl& Grid() { return *grid_; }
    // The FIRMWAREID chosen for the transfer (-1 none).
    int SelectedRecordId() const { return selectedRecordId_; }

    // Transfer helpers: the selected build's image (FIRMWARE or FIRMWARE2) into image, checked
    // against its stored checksum; and the download counter with the list read again. Both
    // report failures.
    ImageOutcome FetchVerifiedImage(FirmwarePart part, PreparedFirmware& image);
    bool CountSelectedDownload();
    // "FOE mode": the chip's builds listed and the newest chosen; false after a reported failure.
    bool SelectNewestForChip(std::uint64_t chipKey);
    int SlaveCount() const { return slaveCount_; }
    // What a transfer path reports through: log, status, percent, wait cursor, image, counter.
    TransferReporter Reporter();
    // Both, in that order: nothing is counted for an image that fails its check.
    std::optional<PreparedFirmware> PrepareSelectedFirmware(FirmwarePart part);

    // Waits until the GUI thread has handled everything posted so far (tests).
    void FlushPosted();
    // Replaces the pop-up menu's exec (tests).
    void SetMenuRunner(std::function<void(QMenu&, const QPoint&)> runner) { menuRunner_ = std::move(runner); }

    QString Text(int controlId) const;
    QStringList LogLines() const;

signals:
    void DetectionFinished();
    void TransferFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;

private:
    void BuildControls();
    void Post(std::function<void()> f);
    void DetectThread();
    TransferVerdict TransferThread();
    void ProgressThread();
    bool ConnectFirmwareServer();
    bool QueryFirmwareList();
    void MarkDetected();
    void ShowDescription(int recordId);
    void SetControlText(int id, const QString& text);
    void JoinWorkers();

    CFirmwareGridCtrl* grid_ = nullptr;
    QLineEdit* serialNo_ = nullptr;
    QLineEdit* online_ = nullptr;
    QPlainTextEdit* status_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLineEdit* percentText_ = nullptr;
    QPushButton* detect_ = nullptr;
    QPushButton* update_ = nullptr;
    QCheckBox* foeMode_ = nullptr;
    QCheckBox* lanMode_ = nullptr;
    QGroupBox* axisGroup_ = nullptr;
    QLineEdit* slaveCountText_ = nullptr;
    QListWidget* log_ = nullptr;
    QLineEdit* firmwareSize_ = nullptr;
    QLineEdit* fetchedSize_ = nullptr;
    QTimer* timer1_ = nullptr;
    std::function<void(QMenu&, const QPoint&)> menuRunner_;

    DetectionState detection_;
    FirmwareLinkWatch linkWatch_;
    std::atomic<bool> detectRunning_{false};
    std::atomic<bool> transferRunning_{false};
    std::atomic<bool> progressRunning_{false};
    std::atomic<int> percent_{0};
    std::atomic<int> slaveCount_{0};
    std::atomic<int> serverChoice_{1};
    std::atomic<int> selectedRecordId_{-1};
    std::atomic<bool> lanChecked_{false};
    std::atomic<bool> foeChecked_{false};
    std::thread detectThread_;
    std::thread transferThread_;
    std::thread progressThread_;
};

// The window's text for a missing transfer path.
constexpr const char* TransferNotAvailableText = "This firmware transfer is not available in this version.";
