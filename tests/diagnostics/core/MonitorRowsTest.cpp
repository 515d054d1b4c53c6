#include "diagnostics/MonitorRows.h"

#include <gtest/gtest.h>

#include "DiagnosticsDatabases.h"
#include "core/DeviceRecords.h"

class MonitorRows : public ::testing::Test {
protected:
    void TearDown() override { ParameterDatabase.Disconnect(); }
};

TEST_F(MonitorRows, CategoryImages) {
    const int expected[] = {0, 2, 3, 4, 5, 6, 7, 11};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(MonitorCategoryImage(i), expected[i]);
    EXPECT_EQ(MonitorCategoryImage(-1), -1);
    EXPECT_EQ(MonitorCategoryImage(8), -1);
}

TEST_F(MonitorRows, AllRowsOfTheAxisInSequenceOrderAndOneCategory) {
    ASSERT_TRUE(ConnectSampleParameterDatabase());
    std::vector<MonitorRow> rows;
    MonitorRowsResult result = ReadMonitorRows(0, 2, rows);
    EXPECT_TRUE(result.queried);
    EXPECT_TRUE(result.error.empty());
    ASSERT_EQ(rows.size(), 23u);
    // The rows pass through the program-wide record.
    EXPECT_EQ(CurrentMonitorRow.GetName(), rows.back().name);

    std::vector<MonitorRow> torque;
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
    std::vector<MonitorRow> rows{{"x", "y", "z", 1}};
    EXPECT_FALSE(ReadMonitorRows(-1, 1, rows).queried);
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(ReadMonitorRows(8, 1, rows).queried);
    ParameterDatabase.Disconnect();
    EXPECT_FALSE(ReadMonitorRows(0, 1, rows).queried);
    EXPECT_TRUE(rows.empty());
}
