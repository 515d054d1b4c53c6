#pragma once
// The modeless product-information window (dialog 263, "Product Information:") of the six-axis
// family: the drive model and the version numbers of its boards. Its register reads run on a
// worker, so the window never blocks the GUI thread while the drive answers.
#include <QDialog>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

class QLineEdit;
class QPlainTextEdit;
class QTimer;

class CDlgProductInfo : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 263;
    static constexpr int IDC_MODEL = 1141;
    static constexpr int IDC_CONTROL_SOFTWARE = 1158;
    static constexpr int FirstVersionRegister = 10030;
    static constexpr int VersionCount = 9;
    // Controls of the nine register texts, in register order.
    static constexpr std::array<int, VersionCount> VersionControls = {1258, 1259, 1260, 1261, 1266,
                                                                      1262, 1263, 1264, 1265};

    explicit CDlgProductInfo(QWidget* parent = nullptr);
    ~CDlgProductInfo() override;

    QString ModelText() const;
    QString ControlSoftwareText() const;
    QString VersionText(int index) const;
    // Completed register reads (worker rounds whose texts reached the window).
    int ReadRounds() const { return readRounds_; }
    bool Timer1Running() const;

    // The timer events, also callable by tests.
    void OnTimer1();
    void OnTimer2();

signals:
    void VersionsShown();

private:
    void ShowVersions(const std::array<std::uint16_t, VersionCount>& values);
    void JoinWorker();

    QPlainTextEdit* model_ = nullptr;
    QLineEdit* controlSoftware_ = nullptr;
    std::array<QLineEdit*, VersionCount> versions_{};
    std::array<QString, VersionCount> versionTexts_;
    QTimer* timer1_ = nullptr;
    QTimer* timer2_ = nullptr;
    std::thread worker_;
    std::atomic<bool> reading_{false};
    std::atomic<bool> stopping_{false};
    int readRounds_ = 0;
};
