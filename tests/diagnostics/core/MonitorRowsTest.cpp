/*
 * Tests ReadMonitorRows and MonitorCategoryImage, against the copied sample parameter database and
 * against a small monitor table built for one test. ReadMonitorRows takes a category and an axis
 * and fills the caller's vector. Its MonitorRowsResult says whether a query ran and carries any
 * error text. Category 0 gives every row of the axis, and in these tests a nonzero category gives
 * only the rows whose TYPE_NO equals it. ParameterDatabase is program-wide, so TearDown closes it
 * and the next test starts disconnected.
 */
#include "diagnostics/MonitorRows.h"

#include <gtest/gtest.h>

#include "DiagnosticsDatabases.h"
#include "core/DeviceRecords.h"

class MonitorRows : public ::testing::Test {
protected:
    // ConnectSampleParameterDatabase copies the sample only once per process, but every test must
    // connect again, because this disconnect runs after each one.
    void TearDown() override { ParameterDatabase.Disconnect(); }
};

TEST_F(MonitorRows, CategoryImages) {
    // Category i maps to expected[i]; for example, category 5 gives image 6 and category 7 gives
    // image 11, while -1 and 8, just outside 0 to 7, give -1.
    const int expected[] = {0, 2, 3, 4, 5, 6, 7, 11};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(MonitorCategoryImage(i), expected[i]);
    EXPECT_EQ(MonitorCategoryImage(-1), -1);
    EXPECT_EQ(MonitorCategoryImage(8), -1);
}

TEST_F(MonitorRows, AllRowsOfTheAxisInSequenceOrderAndOneCategory) {
    ASSERT_TRUE(ConnectSampleParameterDatabase());
    std::vector<MonitorRow> rows;
    // Category 0 on axis 2 is the unfiltered read, so the 23 rows are every row the sample holds
    // for that axis.
    MonitorRowsResult result = ReadMonitorRows(0, 2, rows);
    EXPECT_TRUE(result.queried);
    EXPECT_TRUE(result.error.empty());
    ASSERT_EQ(rows.size(), 23u);
    // The rows pass through the program-wide record.
    EXPECT_EQ(CurrentMonitorRow.GetName(), rows.back().name);

    std::vector<MonitorRow> torque;
    // The category-3 list must be a subsequence of the category-0 list: the same relative order,
    // with only typeNo 3 kept.
    ReadMonitorRows(3, 2, torque);
    ASSERT_FALSE(torque.empty());
    for (const MonitorRow& row : torque)
        EXPECT_EQ(row.typeNo, 3);
    // In the order of all rows.
    std::vector<std::string> expected;
    for (const MonitorRow& row : rows)
        if (row.typeNo == 3)
            expected.push_back(row.name);
    ASSERT_EQ(expected.size(), torque.size());
    for (std::size_t i = 0; i < torque.size(); ++i)
        EXPECT_EQ(torque[i].name, expected[i]);
}

TEST_F(MonitorRows, NoQueryOutsideTheCategoriesOrOnAClosedDatabase) {
    ASSERT_TRUE(ConnectSampleParameterDatabase());
    // The vector is filled beforehand, so the test shows that a refused read still empties the
    // output.
    std::vector<MonitorRow> rows{{"x", "y", "z", 1}};
    EXPECT_FALSE(ReadMonitorRows(-1, 1, rows).queried);
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(ReadMonitorRows(8, 1, rows).queried);
    // With the database closed, even the valid category 0 is refused without a query, and rows is
    // cleared again.
    ParameterDatabase.Disconnect();
    EXPECT_FALSE(ReadMonitorRows(0, 1, rows).queried);
    EXPECT_TRUE(rows.empty());
}

TEST_F(MonitorRows, ComeInSequenceOrderWhateverOrderTheyWereStoredIn) {
    std::vector<std::string> statements{
        "CREATE TABLE TB_SERVO_MONITOR (SEQUENCE_NUMBER INTEGER NOT NULL PRIMARY KEY, AXISNO INTEGER, STATUS_NAME_EN "
        "VARCHAR(64), STATUS_VALUE VARCHAR(64), STATUS_UNITS VARCHAR(16), TYPE_NAME VARCHAR(32), TYPE_NO INTEGER)",
        "CREATE INDEX IX_SERVO_MONITOR_AXIS ON TB_SERVO_MONITOR (AXISNO)"};
    // Axis 1 holds sequence numbers 1 to 7 (odd ones of category 1, even ones of 2), stored out
    // of order between rows of axis 2.
    for (int sequence : {5, 12, 2, 7, 1, 9, 4, 6, 3}) {
        // Sequence numbers above 7 go to axis 2, so axis 1 ends up with 1 to 7. For example, 12
        // goes to axis 2 as type 2, and 5 goes to axis 1 as type 1.
        const int axis = sequence > 7 ? 2 : 1;
        // Odd sequence numbers get type 1 and even ones get type 2, which gives the category lists
        // in the cases below.
        const int type = sequence % 2 != 0 ? 1 : 2;
        statements.push_back("INSERT INTO TB_SERVO_MONITOR VALUES (" + std::to_string(sequence) + ", " +
                             std::to_string(axis) + ", 'Item " + std::to_string(sequence) + "', '0', '', 'T', " +
                             std::to_string(type) + ")");
    }
    // The fixture builds the database from these statements in its own folder, under the file name
    // that ParameterDatabase opens.
    auto database = std::make_unique<FirebirdFixture>(statements, "DB_PARAMETER.FDB");
    ASSERT_TRUE(ConnectParameterDatabaseIn(database->Folder()));
    struct {
        int category;
        std::vector<std::string> names;
    } cases[] = {
        {0, {"Item 1", "Item 2", "Item 3", "Item 4", "Item 5", "Item 6", "Item 7"}},
        {1, {"Item 1", "Item 3", "Item 5", "Item 7"}},
        {2, {"Item 2", "Item 4", "Item 6"}},
    };
    for (const auto& c : cases) {
        std::vector<MonitorRow> rows;
        // Axis 1 was inserted in the order 5, 2, 7, 1, 4, 6, 3, so names sorted 1 to 7 show that
        // the read orders by SEQUENCE_NUMBER.
        const MonitorRowsResult result = ReadMonitorRows(c.category, 1, rows);
        EXPECT_TRUE(result.error.empty()) << result.error;
        std::vector<std::string> names;
        for (const MonitorRow& row : rows)
            names.push_back(row.name);
        EXPECT_EQ(names, c.names) << "category " << c.category;
    }
}
