#pragma once
// The modeless position trial-run window "Trial run (position mode)" (dialog 1269): puts the
// axis into the drive's position inching mode, inches it while a direction button is held,
// takes the current position as positive and negative limit and lets the drive run between
// them; "Formation curve " draws the planned speed-time profile into frame 1286.
//
// PositionMonitorThread sends the inching word every pass while a button is held and reads the
// position; it idles while the window is hidden and is joined when the window goes. Its
// results reach the widgets through queued calls on the GUI thread. A link loss ends inching and
// owes the drive the leaving of inching mode (OwedWrites) the window's close would have written,
// written once the drive is back; the window's next showing or activation starts a new worker.
// The program's close leaves the mode as the window's close does, without its question.
#include <QDialog>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "core/ui/ClosesBeforeExit.h"
#include "platform/Messaging.h"
#include "tools/SpeedTimeProfile.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

class CJogPostionModDlg : public QDialog, public ClosesBeforeExit {
    Q_OBJECT
public:
    static constexpr int IDD = 1269;
    static constexpr int IDC_AXIS_TEXT = 1170;
    static constexpr int IDC_SPEED = 1280;
    static constexpr int IDC_ACCEL = 1281;
    static constexpr int IDC_DECEL = 1282;
    static constexpr int IDC_SERVO = 1272;
    static constexpr int IDC_CCW = 1271;
    static constexpr int IDC_CW = 1270;
    static constexpr int IDC_POSITIVE_LIMIT = 1275;
    static constexpr int IDC_POSITION = 1276;
    static constexpr int IDC_NEGATIVE_LIMIT = 1277;
    static constexpr int IDC_SET_POSITIVE = 1278;
    static constexpr int IDC_SET_NEGATIVE = 1279;
    static constexpr int IDC_MODE = 1273;
    static constexpr int IDC_RUN_COUNT = 1274;
    static constexpr int IDC_WAIT_TIME = 1290;
    static constexpr int IDC_RUN = 1284;
    static constexpr int IDC_FORMATION_CURVE = 1285;
    static constexpr int IDC_PROFILE_FRAME = 1286;
    static constexpr int IDC_PROGRESS = 1287;
    static constexpr int IDC_WARNING = 1194;
    static constexpr int IDC_ATTENTION = 1195;
    // The controls the servo state enables (1274, 1290 and 1285 stay enabled).
    static constexpr int ServoControls[9] = {1270, 1271, 1280, 1281, 1282, 1273, 1284, 1278, 1279};

    explicit CJogPostionModDlg(QWidget* parent = nullptr);
    ~CJogPostionModDlg() override;

    float m_speed = 1;
    float m_accelTime = 1;
    float m_decelTime = 1;
    float m_runCount = 0;
    float m_waitTime = 0;
    int m_mode = 0;
    int m_positiveLimit = 0;
    int m_negativeLimit = 0;
    std::atomic<int> m_position{0};
    std::atomic<int> m_runStatus{0};
    std::atomic<bool> m_positionModeActive{false};
    std::atomic<bool> m_ccwHeld{false};
    std::atomic<bool> m_cwHeld{false};
    std::atomic<bool> m_monitorRunning{true};
    SpeedTimeProfile m_profile;

    QWidget* Control(int id) const;
    QString PositionText() const { return m_positionText; }
    bool RunTimerActive() const;
    WindowHandle Handle() const { return handle_; }
    // Worker passes and position reads so far (tests wait on them).
    int WorkerPasses() const { return passes_; }
    int PositionReads() const { return positionReads_; }
    bool WorkerEnded() const { return workerEnded_; }
    ProfileDrawing CurrentDrawing() const;

    void RefreshServoState();
    bool SetPositionMode(bool enter);
    void OnServoButton();
    void OnSetPositiveLimit();
    void OnSetNegativeLimit();
    void OnSpeedChange();
    void OnAccelTimeChange();
    void OnDecelTimeChange();
    void OnWaitTimeChange();
    void OnRunCountChange();
    void OnModeChange();
    void OnRun();
    void OnTimer();
    void OnFormationCurve();
    LRESULT OnPosRunAxisChanged(int axis);
    void MembersToControls();
    void ControlsToMembers();
    // The close with Yes for its answer: the window cannot stay open when the program goes.
    void CloseBeforeExit() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnShowWindow();
    void PositionMonitorThread();
    void RestartEndedWorker();
    void ReleaseInching();
    void ShowPosition(int position, std::uint16_t high, std::uint16_t low);
    void SetRunButton(bool running);
    void SetServoLook(bool on);
    bool Offline();
    // The edit's number; a text that is none is refused with the field's own text (caption
    // given), and an empty one is being typed: nothing then, and the value stays.
    std::optional<double> TypedNumber(QLineEdit* edit, bool fraction, const char* refusal, const char* caption);
    void TimeEditChange(QLineEdit* edit, float& member, std::uint16_t reg, bool fraction);
    void SetLimit(bool positive);
    void WaitPass(int ms);
    void HideWindow();
    // A vanished port (CSerialException) takes the program's link-lost path once and hides the
    // window; false when it did.
    template <typename F> bool Guard(F f);
    void LinkLost();
    void EndWorkerOnLostLink();

    QLabel* axisText_ = nullptr;
    QLineEdit* speed_ = nullptr;
    QLineEdit* accel_ = nullptr;
    QLineEdit* decel_ = nullptr;
    QPushButton* servo_ = nullptr;
    QPushButton* ccw_ = nullptr;
    QPushButton* cw_ = nullptr;
    QLineEdit* positiveLimit_ = nullptr;
    QLineEdit* position_ = nullptr;
    QLineEdit* negativeLimit_ = nullptr;
    QPushButton* setPositive_ = nullptr;
    QPushButton* setNegative_ = nullptr;
    QComboBox* mode_ = nullptr;
    QLineEdit* runCount_ = nullptr;
    QLineEdit* waitTime_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* formationCurve_ = nullptr;
    QFrame* frame_ = nullptr;
    QSlider* progress_ = nullptr;
    QTimer* runTimer_ = nullptr;
    WindowHandle handle_ = NoWindow;

    QString m_positionText = QStringLiteral("0");
    std::atomic<std::uint16_t> positionHigh_{0};
    std::atomic<std::uint16_t> positionLow_{0};
    bool filling_ = false; // the window itself is writing its edits
    bool busy_ = false;
    bool linkLost_ = false;
    bool closingForExit_ = false;

    std::atomic<bool> shown_{false};
    int positionModeFamily_ = 0; // the drive the mode was entered on, for a leave owed later
    std::atomic<int> passes_{0};
    std::atomic<int> positionReads_{0};
    std::atomic<bool> workerEnded_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::thread worker_;
};
