/*
 * Checks the alarm-record lookups on the parameter database: the default values of a fresh record,
 * a lookup in the sample database, the fixture with a code that has no row and one with 25 causes,
 * a closed database and a missing table. LookupAlarmRecord fills a ServoWarningInfo and returns 1
 * when the query runs, even when no row matches. It returns 0 when the database is closed or the
 * table is missing. LookupAlarmSolutions returns how many solution rows it stored, at most 20.
 */
#include "diagnostics/AlarmRecords.h"

#include <gtest/gtest.h>

#include "DiagnosticsDatabases.h"
#include "tests/support/MessageBoxRecorder.h"

class AlarmRecords : public ::testing::Test {
protected:
    void TearDown() override {
        // Disconnects and resets the shared alarm records, so the next test starts from defaults.
        ParameterDatabase.Disconnect();
        ResetAlarmRecords();
    }
};

TEST_F(AlarmRecords, FreshRecordsHoldTheirDefaults) {
    ServoWarningInfo record;
    EXPECT_EQ(record.id, 0);
    EXPECT_EQ(record.code, -1);
    EXPECT_EQ(record.text, "无");
    EXPECT_EQ(record.clearFlag, 2);
    WarningSolutionInfo solution;
    // A fresh solution's id is INT_MAX (2147483647), and the shared array holds 20 solutions.
    EXPECT_EQ(solution.id, 2147483647);
    EXPECT_TRUE(solution.reason.empty());
    EXPECT_TRUE(solution.measure.empty());
    EXPECT_EQ(AlarmSolutions.size(), 20u);
}

TEST_F(AlarmRecords, LookupsInTheSampleDatabase) {
    ASSERT_TRUE(ConnectSampleParameterDatabase());
    ServoWarningInfo record;
    EXPECT_EQ(LookupAlarmRecord(13, record), 1);
    EXPECT_EQ(record.code, 13);
    // Record id 14 belongs to code 13, and that id is the key for the solution lookup below.
    EXPECT_EQ(record.id, 14);
    EXPECT_EQ(record.text, "Regenerative overload");
    EXPECT_EQ(record.clearFlag, 1);
    AlarmSolutionArray solutions;
    ASSERT_EQ(LookupAlarmSolutions(record.id, solutions), 2);
    EXPECT_EQ(solutions[0].reason, "Regenerative energy too high");
    EXPECT_EQ(solutions[1].measure, "Check the regenerative resistor settings");
    // Code 0 has its own row, so even "no alarm" has a text.
    EXPECT_EQ(LookupAlarmRecord(0, record), 1);
    EXPECT_EQ(record.text, "Normal Operating");
}

TEST_F(AlarmRecords, ACodeWithoutARowNeverKeepsThePreviousText) {
    auto database = MakeAlarmFixtureDatabase();
    ASSERT_TRUE(ConnectParameterDatabaseIn(database->Folder()));
    ServoWarningInfo record;
    ASSERT_EQ(LookupAlarmRecord(65, record), 1);
    EXPECT_EQ(record.text, "Two causes");
    ASSERT_EQ(LookupAlarmRecord(66, record), 1);
    EXPECT_EQ(record.code, 66);
    // A missing row resets the text and the id to their defaults but keeps the requested code, and
    // still returns 1.
    EXPECT_EQ(record.text, "无");
    EXPECT_EQ(record.id, 0);
}

TEST_F(AlarmRecords, AtMostTwentySolutionRowsAreStored) {
    auto database = MakeAlarmFixtureDatabase();
    ASSERT_TRUE(ConnectParameterDatabaseIn(database->Folder()));
    AlarmSolutionArray solutions;
    EXPECT_EQ(LookupAlarmSolutions(14, solutions), 20);
    EXPECT_EQ(solutions[19].reason, "Cause 20");
}

TEST_F(AlarmRecords, NoLookupOnAClosedDatabase) {
    ParameterDatabase.Disconnect();
    ServoWarningInfo record;
    record.text = "old";
    EXPECT_EQ(LookupAlarmRecord(13, record), 0);
    // With the database closed, the lookup returns 0 but still takes the requested code and resets
    // the text to its default.
    EXPECT_EQ(record.text, "无");
    EXPECT_EQ(record.code, 13);
    AlarmSolutionArray solutions;
    EXPECT_EQ(LookupAlarmSolutions(14, solutions), 0);
}

TEST_F(AlarmRecords, AMissingTableIsShownInAPlainBox) {
    FirebirdFixture database({"CREATE TABLE OTHER (A INTEGER)"}, "DB_PARAMETER.FDB");
    ASSERT_TRUE(ConnectParameterDatabaseIn(database.Folder()));
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    ServoWarningInfo record;
    EXPECT_EQ(LookupAlarmRecord(13, record), 0);
    AlarmSolutionArray solutions;
    EXPECT_EQ(LookupAlarmSolutions(14, solutions), 0);
    // Each of the two lookups shows its own box. The first names the missing table, carries
    // ApplicationTitle as its caption and has no icon.
    ASSERT_EQ(boxes.Count(), 2);
    EXPECT_NE(boxes.Boxes()[0].text.find("TB_SERVO_WARNING"), std::string::npos);
    EXPECT_EQ(boxes.Boxes()[0].caption, ApplicationTitle);
    EXPECT_EQ(boxes.Boxes()[0].icon, MbIcon::None);
}
