/*
 * Builds the Online page and drives the serial link from it, keeping its state in shared program
 * flags (PortOpen, DriveOnline, PortList, SelectedPortIndex) rather than in members. ScanPorts
 * probes each port table entry in the COM range by opening it, then fills the combo and PortList
 * together. The open and select handlers read the chosen port number first, rescan, and then find
 * that number again, because its index can move. Opening or closing the link tells the main view
 * (unless Quiet) and the main frame. updatingCombo_ fences the programmatic refills off from
 * OnPortSelChange.
 */
#include "shell/ConOnline.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/DriveLink.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/RefreshLogic.h"
#include "platform/MessageBox.h"
#include "platform/PortTable.h"
#include "platform/Settings.h"
#include "shell/Artwork.h"

namespace {
// A setting of zero or below skips the sleep entirely.
void SleepSetting(const char* key, int defaultMs) {
    const auto ms = SettingInt("Timing", key, defaultMs);
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Opens read-write, without becoming the controlling terminal and without blocking, then closes at
// once. An empty path or a failed open counts as unusable.
bool PortCanBeOpened(const std::string& path) {
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Control 1086: the page's picture, stretched over the control whatever its size.
class LinkPicture : public QLabel {
public:
    explicit LinkPicture(QWidget* parent) : QLabel(parent) {
        setObjectName("LinkPicture");
        setMinimumSize(160, 90);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    // Rebuilds the pixmap on every resize, so the picture always fills the contents rect.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        setPixmap(ConnectionPicture(contentsRect().size()));
    }
};

// Shows the busy cursor for the life of the scope and restores it on every way out, early returns
// included.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};
} // namespace

ConOnline::ConOnline(QWidget* parent) : QWidget(parent) {
    auto* layout = new QGridLayout(this);
    picture_ = new LinkPicture(this);
    picture_->setPixmap(ConnectionPicture(QSize(320, 120)));
    layout->addWidget(picture_, 0, 0, 1, 2);
    layout->setRowStretch(0, 1); // the upper half of the page
    combo_ = new QComboBox(this);
    combo_->setObjectName("PortCombo");
    layout->addWidget(combo_, 1, 0, 1, 2);
    openButton_ = new QPushButton("Open Port", this);
    scanButton_ = new QPushButton("Scan Port", this);
    layout->addWidget(openButton_, 2, 0);
    layout->addWidget(scanButton_, 2, 1);
    auto* finish = new QPushButton("Finish", this);
    finish->setDefault(true);
    layout->addWidget(finish, 3, 1);

    connect(openButton_, &QPushButton::clicked, this, &ConOnline::OnOpenClosePort);
    connect(scanButton_, &QPushButton::clicked, this, &ConOnline::OnScanPort);
    connect(finish, &QPushButton::clicked, this, &ConOnline::OnFinish);
    connect(combo_, &QComboBox::activated, this, &ConOnline::OnPortSelChange);
    // The first fill runs once from the event loop 100 ms later, not inside the constructor.
    QTimer::singleShot(100, this, &ConOnline::OnTimer);
}

void ConOnline::SetPortControlsEnabled(bool enabled) {
    scanButton_->setEnabled(enabled);
    combo_->setEnabled(enabled);
}

void ConOnline::OnTimer() {
    // While the link is open, the ports are not probed again. The combo only shows the cached
    // PortList at the stored index and stays locked.
    if (PortOpen) {
        openButton_->setText("Close serial port");
        updatingCombo_ = true;
        combo_->clear();
        for (int n : PortList.Get())
            combo_->addItem(QString::asprintf("COM%d", n));
        combo_->setCurrentIndex(SelectedPortIndex);
        updatingCombo_ = false;
        SetPortControlsEnabled(false);
    } else {
        ScanPorts();
        openButton_->setText("Open serial port");
        SetPortControlsEnabled(true);
    }
}

int ConOnline::ScanPorts() {
    updatingCombo_ = true;
    combo_->clear();
    // The table comes sorted by number, one entry a number; it is built once per scan.
    std::vector<int> found;
    for (const PortEntry& entry : PortTableEntries()) {
        // Skips numbers outside FirstComPort to LastComPort and ports that fail the probe.
        if (entry.number < FirstComPort || entry.number > LastComPort || !PortCanBeOpened(entry.path))
            continue;
        found.push_back(entry.number);
        combo_->addItem(QString::asprintf("\tCOM%d ", entry.number));
        // The tooltip adds the device path behind the number, for example "COM3 (path)".
        combo_->setItemData(combo_->count() - 1, QString::asprintf("COM%d (%s)", entry.number, entry.path.c_str()),
                            Qt::ToolTipRole);
    }
    // PortList holds exactly the listed numbers, so its indexes match the combo's rows.
    PortList.Set(found);
    // Since the table is sorted, the highest-numbered port is preselected. An empty scan leaves no
    // current item.
    if (combo_->count() > 0)
        combo_->setCurrentIndex(combo_->count() - 1);
    updatingCombo_ = false;
    return combo_->count();
}

void ConOnline::OnScanPort() {
    PortList.Set({});
    ScanPorts();
}

// Does nothing when the number has dropped out of PortList; otherwise stores and shows the
// number's new index.
void ConOnline::SelectPortNumber(int portNumber) {
    const std::vector<int> ports = PortList.Get();
    auto it = std::find(ports.begin(), ports.end(), portNumber);
    if (it == ports.end())
        return;
    SelectedPortIndex = static_cast<int>(it - ports.begin());
    combo_->setCurrentIndex(SelectedPortIndex);
}

void ConOnline::OnPortSelChange(int index) {
    if (updatingCombo_)
        return;
    SelectedPortIndex = index;
    // Turned into a number before the rescan. If COM5 was at index 2 and moves to index 1, COM5 is
    // still the one selected.
    const int chosen = SelectedPortNumber();
    ScanPorts();
    const std::vector<int> ports = PortList.Get();
    if (chosen != NoPortFound && std::find(ports.begin(), ports.end(), chosen) != ports.end())
        SelectPortNumber(chosen); // the rescan may have moved it
    else
        ShowMessageBox("This serial number does not exist.", "Hint", MbIcon::Warning);
}

void ConOnline::ClosePort() {
    // Order: the flags drop, the settle wait runs, the controls come back, the link watch stops,
    // the link closes, and a further wait passes before the view (posted) and the frame (sent) are
    // told.
    PortOpen = false;
    DriveOnline = false;
    // A poller transaction that is under way finishes before the port goes.
    SleepSetting("PortCloseSettleMs", 600);
    openButton_->setText("Open serial port");
    SetPortControlsEnabled(true);
    LinkWatchEnabled = false;
    CloseDriveLink();
    SleepSetting("PortCloseWaitMs", 200);
    if (!Quiet)
        PostMessageTo(MainViewWindow, WM_CONNECTION_STATE, 0, 1);
    SendMessageTo(MainFrameWindow, WM_LINK_STATUS, 0, 0);
}

void ConOnline::OpenPort(int portNumber) {
    // Only a return of 1 counts as success. Any other value undoes the state as a close would, but
    // without the settle wait.
    if (OpenDriveLink(portNumber) == 1) {
        PortOpen = true;
        SetPortControlsEnabled(false);
        if (!Quiet)
            SendMessageTo(MainViewWindow, WM_CONNECTION_STATE, 0, 0);
        char text[32];
        // The status text is "COM", the number and a space, for example "COM7 ".
        std::snprintf(text, sizeof text, "COM%d ", portNumber);
        SendMessageTo(MainFrameWindow, WM_LINK_STATUS, 1, 0, std::string(text));
        return;
    }
    ShowMessageBox("Port Initialization Fail", "Hint", MbIcon::Information);
    PortOpen = false;
    DriveOnline = false;
    LinkWatchEnabled = false;
    SetPortControlsEnabled(true);
    openButton_->setText("Open serial port");
    CloseDriveLink();
    SleepSetting("PortCloseWaitMs", 200);
    if (!Quiet)
        PostMessageTo(MainViewWindow, WM_CONNECTION_STATE, 0, 1);
    SendMessageTo(MainFrameWindow, WM_LINK_STATUS, 0, 0);
}

void ConOnline::OnOpenClosePort() {
    WaitCursor wait;
    // An empty PortList blocks closing as well as opening.
    if (PortList.Get().empty()) {
        ShowMessageBox("No port is connected", "Hint", MbIcon::Warning);
        return;
    }
    // Read from the combo before any rescan, then turned into a port number.
    SelectedPortIndex = combo_->currentIndex();
    const int chosen = SelectedPortNumber();
    if (PortOpen) {
        ClosePort();
    } else {
        ScanPorts();
        const std::vector<int> ports = PortList.Get();
        if (chosen == NoPortFound || std::find(ports.begin(), ports.end(), chosen) == ports.end()) {
            ShowMessageBox("This serial number does not exist.", "Hint", MbIcon::Warning);
            return;
        }
        // The port the user chose, wherever the rescan put it.
        SelectPortNumber(chosen);
        openButton_->setText("Close serial port");
        OpenPort(chosen);
    }
    // Reached after a close, an open or a failed open, but not after the refusals above, which
    // return early.
    LinkPoller.Start();
}

void ConOnline::OnFinish() {
    emit FinishRequested();
}
