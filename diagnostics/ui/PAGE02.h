#pragma once
// "Alarm": whether the selected axis' current alarm can be cleared (one of two highlighted
// rows), and a tree with the alarm's text and code, its potential causes and the measures
// against them from the parameter database. The code is the low byte of the axis' alarm word
// that the link poller keeps; the page never talks to the drive.
#include <QWidget>
#include <array>

#include "diagnostics/AlarmRecords.h"

class QTreeWidget;
class QTreeWidgetItem;

class PAGE02 : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDD = 167;
    static constexpr int IDC_ALARM_LIST = 1058;
    static constexpr int IDC_ALARM_TREE = 1087;

    explicit PAGE02(QWidget* parent = nullptr);

    void ClearAlarmTree();
    void RefreshAlarm();
    // After identification: last build code -1, shown count 0, both flags 0.
    void ResetAlarmState();
    // {last build code, shown count, first-build flag, tree-cleared flag}
    std::array<int, 4> AlarmState() const;
    // The follow flag: refreshes classify the alarm themselves. The main view sets it when it
    // brings the alarm page forward; only a double-click being handled clears it.
    bool broughtToFront = true;

    static int LookupAlarm(int code, ServoWarningInfo& record);
    static int LookupSolutions(int alarmId, AlarmSolutionArray& solutions);
    void BuildAlarmTree(int code);
    void ShowNoAlarm(const QString& category, const QString& child);

    // A double-click on the alarm list: row, or -1 on no row.
    void OnListDoubleClick(int row);

    int SelectedRow() const { return selectedRow_; }
    bool IsRowSelected(int row) const;
    int ShownCount() const { return shownCount_; }
    int ItemCount() const; // top-level items of the tree
    QTreeWidget* AlarmList() const { return list_; }
    QTreeWidget* AlarmTree() const { return tree_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ClearForNoAlarm();
    void DropRowHighlight();
    void SelectRow(int row);
    void BuildFromRefresh(int code);
    void DeleteAllItems();
    QTreeWidgetItem* AddHeading(int index, const QString& text);
    void AddChild(QTreeWidgetItem* heading, const QString& text, int data);

    QTreeWidget* list_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    int selectedRow_ = -1;
    bool treeCleared_ = true;
    bool firstBuild_ = false;
    int lastBuildCode_ = -1;
    int lastBuildRow_ = -1;
    int shownCount_ = 0;
    std::array<QString, 3> headings_;
};
