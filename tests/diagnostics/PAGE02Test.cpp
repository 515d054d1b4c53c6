/*
 * Exercises PAGE02, the alarm page. A two-row list names the alarm's class, and a tree below shows
 * the text, potential causes and measures for the current axis's alarm. Show writes
 * AxisAlarmWords[1] and calls RefreshAlarm. The code's class picks the highlighted row, and the
 * parameter database supplies the tree's contents. AlarmState()[0] remembers the code of the last
 * build, which ResetAlarmState and offline double-clicks set back to -1. The fixture resets alarm
 * records before and after each test and starts on axis 1 with the drive online. The parameterised
 * sequences check that an alarm that leaves and returns is rebuilt in full each time.
 */
#include "diagnostics/ui/PAGE02.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

#include <vector>

#include "core/ProgramState.h"
#include "tests/diagnostics/core/DiagnosticsDatabases.h"
#include "tests/support/MessageBoxRecorder.h"

namespace {
class AlarmPage : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        ResetAlarmRecords();
        CurrentAxis = 1;
        DriveOnline = true;
        // The page is sized but not shown; RowsAndLayout shows it before checking geometry.
        page.resize(400, 600);
    }
    void TearDown() override {
        ParameterDatabase.Disconnect();
        ResetProgramState();
        ResetAlarmRecords();
    }
    void Show(int code) {
        // Only axis 1's word is written, which matches the CurrentAxis set in SetUp.
        AxisAlarmWords[1] = static_cast<std::uint16_t>(code);
        page.RefreshAlarm();
    }
    QTreeWidgetItem* Heading(int i) const { return page.AlarmTree()->topLevelItem(i); }
    // Returns the texts under a heading, or an empty list when the heading does not exist.
    QStringList Children(int heading) const {
        QStringList texts;
        if (QTreeWidgetItem* item = Heading(heading))
            for (int i = 0; i < item->childCount(); ++i)
                texts << item->child(i)->text(0);
        return texts;
    }
    PAGE02 page;
};
} // namespace

TEST_F(AlarmPage, RowsAndLayout) {
    QTreeWidget* list = page.AlarmList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), "Alarm Information");
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Clearable Alarm");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Unclearable Alarm");
    page.show();
    // The list takes the top 200 pixels; the tree starts a pixel lower at y 201 and its 399 pixels
    // reach the bottom row, y 599.
    EXPECT_EQ(list->geometry(), QRect(0, 0, 400, 200));
    EXPECT_EQ(page.AlarmTree()->geometry(), QRect(0, 201, 400, 399));
    EXPECT_EQ(page.SelectedRow(), -1);
}

TEST_F(AlarmPage, CodesClassifyTheRows) {
    ASSERT_TRUE(ConnectSampleParameterDatabase());
    // Codes 65 and 66 highlight the clearable row and 68 the unclearable one. Codes 69 and 120
    // belong to neither row, so nothing is highlighted and the tree empties, as it does for code
    // 0.
    Show(65);
    EXPECT_EQ(page.SelectedRow(), 0);
    EXPECT_TRUE(page.IsRowSelected(0));
    EXPECT_GT(page.ItemCount(), 0);
    Show(66);
    EXPECT_EQ(page.SelectedRow(), 0);
    Show(68);
    EXPECT_EQ(page.SelectedRow(), 1);
    EXPECT_TRUE(page.IsRowSelected(1));
    EXPECT_FALSE(page.IsRowSelected(0));
    // The child text is the record's text followed by "(Alarm code:N)".
    EXPECT_EQ(Children(0).value(0), "Position table error(Alarm code:68)");
    Show(69);
    EXPECT_EQ(page.SelectedRow(), -1);
    EXPECT_EQ(page.ItemCount(), 0);
    Show(120);
    EXPECT_EQ(page.SelectedRow(), -1);
    EXPECT_EQ(page.ItemCount(), 0);
    Show(13);
    ASSERT_GT(page.ItemCount(), 0);
    Show(0);
    EXPECT_EQ(page.ItemCount(), 0);
    EXPECT_EQ(page.ShownCount(), 0);
}

