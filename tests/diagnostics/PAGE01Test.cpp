/*
 * Exercises PAGE01, the monitor page, with a category tree on the left and a three-column value
 * tree filled from TB_SERVO_MONITOR rows for CurrentAxis. The selected category lives in the
 * global g_nMonitorCategory. Clicks write it; ReloadValueList rebuilds rows and icons from it;
 * RefreshValues only rewrites the values of rows already in the list. The fixture connects the
 * sample parameter database, shows the page at 700x300 and then initialises it, so geometry and
 * item rectangles are real. The standalone tests cover a missing database and a table that fails
 * mid-poll.
 */
#include "diagnostics/ui/PAGE01.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "core/ProgramState.h"
#include "tests/diagnostics/core/DiagnosticsDatabases.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"

namespace {
class MonitorPage : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        ASSERT_TRUE(ConnectSampleParameterDatabase());
        // The page is sized and shown before OnInitDialog, so the layout checked later is computed
        // at 700x300.
        page.resize(700, 300);
        page.show();
        ASSERT_TRUE(page.OnInitDialog());
        // CurrentAxis and PortOpen are set after initialisation, so they only affect the reloads
        // and clicks that the tests make.
        CurrentAxis = 1;
        PortOpen = true;
    }
    void TearDown() override {
        ParameterDatabase.Disconnect();
        ResetProgramState();
    }
    void ClickCategoryAt(QPoint point) {
        // visualItemRect gives viewport coordinates, so the click goes to the viewport rather than
        // to the tree widget.
        QTest::mouseClick(page.CategoryList()->viewport(), Qt::LeftButton, {}, point);
    }
    // A member, so each test gets a fresh page built before SetUp runs.
    PAGE01 page;
};
} // namespace

TEST_F(MonitorPage, ListsCategoriesAndLaysOutTheColumns) {
    QTreeWidget* categories = page.CategoryList();
    // Eight categories, with "All" at row 0 and "Others" at row 7; row 0 starts selected and
    // matches g_nMonitorCategory 0.
    ASSERT_EQ(categories->topLevelItemCount(), 8);
    EXPECT_EQ(categories->headerItem()->text(0), "Category");
    EXPECT_EQ(categories->topLevelItem(0)->text(0), "All");
    EXPECT_EQ(categories->topLevelItem(7)->text(0), "Others");
    EXPECT_EQ(page.SelectedCategoryRow(), 0);
    EXPECT_EQ(g_nMonitorCategory.load(), 0);
    QTreeWidget* values = page.ValueList();
    // The value header text carries a leading space.
    EXPECT_EQ(values->headerItem()->text(1), " Value");
    EXPECT_EQ(values->headerItem()->text(0), "Description");
    EXPECT_EQ(values->headerItem()->text(2), "Unit");
    // The categories take 100 pixels or what their names need; the values the rest, in thirds.
    const int c = categories->width();
    EXPECT_GE(c, PAGE01::CategoryListWidth);
    EXPECT_EQ(categories->geometry(), QRect(0, 0, c, 300));
    EXPECT_EQ(values->geometry(), QRect(c, 0, 700 - c, 300));
    const int w = values->width();
    // The value width is split into thirds, with the first two a pixel short: for w = 600 the
    // columns are 199, 199 and 200.
    EXPECT_EQ(values->columnWidth(0), w / 3 - 1);
    EXPECT_EQ(values->columnWidth(1), w / 3 - 1);
    EXPECT_EQ(values->columnWidth(2), w / 3);
}

TEST_F(MonitorPage, ACategoryThenAClickBelowTheLastRowThenAReload) {
    page.ReloadValueList();
    // Category 0 on axis 1 of the sample database yields 23 rows.
    ASSERT_EQ(page.RowCount(), 23);
    const QRect third = page.CategoryList()->visualItemRect(page.CategoryList()->topLevelItem(3));
    ClickCategoryAt(third.center());
    // A click on category row 3 sets the global and reloads at once, leaving a non-empty proper
    // subset of the 23 rows.
    EXPECT_EQ(g_nMonitorCategory.load(), 3);
    ASSERT_GT(page.RowCount(), 0);
    ASSERT_LT(page.RowCount(), 23);
    for (int row = 0; row < page.RowCount(); ++row)
        EXPECT_EQ(page.RowImage(row), 4) << row; // TYPE_NO 3
    const QRect last = page.CategoryList()->visualItemRect(page.CategoryList()->topLevelItem(7));
    ClickCategoryAt(QPoint(last.center().x(), last.bottom() + 40));
    // A click below the last category clears the category to -1; a reload then shows no rows and
    // no selected category.
    EXPECT_EQ(g_nMonitorCategory.load(), -1);
    page.ReloadValueList();
    EXPECT_EQ(page.RowCount(), 0);
    EXPECT_EQ(page.SelectedCategoryRow(), -1);
}

