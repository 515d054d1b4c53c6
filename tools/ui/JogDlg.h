#pragma once
// The modeless speed-jog window "Trial operation" (dialog 262): switches the servo of the
// selected axis on and turns the motor at the set speed while a direction button is held. It
// saves the trial parameters of every axis when shown, overrides four of them and writes them
// all back when closed; every change is followed by the take-effect handshake.
//
// A held jog always ends with a write of 0 to the jog speed: on release, focus loss, hide,
// close, axis change and link loss, at once even while a handshake is waiting (the stop's own
// handshake follows the running one). The stop is owed in the core (OwedWrites) until the drive
// has taken it, so it outlives the window. A vanished port takes the program's link-lost path
// and closes the window, as does a loss another part of the program met first; the write-back
// of the drive's own settings that the window's close would have made is then owed in the same
// way, after the stop. The program's close closes a shown window as its own close does.
#include <QDialog>

#include "core/DriveCommandHelper.h"
#include "core/OwedWrites.h"
#include "core/ui/ClosesBeforeExit.h"
#include "platform/Messaging.h"
#include "tools/JogParameters.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class CJogDlg : public QDialog, public ClosesBeforeExit {
    Q_OBJECT
public:
    static constexpr int IDD = 262;
    static constexpr int IDC_AXIS_TEXT = 1137;
    static constexpr int IDC_JOG_SPEED = 1138;
    static constexpr int IDC_SERVO = 1139;
    static constexpr int IDC_CCW = 1190;
    static constexpr int IDC_CW = 1191;

    explicit CJogDlg(QWidget* parent = nullptr);
    ~CJogDlg() override;

    int m_jogSpeed = 100;
    bool m_overridesApplied = false;

    QLabel* AxisLabel() const { return axisText_; }
    QLineEdit* SpeedEdit() const { return speedEdit_; }
    QPushButton* ServoButton() const { return servo_; }
    QPushButton* CcwButton() const { return ccw_; }
    QPushButton* CwButton() const { return cw_; }
    bool JogHeld() const { return jogHeld_; }
    bool Busy() const { return busy_ > 0; }
    WindowHandle Handle() const { return handle_; }
    const JogTrial& Trial() const { return trial_; }

    void OnServoButton();
    LRESULT OnJogAxisChanged(int axis);
    void OnJogSpeedChange();
    void OnTimer();
    // A press and a release of a direction button, as the buttons report them.
    void PressDirection(bool clockwise);
    void ReleaseDirection();
    bool CommitParameters();
    bool CommitParametersForAxis(int axis);
    // The close itself: it asks nothing, and waits for running drive work as a close does.
    void CloseBeforeExit() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class BusyScope;
    void OnShowWindow();
    void StandStill(int axis);
    void SwitchServo();
    void SetServoControls(std::uint16_t forcedEnable);
    // The servo state is not known: "Servo On" (a click switches off) and no direction.
    void SetServoUnknown();
    bool RunCommit(int axis);
    // A handler of this window or a command handshake anywhere on the GUI thread is running.
    bool DriveWorkRunning() const;
    // A vanished port (CSerialException) takes the program's link-lost path once and closes
    // the window; f's remaining drive work is dropped. False when the port vanished.
    template <typename F> bool Guard(F f);
    void LinkLost();
    void EndHeldJog();
    void SendStop(const OwedWrite& stop);
    void RunDeferred();
    void UpdateBusyControls();

    QLabel* axisText_ = nullptr;
    QLineEdit* speedEdit_ = nullptr;
    QPushButton* servo_ = nullptr;
    QPushButton* ccw_ = nullptr;
    QPushButton* cw_ = nullptr;
    QTimer* timer_ = nullptr;
    WindowHandle handle_ = NoWindow;
    DriveCommandHelper helper_;

    int busy_ = 0;
    bool commitRunning_ = false;
    bool jogHeld_ = false;
    bool linkLost_ = false;
    bool destroying_ = false;
    int heldAxis_ = 1;
    OwedWrite heldStop_; // made at the press: the family and layout may be gone by the stop
    bool closePending_ = false;
    int pendingAxis_ = 0;
    // The drive's own values and what the trial changed, for the drive the trial began on (the
    // lost link clears the program's family before the window hears of it).
    JogTrial trial_;
};
