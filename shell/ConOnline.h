#pragma once
// The "Online" page of the connection dialog: the serial ports that can be opened, and the
// button that opens or closes the drive link on the chosen one.
#include <QWidget>

class QComboBox;
class QPushButton;
class QLabel;

class ConOnline : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDC_OPEN_PORT = 1084;
    static constexpr int IDC_SCAN_PORT = 1061;
    static constexpr int IDC_PORT_COMBO = 1127;

    explicit ConOnline(QWidget* parent = nullptr);

    // With the flag set (firmware download) the page opens and closes the link, tells the
    // frame and restarts the poller, but leaves the main view alone.
    bool Quiet = false;

    // Fills the combo with every COM port 1 to 255 that can be opened now; returns the count.
    int ScanPorts();
    void OnScanPort();
    void OnPortSelChange(int index);
    void OnOpenClosePort();
    void OnFinish();
    // The page's set-up 100 ms after it is shown (the combo from PortOpen and PortList).
    void OnTimer();

    QComboBox* PortCombo() const { return combo_; }
    QPushButton* OpenButton() const { return openButton_; }
    QPushButton* ScanButton() const { return scanButton_; }
    QLabel* Picture() const { return picture_; }

signals:
    void FinishRequested();

private:
    void SetPortControlsEnabled(bool enabled);
    void ClosePort();
    void OpenPort(int portNumber);
    void SelectPortNumber(int portNumber);

    QComboBox* combo_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QLabel* picture_ = nullptr;
    bool updatingCombo_ = false;
};
