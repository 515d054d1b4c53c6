/*
 * Exercises CFirebirdDatabase against throwaway database files made by FirebirdFixture, with
 * MessageBoxRecorder catching the boxes the class shows on errors. Each fixture test starts from
 * reset program state and ends by closing the program-wide connections, since several tests open
 * ParameterDatabase and set CurrentAxis or DeviceFamily, which decide what the count helpers
 * answer. Connect finds its file through the program folder taken from VELMORA_PROGRAM_DIR, while
 * ConnectServer and CreateDatabase take a full path. Connection handles are shared pointers, so a
 * DbStatement keeps a connection object alive after the database replaces it.
 */
#include "core/FirebirdDatabase.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "FirebirdFixture.h"
#include "MessageBoxRecorder.h"
#include "core/ProgramState.h"

namespace {

// Three rows: row 1 has every column set, row 2 lacks only N, and row 3 is NULL in every column
// but ID, so queries ordered by ID meet a NULL after real values.
const std::vector<std::string> ValueTable = {
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, I INTEGER, F FLOAT, D DOUBLE PRECISION, S VARCHAR(40), "
    "N NUMERIC(9,3))",
    "INSERT INTO T VALUES (1, 10, 1.5, 2.25, 'first', 1.250)",
    "INSERT INTO T VALUES (2, 20, 2.5, 3.25, 'second', NULL)",
    "INSERT INTO T VALUES (3, NULL, NULL, NULL, NULL, NULL)",
};

class FirebirdDatabaseTest : public ::testing::Test {
protected:
    // Resets program-wide state before each test, so settings made by an earlier test do not carry
    // over.
    void SetUp() override { ResetProgramState(); }
    void TearDown() override {
        // Closes the program-wide connections that tests open through Open or ConnectServer, so
        // none of them outlives its test and reaches the next one.
        CloseAllDatabases();
        // Removes the folder setting, so a later test cannot connect through a leftover path.
        unsetenv("VELMORA_PROGRAM_DIR");
    }
    // db opened on the fixture's file through Connect (program folder + path).
    void Open(CFirebirdDatabase& database, const FirebirdFixture& fixture) {
        // The last argument 1 overwrites any folder already set.
        setenv("VELMORA_PROGRAM_DIR", fixture.Folder().c_str(), 1);
        // Connect is given only the file name; the folder comes from the environment set above.
        database.SetDatabasePath(fixture.FileName());
        ASSERT_TRUE(database.Connect());
        ASSERT_TRUE(database.IsConnected());
    }
    CFirebirdDatabase db;
};

TEST_F(FirebirdDatabaseTest, ConnectOpensTheFileBesideTheProgram) {
    FirebirdFixture fixture(ValueTable, "DB_PARAMETER.FDB");
    Open(db, fixture);
    // GetDatabaseName reports the joined full path, folder plus file name, not the bare name given
    // to SetDatabasePath.
    EXPECT_EQ(db.GetDatabaseName(), fixture.Path());
    int id = 0;
    // MAX(ID) over the three ValueTable rows gives 3, showing the fixture's file was the one
    // opened.
    EXPECT_TRUE(db.QueryInt("SELECT MAX(ID) AS M FROM T", "M", &id));
    EXPECT_EQ(id, 3);
}

TEST_F(FirebirdDatabaseTest, FailedConnectShowsNothingAndLeavesNoConnection) {
    FirebirdFixture fixture(ValueTable);
    Open(db, fixture);
    // Any box would fail the test (no recorder is installed).
    db.SetDatabasePath("missing.fdb");
    // A failed Connect drops the connection that was open before instead of keeping it.
    EXPECT_FALSE(db.Connect());
    EXPECT_FALSE(db.IsConnected());
    // ConnectServer takes a full path; a folder that does not exist fails the same way, without a
    // box.
    EXPECT_FALSE(db.ConnectServer(fixture.Folder() + "nowhere/x.fdb"));
    EXPECT_FALSE(db.IsConnected());
}

TEST_F(FirebirdDatabaseTest, SecondConnectReplacesTheFirstWhichClosesWithItsLastHolder) {
    FirebirdFixture fixture(ValueTable);
    Open(db, fixture);
    // Handle returns the shared connection pointer; holding it keeps that connection object alive.
    DbConnectionPtr first = db.Handle();
    // Connecting again while connected makes a new connection, so the two handles differ.
    ASSERT_TRUE(db.Connect());
    DbConnectionPtr second = db.Handle();
    EXPECT_NE(first, second);
    // The old handle still works for whoever holds it.
    std::optional<DbStatement> statement;
    // The statement lives in an optional so the test can destroy it at a chosen point and watch
    // the connection expire.
    statement.emplace(first);
    ASSERT_TRUE(statement->Execute("SELECT COUNT(*) FROM T"));
    ASSERT_TRUE(statement->Fetch());
    std::weak_ptr<DbConnection> watch = first;
    // Dropping the test's own pointer leaves the statement as the only holder of the old
    // connection.
    first.reset();
    EXPECT_FALSE(watch.expired()); // the statement still holds it
    statement.reset();
    // Once its last holder is gone the old connection is destroyed, while db keeps the second one.
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(db.IsConnected());
}

// db is never opened here, so every query helper and ExecuteChecked answer true without touching
// their outputs; a, b and c keep 1, 2 and 3, so their sum stays 6.
TEST_F(FirebirdDatabaseTest, OnAClosedConnectionQueriesAnswerOneAndChangeNothing) {
    int i = 7, a = 1, b = 2, c = 3;
    std::string s = "keep";
    std::array<float, 2> f{9, 9};
    std::array<double, 2> d{9, 9};
    std::array<int, 2> n{9, 9};
    // RDB$DATABASE has exactly one row, so on an open connection these queries would overwrite the
    // outputs; unchanged values show nothing ran.
    EXPECT_TRUE(db.QueryInt("SELECT 1 AS X FROM RDB$DATABASE", "X", &i));
    EXPECT_TRUE(db.QueryString("SELECT 'x' AS X FROM RDB$DATABASE", "X", &s));
    EXPECT_TRUE(db.QueryIntColumns("SELECT 1 AS X FROM RDB$DATABASE", "X", "X", "X", &a, &b, &c));
    EXPECT_TRUE(db.QueryFloat("SELECT 1 AS X FROM RDB$DATABASE", "X", f));
    EXPECT_TRUE(db.QueryDouble("SELECT 1 AS X FROM RDB$DATABASE", "X", d));
    EXPECT_TRUE(db.QueryIntArray("SELECT 1 AS X FROM RDB$DATABASE", "X", n));
    EXPECT_TRUE(db.ExecuteChecked("DELETE FROM T"));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(a + b + c, 6);
    EXPECT_EQ(f[0], 9);
    EXPECT_EQ(d[1], 9);
    EXPECT_EQ(n[0], 9);
}

// Unlike ExecuteChecked, Execute on a closed connection shows an error box and returns false.
TEST_F(FirebirdDatabaseTest, ExecuteOnAClosedConnectionIsAFailureNotACrash) {
    MessageBoxRecorder boxes;
    // The recorder is told the expected text, the answer to give and the caption; VerifyAllShown
    // then checks that the box appeared.
    boxes.Expect("The database is not connected.", IDOK, "Error");
    EXPECT_FALSE(db.Execute("DELETE FROM T"));
    boxes.VerifyAllShown();
}

// One query with the int and the text expected after QueryInt and QueryString both read it.
struct SingleCase {
    const char* sql;
    int expectedInt;
    const char* expectedText;
};

TEST_F(FirebirdDatabaseTest, SingleOutputsKeepTheLastRowAndIgnoreNull) {
    FirebirdFixture fixture(ValueTable);
    Open(db, fixture);
    // The expectations follow a last non-NULL row rule: ordered by ID the rows give I = 10, 20,
    // NULL and S = first, second, NULL, so 20 and second survive the final NULL row, while DESC
    // order ends on row 1 with 10 and first; -5 and start remain when no row or only NULL arrives.
    const SingleCase cases[] = {
        {"SELECT I AS V, S AS W FROM T WHERE ID <= 2 ORDER BY ID", 20, "second"}, // last row wins
        {"SELECT I AS V, S AS W FROM T ORDER BY ID", 20, "second"},               // NULL keeps the previous
        {"SELECT I AS V, S AS W FROM T WHERE ID = 3", -5, "start"},               // only NULL
        {"SELECT I AS V, S AS W FROM T WHERE ID > 99", -5, "start"},              // no row
        {"SELECT I AS V, S AS W FROM T ORDER BY ID DESC", 10, "first"},
    };
    for (const SingleCase& c : cases) {
        // SCOPED_TRACE labels any failure with the SQL of the case that produced it.
        SCOPED_TRACE(c.sql);
        int value = -5;
        std::string text = "start";
        EXPECT_TRUE(db.QueryInt(c.sql, "V", &value));
        EXPECT_TRUE(db.QueryString(c.sql, "W", &text));
        EXPECT_EQ(value, c.expectedInt);
        EXPECT_EQ(text, c.expectedText);
    }
}

TEST_F(FirebirdDatabaseTest, IntColumnsSkipAnEmptyName) {
    FirebirdFixture fixture(ValueTable);
    Open(db, fixture);
    int a = -1, b = -1, c = -1;
    // An empty column name leaves its output alone: row 2 gives ID 2 for a and 2 * 20 = 40 for J,
    // while b keeps -1.
    EXPECT_TRUE(db.QueryIntColumns("SELECT ID, I, 2 * I AS J FROM T WHERE ID = 2", "ID", "", "J", &a, &b, &c));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, 40);
}

