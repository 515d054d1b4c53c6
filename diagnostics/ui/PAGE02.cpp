/*
 * Shows the selected axis' current alarm: two rows naming the alarm's class, and a tree of three
 * headings holding the alarm line, its causes and its measures. RefreshAlarm takes the low byte of
 * the axis' alarm word, classifies it, highlights row 0 or 1 and builds through BuildAlarmTree.
 * BuildAlarmTree skips the work while code and row match its last build. Every path that empties
 * the tree or must force a build resets lastBuildCode_ to -1. OnListDoubleClick clears
 * broughtToFront only for its own handling, while the clicked row picks what is built.
 */
#include "diagnostics/ui/PAGE02.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeWidget>

#include "core/ProgramObjects.h"
#include "core/ProgramState.h"
#include "diagnostics/AlarmCodes.h"
#include "diagnostics/ui/DiagnosticIcons.h"

namespace {
constexpr const char* NormalOperatingText = "Normal Operating";
constexpr int RowImage = 1;
constexpr int FirstHeadingImage = 2;
constexpr int ChildImage = 6;
} // namespace

PAGE02::PAGE02(QWidget* parent) : QWidget(parent) {
    list_ = new QTreeWidget(this);
    list_->setObjectName("List1058");
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setColumnCount(1);
    list_->setHeaderLabels({"Alarm Information"});
    list_->setIconSize(QSize(15, 15));
    // The rows show the alarm's class; the user does not pick them.
    list_->setFocusPolicy(Qt::NoFocus);
    // Row 0 is the clearable class and row 1 the other, as RefreshAlarm highlights them.
    for (int i = 0; i < 2; ++i) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, QString::fromUtf8(AlarmCategoryNames[static_cast<std::size_t>(i)]));
        item->setIcon(0, AlarmImage(RowImage));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OnListDoubleClick(list_->indexOfTopLevelItem(item)); });
    tree_ = new QTreeWidget(this);
    tree_->setObjectName("Tree1087");
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(15, 15));
    // headings_[0] is replaced by the class name on each build; the other two keep these texts.
    for (std::size_t i = 0; i < headings_.size(); ++i)
        headings_[i] = QString::fromUtf8(AlarmTreeHeadings[i]);
    // Clicks on the list must not change what the alarm selected.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
}

void PAGE02::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    // For a height of 300, the list is 100 high and the tree starts at 101, 199 high, below a
    // one-pixel gap.
    list_->setGeometry(0, 0, w, h / 3);
    list_->setColumnWidth(0, std::max(0, list_->width() - 4));
    tree_->setGeometry(0, h / 3 + 1, w, std::max(0, h - (h / 3 + 1)));
}

int PAGE02::LookupAlarm(int code, ServoWarningInfo& record) {
    return LookupAlarmRecord(code, record);
}

int PAGE02::LookupSolutions(int alarmId, AlarmSolutionArray& solutions) {
    return LookupAlarmSolutions(alarmId, solutions);
}

void PAGE02::ClearAlarmTree() {
    DeleteAllItems();
    shownCount_ = 0;
}

// Leaves the tree, the selected row and the last build's row as they are. Because treeCleared_ is
// false, the next no-alarm refresh empties the tree.
void PAGE02::ResetAlarmState() {
    lastBuildCode_ = -1;
    shownCount_ = 0;
    firstBuild_ = false;
    treeCleared_ = false;
}

std::array<int, 4> PAGE02::AlarmState() const {
    return {lastBuildCode_, shownCount_, firstBuild_ ? 1 : 0, treeCleared_ ? 1 : 0};
}

int PAGE02::ItemCount() const {
    return tree_->topLevelItemCount();
}

bool PAGE02::IsRowSelected(int row) const {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    return item && item->isSelected();
}

// An emptied tree is no longer the last build: the same alarm coming back must be built again.
void PAGE02::DeleteAllItems() {
    tree_->clear();
    lastBuildCode_ = -1;
}

void PAGE02::ClearForNoAlarm() {
    shownCount_ = 0;
    // Only the first no-alarm refresh of a run empties the tree; treeCleared_ holds until
    // BuildFromRefresh lowers it.
    if (!treeCleared_)
        DeleteAllItems();
    treeCleared_ = true;
}