TEST_F(AlarmPage, TheTreeShowsTextCodeCausesAndMeasures) {
    ASSERT_TRUE(ConnectSampleParameterDatabase());
    Show(13);
    ASSERT_EQ(page.ItemCount(), 3);
    EXPECT_EQ(Heading(0)->text(0), "Clearable Alarm");
    EXPECT_EQ(Heading(1)->text(0), "Potential Causes");
    EXPECT_EQ(Heading(2)->text(0), "Measures");
    EXPECT_EQ(Children(0), QStringList{"Regenerative overload(Alarm code:13)"});
    EXPECT_EQ(Children(1), (QStringList{"Regenerative energy too high", "Resistor parameters wrong"}));
    EXPECT_EQ(Children(2),
              (QStringList{"Add an external regenerative resistor", "Check the regenerative resistor settings"}));
    EXPECT_EQ(Children(1).size(), Children(2).size());
    // ShownCount equals the number of cause/measure pairs: two for code 13.
    EXPECT_EQ(page.ShownCount(), 2);
    // All three headings are expanded after a build.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Heading(i)->isExpanded());
}

TEST_F(AlarmPage, AnotherAlarmWithoutZeroBetweenRebuildsTheTree) {
    ASSERT_TRUE(ConnectSampleParameterDatabase());
    Show(13);
    ASSERT_EQ(page.ShownCount(), 2);
    // A new code replaces the tree without a zero in between, and ShownCount drops to that code's
    // single pair.
    Show(65);
    EXPECT_EQ(page.SelectedRow(), 0);
    ASSERT_EQ(page.ItemCount(), 3);
    EXPECT_EQ(Children(0), QStringList{"Positioning command error(Alarm code:65)"});
    EXPECT_EQ(Children(1), QStringList{"Target outside the limits"});
    EXPECT_EQ(Children(2), QStringList{"Check the target"});
    EXPECT_EQ(page.ShownCount(), 1);
    Show(68); // the other row, with more rows than before
    // Heading 0 names the unclearable class when code 68 is shown.
    EXPECT_EQ(Heading(0)->text(0), "Unclearable Alarm");
    EXPECT_EQ(Children(0), QStringList{"Position table error(Alarm code:68)"});
}

TEST_F(AlarmPage, TwentyOfTwentyFiveCausesAreShown) {
    auto database = MakeAlarmFixtureDatabase();
    ASSERT_TRUE(ConnectParameterDatabaseIn(database->Folder()));
    Show(13);
    ASSERT_EQ(page.ItemCount(), 3);
    // The fixture holds 25 causes for code 13, and only the first 20 reach the tree, the size of
    // the solution array.
    EXPECT_EQ(Children(1).size(), 20);
    EXPECT_EQ(Children(2).size(), 20);
    EXPECT_EQ(Children(2).last(), "Measure 20");
    Show(65);
    EXPECT_EQ(Children(1), (QStringList{"First cause", "Second cause"}));
}

TEST_F(AlarmPage, ACodeWithoutARowShowsNoStaleText) {
    auto database = MakeAlarmFixtureDatabase();
    ASSERT_TRUE(ConnectParameterDatabaseIn(database->Folder()));
    Show(65);
    ASSERT_EQ(Children(0), QStringList{"Two causes(Alarm code:65)"});
    Show(66);
    // A code with no record keeps its code but takes the default text, and with no causes the tree
    // stays empty.
    EXPECT_EQ(CurrentAlarmInfo.code, 66);
    EXPECT_EQ(CurrentAlarmInfo.text, "无");
    EXPECT_EQ(page.ItemCount(), 0); // no causes: the tree stays empty
}

TEST_F(AlarmPage, DoubleClickOfflineOnlyForgetsTheLastBuild) {
    ASSERT_TRUE(ConnectSampleParameterDatabase());
    Show(13);
    ASSERT_EQ(page.AlarmState()[0], 13);
    DriveOnline = false;
    // Offline, a double-click only forgets the last build: the row highlight and the three tree
    // items stay.
    page.OnListDoubleClick(1);
    EXPECT_EQ(page.AlarmState()[0], -1);
    EXPECT_EQ(page.SelectedRow(), 0);
    EXPECT_EQ(page.ItemCount(), 3);
}