TEST_F(FirebirdDatabaseTest, ArrayQueriesFillRowByRowUpToTheirCapacity) {
    FirebirdFixture fixture(ValueTable);
    Open(db, fixture);
    fixture.Run({}); // the file stays usable by the test's own process
    std::array<float, 4> f{-1, -1, -1, -1};
    std::array<double, 4> d{-1, -1, -1, -1};
    std::array<int, 4> n{-1, -1, -1, -1};
    // Three rows, room for two: the third row is not stored and the rest stays untouched.
    EXPECT_TRUE(db.QueryFloat("SELECT F FROM T ORDER BY ID", "F", std::span<float>(f).first(2)));
    EXPECT_TRUE(db.QueryDouble("SELECT D FROM T ORDER BY ID", "D", std::span<double>(d).first(2)));
    EXPECT_TRUE(db.QueryIntArray("SELECT ID FROM T ORDER BY ID", "ID", std::span<int>(n).first(2)));
    EXPECT_EQ(f, (std::array<float, 4>{1.5f, 2.5f, -1, -1}));
    EXPECT_EQ(d, (std::array<double, 4>{2.25, 3.25, -1, -1}));
    EXPECT_EQ(n, (std::array<int, 4>{1, 2, -1, -1}));
    // With room for all, a NULL leaves its element as it was.
    EXPECT_TRUE(db.QueryFloat("SELECT F FROM T ORDER BY ID", "F", f));
    EXPECT_EQ(f, (std::array<float, 4>{1.5f, 2.5f, -1, -1}));
    EXPECT_TRUE(db.QueryIntArray("SELECT ID FROM T ORDER BY ID", "ID", n));
    EXPECT_EQ(n, (std::array<int, 4>{1, 2, 3, -1}));
}

