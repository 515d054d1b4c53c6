#pragma once
// The page "Current Loop KP/KI Adjustment": the drive's current-loop gains, their update in
// the drive and with the identified motor model, and the current step response on a chart with
// its 90 % point, saved as a picture in "Photo".
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/ui/SelfResizeWindow.h"
#include "motor/ui/DriveOperationRunner.h"
#include "platform/Messaging.h"

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class CFirebirdDatabase;
class StepResponseChart;

class CAdjustCurrentLoopPropertyPage : public QWidget, public CSelfResizeWindow {
    Q_OBJECT
public:
    static constexpr int IDD = 230;
    enum : int {
        IDC_UPDATE = 1002,
        IDC_READ_PARAMETER = 1003,
        IDC_CHART = 1004,
        IDC_CLEAR_CHART = 1005,
        IDC_KP = 1006,
        IDC_KI = 1007,
        IDC_KP_SPIN = 1015,
        IDC_KI_SPIN = 1016,
        IDC_GROUP = 1145,
    };

    explicit CAdjustCurrentLoopPropertyPage(CFirebirdDatabase& db, QWidget* parent = nullptr);
    ~CAdjustCurrentLoopPropertyPage() override;

    WindowHandle Handle() const { return handle_; }
    StepResponseChart& Chart() { return *chart_; }
    QLineEdit& KpEdit() { return *kp_; }
    QLineEdit& KiEdit() { return *ki_; }
    QSpinBox& KpSpin() { return *kpSpin_; }
    QSpinBox& KiSpin() { return *kiSpin_; }
    QPushButton* Button(int id) const;
    // The five controls WM_CURRENT_LOOP_DISABLE and _ENABLE switch.
    std::vector<QWidget*> Controls() const;
    // The last screenshot written (empty before the first).
    const std::string& LastScreenshot() const { return lastScreenshot_; }

    LRESULT OnMessage(const WindowMessage& message);
    // 1 shown, 0 refused (after the link-result box).
    int ReadCurrentLoopGains();
    void WriteCurrentLoopGains();
    void CaptureStepResponse();
    void OnClearChart();
    void SaveChartScreenshot();

    // The drive operations of the motor page that this page starts (commit and store).
    void SetLinkLostHandler(std::function<void()> handler) { drive_.SetLinkLostHandler(std::move(handler)); }
    void SetSharedControls(std::function<std::vector<QWidget*>()> controls) {
        drive_.SetSharedControls(std::move(controls));
    }
    DriveOperationRunner& Operations() { return drive_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void EnableControls(bool enable);
    void PlotSamples(bool integerPercent);
    // Shows the drive's gains and keeps them as the fields' values.
    void ShowGains(std::uint16_t kp, std::uint16_t ki);

    CFirebirdDatabase& db_;
    WindowHandle handle_ = NoWindow;
    QLineEdit* kp_ = nullptr;
    QLineEdit* ki_ = nullptr;
    QString keptKp_ = "0"; // what the fields show again after a refusal
    QString keptKi_ = "0";
    QSpinBox* kpSpin_ = nullptr;
    QSpinBox* kiSpin_ = nullptr;
    StepResponseChart* chart_ = nullptr;
    QTimer* screenshotTimer_ = nullptr;
    std::uint16_t identification_ = 0;
    std::string lastScreenshot_;
    DriveOperationRunner drive_;
};
