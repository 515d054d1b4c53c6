#pragma once
// Dialog 337 "Presumption of inertia": has the drive identify the load inertia of the selected
// axis (the motor turns the chosen laps both ways), shows the value and saves it to EEPROM on
// request. While a run lasts, the buttons that start drive work or leave the dialog are
// disabled, and a title-bar close waits for the run's end.
#include <QDialog>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// The typed Y/N confirmation the run asks for when the servo is enabled; the shell installs its
// own (CDlgMotorRestHit). Without one every confirmation counts as declined.
using InertiaConfirmation = std::function<std::string(const std::string& prompt)>;
void SetInertiaConfirmation(InertiaConfirmation confirmation);

class CInertiaSetDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 337;
    static constexpr int IDC_AXIS_TEXT = 1170;
    static constexpr int IDC_PRESUMPTION = 1171;
    static constexpr int IDC_RIGIDITY = 1100;
    static constexpr int IDC_LAPS = 1217;
    static constexpr int IDC_LAMP = 1200;
    static constexpr int IDC_PROGRESS = 1174;
    static constexpr int IDC_STATUS = 1173;
    static constexpr int IDC_IDENTIFIED = 1172;
    static constexpr int IDC_CURRENT = 1197;
    static constexpr int IDC_WRITE = 1198;
    static constexpr int IDC_SAFETY_TEXT = 1195;
    static constexpr int IDC_COMPLETE = 1;
    static constexpr int IDC_NEXT_STEP = 1196;
    static constexpr int IDC_CLOSE = 3;
    // Waits ("[Timing]"): the lamp and axis timer.
    static constexpr const char* TimerKey = "InertiaTimerMs"; // 200

    explicit CInertiaSetDlg(QWidget* parent = nullptr);
    ~CInertiaSetDlg() override;

    void RunInertiaPresumption(); // button 1171
    void OnWriteParameters();     // button 1198
    void OnNextStep();            // button 1196
    void OnTimer();               // timer 1

    bool Running() const { return running_; }
    bool LampLit() const { return lampLit_; }
    QString StatusText() const;
    QColor StatusColour() const;

    QLabel* AxisText() const { return axis_; }
    QPushButton* PresumptionButton() const { return run_; }
    QComboBox* RigidityBox() const { return rigidity_; }
    QComboBox* LapsBox() const { return laps_; }
    QProgressBar* Progress() const { return progress_; }
    QLineEdit* IdentifiedEdit() const { return identified_; }
    QLineEdit* CurrentEdit() const { return current_; }
    QPushButton* WriteButton() const { return write_; }
    QPushButton* CompleteButton() const { return complete_; }
    QPushButton* NextStepButton() const { return next_; }
    QPushButton* CloseButton() const { return close_; }
    QLabel* SafetyText() const { return safety_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SetStatus(const QString& text);
    void SetLamp(bool lit);
    void SetRunning(bool running);
    void ShowCurrentInertia();

    QLabel* axis_ = nullptr;
    QPushButton* run_ = nullptr;
    QComboBox* rigidity_ = nullptr;
    QComboBox* laps_ = nullptr;
    QLabel* lamp_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QLineEdit* identified_ = nullptr;
    QLineEdit* current_ = nullptr;
    QPushButton* write_ = nullptr;
    QLabel* safety_ = nullptr;
    QPushButton* complete_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* close_ = nullptr;
    QTimer* timer_ = nullptr;
    bool running_ = false;
    bool closeAfterRun_ = false;
    bool lampLit_ = false;
};
