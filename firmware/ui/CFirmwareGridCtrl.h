#pragma once
// The firmware list of the download window: one row per build stored for the detected chip,
// newest first, whole rows selected. Right after a detection (select-first) the newest build
// is selected; every change of selection shows the build's description.
#include <QTableWidget>
#include <atomic>
#include <functional>
#include <vector>

#include "firmware/FirmwareCatalogue.h"

class CFirmwareGridCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit CFirmwareGridCtrl(QWidget* parent = nullptr);

    // Replaces the rows; selects the first when select-first is set (and clears the flag).
    void FillRows(const std::vector<FirmwareRecord>& records);
    void RemoveAll();
    // The FIRMWAREID of the selected row, or -1 without one.
    int SelectedRecordId() const;
    int SelectedRow() const;

    void SetSelectFirst(bool on) { selectFirst_ = on; }
    bool SelectFirst() const { return selectFirst_; }

    // Called with the record id on every change of selection.
    void SetSelectionHandler(std::function<void(int recordId)> handler) { onSelection_ = std::move(handler); }

private:
    std::atomic<bool> selectFirst_{true};
    std::function<void(int)> onSelection_;
};
