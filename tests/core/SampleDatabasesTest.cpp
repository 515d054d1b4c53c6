// The sample databases that scripts/make-databases.sh makes, read through the program's own
// database layer and row records: every family table loads into ConfigDevInfo with the family's
// column set, the monitor rows into MonitorDevInfo, and the dictionary, motor and firmware
// columns read as the windows read them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <tuple>

#include "SampleDatabases.h"
#include "TestEnvironment.h"
#include "core/DeviceRecords.h"
#include "core/DriveFamilies.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"

namespace {

namespace fs = std::filesystem;

// Makes the databases once per build (the script does nothing while they are up to date and
// lets one maker run at a time), then gives the test a copy of its own: the embedded engine
// opens a file in one process at a time.
std::string SampleDatabase(const std::string& name) {
    // An empty folder means the databases could not be made; the empty result makes Open fail the
    // test instead of opening a missing file.
    const std::string made = SampleDatabasesFolder();
    if (made.empty())
        return {};
    // A fresh temporary folder per call keeps the file's own name while giving each test a file no
    // other process holds open.
    const std::string copy = MakeTempFolder("sampledb") + "/" + name;
    std::error_code error;
    // The error_code overload reports a failed copy without throwing, and that failure becomes the
    // same empty path as a failed make.
    fs::copy_file(made + "/" + name, copy, error);
    return error ? std::string() : copy;
}

// The tests set the global DeviceFamily, so program state is reset both before and after each one
// to keep a family from leaking into the next test.
class SampleDatabases : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override { ResetProgramState(); }
    // EXPECT rather than ASSERT because this helper returns a value; each caller stops with
    // ASSERT_TRUE on the null connection it gets on failure.
    DbConnectionPtr Open(const std::string& name) {
        const std::string path = SampleDatabase(name);
        EXPECT_FALSE(path.empty()) << "scripts/make-databases.sh failed";
        std::string error;
        // Opens as SYSDBA with an empty password; an empty path skips the open and yields nullptr.
        auto connection = path.empty() ? nullptr : DbConnection::Open(path, "SYSDBA", "", error);
        EXPECT_TRUE(connection) << error;
        return connection;
    }
};