TEST_F(FirebirdDatabaseTest, SqlErrorShowsTheEngineTextInAnErrorBoxAndAnswersZero) {
    FirebirdFixture fixture(ValueTable);
    Open(db, fixture);
    MessageBoxRecorder boxes;
    // Any number of boxes may now appear, each answered IDOK, and Boxes returns them in the order
    // shown.
    boxes.AnswerAllWith(IDOK);
    int value = 5;
    // A failed query leaves its output at 5.
    EXPECT_FALSE(db.QueryInt("SELECT X FROM NO_SUCH_TABLE", "X", &value));
    EXPECT_EQ(value, 5);
    EXPECT_FALSE(db.Execute("UPDATE NO_SUCH_TABLE SET X = 1"));
    EXPECT_FALSE(db.ExecuteChecked("DELETE FROM NO_SUCH_TABLE"));
    // A column that the rows lack is reported the same way, not a crash.
    EXPECT_FALSE(db.QueryInt("SELECT ID FROM T", "NOT_THERE", &value));
    // A value that does not fit is an error too.
    EXPECT_FALSE(db.QueryInt("SELECT S FROM T WHERE ID = 1", "S", &value));
    auto shown = boxes.Boxes();
    // Each of the five failing calls shows one box: the unknown table for QueryInt, Execute and
    // ExecuteChecked, the missing column, and the text 'first' read as an int; shown[3] is the
    // missing-column box.
    ASSERT_EQ(shown.size(), 5u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.icon, MbIcon::Error);
    }
    // The engine's own message is passed through, naming the unknown table.
    EXPECT_NE(shown[0].text.find("Table unknown"), std::string::npos) << shown[0].text;
    EXPECT_NE(shown[0].text.find("NO_SUCH_TABLE"), std::string::npos);
    EXPECT_NE(shown[3].text.find("NOT_THERE"), std::string::npos);
}

