#pragma once
// The motor-parameter grid of the motor page: the displayed rows of one motor model, the value
// column editable and written straight back into the motor-model database.
#include <QTableWidget>
#include <string>

class CFirebirdDatabase;

class CTessalineGridCtrl : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int IDC = 1189;
    static constexpr int ZeroPointRow = 13;

    explicit CTessalineGridCtrl(CFirebirdDatabase& db, QWidget* parent = nullptr);

    // Fills the grid with the model's rows: 1 shown (also after an error part-way), 0 not.
    int LoadModelRows(const std::string& name);
    void RemoveAllRows();
    // Puts the encoder zero point into the value column of row 13 ("%.1f").
    void ShowZeroPoint(double value);
    // The texts of column 0 and of the value column of a row.
    QString SequenceText(int row) const;
    QString ValueText(int row) const;
    // The first column w / 4 - 20, the others w / 4 - 10.
    void SetColumnWidthsFor(int width);

    // Stores the edited value cell; run by the grid's own change signal.
    void OnItemChanged(QTableWidgetItem* item);

private:
    CFirebirdDatabase& db_;
    bool loading_ = false;
};