TEST_F(SampleDatabases, EveryFamilyListsItsSectionsThroughTheParameterRecord) {
    auto db = Open("DB_PARAMETER.FDB");
    ASSERT_TRUE(db);
    // Rows 1 to 32 of DriveFamilyTable are the families checked here; row 0 is not visited.
    for (int row = 1; row <= 32; ++row) {
        const auto& family = DriveFamilyTable[row];
        // The family is set before any row is loaded, so ConfigDevInfo reads the same column set
        // the query below picks for this family.
        DeviceFamily = static_cast<int>(family.code);
        // Long-frame families select six more flag columns and filter on DISPLAY_FLAG 0; the
        // others select ten columns and filter on DISPLAY_FLAG 1.
        const bool longFrame = IsLongFrameFamily(family.code);
        // The list query of the parameter window; families 1 to 6 show DISPLAY_FLAG 0.
        const std::string sql =
            std::string(longFrame ? "SELECT PARAMETER_SECTION, SEQUENCE_NUMBER, PARAMETER_NAME_EN, "
                                    "MIN_VALUE, MAX_VALUE, DEFAULT_VALUE, CURRENT_VALUE, "
                                    "RESTART_FLAG, DECIMAL_LENGTH, PARAMETER_UNIT,DECIMAL_FLG,"
                                    "BINARY_FLG,HEX_FLG,MULTIAXIS_FLG,READONLY_FLAG,DISPLAY_LENGHT "
                                    "FROM "
                                  : "SELECT PARAMETER_SECTION, SEQUENCE_NUMBER, PARAMETER_NAME_EN, "
                                    "MIN_VALUE, MAX_VALUE, DEFAULT_VALUE, CURRENT_VALUE, "
                                    "RESTART_FLAG, DECIMAL_LENGTH, PARAMETER_UNIT FROM ") +
            family.parameterTable +
            " WHERE PARAMETER_SECTION = ? AND AXIS_NO = 1 AND DISPLAY_FLAG = " + (longFrame ? "0" : "1") +
            " order by SEQUENCE_NUMBER";
        // Sections 0 to 3 each must hold at least one row for axis 1.
        for (int section = 0; section < 4; ++section) {
            DbStatement st(db);
            // The section is bound as the one long long parameter of the query.
            ASSERT_TRUE(st.Execute(sql, {static_cast<long long>(section)}))
                << family.parameterTable << ": " << st.Error();
            ConfigDevInfo record;
            int rows = 0;
            while (st.Fetch()) {
                ASSERT_TRUE(record.LoadFromRow(st)) << family.parameterTable << ": " << st.Error();
                EXPECT_EQ(record.GetSection(), section);
                EXPECT_FALSE(record.GetName().empty());
                // Min not above max holds for every row, the rating code included; only the
                // default's range check is skipped for section 0, sequence 1.
                EXPECT_LE(record.GetMinValue(), record.GetMaxValue()) << record.GetName();
                if (section != 0 || record.GetSequenceNumber() != 1) { // the rating code has no range
                    EXPECT_LE(record.GetMinValue(), record.GetDefaultValue()) << record.GetName();
                    EXPECT_LE(record.GetDefaultValue(), record.GetMaxValue()) << record.GetName();
                }
                ++rows;
            }
            // Fetch returns false both at the end and on an error; Failed tells the two apart so a
            // broken read cannot pass as an empty section.
            EXPECT_FALSE(st.Failed()) << st.Error();
            EXPECT_GT(rows, 0) << family.parameterTable << " section " << section;
        }
    }
}

TEST_F(SampleDatabases, ParameterValuesFormatWithTheirTablesDecimalRule) {
    auto db = Open("DB_PARAMETER.FDB");
    ASSERT_TRUE(db);
    struct Case {
        int family;
        const char* table;
        int section;
        int sequence;
        const char* def;
    };
    // Speed loop integral time 1 (one decimal) and the torque command filter (two decimals).
    const Case cases[] = {
        {96, "TB_ETHERCAT_NK_ABSOLUTE", 1, 2, "21.0"},
        {144, "TB_MU9T_STANDARD", 1, 4, "0.84"},
        {3, "TB_YJ8_GU_WD_HQ", 1, 2, "21.0"},
        {3, "TB_YJ8_GU_WD_HQ", 1, 4, "0.84"},
    };
    // DeviceFamily is set per case because the decimal rule comes from the table's family; family
    // 3's table carries both the one-decimal and the two-decimal value.
    for (const auto& c : cases) {
        DeviceFamily = c.family;
        DbStatement st(db);
        ASSERT_TRUE(st.Execute(std::string("SELECT * FROM ") + c.table +
                                   " WHERE AXIS_NO = 1 AND PARAMETER_SECTION = ? AND SEQUENCE_NUMBER = ?",
                               {static_cast<long long>(c.section), static_cast<long long>(c.sequence)}))
            << st.Error();
        ASSERT_TRUE(st.Fetch());
        ConfigDevInfo record;
        ASSERT_TRUE(record.LoadFromRow(st)) << st.Error();
        // The sample rows hold the same current value as default, so both formatters must give the
        // same text, for example 21.0 for section 1, sequence 2.
        EXPECT_EQ(record.FormatDefaultValue(), c.def) << c.table;
        EXPECT_EQ(record.FormatCurrentValue(), c.def) << c.table;
    }
}