// Without an alarm neither row stays highlighted.
void PAGE02::DropRowHighlight() {
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        list_->topLevelItem(i)->setSelected(false);
    list_->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    selectedRow_ = -1;
}

// The row of the alarm's class is selected and focused; the other keeps at most its focus mark.
void PAGE02::SelectRow(int row) {
    QTreeWidgetItem* chosen = list_->topLevelItem(row);
    // 1 - row is the other row. The current item moves only when the row changes, while both rows'
    // selection is set on every call.
    QTreeWidgetItem* other = list_->topLevelItem(1 - row);
    if (selectedRow_ != row && chosen) {
        chosen->setSelected(true);
        list_->setCurrentItem(chosen, 0, QItemSelectionModel::NoUpdate);
    }
    if (other)
        other->setSelected(false);
    if (chosen)
        chosen->setSelected(true);
    selectedRow_ = row;
}

void PAGE02::BuildFromRefresh(int code) {
    // firstBuild_ is up only while nothing was shown and drops after the build; lowering
    // treeCleared_ lets the next no-alarm refresh empty the tree.
    if (shownCount_ == 0)
        firstBuild_ = true;
    BuildAlarmTree(code);
    treeCleared_ = false;
    firstBuild_ = false;
}

void PAGE02::RefreshAlarm() {
    const int axis = CurrentAxis;
    if (axis < 1 || axis > MaxAxes)
        return;
    // Only the low byte is the code: a word of 0x1234 gives 0x34, that is 52. The axis itself
    // indexes the word.
    const int code = AxisAlarmWords[static_cast<std::size_t>(axis)] & 0xFF;
    const AlarmClass kind = ClassifyAlarmCode(code);
    if (!broughtToFront) {
        // Only while a double-click is being handled: the clicked row decides.
        const bool clearable = kind == AlarmClass::Clearable;
        // Row 0 with a clearable code empties the tree, and any other class builds it; row 1 is
        // the other way round. With no row, nothing happens.
        if (selectedRow_ == 0) {
            if (clearable)
                ClearForNoAlarm();
            else
                BuildFromRefresh(code);
        } else if (selectedRow_ == 1) {
            if (clearable)
                BuildFromRefresh(code);
            else
                ClearForNoAlarm();
        }
        return;
    }
    // NoAlarm and Uncategorised both show no highlight and an empty tree.
    switch (kind) {
    case AlarmClass::NoAlarm:
        DropRowHighlight();
        ClearForNoAlarm();
        break;
    case AlarmClass::Clearable:
        // The row is set first, because BuildAlarmTree reads selectedRow_ for the class name and
        // for its memory of the last build.
        SelectRow(0);
        BuildFromRefresh(code);
        break;
    case AlarmClass::Unclearable:
        SelectRow(1);
        BuildFromRefresh(code);
        break;
    case AlarmClass::Uncategorised:
        DropRowHighlight();
        ClearForNoAlarm();
        break;
    }
}

QTreeWidgetItem* PAGE02::AddHeading(int index, const QString& text) {
    auto* heading = new QTreeWidgetItem(tree_);
    heading->setText(0, text);
    heading->setIcon(0, AlarmImage(FirstHeadingImage + index));
    // The heading keeps its index, 0 to 2. Children keep 0 for the alarm line, 10 + i for cause i
    // and 20 + i for measure i.
    heading->setData(0, Qt::UserRole, index);
    return heading;
}

void PAGE02::AddChild(QTreeWidgetItem* heading, const QString& text, int data) {
    auto* child = new QTreeWidgetItem(heading);
    child->setText(0, text);
    child->setIcon(0, AlarmImage(ChildImage));
    child->setData(0, Qt::UserRole, data);
}

void PAGE02::ShowNoAlarm(const QString& category, const QString& child) {
    DeleteAllItems();
    headings_[0] = category;
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem* heading = AddHeading(i, headings_[static_cast<std::size_t>(i)]);
        AddChild(heading, child, i * 10);
        heading->setExpanded(true);
    }
}

