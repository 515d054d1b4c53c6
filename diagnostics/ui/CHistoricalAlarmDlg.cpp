#include "diagnostics/ui/CHistoricalAlarmDlg.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/DriveLink.h"
#include "core/LinkLostPath.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "core/ui/LinkLossWatch.h"
#include "diagnostics/RequestWorker.h"

namespace {
// 460 x 171 dialog units of the window's 8-point font.
constexpr int WindowWidth = 690;
constexpr int WindowHeight = 278;
} // namespace

CHistoricalAlarmDlg::CHistoricalAlarmDlg(QWidget* parent)
    : QDialog(parent), worker_(std::make_unique<RequestWorker>()) {
    setWindowTitle("Historical alarm");
    resize(WindowWidth, WindowHeight);
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(this);
    status_->setObjectName("Static1137");
    layout->addWidget(status_);
    list_ = new QTableWidget(0, 3, this);
    list_->setObjectName("List1268");
    list_->setHorizontalHeaderLabels({"Alarm number", "Alarm code", "Alarm name"});
    list_->setShowGrid(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->setVisible(false);
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
    list_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(list_);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &CHistoricalAlarmDlg::OnTimer);
    timer_->start(HistoryAlarmTimerMs());
    // A lost link, met by its own read or elsewhere: the window has no text of its own and goes.
    WatchForLinkLoss(this, [this] { hide(); });
}

CHistoricalAlarmDlg::~CHistoricalAlarmDlg() {
    timer_->stop();
    worker_->Stop(); // a read in flight finishes; its result is dropped with the window
}

int CHistoricalAlarmDlg::LookupAlarm(int code, ServoWarningInfo& record) {
    return LookupAlarmRecord(code, record);
}

QSize CHistoricalAlarmDlg::sizeHint() const {
    return {WindowWidth, WindowHeight};
}

void CHistoricalAlarmDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    SetColumnWidths();
}

void CHistoricalAlarmDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SetColumnWidths();
}

// Sixths of the list's inner width, so the three columns fill it without a scroll bar.
void CHistoricalAlarmDlg::SetColumnWidths() {
    const int w = list_->viewport()->width();
    list_->setColumnWidth(0, w / 6);
    list_->setColumnWidth(1, w / 6);
    list_->setColumnWidth(2, w * 4 / 6);
}

// Closing only hides the window; the timer keeps the rows and the cache in step.
void CHistoricalAlarmDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void CHistoricalAlarmDlg::OnTimer() {
    status_->setText(QString::asprintf("The current selection is the %d axis", CurrentAxis.load()));
    if (!DriveOnline) {
        list_->setRowCount(0);
        HistoryAlarmCache.fill(0);
        return;
    }
    if (list_->rowCount() == 0) {
        list_->setRowCount(AlarmHistoryLength);
        for (int row = 0; row < AlarmHistoryLength; ++row)
            for (int column = 0; column < 3; ++column)
                list_->setItem(row, column, new QTableWidgetItem(QString()));
    }
    const std::uint16_t first = AlarmHistoryRegister(CurrentAxis);
    QPointer<CHistoricalAlarmDlg> self(this);
    worker_->TrySubmit([self, first] {
        AlarmHistoryCodes codes{};
        LinkResult result = LinkReadError;
        // A vanished port: this tick changes nothing; the path's notice hides the window.
        RunUnlessLinkLost([&] { result = ReadHoldingRegisters(0, first, AlarmHistoryLength, codes.data()); });
        // The window outlives the job: its destructor stops the worker first.
        QMetaObject::invokeMethod(
            self.data(),
            [self, result, codes] {
                if (self)
                    self->ApplyRead(result, codes);
            },
            Qt::QueuedConnection);
    });
}

void CHistoricalAlarmDlg::ApplyRead(LinkResult result, const AlarmHistoryCodes& codes) {
    ++readsApplied_;
    // An offline tick since the read started has emptied the list; the next read refills it.
    if (DriveOnline && list_->rowCount() == AlarmHistoryLength) {
        for (int i : ChangedHistoryPositions(result, codes, HistoryAlarmCache)) {
            const std::uint16_t code = codes[static_cast<std::size_t>(i)];
            ServoWarningInfo record; // fresh for every row: a code without a row shows "无"
            if (LookupAlarm(code, record) != 1)
                continue; // not shown, so not remembered: the next read tries again
            HistoryAlarmCache[static_cast<std::size_t>(i)] = code;
            list_->item(i, 0)->setText(QString::asprintf("%d", i));
            list_->item(i, 1)->setText(QString::asprintf("%d", code));
            list_->item(i, 2)->setText(QString::fromStdString(record.text));
        }
    }
    emit ReadApplied();
}

QString CHistoricalAlarmDlg::StatusText() const {
    return status_->text();
}

int CHistoricalAlarmDlg::RowCount() const {
    return list_->rowCount();
}

QString CHistoricalAlarmDlg::CellText(int row, int column) const {
    QTableWidgetItem* item = list_->item(row, column);
    return item ? item->text() : QString();
}

bool CHistoricalAlarmDlg::ReadInFlight() const {
    return worker_->Busy();
}

bool CHistoricalAlarmDlg::TimerRunning() const {
    return timer_->isActive();
}
