#pragma once
// The main view of the MDI child: the hub of the connection state. It identifies the connected
// drive, sets the family globals, keeps the monitor table of the parameter database up to date
// and hosts the monitor, alarm, state-machine and IO-state pages in two tab windows.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "platform/Messaging.h"

class QSplitter;
class QTabWidget;
class QTimer;
class PAGE01;
class PAGE02;
class CStateMachineDlg;
class CIOStateDlg;

class CVelmoraStandardEnView : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDD = 101;

    explicit CVelmoraStandardEnView(QWidget* parent = nullptr);
    ~CVelmoraStandardEnView() override;

    WindowHandle Handle() const { return handle_; }

    LRESULT OnConnectionState(WPARAM wParam, LPARAM lParam);
    // 1 when the family exists (and, online, its model registers could be read), else 0.
    int IdentifyDevice(int familyCode);
    int SetAxisCount();
    static QString FormatBitSigns(std::int32_t value, int n);

    LRESULT OnAlarmRefresh(WPARAM wParam);
    LRESULT OnServoOffline(LPARAM lParam);
    LRESULT OnAxisAlarmMarks();
    LRESULT OnActiveTabChanged(int index);

    void AddPageTabs();
    void SetTabStyle(int n);
    void SetTabAutoColor(bool on);

    QTabWidget* LeftTabs() const { return leftTabs_; }
    QTabWidget* RightTabs() const { return rightTabs_; }
    QSplitter* PaneSplitter() const { return splitter_; }
    PAGE01& MonitorPage() const { return *page01_; }
    PAGE02& AlarmPage() const { return *page02_; }
    CStateMachineDlg& StateMachinePage() const { return *stateMachine_; }
    CIOStateDlg& IoStatePage() const { return *ioState_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    LRESULT OnMessage(const WindowMessage& message);
    void IdentifyConnectedDrive();
    void LeaveUnidentified();
    void OnLinkLost();
    void OnOfflineMode();
    void OnAxisChanged(int axis);
    void OnMonitorValues();
    void OnReplyTimeout();
    void SetTabCaptions(const QString& monitor, const QString& alarm, const QString& state, const QString& io);
    bool ApplyProSubCode(int code, int subCode);
    void ResetStateDiagrams();
    void RetryOwed();
    // Writes what the drive of the family is owed; the user hears once of settings put back.
    void WriteOwedAndTell(int family);
    void TellOwedReport();

    WindowHandle handle_ = NoWindow;
    QSplitter* splitter_ = nullptr;
    bool panesMoved_ = false;
    QTabWidget* leftTabs_ = nullptr;
    QTabWidget* rightTabs_ = nullptr;
    PAGE01* page01_ = nullptr;
    PAGE02* page02_ = nullptr;
    CStateMachineDlg* stateMachine_ = nullptr;
    CIOStateDlg* ioState_ = nullptr;
    bool tabImages_ = true;
    QTimer* owedRetry_ = nullptr;
};
