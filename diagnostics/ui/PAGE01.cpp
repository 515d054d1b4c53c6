/*
 * Shows the selected axis' monitor values in two lists: categories on the left, name, value and
 * unit rows on the right. OnInitDialog fills the categories, selects category 0 through the shared
 * g_nMonitorCategory and connects the parameter database, but reads no rows. A left click on a
 * category reaches OnCategoryClick through the event filter, stores the row and, while PortOpen,
 * rebuilds the rows with ReloadValueList. RefreshValues then only rewrites the texts of rows
 * already there. Both share refreshErrorShown_, so a run of failing reads shows its box once.
 */
#include "diagnostics/ui/PAGE01.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidget>
#include <vector>

#include "core/FirebirdDatabase.h"
#include "core/ProgramObjects.h"
#include "core/ProgramState.h"
#include "diagnostics/MonitorRows.h"
#include "diagnostics/ui/DiagnosticIcons.h"
#include "platform/MessageBox.h"

namespace {
// Value rows keep their image index under this role so that RowImage can report it.
constexpr int ImageRole = Qt::UserRole + 1;

QTreeWidget* MakeList(QWidget* parent, int id) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString("List%1").arg(id));
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformRowHeights(true);
    list->setIconSize(QSize(16, 16));
    list->header()->setStretchLastSection(false);
    list->header()->setSectionsMovable(false);
    return list;
}
} // namespace

PAGE01::PAGE01(QWidget* parent) : QWidget(parent) {
    categories_ = MakeList(this, IDC_CATEGORY_LIST);
    values_ = MakeList(this, IDC_VALUE_LIST);
    values_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    categories_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clicks on the category list are taken from its viewport in eventFilter.
    categories_->viewport()->installEventFilter(this);
}

bool PAGE01::OnInitDialog() {
    values_->setColumnCount(3);
    values_->setHeaderLabels({"Description", " Value", "Unit"});
    // Provisional widths: LayOut at the end of this method splits the list into thirds.
    for (int c = 0; c < 3; ++c)
        values_->setColumnWidth(c, values_->width() - 5);
    values_->clear();

    categories_->setColumnCount(1);
    categories_->setHeaderLabels({"Category"});
    categories_->setColumnWidth(0, CategoryListWidth);
    categories_->clear();
    for (int i = 0; i < MonitorCategoryCount; ++i) {
        auto* item = new QTreeWidgetItem(categories_);
        item->setText(0, QString::fromUtf8(MonitorCategoryNames[static_cast<std::size_t>(i)]));
        item->setIcon(0, MonitorImage(MonitorCategoryImage(i)));
    }
    g_nMonitorCategory = 0;
    ShowCategorySelection();
    LayOut();

    ParameterDatabase.SetDatabasePath("DB_PARAMETER.FDB");
    // The lists are already set up when the connection fails, so the categories still show after
    // the box.
    if (!ParameterDatabase.Connect()) {
        ShowMessageBox("Connection to database failed", ApplicationTitle);
        return false;
    }
    return true;
}

void PAGE01::ClearValueList() {
    values_->clear();
}

// Rows are added before any error box, so whatever rows the read returned are shown. Unlike
// RefreshValues, this shows every error; it sets refreshErrorShown_ so that the refreshes that
// follow stay quiet. A read that ran without error clears the flag, and a result with neither
// leaves it as it was.
void PAGE01::ReloadValueList() {
    values_->clear();
    ShowCategorySelection();
    std::vector<MonitorRow> rows;
    const MonitorRowsResult result = ReadMonitorRows(g_nMonitorCategory, CurrentAxis, rows);
    for (const MonitorRow& row : rows) {
        auto* item = new QTreeWidgetItem(values_);
        const int image = MonitorCategoryImage(row.typeNo);
        item->setIcon(0, MonitorImage(image));
        item->setData(0, ImageRole, image);
        item->setText(0, QString::fromStdString(row.name));
        item->setToolTip(0, item->text(0)); // the column may be narrower than the name
        item->setText(1, QString::fromStdString(row.value));
        item->setText(2, QString::fromStdString(row.unit));
    }
    if (!result.error.empty()) {
        refreshErrorShown_ = true;
        ShowMessageBox(result.error, ApplicationTitle);
    } else if (result.queried) {
        refreshErrorShown_ = false;
    }
}