TEST_F(SampleDatabases, MonitorRowsOfEveryAxisLoadIntoTheMonitorRecord) {
    auto db = Open("DB_PARAMETER.FDB");
    ASSERT_TRUE(db);
    // Axes 1 to 6 each must give 23 monitor rows whose TYPE_NO values cover exactly 1 to 7.
    for (long long axis = 1; axis <= 6; ++axis) {
        DbStatement st(db);
        ASSERT_TRUE(st.Execute("SELECT STATUS_NAME_EN,STATUS_VALUE,STATUS_UNITS,TYPE_NAME,TYPE_NO FROM "
                               "TB_SERVO_MONITOR WHERE AXISNO = ?",
                               {axis}));
        MonitorDevInfo record;
        std::set<int> categories;
        int rows = 0;
        while (st.Fetch()) {
            ASSERT_TRUE(record.LoadFromRow(st)) << st.Error();
            EXPECT_FALSE(record.GetName().empty());
            // A fresh database holds every status value as the text 0.
            EXPECT_EQ(record.GetValue(), "0");
            categories.insert(record.GetTypeNo());
            ++rows;
        }
        EXPECT_EQ(rows, 23);
        EXPECT_EQ(categories, (std::set<int>{1, 2, 3, 4, 5, 6, 7}));
    }
}

TEST_F(SampleDatabases, DictionaryValuesReadAsTheGridsReadThem) {
    auto db = Open("DB_PARAMETER.FDB");
    ASSERT_TRUE(db);
    DbStatement st2000(db);
    ASSERT_TRUE(st2000.Execute("SELECT r.MAIN_INDEX, r.SETTING_VALUE, r.DECIMAL_LENGTH FROM TB_ETHERCAT_2000H r "
                               "WHERE r.MAIN_INDEX = '0x2003  '"));
    ASSERT_TRUE(st2000.Fetch());
    std::string index;
    // Starting at -1 shows a Get that returned true without writing the value.
    float value = -1;
    ASSERT_TRUE(st2000.Get("MAIN_INDEX", index));
    ASSERT_TRUE(st2000.Get("SETTING_VALUE", value));
    EXPECT_EQ(index, "0x2003  "); // blank-padded to 8 characters
    EXPECT_EQ(value, 0.0f);

    DbStatement st6000(db);
    ASSERT_TRUE(st6000.Execute("SELECT r.SETTING_VALUE, r.LOW_16BIT, r.HIGH_16BIT FROM TB_ETHERCAT_6000H r "
                               "WHERE r.MAIN_INDEX = '0x6065' AND r.SUB_INDEX = '0x00'"));
    ASSERT_TRUE(st6000.Fetch());
    long long wide = 0;
    int low = 0, high = 0;
    // SETTING_VALUE is read as long long because 3000000 does not fit in 16 bits; the two 16-bit
    // word numbers are read as int.
    ASSERT_TRUE(st6000.Get("SETTING_VALUE", wide));
    ASSERT_TRUE(st6000.Get("LOW_16BIT", low));
    ASSERT_TRUE(st6000.Get("HIGH_16BIT", high));
    EXPECT_EQ(wide, 3000000);
    EXPECT_EQ(high, low + 1); // a 32-bit object: low word, then high word

    DbStatement profinet(db);
    ASSERT_TRUE(profinet.Execute("SELECT r.DEFAULT_VALUE, r.SETTING_VALUE FROM TB_TR7N_PPROFINET_EPOS r "
                                 "WHERE r.SUB_INDEX = 'P1120'"));
    ASSERT_TRUE(profinet.Fetch());
    double def = 0, setting = 0;
    ASSERT_TRUE(profinet.Get("DEFAULT_VALUE", def));
    ASSERT_TRUE(profinet.Get("SETTING_VALUE", setting));
    EXPECT_DOUBLE_EQ(def, 1.0);
    EXPECT_DOUBLE_EQ(setting, 1.0);
}

