#pragma once
// The pages of the main view's tabs as far as the view drives them: the status monitor list,
// the alarm tree, the state-machine page and the IO-state page. The diagnostics subsystem
// brings the full pages with these operations.
#include <QWidget>
#include <array>

#include "platform/Messaging.h"

class QTreeWidget;
class QLabel;

// "Deivice Monitor": the monitor values of the current axis from TB_SERVO_MONITOR.
class PAGE01 : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDD = 166;
    explicit PAGE01(QWidget* parent = nullptr);

    // Opens the parameter database (the program's first opening of it); false after the box
    // "Connection to database failed".
    bool OnInitDialog();
    void ClearValueList();
    void ReloadValueList();
    void RefreshValues();

    int RowCount() const;
    QString RowText(int row, int column) const; // columns: 0 name, 1 value, 2 unit

private:
    bool LoadRows(bool rebuild);
    QTreeWidget* list_ = nullptr;
};

// "Alarm": the current alarm of the selected axis.
class PAGE02 : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDD = 167;
    explicit PAGE02(QWidget* parent = nullptr);

    void ClearAlarmTree();
    void RefreshAlarm();
    // The remembered alarm state: the last alarm code (-1 none) and three change markers.
    void ResetAlarmState() { alarmState_ = {-1, 0, 0, 0}; }
    const std::array<int, 4>& AlarmState() const { return alarmState_; }
    bool broughtToFront = false;

    int ItemCount() const;

private:
    QTreeWidget* tree_ = nullptr;
    std::array<int, 4> alarmState_{-1, 0, 0, 0};
};

// "The state machine": redraws its diagrams in their initial colours on WM_STATE_DIAGRAM_RESET.
class CStateMachineDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDD = 313;
    explicit CStateMachineDlg(QWidget* parent = nullptr);
    WindowHandle Handle() const { return handle_; }
    int ResetCount() const { return resetCount_; }

private:
    WindowHandle handle_ = NoWindow;
    int resetCount_ = 0;
    QLabel* state_ = nullptr;
};

// "IO state".
class CIOStateDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDD = 314;
    explicit CIOStateDlg(QWidget* parent = nullptr);
};