TEST_F(FirebirdDatabaseTest, FailedStatementIsRolledBack) {
    FirebirdFixture fixture(ValueTable);
    Open(db, fixture);
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    // The first insert succeeds inside the block, the second breaks the key: nothing stays.
    EXPECT_FALSE(db.Execute("EXECUTE BLOCK AS BEGIN INSERT INTO T (ID) VALUES (100); "
                            "INSERT INTO T (ID) VALUES (100); END"));
    // Only one box appears for the whole block.
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_NE(boxes.Boxes()[0].text.find("PRIMARY"), std::string::npos) << boxes.Boxes()[0].text;
    int count = -1;
    EXPECT_TRUE(db.QueryInt("SELECT COUNT(*) FROM T WHERE ID = 100", "COUNT", &count));
    // A count of 0 shows the first insert of the block, which had succeeded, was undone together
    // with the failing one.
    EXPECT_EQ(count, 0);
}

TEST_F(FirebirdDatabaseTest, ExecuteCommitsAndRunsProcedureTexts) {
    FirebirdFixture fixture(ValueTable);
    Open(db, fixture);
    EXPECT_TRUE(db.ExecuteChecked("")); // an empty transaction is committed
    EXPECT_TRUE(db.Execute("CREATE PROCEDURE BUMP (AID INTEGER) AS BEGIN UPDATE T SET I = COALESCE(I, 0) + 1 "
                           "WHERE ID = :AID; END"));
    // The braces bind 2 to the ? placeholder as a 64-bit integer.
    EXPECT_TRUE(db.Execute("EXECUTE PROCEDURE BUMP(?)", {2LL}));
    EXPECT_TRUE(db.ExecuteChecked("EXECUTE PROCEDURE BUMP(3)"));
    std::array<int, 3> values{};
    // BUMP adds one to I, counting NULL as 0: row 1 stays 10, row 2 goes from 20 to 21, row 3 from
    // NULL to 1.
    EXPECT_TRUE(db.QueryIntArray("SELECT I FROM T ORDER BY ID", "I", values));
    EXPECT_EQ(values, (std::array<int, 3>{10, 21, 1}));
}

TEST_F(FirebirdDatabaseTest, ExecuteEachRunsEveryRowInOneTransaction) {
    FirebirdFixture fixture(ValueTable);
    Open(db, fixture);
    // Each inner list binds one row's parameters in placeholder order; here S becomes "a" for ID 1
    // and "b" for ID 2.
    EXPECT_TRUE(db.ExecuteEach("UPDATE T SET S = ? WHERE ID = ?", {{std::string("a"), 1LL}, {std::string("b"), 2LL}}));
    std::string s;
    EXPECT_TRUE(db.QueryString("SELECT S FROM T WHERE ID = 2", "S", &s));
    EXPECT_EQ(s, "b");
    // A failing row rolls every row back.
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    // ID 200 inserts, then ID 1 breaks the primary key; one box and no row 200 afterwards show
    // both rows ran in one transaction that was rolled back.
    EXPECT_FALSE(db.ExecuteEach("INSERT INTO T (ID) VALUES (?)", {{200LL}, {1LL}}));
    EXPECT_EQ(boxes.Count(), 1);
    int count = -1;
    EXPECT_TRUE(db.QueryInt("SELECT COUNT(*) FROM T WHERE ID = 200", "COUNT", &count));
    EXPECT_EQ(count, 0);
}

