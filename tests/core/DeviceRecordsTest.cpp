/*
 * Checks how ConfigDevInfo and MonitorDevInfo load a fetched DbStatement row, using a scratch
 * Firebird table that holds the columns of both rule sets. The global DeviceFamily decides which
 * columns a parameter row needs and how its values are formatted. Families 1 to 6 take their
 * decimals from DISPLAY_LENGHT only when DECIMAL_FLG is set and their restart flag from
 * READONLY_FLAG, while other families use DECIMAL_LENGTH and RESTART_FLAG. Each test resets the
 * program state, so that family settings and the shared current-row records do not carry over
 * between tests.
 */
#include "core/DeviceRecords.h"

#include <gtest/gtest.h>

#include "FirebirdFixture.h"
#include "core/ProgramState.h"

namespace {

// Both column sets in one table, so each family rule reads the columns it needs.
const std::vector<std::string> ParameterTable = {
    "CREATE TABLE P (PARAMETER_SECTION INTEGER, SEQUENCE_NUMBER INTEGER, PARAMETER_NAME_EN VARCHAR(60), "
    "MIN_VALUE FLOAT, MAX_VALUE FLOAT, DEFAULT_VALUE FLOAT, CURRENT_VALUE FLOAT, PARAMETER_UNIT VARCHAR(20), "
    "READONLY_FLAG INTEGER, DISPLAY_LENGHT INTEGER, DECIMAL_FLG INTEGER, RESTART_FLAG INTEGER, "
    "DECIMAL_LENGTH INTEGER)",
    // section, seq, name, min, max, default, current, unit, readonly, display, decflag, restart, declength
    "INSERT INTO P VALUES (0, 1, 'Speed gain', -32768, 32767, 12, 1.5, 'Hz', 1, 3, 0, 0, 2)",
    "INSERT INTO P VALUES (0, 2, 'Torque limit', 0, 300, 100, 12, '%', 0, 3, 1, 1, 2)",
    "INSERT INTO P VALUES (1, 3, 'Filter', 0, 10, 1, 2.25, NULL, 0, 1, 1, 0, 0)",
};

// The fixture is created when the test object is, so the table exists before SetUp opens its
// connection.
class DeviceRecords : public ::testing::Test {
protected:
    // Program state is reset before the connection opens, so a DeviceFamily left by an earlier
    // test cannot change the rule that is applied.
    void SetUp() override {
        ResetProgramState();
        std::string error;
        connection = DbConnection::Open(fixture.Path(), "SYSDBA", "", error);
        ASSERT_TRUE(connection) << error;
    }
    // The second reset keeps this test's family and rows from leaking into tests that follow.
    void TearDown() override { ResetProgramState(); }
    // Loads the row with that sequence number into record.
    void Load(ConfigDevInfo& record, int sequence) {
        DbStatement st(connection);
        // SEQUENCE_NUMBER is distinct in each inserted row, so each call loads exactly one known
        // row.
        ASSERT_TRUE(st.Execute("SELECT * FROM P WHERE SEQUENCE_NUMBER = ?", {static_cast<long long>(sequence)}));
        ASSERT_TRUE(st.Fetch());
        ASSERT_TRUE(record.LoadFromRow(st)) << st.Error();
    }
    FirebirdFixture fixture{ParameterTable};
    DbConnectionPtr connection;
};

struct FormatCase {
    int family;
    int sequence;
    const char* min;
    const char* max;
    const char* def;
    const char* current;
    int restartFlag;
};

TEST_F(DeviceRecords, ConfigRowFormatsWithTheFamilysDecimalRule) {
    // Row 1 shows the family split: for family 1, DECIMAL_FLG 0 means no decimals, so the current
    // value 1.5 becomes "2" and READONLY_FLAG 1 becomes the restart flag. For family 80 the same
    // row uses DECIMAL_LENGTH 2, which gives "1.50", and RESTART_FLAG 0. Row 2 under family 6 has
    // DECIMAL_FLG set, so DISPLAY_LENGHT 3 gives three decimals.
    const FormatCase cases[] = {
        // families 1 to 6: DISPLAY_LENGHT counts only when DECIMAL_FLG is set; READONLY_FLAG
        {1, 1, "-32768", "32767", "12", "2", 1},
        {6, 2, "0.000", "300.000", "100.000", "12.000", 0},
        // every other family (0 included): DECIMAL_LENGTH always; RESTART_FLAG
        {80, 1, "-32768.00", "32767.00", "12.00", "1.50", 0},
        {80, 2, "0.00", "300.00", "100.00", "12.00", 1},
        {0, 2, "0.00", "300.00", "100.00", "12.00", 1},
        {7, 3, "0", "10", "1", "2", 0},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " row " << c.sequence);
        // Setting the global before each load is what switches the rule; the record itself holds
        // no family.
        DeviceFamily = c.family;
        ConfigDevInfo record;
        Load(record, c.sequence);
        EXPECT_EQ(record.FormatMinValue(), c.min);
        EXPECT_EQ(record.FormatMaxValue(), c.max);
        EXPECT_EQ(record.FormatDefaultValue(), c.def);
        EXPECT_EQ(record.FormatCurrentValue(), c.current);
        EXPECT_EQ(record.GetRestartFlag(), c.restartFlag);
        EXPECT_EQ(record.GetSequenceNumber(), c.sequence);
    }
}

