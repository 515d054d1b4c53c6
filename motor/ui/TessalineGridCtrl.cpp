/*
 * Shows one motor model's parameter rows from the database in a four-column table and writes edits
 * of the value column back. LoadModelRows fills the table from QueryModelRows, with only the value
 * column editable. OnItemChanged checks each edit, rounds it to the row's decimals and stores it
 * with UpdateParameterValue. loading_ is raised around every change the code makes itself, so the
 * itemChanged signals it causes are ignored. ShownRole keeps the last accepted value so that a
 * refused entry can be put back.
 */
#include "TessalineGridCtrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

#include "core/FirebirdDatabase.h"
#include "core/ui/ControlIds.h"
#include "motor/MotorConfig.h"
#include "motor/MotorModelDatabase.h"
#include "motor/MotorTemplate.h"
#include "platform/MessageBox.h"
#include "platform/qt/ClampingSpinBox.h"

namespace {

// Holds the row's number of decimals; 0 makes the value cell open the integer spin box.
constexpr int DecimalsRole = Qt::UserRole + 1;
// The value cell's last shown value, put back when an entry is refused.
constexpr int ShownRole = Qt::UserRole + 2;

// Rows whose value has no decimals edit an integer with a spin from 0 to 10000. A stored value
// outside that range widens it: opening the cell and pressing Enter must not change the value.
class ValueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (index.data(DecimalsRole).toInt() == 0) {
            auto* spin = new ClampingSpinBox(parent);
            const int stored = index.data(Qt::EditRole).toInt();
            // A stored 12000 gives the range 0..12000; a stored -5 gives -5..10000.
            spin->setRange(std::min(0, stored), std::max(10000, stored));
            return spin;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* spin = dynamic_cast<ClampingSpinBox*>(editor)) {
            // The spin box's committed value is stored as an integer, in place of the default text
            // path.
            model->setData(index, spin->CommittedValue(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

CTessalineGridCtrl::CTessalineGridCtrl(CFirebirdDatabase& db, QWidget* parent) : QTableWidget(parent), db_(db) {
    SetControlId(this, IDC);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setColumnCount(4);
    setHorizontalHeaderLabels({"Serial number", "The parameter name", "The parameter value", "Parameters of the unit"});
    setColumnWidth(0, 50);
    setColumnWidth(1, 100);
    setColumnWidth(2, 100);
    setColumnWidth(3, 100);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->setVisible(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    // Only the value column gets the delegate; the other columns are made read-only when rows are
    // loaded.
    setItemDelegateForColumn(2, new ValueDelegate(this));
    QApplication::restoreOverrideCursor();
    // Connected last, so none of the setup above reaches OnItemChanged.
    connect(this, &QTableWidget::itemChanged, this, &CTessalineGridCtrl::OnItemChanged);
}

void CTessalineGridCtrl::RemoveAllRows() {
    // Any itemChanged raised while the rows go away is ignored.
    loading_ = true;
    setRowCount(0);
    loading_ = false;
}

int CTessalineGridCtrl::LoadModelRows(const std::string& name) {
    std::vector<MotorGridRow> rows;
    // An empty name still calls QueryModelRows so that its message shows, then returns 0 and
    // leaves the table as it was.
    if (name.empty()) {
        QueryModelRows(db_, name, rows); // shows its box
        return 0;
    }
    RemoveAllRows();
    // If the query fails, the table stays empty and 0 is returned.
    if (!QueryModelRows(db_, name, rows))
        return 0;
    loading_ = true;
    setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const MotorGridRow& row = rows[static_cast<std::size_t>(r)];
        auto readOnly = [](const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            return item;
        };
        setItem(r, 0, readOnly(QString::number(row.sequence)));
        setItem(r, 1, readOnly(QString::fromStdString(row.name)));
        auto* value = new QTableWidgetItem;
        value->setData(DecimalsRole, row.decimals);
        // Integer rows store an int in the edit role, so the delegate opens a spin box; other rows
        // store text from FormatMotorValue.
        if (row.decimals == 0)
            value->setData(Qt::EditRole, static_cast<int>(row.value)); // truncated toward zero
        else
            value->setText(QString::fromStdString(FormatMotorValue(row.value, row.decimals)));
        // Remembers what the cell shows so that a refused entry can restore it.
        value->setData(ShownRole, value->data(Qt::EditRole));
        setItem(r, 2, value);
        setItem(r, 3, readOnly(QString::fromStdString(row.unit)));
    }
    loading_ = false;
    return 1;
}

void CTessalineGridCtrl::OnItemChanged(QTableWidgetItem* item) {
    if (loading_ || !item || item->column() != 2)
        return;
    const int row = item->row();
    bool sequenceOk = false;
    const int sequence = SequenceText(row).toInt(&sequenceOk);
    // A row without a numeric sequence number is never written to the database.
    if (!sequenceOk)
        return;
    double value = 0;
    // Text that does not parse, or that parses to an infinite value or NaN, is refused.
    if (!ParseMotorNumber(item->text().toStdString(), value) || !std::isfinite(value)) {
        // The database keeps its value; the cell shows it again.
        loading_ = true;
        item->setData(Qt::EditRole, item->data(ShownRole));
        loading_ = false;
        ShowMessageBox("The parameter value must be a number.", "Hint", MbIcon::Warning);
        return;
    }
    int flag = 0;
    // The decimals are looked up again in the database, through the current motor's table flag and
    // the row's sequence, rather than read from DecimalsRole.
    LookupTableFlag(db_, CurrentMotorName.Get(), flag);
    int decimals = 0;
    QueryDecimalLength(db_, flag, sequence, decimals);
    loading_ = true;
    // The stored number is the one parsed back from the formatted text, so the cell and the
    // database hold the same rounded value.
    if (decimals != 0) {
        const QString text = QString::fromStdString(FormatMotorValue(value, decimals));
        ParseMotorNumber(text.toStdString(), value);
        item->setText(text);
    }
    // The accepted value becomes the new restore point before the database write.
    item->setData(ShownRole, item->data(Qt::EditRole));
    loading_ = false;
    UpdateParameterValue(db_, flag, sequence, value);
}

void CTessalineGridCtrl::ShowZeroPoint(double value) {
    // The zero-point row must exist before its cell can be set.
    if (rowCount() <= ZeroPointRow)
        return;
    QTableWidgetItem* cell = item(ZeroPointRow, 2);
    if (!cell)
        return;
    loading_ = true;
    // Shown with one decimal. Because this runs under loading_, it is not written back to the
    // database.
    cell->setText(QString::fromStdString(FormatMotorValue(value, 1)));
    cell->setData(ShownRole, cell->data(Qt::EditRole));
    loading_ = false;
}

QString CTessalineGridCtrl::SequenceText(int row) const {
    const QTableWidgetItem* cell = item(row, 0);
    return cell ? cell->text() : QString();
}

QString CTessalineGridCtrl::ValueText(int row) const {
    const QTableWidgetItem* cell = item(row, 2);
    return cell ? cell->text() : QString();
}

void CTessalineGridCtrl::SetColumnWidthsFor(int width) {
    // For a width of 400, column 0 gets 80 and each other column gets 90, 350 in all.
    setColumnWidth(0, width / 4 - 20);
    for (int c = 1; c < 4; ++c)
        setColumnWidth(c, width / 4 - 10);
}
