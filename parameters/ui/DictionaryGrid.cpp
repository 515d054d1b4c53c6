/*
 * Shows dictionary objects in a table whose single value column is the only editable, colored and
 * change-marked one. DictionaryGridModel holds the rows and does not store edits itself: setData
 * passes the entered text to onCommit, which DictionaryGrid wires to OnEndCellEdit. OnEndCellEdit
 * checks the text against the object's form and the row's rules, updates the cell, marks it, and
 * writes SETTING_VALUE to the table the subclass names. The start text recorded by
 * OnBeginCellEdit, from edit(), must be set before that commit, since the change mark compares
 * against it. The two subclasses choose headers, width factors, hidden columns, the table, the row
 * key and which shared start-text value they use.
 */
#include "DictionaryGrid.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSpinBox>
#include <cstdlib>

#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "parameters/DictionaryState.h"
#include "platform/MessageBox.h"
#include "platform/NumberText.h"
#include "platform/qt/ClampingSpinBox.h"

namespace {

// Only the value column gets a background: rows with locked set take LockedBackground, all others
// ValueBackground.
const QColor ValueBackground(84, 255, 159);
const QColor LockedBackground(255, 220, 20);

// The changed mark: a small pencil, drawn once.
const QIcon& PencilIcon() {
    // A function-local static is initialised once, so the lambda draws the pixmap on the first
    // call and later calls return the same icon.
    static const QIcon icon = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Moving the origin to the centre and turning by -45 degrees lets plain horizontal shapes
        // land diagonally across the 16x16 pixmap: body from x -5 to 4, eraser from 4 to 6.5, tip
        // from -8 to -5.
        p.translate(8, 8);
        p.rotate(-45);
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(QColor(250, 200, 40));
        p.drawRect(QRectF(-5, -2, 9, 4)); // body
        p.setBrush(QColor(230, 120, 140));
        p.drawRect(QRectF(4, -2, 2.5, 4)); // eraser
        QPainterPath tip;
        tip.moveTo(-5, -2);
        tip.lineTo(-8, 0);
        tip.lineTo(-5, 2);
        tip.closeSubpath();
        p.setBrush(QColor(240, 220, 180));
        p.drawPath(tip);
        return QIcon(pixmap);
    }();
    return icon;
}

// The table name is pasted into the SQL text, so a name that is not plain returns 0 before any
// query is built; the condition's placeholders are bound from key.
int DecimalsOf(const DbParams& key, const std::string& table, const std::string& condition) {
    int decimals = 0;
    if (!IsPlainTableName(table))
        return 0;
    ParameterDatabase.QueryInt("SELECT a.DECIMAL_LENGTH FROM " + table + " a WHERE " + condition, "DECIMAL_LENGTH",
                               &decimals, key);
    return decimals;
}

} // namespace

DictionaryGridModel::DictionaryGridModel(QStringList headers, int valueColumn, Qt::Alignment alignment, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)), valueColumn_(valueColumn), alignment_(alignment) {}

int DictionaryGridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent, meaning a child query, has no rows and no columns.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DictionaryGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant DictionaryGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const DictionaryRow& row = rows_[static_cast<std::size_t>(index.row())];
    const bool value = index.column() == valueColumn_;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // A row holding fewer cells than there are columns shows nothing in the missing ones.
        if (index.column() < static_cast<int>(row.cells.size()))
            return QString::fromStdString(row.cells[static_cast<std::size_t>(index.column())]);
        return {};
    case Qt::DecorationRole:
        // Mark 1 draws the pencil; -1, set by ClearMarks and ShowStoredValue, draws none.
        if (value && row.mark == 1)
            return PencilIcon();
        return {};
    case Qt::BackgroundRole:
        if (value)
            return row.locked ? LockedBackground : ValueBackground;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignment_ | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant DictionaryGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size())
        return headers_[section];
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignment_ | Qt::AlignVCenter);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DictionaryGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Editable only in the value column of an unlocked row, which is what lets mousePressEvent
    // skip locked rows.
    if (index.column() == valueColumn_ && !rows_[static_cast<std::size_t>(index.row())].locked)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool DictionaryGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != valueColumn_ ||
        rows_[static_cast<std::size_t>(index.row())].locked)
        return false;
    // Returns true whether or not onCommit exists or accepts the text; OnEndCellEdit decides what
    // the row finally shows.
    if (onCommit)
        onCommit(index.row(), value.toString());
    return true;
}

