#pragma once
// "Historical alarm": the selected axis' last ten alarms as the drive keeps them, with code and
// text. A modeless window of the main frame; its 800 ms timer keeps running while it is hidden,
// so rows and cache stay in step. The ten registers are read on a worker, one read at a time,
// and the rows are written on the GUI thread when the read has answered.
#include <QDialog>
#include <cstdint>
#include <memory>

#include "core/LinkResult.h"
#include "diagnostics/AlarmHistory.h"
#include "diagnostics/AlarmRecords.h"

class QLabel;
class QTableWidget;
class QTimer;
class RequestWorker;

class CHistoricalAlarmDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 1267;
    static constexpr int IDC_STATUS = 1137;
    static constexpr int IDC_HISTORY_LIST = 1268;

    explicit CHistoricalAlarmDlg(QWidget* parent = nullptr);
    ~CHistoricalAlarmDlg() override;

    static int LookupAlarm(int code, ServoWarningInfo& record);

    // Timer 1 (also callable by tests).
    void OnTimer();
    // A finished read (GUI thread): only result 0 changes rows and cache.
    void ApplyRead(LinkResult result, const AlarmHistoryCodes& codes);

    QString StatusText() const;
    int RowCount() const;
    QString CellText(int row, int column) const;
    // Reads whose answer reached the window.
    int ReadsApplied() const { return readsApplied_; }
    bool ReadInFlight() const;
    bool TimerRunning() const;
    QTableWidget* List() const { return list_; }
    QSize sizeHint() const override;

signals:
    void ReadApplied();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetColumnWidths();
    QLabel* status_ = nullptr;
    QTableWidget* list_ = nullptr;
    QTimer* timer_ = nullptr;
    std::unique_ptr<RequestWorker> worker_;
    int readsApplied_ = 0;
};