TEST_F(AlarmPage, DoubleClickOnlineFollowsTheRows) {
    ASSERT_TRUE(ConnectSampleParameterDatabase());
    Show(0);
    // Online, double-clicking the clearable row with no alarm builds three headings, each with a
    // single "None" child, and ShownCount is 1.
    page.OnListDoubleClick(0); // no alarm: three headings with "None"
    ASSERT_EQ(page.ItemCount(), 3);
    EXPECT_EQ(Heading(0)->text(0), "Clearable Alarm");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Children(i), QStringList{"None"});
    EXPECT_EQ(page.ShownCount(), 1);

    Show(13);
    // Selecting a row that does not match the alarm's class moves the highlight but builds
    // nothing, leaving AlarmState()[0] at -1.
    page.OnListDoubleClick(1); // a clearable code on the unclearable row: nothing
    EXPECT_EQ(page.SelectedRow(), 1);
    EXPECT_EQ(page.AlarmState()[0], -1);
    page.OnListDoubleClick(0); // rebuilt for the clearable row
    EXPECT_EQ(page.AlarmState()[0], 13);
    EXPECT_EQ(Children(0), QStringList{"Regenerative overload(Alarm code:13)"});

    Show(68);
    // Row -1 clears the highlight and the last-build code but leaves the tree's old contents in
    // place.
    page.OnListDoubleClick(-1); // no row: nothing
    EXPECT_EQ(page.SelectedRow(), -1);
    EXPECT_EQ(page.AlarmState()[0], -1);
    EXPECT_EQ(Children(0), QStringList{"Position table error(Alarm code:68)"});
}

TEST_F(AlarmPage, WithTheFollowFlagClearTheSelectedRowDecides) {
    ASSERT_TRUE(ConnectSampleParameterDatabase());
    Show(68);
    ASSERT_EQ(page.SelectedRow(), 1);
    // With the flag clear, the selected row decides what a refresh does rather than the code's own
    // class.
    page.broughtToFront = false; // as while a double-click is handled
    page.ResetAlarmState();
    Show(13); // row 1 with a clearable code builds; the row stays
    EXPECT_EQ(page.SelectedRow(), 1);
    EXPECT_EQ(Children(0), QStringList{"Regenerative overload(Alarm code:13)"});
    Show(68); // row 1 with any other code clears
    EXPECT_EQ(page.ItemCount(), 0);
    EXPECT_EQ(page.SelectedRow(), 1);
    page.broughtToFront = true;
}

TEST_F(AlarmPage, ResetAndClear) {
    ASSERT_TRUE(ConnectSampleParameterDatabase());
    Show(13);
    page.ResetAlarmState();
    // After a reset, the last-build code is -1 and the other three entries are 0.
    EXPECT_EQ(page.AlarmState(), (std::array<int, 4>{-1, 0, 0, 0}));
    page.ClearAlarmTree();
    EXPECT_EQ(page.ItemCount(), 0);
    // With the remembered code cleared, the same code 13 builds the tree again.
    Show(13); // the same code builds again after the reset
    EXPECT_EQ(page.ItemCount(), 3);
}

// An alarm coming and going rebuilds the tree with the images drawn once: new ones at every
// build would pile up in the pixmap cache for as long as the program runs.
TEST_F(AlarmPage, RebuildsShowTheSameImages) {
    ASSERT_TRUE(ConnectSampleParameterDatabase());
    auto keys = [&] {
        // Collects the list's first icon, each heading's icon and the icon of the first cause, so
        // every kind of image is compared.
        std::vector<qint64> k{page.AlarmList()->topLevelItem(0)->icon(0).cacheKey()};
        for (int i = 0; i < page.ItemCount(); ++i)
            k.push_back(Heading(i)->icon(0).cacheKey());
        k.push_back(Heading(1)->child(0)->icon(0).cacheKey());
        return k;
    };
    Show(13);
    ASSERT_EQ(page.ItemCount(), 3);
    const std::vector<qint64> first = keys();
    Show(0);
    Show(13);
    ASSERT_EQ(page.ItemCount(), 3);
    EXPECT_EQ(keys(), first);
}