TEST_F(FirebirdDatabaseTest, BoundValuesAreDataNotSql) {
    FirebirdFixture fixture(ValueTable);
    Open(db, fixture);
    // The text holds a quote, a semicolon and a comment marker; bound as a parameter, it is stored
    // as plain text.
    std::string hostile = "x'; DELETE FROM T; --";
    EXPECT_TRUE(db.Execute("INSERT INTO T (ID, S) VALUES (?, ?)", {50LL, hostile}));
    std::string back;
    EXPECT_TRUE(db.QueryString("SELECT S FROM T WHERE ID = ?", "S", &back, {50LL}));
    EXPECT_EQ(back, hostile);
    int count = 0;
    EXPECT_TRUE(db.QueryInt("SELECT COUNT(*) FROM T", "COUNT", &count));
    // Three ValueTable rows plus the one insert give 4, so the DELETE inside the text never ran.
    EXPECT_EQ(count, 4);
}

TEST_F(FirebirdDatabaseTest, CreateDatabaseLeavesItClosedForConnectServer) {
    // A default fixture is built only for its folder and destroyed at once.
    std::string folder = FirebirdFixture().Folder();
    std::string name = folder + "MotorTypeInfo.FDB";
    // CreateDatabase takes a full path and leaves the new file closed.
    EXPECT_TRUE(db.CreateDatabase(name));
    EXPECT_FALSE(db.IsConnected());
    EXPECT_TRUE(std::filesystem::exists(name));
    // ConnectServer opens the new file by that same full path; creating a table shows it is
    // writable.
    EXPECT_TRUE(db.ConnectServer(name));
    EXPECT_TRUE(db.Execute("CREATE TABLE M (A INTEGER)"));
    // A create that cannot happen is a result, not a crash; it shows nothing.
    EXPECT_FALSE(db.CreateDatabase(folder + "no/such/folder/x.fdb"));
    EXPECT_FALSE(db.IsConnected());
}

// TB_SERVO_MONITOR holds three rows for axis 1, two for axis 2 and one for axis 3; TB_GROUPCONFIG
// has two rows with DEVCODE 80 and one with 1; TB_DICT has one row for axis 1 and two for axis 2;
// the seat table has one row for axis 3.
const std::vector<std::string> CountTables = {
    "CREATE TABLE TB_SERVO_MONITOR (AXISNO INTEGER, STATUS_NAME_EN VARCHAR(40))",
    "CREATE TABLE TB_GROUPCONFIG (GROUPNO INTEGER, DEVCODE INTEGER)",
    "CREATE TABLE TB_DICT (AXIS_NO INTEGER, X INTEGER)",
    "CREATE TABLE TB_DVK_3AXIS_DYNAMIC_SEAT (AXIS_NO INTEGER)",
    "INSERT INTO TB_DVK_3AXIS_DYNAMIC_SEAT VALUES (3)",
    "INSERT INTO TB_SERVO_MONITOR VALUES (1, 'a')",
    "INSERT INTO TB_SERVO_MONITOR VALUES (1, 'b')",
    "INSERT INTO TB_SERVO_MONITOR VALUES (1, 'c')",
    "INSERT INTO TB_SERVO_MONITOR VALUES (2, 'a')",
    "INSERT INTO TB_SERVO_MONITOR VALUES (2, 'b')",
    "INSERT INTO TB_SERVO_MONITOR VALUES (3, 'a')",
    "INSERT INTO TB_GROUPCONFIG VALUES (1, 80)",
    "INSERT INTO TB_GROUPCONFIG VALUES (2, 80)",
    "INSERT INTO TB_GROUPCONFIG VALUES (1, 1)",
    "INSERT INTO TB_DICT VALUES (1, 0)",
    "INSERT INTO TB_DICT VALUES (2, 0)",
    "INSERT INTO TB_DICT VALUES (2, 0)",
};