TEST_F(MonitorPage, AClickWithThePortClosedKeepsTheRowsAndAReloadFollowsTheAxis) {
    // Only axis 2 rows get the marker value, so reading "two" proves a reload followed the axis.
    ASSERT_TRUE(ParameterDatabase.Execute("UPDATE TB_SERVO_MONITOR SET STATUS_VALUE = 'two' WHERE AXISNO = 2"));
    page.ReloadValueList();
    ASSERT_EQ(page.RowCount(), 23);
    EXPECT_NE(page.RowText(0, 1), "two");
    PortOpen = false;
    // With the port closed, a click still stores the category but leaves the 23 rows as they were.
    page.OnCategoryClick(5);
    EXPECT_EQ(g_nMonitorCategory.load(), 5);
    EXPECT_EQ(page.RowCount(), 23);
    g_nMonitorCategory = 0;
    CurrentAxis = 2;
    page.ReloadValueList();
    ASSERT_EQ(page.RowCount(), 23);
    for (int row = 0; row < 23; ++row)
        EXPECT_EQ(page.RowText(row, 1), "two");
    EXPECT_EQ(page.SelectedCategoryRow(), 0); // the view's category 0 shows as row 0

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return is accepted by the page and does not close it.
    QApplication::sendEvent(&page, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(page.isVisible());
}

TEST_F(MonitorPage, ARefreshRewritesOnlyTheRowsTheListHas) {
    g_nMonitorCategory = 3;
    page.ReloadValueList();
    const int rows = page.RowCount();
    ASSERT_GT(rows, 0);
    ASSERT_TRUE(ParameterDatabase.Execute("UPDATE TB_SERVO_MONITOR SET STATUS_VALUE = 'new' WHERE AXISNO = 1"));
    // Category 0 has more records than the category 3 list has rows; a refresh writes only the
    // existing rows and adds none.
    g_nMonitorCategory = 0; // more records than rows
    page.RefreshValues();
    EXPECT_EQ(page.RowCount(), rows);
    // The last existing row picks up the new value, while its icon index stays 4 because a refresh
    // leaves icons alone.
    EXPECT_EQ(page.RowText(rows - 1, 1), "new");
    EXPECT_EQ(page.RowImage(0), 4); // icons stay
}

// A reload shows the images drawn once, not new ones that would pile up in the pixmap cache.
TEST_F(MonitorPage, ReloadsShowTheSameImages) {
    page.ReloadValueList();
    ASSERT_GT(page.RowCount(), 0);
    // Equal cacheKeys show that the reload reused the same pixmap instead of drawing a new one.
    const qint64 first = page.ValueList()->topLevelItem(0)->icon(0).cacheKey();
    page.ReloadValueList();
    EXPECT_EQ(page.ValueList()->topLevelItem(0)->icon(0).cacheKey(), first);
}

TEST_F(MonitorPage, NothingIsQueriedWhileTheDatabaseIsClosed) {
    page.ReloadValueList();
    ASSERT_EQ(page.RowCount(), 23);
    const QString name = page.RowText(0, 0);
    ParameterDatabase.Disconnect();
    // With the database closed a refresh changes no text, while a reload empties the list.
    page.RefreshValues();
    EXPECT_EQ(page.RowText(0, 0), name);
    page.ReloadValueList();
    EXPECT_EQ(page.RowCount(), 0);
}

TEST(MonitorPageInit, AMissingDatabaseIsReported) {
    ResetProgramState();
    ParameterDatabase.Disconnect();
    // The program directory points at a fresh temp folder, so there is no database for
    // OnInitDialog to open.
    setenv("VELMORA_PROGRAM_DIR", MakeTempFolder("nodb").c_str(), 1);
    MessageBoxRecorder boxes;
    boxes.Expect("Connection to database failed");
    PAGE01 page;
    EXPECT_FALSE(page.OnInitDialog());
    // The recorder checks that the expected box was actually shown.
    boxes.VerifyAllShown();
}

TEST(MonitorPageErrors, AFailingRefreshShowsOneBoxUntilARefreshSucceeds) {
    ResetProgramState();
    // A one-row table of its own, so a column rename can make every refresh query fail without
    // touching the sample database.
    FirebirdFixture database({"CREATE TABLE TB_SERVO_MONITOR (SEQUENCE_NUMBER INTEGER NOT NULL PRIMARY KEY, "
                              "AXISNO INTEGER NOT NULL, STATUS_NAME_EN VARCHAR(64) NOT NULL, STATUS_VALUE "
                              "VARCHAR(64) DEFAULT '0', STATUS_UNITS VARCHAR(16), TYPE_NAME VARCHAR(16), TYPE_NO "
                              "INTEGER NOT NULL)",
                              "INSERT INTO TB_SERVO_MONITOR VALUES (1, 1, 'Speed', '5', 'rpm', 'Motor', 1)"},
                             "DB_PARAMETER.FDB");
    ASSERT_TRUE(ConnectParameterDatabaseIn(database.Folder()));
    PAGE01 page;
    ASSERT_TRUE(page.OnInitDialog());
    CurrentAxis = 1;
    PortOpen = true;
    page.ReloadValueList();
    ASSERT_EQ(page.RowCount(), 1);
    const auto breakTable = [] {
        return ParameterDatabase.Execute("ALTER TABLE TB_SERVO_MONITOR ALTER COLUMN TYPE_NAME TO TYPE_GONE");
    };
    const auto mendTable = [] {
        return ParameterDatabase.Execute("ALTER TABLE TB_SERVO_MONITOR ALTER COLUMN TYPE_GONE TO TYPE_NAME");
    };

    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    ASSERT_TRUE(breakTable());
    // Four failing refreshes in a row produce a single box, captioned with ApplicationTitle and
    // carrying a message.
    for (int poll = 0; poll < 4; ++poll)
        page.RefreshValues();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Boxes()[0].caption, ApplicationTitle);
    EXPECT_FALSE(boxes.Boxes()[0].text.empty());

    ASSERT_TRUE(mendTable());
    ASSERT_TRUE(ParameterDatabase.Execute("UPDATE TB_SERVO_MONITOR SET STATUS_VALUE = '7'"));
    // A successful refresh shows the new value, adds no box and ends the run of failures.
    page.RefreshValues();
    EXPECT_EQ(page.RowText(0, 1), "7");
    EXPECT_EQ(boxes.Count(), 1);

    // After a success, the next failure is reported once more, giving two boxes in total.
    ASSERT_TRUE(breakTable()); // a new run of failures is told again, once
    page.RefreshValues();
    page.RefreshValues();
    EXPECT_EQ(boxes.Count(), 2);
    ASSERT_TRUE(mendTable());
    ParameterDatabase.Disconnect();
    ResetProgramState();
}

TEST_F(MonitorPage, NoCategoryNameIsCutAndEveryRowNamesItselfInFull) {
    QTreeWidget* categories = page.CategoryList();
    const QAbstractItemView* view = categories;
    // At each font size the category column and its viewport must be at least as wide as the
    // widest name needs. The value list must start where the categories end and reach the page's
    // last pixel column.
    for (int pixels : {12, 13, 16, 20}) {
        SCOPED_TRACE(pixels);
        QFont font = page.font();
        font.setPixelSize(pixels);
        page.setFont(font);
        const int needed = view->sizeHintForColumn(0);
        EXPECT_GE(categories->columnWidth(0), needed);
        EXPECT_GE(categories->viewport()->width(), needed);
        EXPECT_GE(categories->width(), PAGE01::CategoryListWidth);
        EXPECT_EQ(page.ValueList()->x(), categories->width());
        EXPECT_EQ(page.ValueList()->geometry().right(), page.width() - 1);
    }
    page.ReloadValueList();
    ASSERT_EQ(page.RowCount(), 23);
    page.RefreshValues();
    for (int row = 0; row < page.RowCount(); ++row)
        EXPECT_EQ(page.ValueList()->topLevelItem(row)->toolTip(0), page.RowText(row, 0));
}
