/*
 * Shows the drive model, the firmware text and nine version registers, reading the registers on a
 * worker thread once the drive is online. Timer 1 polls every 500 ms until DriveOnline is set,
 * then stops itself and starts one read round, but only for SixAxisFamily. Timer 2 restarts timer
 * 1 whenever the link is down and timer 1 is idle. The worker reads the registers one by one, then
 * queues ShowVersions to the window. reading_ keeps rounds from overlapping, and stopping_
 * together with the join in the destructor ends a round before the dialog goes.
 */
#include "shell/DlgProductInfo.h"

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

namespace {
// Label i names the field for register FirstVersionRegister + i, in the same order as
// VersionControls.
const char* const VersionLabels[CDlgProductInfo::VersionCount] = {
    "Power board hardware version information:",
    "Power board software version information:",
    "IO board hardware version information:",
    "IO board software version information:",
    "Power board ID coprocessor hardware version information:",
    "Power board ID coprocessor software version information:",
    "Encoder decoding box hardware version information:",
    "Encoder decoding box software version information:",
    "Control board hardware version information:",
};
constexpr int SixAxisFamily = 144;
} // namespace

CDlgProductInfo::CDlgProductInfo(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Product Information:"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QFont small(QStringLiteral("Microsoft Sans Serif"));
    small.setPointSize(8);
    setFont(small);

    auto* form = new QFormLayout(this);
    model_ = new QPlainTextEdit(this);
    model_->setObjectName(QStringLiteral("edit%1").arg(IDC_MODEL));
    model_->setReadOnly(true);
    model_->setMaximumHeight(48);
    form->addRow(QStringLiteral("Product model:"), model_);
    for (int i = 0; i < VersionCount; ++i) {
        versions_[i] = new QLineEdit(this);
        versions_[i]->setObjectName(QStringLiteral("edit%1").arg(VersionControls[i]));
        versions_[i]->setReadOnly(true);
        form->addRow(QString::fromUtf8(VersionLabels[i]), versions_[i]);
    }
    controlSoftware_ = new QLineEdit(this);
    controlSoftware_->setObjectName(QStringLiteral("edit%1").arg(IDC_CONTROL_SOFTWARE));
    controlSoftware_->setReadOnly(true);
    form->addRow(QStringLiteral("Control board RE0 software version information:"), controlSoftware_);

    // Filled at once from the cached texts, so the fields have content before the drive answers.
    model_->setPlainText(QString::fromStdString(DriveModelText.Get()));
    controlSoftware_->setText(QString::fromStdString(FirmwareVersionText.Get()));

    // Timer 1 reads once the drive is online; timer 2 re-arms it after each loss of the link.
    timer1_ = new QTimer(this);
    connect(timer1_, &QTimer::timeout, this, &CDlgProductInfo::OnTimer1);
    timer1_->start(500);
    timer2_ = new QTimer(this);
    connect(timer2_, &QTimer::timeout, this, &CDlgProductInfo::OnTimer2);
    timer2_->start(1000);
}

CDlgProductInfo::~CDlgProductInfo() {
    timer1_->stop();
    timer2_->stop();
    stopping_ = true; // a round still on the wire ends after its current read
    // Joined after both timers stop, so no new round can start during the wait.
    JoinWorker();
}

void CDlgProductInfo::JoinWorker() {
    if (worker_.joinable())
        worker_.join();
}

bool CDlgProductInfo::Timer1Running() const {
    return timer1_->isActive();
}

QString CDlgProductInfo::ModelText() const {
    return model_->toPlainText();
}
QString CDlgProductInfo::ControlSoftwareText() const {
    return controlSoftware_->text();
}
QString CDlgProductInfo::VersionText(int index) const {
    // Any index outside 0 to VersionCount - 1 gives an empty string.
    return index >= 0 && index < VersionCount ? versions_[index]->text() : QString();
}

void CDlgProductInfo::OnTimer1() {
    if (!DriveOnline)
        return; // keeps running offline; timer 2 leaves it alone
    timer1_->stop();
    // Any other family keeps the texts set at construction and reads no registers.
    if (DeviceFamily != SixAxisFamily)
        return;
    model_->setPlainText(QString::fromStdString(DriveModelText.Get()));
    controlSoftware_->setText(QString::fromStdString(FirmwareVersionText.Get()));
    if (reading_)
        return; // the previous round is still on the wire
    // A finished worker must be joined before the std::thread is assigned again; assigning to a
    // joinable thread terminates the program.
    JoinWorker();
    reading_ = true;
    worker_ = std::thread([this] {
        // Cleared first: a failed read shows 0.
        std::array<std::uint16_t, VersionCount> values{};
        // stopping_ is checked between reads, so a stopping round ends after the read under way.
        for (int i = 0; i < VersionCount && !stopping_; ++i) {
            try {
                ReadHoldingRegisters(0, static_cast<std::uint16_t>(FirstVersionRegister + i), 1, &values[i]);
            } catch (const CSerialException&) {
                // A vanished port: the link poller reports the loss; the texts show what was read.
                break;
            }
        }
        // Queued to the window; dropped if the window is gone by then (its destructor joins us).
        QMetaObject::invokeMethod(
            this, [this, values] { ShowVersions(values); }, Qt::QueuedConnection);
        reading_ = false;
    });
}

void CDlgProductInfo::OnTimer2() {
    // Restarts at 1000 ms, not at the first 500 ms.
    if (!DriveOnline && !timer1_->isActive())
        timer1_->start(1000);
}

void CDlgProductInfo::ShowVersions(const std::array<std::uint16_t, VersionCount>& values) {
    for (int i = 0; i < VersionCount; ++i) {
        // Base 16 without padding: 0x0102 shows as "102", and an unread register shows "0".
        versionTexts_[i] = QString::number(values[i], 16);
        versions_[i]->setText(versionTexts_[i]);
    }
    ++readRounds_;
    emit VersionsShown();
}
