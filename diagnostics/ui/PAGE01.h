#pragma once
// "Deivice Monitor": a narrow list of the eight monitor categories and a wide list of the
// selected axis' monitor items with their values and units, read from TB_SERVO_MONITOR, which
// the main view keeps up to date from the link poller. The page never talks to the drive.
#include <QWidget>

class QTreeWidget;

class PAGE01 : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDD = 166;
    static constexpr int IDC_CATEGORY_LIST = 1057;
    static constexpr int IDC_VALUE_LIST = 1058;
    static constexpr int CategoryListWidth = 100;

    explicit PAGE01(QWidget* parent = nullptr);

    // Sets up the lists and opens the parameter database (the program's first opening of it);
    // false after the box "Connection to database failed".
    bool OnInitDialog();
    void ClearValueList();
    // Empties the value list and fills it with the selected category's rows of CurrentAxis.
    void ReloadValueList();
    // Rewrites name, value and unit of the rows the list has; never adds or removes rows. An SQL
    // error shows its box once, until a read succeeds again.
    void RefreshValues();
    // A click on the category list: row, or -1 below the last row.
    void OnCategoryClick(int row);

    int RowCount() const;
    QString RowText(int row, int column) const; // columns: 0 name, 1 value, 2 unit
    int RowImage(int row) const;                // the image index of the row's TYPE_NO
    int SelectedCategoryRow() const;            // -1 none
    QTreeWidget* CategoryList() const { return categories_; }
    QTreeWidget* ValueList() const { return values_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayOut();
    int CategoryWidth() const;
    void ShowCategorySelection();

    QTreeWidget* categories_ = nullptr;
    QTreeWidget* values_ = nullptr;
    bool refreshErrorShown_ = false;
};
