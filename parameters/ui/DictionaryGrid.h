#pragma once
// The object-dictionary grids: the table of dictionary objects with one editable cell per row,
// the value cell. A commit brings the entered number to the object's range and decimals, marks
// the cell with the pencil when its text changed and stores it as the object's SETTING_VALUE;
// the windows write the marked values to the drive. CVelmorarGridCtrl is the EtherCAT
// families' grid (its table chosen by ActiveDictionaryTable), CNewVelmorarGridCtrl the
// PROFINET family's.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <string>
#include <vector>

#include "core/DbStatement.h"
#include "core/SharedValue.h"
#include "parameters/DictionaryRows.h"

class DictionaryGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    DictionaryGridModel(QStringList headers, int valueColumn, Qt::Alignment alignment, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    void SetRows(std::vector<DictionaryRow> rows);
    const std::vector<DictionaryRow>& Rows() const { return rows_; }
    const DictionaryRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    // Replaces a row's value cell (and its text) and its mark; the row is redrawn.
    void SetValue(int row, const DictionaryValueCell& cell, int mark);
    void SetMark(int row, int mark);

    // Called with the editor's text when an in-place edit of a value cell ends.
    std::function<void(int row, const QString& entered)> onCommit;

private:
    QStringList headers_;
    int valueColumn_;
    Qt::Alignment alignment_;
    std::vector<DictionaryRow> rows_;
};

// Spin box for an integer cell with a range, line edit for the others.
class DictionaryValueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

class DictionaryGrid : public QTableView {
    Q_OBJECT
public:
    // The layout code of the dictionary grids.
    static constexpr int DictionaryLayout = 5;
    // "Object Name", in both grids.
    static constexpr int NameColumn = 2;

    void SetLayoutCode(int code) { layoutCode_ = code; }
    int LayoutCode() const { return layoutCode_; }
    // Rebuilds every row from query (marks cleared); always 1. An SQL error shows its text and
    // keeps the rows read before it.
    int LoadRows(const std::string& query);
    static void ParseMinMaxInteger(const std::string& range, int& lower, std::int64_t& upper) {
        ::ParseMinMaxInteger(range, lower, upper);
    }
    static void ParseMinMaxFloat(const std::string& range, float& lower, float& upper) {
        ::ParseMinMaxFloat(range, lower, upper);
    }

    // The kind of rows shown now.
    virtual DictionaryTable Table() const = 0;
    virtual std::string TableName() const = 0;
    int ValueColumn() const { return valueColumn_; }

    int RowCount() const { return model_->rowCount(); }
    QString CellText(int row, int column) const;
    int ImageIndex(int row) const;
    void SetImageIndex(int row, int image);
    const DictionaryGridModel& Model() const { return *model_; }
    // An in-place edit is open.
    bool Editing() const { return state() == QAbstractItemView::EditingState; }

    // The edit of the row's value cell begins / ended with the entered text.
    void OnBeginCellEdit(int row);
    void OnEndCellEdit(int row, const QString& entered);
    // A read stored this SETTING_VALUE for the row: its value cell shows it as a load would.
    void ShowStoredValue(int row, const std::string& stored);
    void ClearMarks();

protected:
    DictionaryGrid(QStringList headers, std::vector<double> widthFactors, int valueColumn, Qt::Alignment alignment,
                   QWidget* parent);
    // Text at the start of the last edit (one per grid kind, shared by every grid of it).
    virtual SharedValue<std::string>& EditStartText() const = 0;
    // Key condition and its values for the row's DECIMAL_LENGTH lookup and SETTING_VALUE update.
    virtual std::string RowCondition() const = 0;
    virtual DbParams RowKey(const DictionaryRow& row) const = 0;

    void mousePressEvent(QMouseEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyWidths();

    DictionaryGridModel* model_;
    std::vector<double> widthFactors_;
    int valueColumn_;
    int layoutCode_ = 0;
};

class CVelmorarGridCtrl : public DictionaryGrid {
    Q_OBJECT
public:
    explicit CVelmorarGridCtrl(QWidget* parent = nullptr);
    DictionaryTable Table() const override;
    std::string TableName() const override;

protected:
    SharedValue<std::string>& EditStartText() const override;
    std::string RowCondition() const override;
    DbParams RowKey(const DictionaryRow& row) const override;
};

class CNewVelmorarGridCtrl : public DictionaryGrid {
    Q_OBJECT
public:
    explicit CNewVelmorarGridCtrl(QWidget* parent = nullptr);
    DictionaryTable Table() const override { return DictionaryTable::Profinet; }
    std::string TableName() const override;

protected:
    SharedValue<std::string>& EditStartText() const override;
    std::string RowCondition() const override;
    DbParams RowKey(const DictionaryRow& row) const override;
};
