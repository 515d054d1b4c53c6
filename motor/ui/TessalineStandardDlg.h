#pragma once
// The encoder-software tool window: whether and which drive is online, the encoder tool's own
// identification and connect button, its link watchdog, and the motor page.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "motor/LinkWatchdog.h"
#include "platform/Messaging.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class QSocketNotifier;
class CMotorEncoderOperatePropertyPage;
class CAdjustCurrentLoopPropertyPage;
class DeviceRemovalWatcher;

class TessalineStandardDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 229;
    enum : int {
        IDC_PAGE_FRAME = 1108,
        IDC_STATUS_LABEL = 1145,
        IDC_STATUS = 1007,
        IDC_INFO_LABEL = 317,
        IDC_DRIVE_TEXT = 1008,
        IDC_CONNECT = 1009,
    };

    // Runs the "Connection Setting" dialog modally and answers its result (the shell's).
    using ConnectDialogRunner = std::function<int()>;

    explicit TessalineStandardDlg(QWidget* parent = nullptr, ConnectDialogRunner connectDialog = {});
    ~TessalineStandardDlg() override;

    WindowHandle Handle() const { return handle_; }
    CMotorEncoderOperatePropertyPage& MotorPage() { return *motorPage_; }
    CAdjustCurrentLoopPropertyPage& CurrentLoopPage() { return *currentLoopPage_; }
    QTabWidget& Pages() { return *tabs_; }
    QString StatusText() const;
    QString DriveText() const;
    const LinkWatchdog& Watchdog() const { return watchdog_; }

    // 1 identified, 0 not.
    int IdentifyDrive();
    void ShowEncoderLineCount();
    void OnConnect();
    // One tick of the status timers.
    void OnTimer();
    // A device node the kernel removed (the watcher's report; tests call it directly).
    void OnDeviceRemoved(const std::string& deviceNode);
    void OnEncoderWriteResult(bool success);
    // The standard link-lost path: watchdog joined, main view told, link closed, window closed.
    void LinkLost();
    LRESULT OnMessage(const WindowMessage& message);

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void OnlineSteps();
    void StopWatchdog();
    void ReadOwedGains();

    WindowHandle handle_ = NoWindow;
    QLabel* status_ = nullptr;
    QLabel* driveText_ = nullptr;
    QPushButton* connect_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    CMotorEncoderOperatePropertyPage* motorPage_ = nullptr;
    CAdjustCurrentLoopPropertyPage* currentLoopPage_ = nullptr;
    int activeTab_ = 0;
    bool gainsReadOwed_ = false; // a switch to the current-loop page came during an operation
    QTimer* statusTimer_ = nullptr;
    ConnectDialogRunner connectDialog_;
    LinkWatchdog watchdog_;
    bool linkLost_ = false;
    std::unique_ptr<DeviceRemovalWatcher> removals_;
    QSocketNotifier* removalNotifier_ = nullptr;
    std::string title_;
};