TEST_F(FirebirdDatabaseTest, CountQueriesUseTheParameterDatabase) {
    FirebirdFixture fixture(CountTables);
    // Opens the program-wide ParameterDatabase, while the fixture's own db stays closed.
    Open(ParameterDatabase, fixture);
    // Called on another, closed instance: the parameter database answers.
    struct Case {
        int axis;
        int expected;
    };
    // The expected counts equal the monitor rows of axes below CurrentAxis: axis 3 gives the three
    // rows of axis 1 plus the two of axis 2, so 5, while axis 1 or -1 give 0.
    for (Case c : {Case{-1, 0}, Case{1, 0}, Case{2, 3}, Case{3, 5}, Case{4, 6}}) {
        CurrentAxis = c.axis;
        EXPECT_EQ(db.CountMonitorRows(), c.expected) << "axis " << c.axis;
    }
    // The expected group counts equal the rows whose DEVCODE matches DeviceFamily: 2 for 80 and 1
    // for 1.
    DeviceFamily = 80;
    EXPECT_EQ(db.CountGroupRows("TB_GROUPCONFIG"), 2);
    DeviceFamily = 1;
    EXPECT_EQ(ParameterDatabase.CountGroupRows("TB_GROUPCONFIG"), 1);
    EXPECT_EQ(db.CountTableRows("TB_DICT"), 3);
    // CountAxisRows counts rows whose AXIS_NO equals the given axis: two for axis 2, none for axis
    // 5.
    EXPECT_EQ(db.CountAxisRows("TB_DICT", 2), 2);
    EXPECT_EQ(db.CountAxisRows("TB_DICT", 5), 0);
}

TEST(FirebirdTableNames, TheDesignsNamesStandAsTheyAreAndNothingElseIsPlain) {
    // A trailing blank is accepted, as is a $ after the first character, while an empty name, a
    // leading blank or digit, an inner blank, a tab, a newline, a hyphen or a semicolon is
    // refused.
    for (const char* name : {"TB_DVK_3AXIS_DYNAMIC_SEAT ", "TB_DVK_3AXIS_DYNAMIC_SEAT", "TB_MU9T_STANDARD", "A$1"})
        EXPECT_TRUE(IsPlainTableName(name)) << '"' << name << '"';
    for (const char* name : {"", " ", " TB_X", "TB X", "TB_X; DROP TABLE TB_X", "TB_X\t", "1TB", "TB-X", "TB_X\n"})
        EXPECT_FALSE(IsPlainTableName(name)) << '"' << name << '"';
}

TEST_F(FirebirdDatabaseTest, FamilyThreeAxisTableIsCountedByItsNameWithTheBlank) {
    FirebirdFixture fixture(CountTables);
    Open(ParameterDatabase, fixture);
    MessageBoxRecorder boxes;
    // The name with its trailing blank reaches the table; the test then checks that no box
    // appeared.
    EXPECT_EQ(db.CountTableRows("TB_DVK_3AXIS_DYNAMIC_SEAT "), 1);
    EXPECT_EQ(db.CountAxisRows("TB_DVK_3AXIS_DYNAMIC_SEAT ", 3), 1);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(FirebirdDatabaseTest, CountQueryErrorsShowTheApplicationBoxAndAnswerMinusOne) {
    EXPECT_EQ(db.CountTableRows("TB_DICT"), -1); // parameter database not open: no box
    FirebirdFixture fixture(CountTables);
    Open(ParameterDatabase, fixture);
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    // An unknown table and a missing AXIS_NO column each show one box under ApplicationTitle and
    // answer -1.
    EXPECT_EQ(db.CountTableRows("TB_NOT_THERE"), -1);
    EXPECT_EQ(db.CountAxisRows("TB_SERVO_MONITOR", 1), -1); // has no AXIS_NO
    // Not a plain table name: refused before any SQL is built.
    EXPECT_EQ(db.CountTableRows("TB_DICT; DELETE FROM TB_DICT"), -1);
    auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 3u);
    for (const auto& box : shown)
        EXPECT_EQ(box.caption, ApplicationTitle);
    EXPECT_NE(shown[0].text.find("TB_NOT_THERE"), std::string::npos) << shown[0].text;
    // After the errors the same connection still answers a good count.
    EXPECT_EQ(db.CountTableRows("TB_DICT"), 3);
}