TEST_F(SampleDatabases, MotorModelsReadThroughTheWrapper) {
    // The motor database goes through the CFirebirdDatabase wrapper, which connects from the
    // copied file's path alone.
    const std::string path = SampleDatabase("MotorTypeInfo.FDB");
    ASSERT_FALSE(path.empty());
    CFirebirdDatabase motors;
    ASSERT_TRUE(motors.ConnectServer(path));
    int flag = 0;
    // QueryInt binds the model name, reads column TABLE_FLAG of the row found into flag, and
    // returns false when that fails.
    ASSERT_TRUE(motors.QueryInt("SELECT a.TABLE_FLAG FROM TB_MOTOR_PARAMETER_MARK a WHERE a.PARAMETER_NAME = ?",
                                "TABLE_FLAG", &flag, {std::string("VMS080-0R7-30-23B")}));
    // A positive flag is the key that selects this model's rows in TB_MOTOR_PARAMETER.
    ASSERT_GT(flag, 0);
    // Three slots, one for each of PARAMETER_IDs 5, 6 and 7.
    float rated[3] = {};
    ASSERT_TRUE(motors.QueryFloat(
        "SELECT PARAMETER_VALUE FROM TB_MOTOR_PARAMETER WHERE PARAMETER_ID BETWEEN 5 AND 7 AND TABLE_FLAG = ?",
        "PARAMETER_VALUE", rated, {static_cast<long long>(flag)}));
    EXPECT_FLOAT_EQ(rated[0], 4.4f); // rated current
    EXPECT_FLOAT_EQ(rated[1], 2.4f); // rated torque, one decimal as the template keeps it
    EXPECT_FLOAT_EQ(rated[2], 3000); // rated speed
}

TEST_F(SampleDatabases, FirmwareRecordsListAndReadTheirImages) {
    auto db = Open("DB_FIRMWARE.FDB");
    ASSERT_TRUE(db);
    DbStatement list(db);
    ASSERT_TRUE(list.Execute("SELECT r.FIRMWAREID, r.FIRMWARENAME, r.UPLOADTIME, r.DOWNLOADTIMES, r.CHIPUID FROM "
                             "TB_FIRMWARE r ORDER BY r.UPLOADTIME DESC"));
    int records = 0;
    // Starting at the latest possible date lets the first row pass the descending check.
    DbTimestamp previous{9999, 12, 31, 23, 59, 59, 0};
    while (list.Fetch()) {
        DbTimestamp uploaded;
        long long chip = 0;
        ASSERT_TRUE(list.Get("UPLOADTIME", uploaded));
        ASSERT_TRUE(list.Get("CHIPUID", chip));
        EXPECT_GT(chip, 0);
        EXPECT_GE(uploaded.year, 2025);
        // Only year, month and day are compared, so rows of the same day pass in any time order.
        EXPECT_TRUE(std::tie(uploaded.year, uploaded.month, uploaded.day) <=
                    std::tie(previous.year, previous.month, previous.day));
        previous = uploaded;
        ++records;
    }
    EXPECT_GE(records, 4);

    DbStatement image(db);
    // The 2LL literal binds the id as long long, the type the other bound integers use.
    ASSERT_TRUE(image.Execute("SELECT FIRMWARE FROM TB_FIRMWARE WHERE FIRMWAREID = ?", {2LL}));
    ASSERT_TRUE(image.Fetch());
    long long size = 0;
    // The size is taken before reading so the read can be checked against it.
    ASSERT_TRUE(image.BlobSize("FIRMWARE", size));
    DbBytes bytes;
    long long lastReport = 0;
    // The callback receives a running byte count; its last call must report the whole image.
    ASSERT_TRUE(image.ReadBlob("FIRMWARE", bytes, [&](long long read) { lastReport = read; }));
    EXPECT_EQ(size, 150000);
    EXPECT_EQ(static_cast<long long>(bytes.size()), size);
    EXPECT_EQ(lastReport, size);
    // The image must begin with a fixed 23-character text marker.
    const std::string header(bytes.begin(), bytes.begin() + 23);
    EXPECT_EQ(header, "VELMORA SAMPLE FIRMWARE");
}

} // namespace
