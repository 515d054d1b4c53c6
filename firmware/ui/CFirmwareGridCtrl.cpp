/*
 * Builds a four-column firmware table and fills it from catalogue records, one row per record.
 * Each record's id is kept as user-role data in the row's first cell, so a selection maps back to
 * a record without parsing cell text. The selection signal reads that id and passes it to the
 * handler. FillRows uses up the select-first flag, so only the first fill after the flag is set
 * selects row 0.
 */
#include "firmware/ui/CFirmwareGridCtrl.h"

#include <QHeaderView>

CFirmwareGridCtrl::CFirmwareGridCtrl(QWidget* parent) : QTableWidget(0, 4, parent) {
    setHorizontalHeaderLabels({QStringLiteral("Seq No"), QStringLiteral("Name"), QStringLiteral("Upload Date"),
                               QStringLiteral("Download Times")});
    const int widths[4] = {70, 200, 160, 160};
    for (int c = 0; c < 4; ++c)
        setColumnWidth(c, widths[c]);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // This also fires when FillRows clears the selection. SelectedRecordId then gives -1 and the
    // handler is skipped, so only a real row reaches it.
    connect(this, &QTableWidget::itemSelectionChanged, this, [this] {
        const int id = SelectedRecordId();
        if (id >= 0 && onSelection_)
            onSelection_(id);
    });
}

void CFirmwareGridCtrl::RemoveAll() { setRowCount(0); }

void CFirmwareGridCtrl::FillRows(const std::vector<FirmwareRecord>& records) {
    clearSelection();
    // Dropping to zero rows first discards every old item; each cell of the new count is then set
    // anew below.
    setRowCount(0);
    setRowCount(static_cast<int>(records.size()));
    for (int r = 0; r < static_cast<int>(records.size()); ++r) {
        const FirmwareRecord& rec = records[static_cast<std::size_t>(r)];
        const QString cells[4] = {QString::number(rec.id), QString::fromStdString(rec.name),
                                  QString::fromStdString(UploadDateText(rec.uploaded)),
                                  QString::number(rec.downloadTimes)};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignCenter);
            // Only column 0 carries the id; SelectedRecordId reads it from there.
            if (c == 0)
                item->setData(Qt::UserRole, rec.id);
            setItem(r, c, item);
        }
    }
    // selectRow emits itemSelectionChanged, so the handler receives the first record's id without
    // any click.
    if (selectFirst_ && rowCount() > 0) {
        selectFirst_ = false;
        selectRow(0);
    }
}

int CFirmwareGridCtrl::SelectedRow() const {
    const auto rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList{};
    return rows.isEmpty() ? -1 : rows.first().row();
}

int CFirmwareGridCtrl::SelectedRecordId() const {
    const int row = SelectedRow();
    // A selected row with no item in column 0 gives -1, the same as no selection.
    const QTableWidgetItem* cell = row >= 0 ? item(row, 0) : nullptr;
    return cell ? cell->data(Qt::UserRole).toInt() : -1;
}