TEST_F(FirebirdDatabaseTest, CloseAllDatabasesClosesTheThreeConnections) {
    // Three separate files, so each program-wide database holds its own.
    FirebirdFixture a(ValueTable), b(ValueTable), c(ValueTable);
    ASSERT_TRUE(ParameterDatabase.ConnectServer(a.Path()));
    ASSERT_TRUE(MotorDatabase.ConnectServer(b.Path()));
    ASSERT_TRUE(FirmwareDatabase.ConnectServer(c.Path()));
    // A statement holding the parameter connection does not stop CloseAllDatabases from closing
    // it.
    DbStatement held(ParameterDatabase.Handle());
    CloseAllDatabases();
    EXPECT_FALSE(ParameterDatabase.IsConnected());
    EXPECT_FALSE(MotorDatabase.IsConnected());
    EXPECT_FALSE(FirmwareDatabase.IsConnected());
    // A statement that still holds a closed connection fails cleanly.
    EXPECT_FALSE(held.Execute("SELECT 1 FROM RDB$DATABASE"));
    EXPECT_FALSE(held.Error().empty());
    // The files are free again for another process.
    EXPECT_NO_THROW(a.Run({"DELETE FROM T"}));
}

// The same check under the thread sanitizer runs on the server (FirebirdServerThreads): the
// embedded engine's own locking is beyond what the sanitizer can follow.
TEST(FirebirdDatabaseSharing, OneConnectionSharedByThreads) {
    // Four threads share one CFirebirdDatabase; each inserts 25 rows tagged with its number and
    // after each insert counts its own rows, which must equal n + 1 since no other thread writes
    // that THREADNO.
    FirebirdFixture fixture({"CREATE TABLE W (THREADNO INTEGER, N INTEGER)"});
    CFirebirdDatabase shared;
    ASSERT_TRUE(shared.ConnectServer(fixture.Path()));
    constexpr int Threads = 4;
    constexpr int Rows = 25;
    std::vector<std::thread> workers;
    // One failure counter per thread, each written only by its own thread, so the counters need no
    // lock.
    std::array<int, Threads> failures{};
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&, t] {
            for (int n = 0; n < Rows; ++n) {
                if (!shared.Execute("INSERT INTO W VALUES (?, ?)",
                                    {static_cast<long long>(t), static_cast<long long>(n)}))
                    ++failures[t];
                int count = -1;
                if (!shared.QueryInt("SELECT COUNT(*) FROM W WHERE THREADNO = ?", "COUNT", &count,
                                     {static_cast<long long>(t)}) ||
                    count != n + 1)
                    ++failures[t];
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures, (std::array<int, Threads>{}));
    int total = 0;
    EXPECT_TRUE(shared.QueryInt("SELECT COUNT(*) FROM W", "COUNT", &total));
    // 4 threads times 25 rows give 100 rows in all.
    EXPECT_EQ(total, Threads * Rows);
    shared.Disconnect();
}

} // namespace

namespace {

// A process that ends with a connection and a transaction still open exits cleanly: the
// connections are closed by the exit handlers, and the program-wide instances destroyed after
// them touch neither the client library nor freed memory.
TEST(FirebirdDatabaseExit, ProcessEndsCleanlyWithConnectionsOpen) {
    // The threadsafe style re-runs the test binary to reach this death test, so the child starts
    // without threads left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FirebirdFixture fixture(ValueTable);
            bool opened = ParameterDatabase.ConnectServer(fixture.Path());
            static DbStatement held(ParameterDatabase.Handle());
            bool ran = held.Execute("SELECT ID FROM T") && held.Fetch();
            std::exit(opened && ran ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