TEST_F(DeviceRecords, ConfigRowReadsEveryColumnAndNullKeepsThePrevious) {
    DeviceFamily = 80;
    // The shared global record is loaded twice in a row, so any field left unset by the second
    // load keeps its first value.
    ConfigDevInfo& record = CurrentParameterRow;
    Load(record, 2);
    EXPECT_EQ(record.GetName(), "Torque limit");
    EXPECT_EQ(record.GetUnit(), "%");
    EXPECT_EQ(record.GetCurrentValue(), 12.0f);
    EXPECT_EQ(record.GetSection(), 0);
    Load(record, 3); // PARAMETER_UNIT is NULL
    EXPECT_EQ(record.GetName(), "Filter");
    EXPECT_EQ(record.GetUnit(), "%");
    EXPECT_EQ(record.GetSection(), 1);
    // DECIMAL_LENGTH is 0 in row 3, so family 80 gives no decimals.
    EXPECT_EQ(record.GetDecimals(), 0);
}

TEST_F(DeviceRecords, MissingColumnIsAnErrorForTheCaller) {
    DeviceFamily = 3;
    DbStatement st(connection);
    // This column list leaves out READONLY_FLAG, DISPLAY_LENGHT and DECIMAL_FLG.
    ASSERT_TRUE(st.Execute("SELECT PARAMETER_SECTION, SEQUENCE_NUMBER, PARAMETER_NAME_EN, MIN_VALUE, MAX_VALUE, "
                           "DEFAULT_VALUE, CURRENT_VALUE, PARAMETER_UNIT, RESTART_FLAG, DECIMAL_LENGTH FROM P"));
    ASSERT_TRUE(st.Fetch());
    ConfigDevInfo record;
    EXPECT_FALSE(record.LoadFromRow(st)); // family 3 needs READONLY_FLAG
    EXPECT_NE(st.Error().find("READONLY_FLAG"), std::string::npos) << st.Error();
    DeviceFamily = 80;
    // The failed load does not spoil the fetched row: under family 80 the same row loads, because
    // its columns are all present.
    EXPECT_TRUE(record.LoadFromRow(st)) << st.Error();
}

TEST_F(DeviceRecords, MonitorRowReadsNameValueUnitAndCategory) {
    fixture.Run({"CREATE TABLE TB_SERVO_MONITOR (AXISNO INTEGER, STATUS_NAME_EN VARCHAR(40), STATUS_VALUE "
                 "VARCHAR(20), STATUS_UNITS VARCHAR(10), TYPE_NAME VARCHAR(20), TYPE_NO INTEGER)",
                 "INSERT INTO TB_SERVO_MONITOR VALUES (1, 'Motor speed', '1500', 'rpm', 'Speed', 2)",
                 "INSERT INTO TB_SERVO_MONITOR VALUES (1, 'Bus voltage', '310.5', NULL, 'Others', 7)"});
    connection.reset(); // let the fixture's change be seen by a fresh attachment
    std::string error;
    connection = DbConnection::Open(fixture.Path(), "SYSDBA", "", error);
    ASSERT_TRUE(connection) << error;
    DbStatement st(connection);
    // The two rows are read in the order they were inserted.
    ASSERT_TRUE(st.Execute("SELECT STATUS_NAME_EN,STATUS_VALUE,STATUS_UNITS,TYPE_NAME,TYPE_NO FROM "
                           "TB_SERVO_MONITOR WHERE AXISNO = ?",
                           {1LL}));
    MonitorDevInfo& record = CurrentMonitorRow;
    ASSERT_TRUE(st.Fetch());
    // A monitor row needs the five columns selected above: name, value, units, type name and type
    // number.
    ASSERT_TRUE(record.LoadFromRow(st)) << st.Error();
    EXPECT_EQ(record.GetName(), "Motor speed");
    EXPECT_EQ(record.GetValue(), "1500");
    EXPECT_EQ(record.GetUnits(), "rpm");
    EXPECT_EQ(record.GetTypeName(), "Speed");
    EXPECT_EQ(record.GetTypeNo(), 2);
    ASSERT_TRUE(st.Fetch());
    ASSERT_TRUE(record.LoadFromRow(st)) << st.Error();
    EXPECT_EQ(record.GetValue(), "310.5");
    EXPECT_EQ(record.GetUnits(), "rpm"); // NULL keeps the previous
    EXPECT_EQ(record.GetTypeNo(), 7);
}

} // namespace