// Any change of code or row rebuilds the whole tree from the lookups, so no item that was just
// deleted is touched again; more rows than the solution array holds are not shown.
void PAGE02::BuildAlarmTree(int code) {
    // A code of -1 is never built. The same code on the same row keeps the tree as it is.
    if (code == -1)
        return;
    if (code == lastBuildCode_ && selectedRow_ == lastBuildRow_)
        return;
    DeleteAllItems();
    shownCount_ = 0;
    // The memory is set before the lookups, so a code without solutions still counts as built. The
    // same code on the same row is not looked up again until something resets it.
    lastBuildCode_ = code;
    lastBuildRow_ = selectedRow_;
    LookupAlarm(code, CurrentAlarmInfo);
    const QString category = selectedRow_ == 0 || selectedRow_ == 1
                                 ? QString::fromUtf8(AlarmCategoryNames[static_cast<std::size_t>(selectedRow_)])
                                 : QString::fromUtf8(AlarmTreeHeadings[0]);
    if (CurrentAlarmInfo.text == NormalOperatingText) {
        ShowNoAlarm(category, "None"); // empties the tree again, and with it the memory
        shownCount_ = 1;
        // This is set again because ShowNoAlarm's clearing put it back to -1; without it, every
        // refresh would rebuild the same tree. lastBuildRow_ survives the clearing.
        lastBuildCode_ = code;
        return;
    }
    const int n = LookupSolutions(CurrentAlarmInfo.id, AlarmSolutions);
    if (n <= 0)
        return; // without causes the tree stays empty, the alarm line included
    headings_[0] = category;
    std::array<QTreeWidgetItem*, 3> headings{};
    for (int i = 0; i < 3; ++i)
        headings[static_cast<std::size_t>(i)] = AddHeading(i, headings_[static_cast<std::size_t>(i)]);
    // For code 52, the alarm line ends in "(Alarm code:52)".
    AddChild(headings[0], QString::fromStdString(CurrentAlarmInfo.text) + QString::asprintf("(Alarm code:%d)", code),
             0);
    // Cause i and measure i come from the same solution row.
    for (int i = 0; i < n; ++i) {
        const WarningSolutionInfo& row = AlarmSolutions[static_cast<std::size_t>(i)];
        AddChild(headings[1], QString::fromStdString(row.reason), 10 + i);
    }
    for (int i = 0; i < n; ++i) {
        const WarningSolutionInfo& row = AlarmSolutions[static_cast<std::size_t>(i)];
        AddChild(headings[2], QString::fromStdString(row.measure), 20 + i);
    }
    for (QTreeWidgetItem* heading : headings)
        heading->setExpanded(true);
    shownCount_ = n;
}

void PAGE02::OnListDoubleClick(int row) {
    // Forgotten first, so even an offline double-click lets the next build run for the same code.
    lastBuildCode_ = -1;
    if (!DriveOnline)
        return;
    // Cleared only for this call and set again at its end. The row is stored without SelectRow, so
    // the highlight does not change here. An axis outside 1 to MaxAxes reads as code 0.
    broughtToFront = false;
    selectedRow_ = row == 0 || row == 1 ? row : -1;
    const int axis = CurrentAxis;
    const int code = axis >= 1 && axis <= MaxAxes ? AxisAlarmWords[static_cast<std::size_t>(axis)] & 0xFF : 0;
    const AlarmClass kind = ClassifyAlarmCode(code);
    auto rebuild = [this, code] {
        DeleteAllItems();
        shownCount_ = 0;
        firstBuild_ = true;
        BuildAlarmTree(code); // the flag stays set, as the list's handler leaves it
    };
    // Row 0 builds for no alarm and rebuilds for a clearable one; row 1 rebuilds for any class but
    // clearable. Every other case leaves the tree alone.
    if (selectedRow_ == 0) {
        if (kind == AlarmClass::NoAlarm) {
            firstBuild_ = true;
            // lastBuildCode_ is already -1, so the build for code 0 always runs.
            BuildAlarmTree(0);
            firstBuild_ = false;
        } else if (kind == AlarmClass::Clearable) {
            rebuild();
        }
    } else if (selectedRow_ == 1) {
        if (kind != AlarmClass::Clearable)
            rebuild();
    }
    broughtToFront = true;
}