void PAGE01::RefreshValues() {
    std::vector<MonitorRow> rows;
    const MonitorRowsResult result = ReadMonitorRows(g_nMonitorCategory, CurrentAxis, rows);
    // Only rows present in both are rewritten. With 5 list rows and 3 read, rows 0 to 2 change and
    // rows 3 and 4 keep their old texts; a sixth row read is dropped. Images are not touched.
    const int count = std::min(static_cast<int>(rows.size()), values_->topLevelItemCount());
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = values_->topLevelItem(i);
        const MonitorRow& row = rows[static_cast<std::size_t>(i)];
        item->setText(0, QString::fromStdString(row.name));
        item->setToolTip(0, item->text(0));
        item->setText(1, QString::fromStdString(row.value));
        item->setText(2, QString::fromStdString(row.unit));
    }
    // A clean read rearms the box for the next failure; a result that neither ran nor failed
    // changes nothing.
    if (result.error.empty()) {
        if (result.queried)
            refreshErrorShown_ = false;
        return;
    }
    // The poll comes every 800 ms and keeps coming while a box is open: one box per run of
    // failures.
    if (refreshErrorShown_)
        return;
    refreshErrorShown_ = true;
    ShowMessageBox(result.error, ApplicationTitle);
}

void PAGE01::OnCategoryClick(int row) {
    // A row outside the list becomes -1, which ShowCategorySelection turns into no selection. With
    // the port closed only the category changes, and the value list keeps the previous category's
    // rows.
    g_nMonitorCategory = row >= 0 && row < categories_->topLevelItemCount() ? row : -1;
    if (PortOpen)
        ReloadValueList();
}

int PAGE01::RowCount() const {
    return values_->topLevelItemCount();
}

QString PAGE01::RowText(int row, int column) const {
    QTreeWidgetItem* item = values_->topLevelItem(row);
    return item ? item->text(column) : QString();
}

int PAGE01::RowImage(int row) const {
    QTreeWidgetItem* item = values_->topLevelItem(row);
    return item ? item->data(0, ImageRole).toInt() : -1;
}

int PAGE01::SelectedCategoryRow() const {
    const QList<QTreeWidgetItem*> selected = categories_->selectedItems();
    return selected.isEmpty() ? -1 : categories_->indexOfTopLevelItem(selected.first());
}

void PAGE01::ShowCategorySelection() {
    const int category = g_nMonitorCategory;
    // topLevelItem gives null for -1 or a row past the end, and then the selection is cleared.
    QTreeWidgetItem* item = categories_->topLevelItem(category);
    if (item) {
        categories_->setCurrentItem(item);
        item->setSelected(true);
    } else {
        categories_->clearSelection();
    }
}

void PAGE01::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void PAGE01::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        LayOut();
}

// 100 pixels, or more where the page's font needs them for the longest category
// name ("Temperature"), so that no name is cut.
int PAGE01::CategoryWidth() const {
    // Both frame edges are added to the column's hint. With a frame of 1 and a hint of 110 the
    // width is 112; with a hint of 90 it stays 100.
    const int frames = 2 * categories_->frameWidth();
    const QAbstractItemView* view = categories_; // the hint is public there
    return std::max(CategoryListWidth, view->sizeHintForColumn(0) + frames);
}

void PAGE01::LayOut() {
    const int w = width();
    const int h = height();
    const int categoryWidth = CategoryWidth();
    categories_->setGeometry(0, 0, categoryWidth, h);
    // The column fills the list inside its frames, never below 100: a width of 112 with frame 1
    // gives 110.
    if (categories_->columnCount() == 1)
        categories_->setColumnWidth(0, std::max(CategoryListWidth, categoryWidth - 2 * categories_->frameWidth()));
    // The value list takes the rest of the width, clamped at 0 when the page is narrower than the
    // category list.
    values_->setGeometry(categoryWidth, 0, std::max(0, w - categoryWidth), h);
    const int listWidth = values_->width();
    // Only once OnInitDialog has given it three columns. A width of 301 gives 99, 99 and 100,
    // which is 298 in all.
    if (values_->columnCount() == 3) {
        values_->setColumnWidth(0, listWidth / 3 - 1);
        values_->setColumnWidth(1, listWidth / 3 - 1);
        values_->setColumnWidth(2, listWidth / 3);
    }
}

// Enter must never close or leave the page.
void PAGE01::keyPressEvent(QKeyEvent* event) {
    // Accepting the key ends it here, so it never reaches the parent widgets.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PAGE01::eventFilter(QObject* watched, QEvent* event) {
    // Only a left release on the viewport counts, and a release below the last row gives -1. The
    // event is passed on, so the list still handles it itself.
    if (watched == categories_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QModelIndex index = categories_->indexAt(mouse->position().toPoint());
            OnCategoryClick(index.isValid() ? index.row() : -1);
        }
    }
    return QWidget::eventFilter(watched, event);
}
