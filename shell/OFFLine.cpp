/*
 * Offers the drive series in a combo box and, on the button, leaves online mode: it closes an open
 * link, records the chosen series row, tells the main view and asks its container to close.
 */
#include "shell/OFFLine.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/Messages.h"
#include "core/ProgramState.h"

OFFLine::OFFLine(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Servo Drive Series", this));
    combo_ = new QComboBox(this);
    combo_->setObjectName("SeriesCombo");
    // Row 0 is skipped, so combo index i stands for table row i + 1, which is why the click stores
    // index + 1.
    for (int row = 1; row < DriveFamilyRowCount; ++row)
        combo_->addItem(QString::fromUtf8(DriveFamilyTable[static_cast<std::size_t>(row)].englishName));
    combo_->setCurrentIndex(0);
    layout->addWidget(combo_);
    enterButton_ = new QPushButton("Enter Offline Mode", this);
    layout->addWidget(enterButton_);
    layout->addStretch();
    connect(enterButton_, &QPushButton::clicked, this, &OFFLine::OnEnterOfflineMode);
}

void OFFLine::OnEnterOfflineMode() {
    DriveOnline = false;
    // An empty combo reports -1, which is treated as index 0 and so row 1.
    const int k = combo_->currentIndex() < 0 ? 0 : combo_->currentIndex();
    if (PortOpen) {
        PortOpen = false;
        LinkWatchEnabled = false;
        CloseDriveLink();
        // The link is gone, so the status bar must not stay green.
        SendMessageTo(MainFrameWindow, WM_LINK_STATUS, 0, 0);
    }
    LinkWatchEnabled = false;
    OfflineSeriesRow = k + 1;
    SendMessageTo(MainViewWindow, WM_CONNECTION_STATE, 0, 2);
    emit CloseRequested();
}