void DictionaryGridModel::SetRows(std::vector<DictionaryRow> rows) {
    // A full reset, so views drop every index into the old rows.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void DictionaryGridModel::SetValue(int row, const DictionaryValueCell& cell, int mark) {
    if (row < 0 || row >= rowCount())
        return;
    // Keeps the row's value and its visible cell text in step; only the value cell is reported
    // changed.
    DictionaryRow& r = rows_[static_cast<std::size_t>(row)];
    r.value = cell;
    if (valueColumn_ < static_cast<int>(r.cells.size()))
        r.cells[static_cast<std::size_t>(valueColumn_)] = cell.text;
    r.mark = mark;
    emit dataChanged(index(row, valueColumn_), index(row, valueColumn_));
}

void DictionaryGridModel::SetMark(int row, int mark) {
    if (row < 0 || row >= rowCount())
        return;
    rows_[static_cast<std::size_t>(row)].mark = mark;
    // Only the decoration changes, so views repaint just the pencil.
    emit dataChanged(index(row, valueColumn_), index(row, valueColumn_), {Qt::DecorationRole});
}

QWidget* DictionaryValueDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const {
    const auto* model = qobject_cast<const DictionaryGridModel*>(index.model());
    if (model) {
        const DictionaryValueCell& cell = model->Row(index.row()).value;
        // Only Int32 cells with spin set get a spin box; min and max order the limits, so spinLow
        // 100 and spinHigh -5 still give the range -5 to 100. Other cells take the default editor.
        if (cell.kind == ValueCellKind::Int32 && cell.spin) {
            auto* spin = new ClampingSpinBox(parent);
            spin->setRange(std::min(cell.spinLow, cell.spinHigh), std::max(cell.spinLow, cell.spinHigh));
            spin->setFrame(false);
            return spin;
        }
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void DictionaryValueDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        // The cell text is read with toInt, so text that is not a whole number starts the box at
        // 0.
        spin->setValue(index.data(Qt::EditRole).toString().toInt());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void DictionaryValueDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (auto* spin = dynamic_cast<ClampingSpinBox*>(editor)) {
        // The spin box is tried before the line edit and hands over CommittedValue as text, so
        // commits always arrive as strings.
        model->setData(index, QString::number(spin->CommittedValue()), Qt::EditRole);
        return;
    }
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        model->setData(index, line->text(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

DictionaryGrid::DictionaryGrid(QStringList headers, std::vector<double> widthFactors, int valueColumn,
                               Qt::Alignment alignment, QWidget* parent)
    : QTableView(parent), model_(new DictionaryGridModel(std::move(headers), valueColumn, alignment, this)),
      widthFactors_(std::move(widthFactors)), valueColumn_(valueColumn) {
    setModel(model_);
    setItemDelegateForColumn(valueColumn_, new DictionaryValueDelegate(this));
    // The model is parented to this view, so the lambda cannot outlive the grid it calls.
    model_->onCommit = [this](int row, const QString& entered) { OnEndCellEdit(row, entered); };
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // AnyKeyPressed lets typing on a selected cell open its editor at once.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    horizontalHeader()->setVisible(true);
    horizontalHeader()->setDefaultAlignment(alignment | Qt::AlignVCenter);
    verticalHeader()->setMinimumWidth(30);
    verticalHeader()->setDefaultSectionSize(22);
    setWordWrap(false);
    ApplyWidths();
}

void DictionaryGrid::ApplyWidths() {
    // Each width is a fraction of the viewport: 800 px at factor 0.24 gives 192 px. Columns
    // without a factor keep their width; resizeEvent applies the factors again.
    const int width = viewport()->width();
    for (int column = 0; column < static_cast<int>(widthFactors_.size()); ++column)
        setColumnWidth(column, static_cast<int>(width * widthFactors_[static_cast<std::size_t>(column)]));
}

void DictionaryGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    ApplyWidths();
}

int DictionaryGrid::LoadRows(const std::string& query) {
    std::vector<DictionaryRow> rows;
    std::string error;
    // An empty query clears the table without fetching. The rows are replaced whether or not the
    // fetch succeeds, a message appears only when error text was set, and 1 is returned in every
    // case.
    const bool ok = !query.empty() && FetchDictionaryRows(Table(), query, rows, error);
    model_->SetRows(std::move(rows));
    if (!ok && !error.empty())
        ShowMessageBox(error, ApplicationTitle, MbIcon::Error, MbButtons::Ok);
    return 1;
}

QString DictionaryGrid::CellText(int row, int column) const {
    return model_->index(row, column).data(Qt::DisplayRole).toString();
}

int DictionaryGrid::ImageIndex(int row) const {
    // Rows out of range give -1, the same as "no mark".
    return row >= 0 && row < RowCount() ? model_->Row(row).mark : -1;
}

void DictionaryGrid::SetImageIndex(int row, int image) {
    model_->SetMark(row, image);
}

void DictionaryGrid::ClearMarks() {
    for (int row = 0; row < RowCount(); ++row)
        if (model_->Row(row).mark != -1)
            model_->SetMark(row, -1);
}

void DictionaryGrid::OnBeginCellEdit(int row) {
    const QModelIndex value = model_->index(row, valueColumn_);
    // Makes the value cell current and records its text in the shared start text that
    // OnEndCellEdit compares the entry against.
    if (currentIndex() != value)
        selectionModel()->setCurrentIndex(value, QItemSelectionModel::ClearAndSelect);
    EditStartText().Set(CellText(row, valueColumn_).toStdString());
}

void DictionaryGrid::OnEndCellEdit(int row, const QString& entered) {
    if (row < 0 || row >= RowCount())
        return;
    const DictionaryRow current = model_->Row(row);
    const std::string text = entered.trimmed().toStdString();
    const std::string table = TableName();
    const DbParams key = RowKey(current);
    const int decimals = DecimalsOf(key, table, RowCondition());
    // Only a number of the object's own form changes the cell, whichever editor it has now: taken
    // by its leading number, "12abc" would become 12, "1.000" in an integer cell 1 and "2.555"
    // in a two-decimal cell 2.56, each saved to the drive as if typed.
    if (!ObjectValueForm(text, Table() == DictionaryTable::Objects6000h ? 0 : decimals)) {
        // Putting the old value back re-signals the cell, so the view drops the rejected text.
        model_->SetValue(row, current.value, current.mark);
        return;
    }
    int mark = current.mark;
    // A row already marked stays marked; an unmarked one is marked only when the trimmed entry
    // differs from the start text: start "10", typed " 10 " stays unmarked.
    if (mark == -1)
        mark = text != EditStartText().Get() ? 1 : -1;
    DictionaryValueCell cell;
    if (!CommittedCell(Table(), text, decimals, current.range, current.negative, cell)) {
        // Decimals the rules do not know give no value: the cell keeps what it had, and
        // nothing is stored.
        model_->SetValue(row, current.value, current.mark);
        return;
    }
    model_->SetValue(row, cell, mark);
    // The cell is updated even when the table name is refused; only the database write is skipped.
    if (!IsPlainTableName(table))
        return;
    DbValue stored;
    // 6000h rows store the cell's integer number; other tables store the leading number of the
    // committed text.
    if (Table() == DictionaryTable::Objects6000h)
        stored = static_cast<long long>(cell.number);
    else
        stored = LeadingNumber(cell.text);
    DbParams params{stored};
    // The new value must come first for the SET placeholder, followed by the key values for the
    // condition's placeholders, in the order RowKey gives them.
    params.insert(params.end(), key.begin(), key.end());
    ParameterDatabase.Execute("UPDATE " + table + " a SET a.SETTING_VALUE = ? WHERE " + RowCondition(), params);
}

void DictionaryGrid::ShowStoredValue(int row, const std::string& stored) {
    if (row < 0 || row >= RowCount())
        return;
    const DictionaryRow& current = model_->Row(row);
    // A value read from storage counts as unchanged, so its mark is cleared.
    model_->SetValue(row, StoredValueCell(Table(), stored, current.decimals, current.range), -1);
}

bool DictionaryGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    const bool wasEditing = state() == QAbstractItemView::EditingState;
    const bool started = QTableView::edit(index, trigger, event);
    // The start text is taken only when an edit newly begins on the value column, so an editor
    // reopened during an edit keeps the first start text.
    if (started && !wasEditing && state() == QAbstractItemView::EditingState && index.column() == valueColumn_)
        OnBeginCellEdit(index.row());
    return started;
}

void DictionaryGrid::mousePressEvent(QMouseEvent* event) {
    // The base handler runs first so that currentIndex is the pressed cell.
    QTableView::mousePressEvent(event);
    const QModelIndex pressed = currentIndex();
    if (event->button() != Qt::LeftButton || !pressed.isValid())
        return;
    const QModelIndex value = model_->index(pressed.row(), valueColumn_);
    if (pressed.column() != valueColumn_) {
        // A press anywhere on a row edits its value (a locked row's value is left alone).
        if (model_->flags(value) & Qt::ItemIsEditable) {
            setCurrentIndex(value);
            edit(value, QAbstractItemView::AllEditTriggers, event);
        }
    } else if (model_->flags(value) & Qt::ItemIsEditable && state() != QAbstractItemView::EditingState) {
        edit(value, QAbstractItemView::AllEditTriggers, event);
    }
}

CVelmorarGridCtrl::CVelmorarGridCtrl(QWidget* parent)
    : DictionaryGrid({"Main Index", "Sub Index", "Object Name", "Data Type", "Attrib", "Min - Max", "Setting Value",
                      "Decimal Length", "Units"},
                     {0.10, 0.09, 0.24, 0.08, 0.08, 0.11, 0.13, 0.0, 0.12}, EtherCatValueColumn, Qt::AlignHCenter,
                     parent) {
    // Column 7 is Decimal Length.
    setColumnHidden(7, true); // its width factor is 0: never shown
}

DictionaryTable CVelmorarGridCtrl::Table() const {
    // Rows count as 2000h objects only when the active table's name matches the 2000h table's; any
    // other name is treated as 6000h.
    return SameTableName(ActiveDictionaryTable.Get(), Dictionary2000hTable.Get()) ? DictionaryTable::Objects2000h
                                                                                  : DictionaryTable::Objects6000h;
}

std::string CVelmorarGridCtrl::TableName() const {
    return ActiveDictionaryTable.Get();
}

SharedValue<std::string>& CVelmorarGridCtrl::EditStartText() const {
    return DictionaryEditStartText;
}

std::string CVelmorarGridCtrl::RowCondition() const {
    return "a.MAIN_INDEX = ? AND a.SUB_INDEX = ?";
}

DbParams CVelmorarGridCtrl::RowKey(const DictionaryRow& row) const {
    // The key is the main and sub index cell texts; at() throws if a row has fewer than two cells.
    return {row.cells.at(0), row.cells.at(1)};
}

CNewVelmorarGridCtrl::CNewVelmorarGridCtrl(QWidget* parent)
    : DictionaryGrid({"Parameter Id", "Sub Index", "Object Name", "Data Type", "Attrib", "DefaultValue", "Min - Max",
                      "Setting Value", "Decimal Length", "Units"},
                     {0.10, 0.10, 0.20, 0.10, 0.10, 0.15, 0.23, 0.15, 0.10, 0.12}, ProfinetValueColumn, Qt::AlignLeft,
                     parent) {
    // Parameter Id, Sub Index, Data Type, Attrib and Decimal Length are hidden, yet remain in each
    // row, so RowKey can still read columns 0 and 1.
    for (int column : {0, 1, 3, 4, 8})
        setColumnHidden(column, true);
}

std::string CNewVelmorarGridCtrl::TableName() const {
    return ProfinetDictionaryTable.Get();
}

SharedValue<std::string>& CNewVelmorarGridCtrl::EditStartText() const {
    return ProfinetEditStartText;
}

std::string CNewVelmorarGridCtrl::RowCondition() const {
    return "a.PARAMETER_ID = ? AND a.SUB_INDEX = ?";
}

DbParams CNewVelmorarGridCtrl::RowKey(const DictionaryRow& row) const {
    // The parameter id is bound as an integer; text that does not parse as one binds 0.
    return {ReadNumber<long long>(row.cells.at(0), StrtollReading).value_or(0), row.cells.at(1)};
}