TEST_F(AlarmPage, NoLookupOnAClosedDatabase) {
    ParameterDatabase.Disconnect();
    Show(13);
    // The row highlight comes from the code alone, so it still appears with the database closed,
    // but the tree stays empty.
    EXPECT_EQ(page.SelectedRow(), 0);
    EXPECT_EQ(page.ItemCount(), 0);
}

namespace {
// One poll of the alarm page: the axis in view and its alarm code; code -1 stands for the view
// emptying the tree (link loss) instead.
struct AlarmStep {
    int axis;
    int code;
};
// A named sequence of polls; the name serves as the test's suffix and as its printed form.
struct ReturningAlarmCase {
    const char* name;
    std::vector<AlarmStep> steps;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const ReturningAlarmCase& c, std::ostream* os) {
    *os << c.name;
}

// Combines the alarm-page fixture with a parameter, so each sequence runs on a fresh page.
class ReturningAlarm : public AlarmPage, public ::testing::WithParamInterface<ReturningAlarmCase> {};
} // namespace

TEST_P(ReturningAlarm, IsShownWithTextCausesAndMeasuresEachTime) {
    ASSERT_TRUE(ConnectSampleParameterDatabase());
    int step = 0;
    for (const AlarmStep& s : GetParam().steps) {
        SCOPED_TRACE(testing::Message() << "step " << step++ << ": axis " << s.axis << ", code " << s.code);
        // A negative code empties the tree directly, the way a link loss does, and involves no
        // axis or word.
        if (s.code < 0) {
            page.ClearAlarmTree();
            EXPECT_EQ(page.ItemCount(), 0);
            continue;
        }
        CurrentAxis = s.axis;
        // The word of the step's own axis is written, so for {3, 0} axis 1 keeps its 13 while axis
        // 3 is the one viewed.
        AxisAlarmWords[static_cast<std::size_t>(s.axis)] = static_cast<std::uint16_t>(s.code);
        page.RefreshAlarm();
        if (s.code == 13) {
            EXPECT_EQ(page.SelectedRow(), 0);
            EXPECT_TRUE(page.IsRowSelected(0));
            ASSERT_EQ(page.ItemCount(), 3);
            EXPECT_EQ(Heading(0)->text(0), "Clearable Alarm");
            EXPECT_EQ(Children(0), QStringList{"Regenerative overload(Alarm code:13)"});
            EXPECT_EQ(Children(1), (QStringList{"Regenerative energy too high", "Resistor parameters wrong"}));
            EXPECT_EQ(Children(2), (QStringList{"Add an external regenerative resistor",
                                                "Check the regenerative resistor settings"}));
        } else {
            // No alarm, or one without a class: nothing shown and no row highlighted.
            EXPECT_EQ(page.ItemCount(), 0);
            EXPECT_EQ(page.SelectedRow(), -1);
            EXPECT_FALSE(page.IsRowSelected(0));
            EXPECT_FALSE(page.IsRowSelected(1));
        }
    }
}

// Four sequences: the alarm cleared and raised, a switch to an axis without an alarm, an alarm
// without a class in between, and an emptied tree in between. Each ends with code 13 showing in
// full.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ReturningAlarm,
    ::testing::Values(ReturningAlarmCase{"ClearedAndRaisedAgain", {{1, 13}, {1, 0}, {1, 13}, {1, 13}, {1, 0}, {1, 13}}},
                      ReturningAlarmCase{"AxisWithoutAlarmBetween", {{1, 13}, {3, 0}, {1, 13}, {3, 0}, {1, 13}}},
                      ReturningAlarmCase{"AlarmWithoutClassBetween", {{1, 13}, {1, 69}, {1, 13}}},
                      ReturningAlarmCase{"TreeEmptiedOnLinkLoss", {{1, 13}, {1, -1}, {1, 13}}}),
    [](const auto& info) { return std::string(info.param.name); });
