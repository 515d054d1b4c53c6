/*
 * Runs DbStatement against a scratch Firebird database created by FirebirdFixture. Each test opens
 * a connection, binds parameters to Execute as DbValue lists, steps rows with Fetch, and reads
 * columns by name with Get, IsNull, BlobSize and ReadBlob. Work stays in the statement's
 * transaction until Commit or CommitRetain, and ending the statement without either discards it.
 * The tests cover round trips, conversions between column types, errors that leave the outputs
 * alone, rollback on destruction, procedure outputs, and blob reads in steps with progress
 * reports, including the two-pass fetch over many rows.
 */
#include "core/DbStatement.h"

#include <gtest/gtest.h>

#include "FirebirdFixture.h"

namespace {

// Logs in as SYSDBA with an empty password, and puts the open error in the failure message so that
// a broken setup shows why.
DbConnectionPtr OpenFixture(const FirebirdFixture& fixture) {
    std::string error;
    DbConnectionPtr connection = DbConnection::Open(fixture.Path(), "SYSDBA", "", error);
    EXPECT_TRUE(connection) << error;
    return connection;
}

// One column of each type the tests bind or read back.
const std::vector<std::string> Schema = {
    "CREATE TABLE V (ID INTEGER NOT NULL PRIMARY KEY, BIG BIGINT, R DOUBLE PRECISION, F FLOAT, S VARCHAR(40), "
    "C CHAR(8), N NUMERIC(9,3), TS TIMESTAMP, DT DATE, B BLOB SUB_TYPE BINARY, TX BLOB SUB_TYPE TEXT, "
    "FLAG BOOLEAN)",
};

TEST(DbStatement, BoundValuesRoundTripByColumnName) {
    FirebirdFixture fixture(Schema);
    DbConnectionPtr connection = OpenFixture(fixture);
    DbBytes bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    // The last field is nonzero so that the fractional part of the timestamp has to round-trip
    // too.
    DbTimestamp stamp{2026, 12, 14, 7, 5, 9, 1234};
    {
        DbStatement insert(connection);
        ASSERT_TRUE(insert.Execute("INSERT INTO V (ID, BIG, R, F, S, C, N, TS, B, TX) VALUES (?,?,?,?,?,?,?,?,?,?)",
                                   {1LL, 5000000000LL, 2.5, 0.25, std::string("参数_1"), std::string("ab"), 1.2345,
                                    stamp, bytes, std::string("long text")}))
            << insert.Error();
        // A default-constructed DbValue is bound to S, and the insert must still succeed.
        ASSERT_TRUE(insert.Execute("INSERT INTO V (ID, S) VALUES (?, ?)", {2LL, DbValue{}})) << insert.Error();
        // Committing here makes both rows visible to the separate select statement below.
        ASSERT_TRUE(insert.Commit()) << insert.Error();
    }
    DbStatement select(connection);
    // Using v.* ties the names in the result set to the table's own column names.
    ASSERT_TRUE(select.Execute("SELECT v.* FROM V v WHERE ID = ?", {1LL})) << select.Error();
    ASSERT_TRUE(select.HasResultSet());
    ASSERT_TRUE(select.Fetch());
    long long big = 0;
    double r = 0;
    float f = 0;
    std::string s, c, tx;
    DbTimestamp ts;
    EXPECT_TRUE(select.Get("big", big)); // names are case-insensitive
    EXPECT_TRUE(select.Get("R", r));
    EXPECT_TRUE(select.Get("F", f));
    EXPECT_TRUE(select.Get("S", s));
    EXPECT_TRUE(select.Get("C", c));
    EXPECT_TRUE(select.Get("TS", ts));
    EXPECT_TRUE(select.Get("TX", tx));
    EXPECT_EQ(big, 5000000000LL);
    EXPECT_EQ(r, 2.5);
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(s, "参数_1");
    EXPECT_EQ(c, "ab"); // CHAR padding is cut
    EXPECT_EQ(ts, stamp);
    EXPECT_EQ(tx, "long text");
    DbBytes back;
    EXPECT_TRUE(select.ReadBlob("B", back));
    EXPECT_EQ(back, bytes);
    // Only row 1 matches, so a second Fetch reports the end, and Failed shows that the end is not
    // an error.
    EXPECT_FALSE(select.Fetch());
    EXPECT_FALSE(select.Failed());
    EXPECT_TRUE(select.Commit());
}

struct Conversion {
    const char* expression; // a one-column SELECT over RDB$DATABASE
    int asInt;
    double asDouble;
    const char* asText;
};

TEST(DbStatement, ColumnsConvertToTheRequestedType) {
    FirebirdFixture fixture;
    DbConnectionPtr connection = OpenFixture(fixture);
    // Integer reads round to the nearest value with halves away from zero: 1.25 gives 1, 3.75
    // gives 4, -2.5 gives -3 and -0.5 gives -1. Text keeps the column's own form, such as the
    // scale of a NUMERIC or the blanks of a VARCHAR.
    const Conversion cases[] = {
        {"CAST(1.250 AS NUMERIC(9,3))", 1, 1.25, "1.250"},
        {"CAST(-2.5 AS NUMERIC(9,1))", -3, -2.5, "-2.5"},
        {"CAST(-0.5 AS NUMERIC(9,1))", -1, -0.5, "-0.5"},
        {"CAST(42 AS SMALLINT)", 42, 42, "42"},
        {"CAST(' 17 ' AS VARCHAR(10))", 17, 17, " 17 "},
        {"CAST(3.75 AS DOUBLE PRECISION)", 4, 3.75, "3.75"},
        {"COUNT(*)", 1, 1, "1"},
        {"TRUE", 1, 1, "TRUE"},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.expression);
        // A fresh statement for each case, so a failed case cannot leave a result set open for the
        // next.
        DbStatement st(connection);
        ASSERT_TRUE(st.Execute(std::string("SELECT ") + c.expression + " AS X FROM RDB$DATABASE")) << st.Error();
        ASSERT_TRUE(st.Fetch());
        int i = 0;
        double d = 0;
        std::string text;
        // Each column is read three times from the same fetched row, so Get does not use up the
        // value.
        EXPECT_TRUE(st.Get("X", i)) << st.Error();
        EXPECT_TRUE(st.Get("X", d)) << st.Error();
        EXPECT_TRUE(st.Get("X", text)) << st.Error();
        EXPECT_EQ(i, c.asInt);
        EXPECT_DOUBLE_EQ(d, c.asDouble);
        EXPECT_EQ(text, c.asText);
    }
}

TEST(DbStatement, MissingColumnsAndBadValuesAreErrorsThatLeaveTheOutput) {
    FirebirdFixture fixture;
    DbConnectionPtr connection = OpenFixture(fixture);
    DbStatement st(connection);
    ASSERT_TRUE(st.Execute("SELECT 'abc' AS T, CAST(NULL AS INTEGER) AS N, 5000000000 AS BIG, "
                           "CAST('2026-01-02 03:04:05' AS TIMESTAMP) AS TS FROM RDB$DATABASE"));
    int value = 7;
    EXPECT_FALSE(st.Get("T", value)); // before the first fetch
    ASSERT_TRUE(st.Fetch());
    EXPECT_FALSE(st.Get("NOPE", value));
    EXPECT_NE(st.Error().find("NOPE"), std::string::npos);
    EXPECT_FALSE(st.Get("T", value));
    EXPECT_FALSE(st.Get("BIG", value)); // does not fit an int
    EXPECT_FALSE(st.Get("TS", value));
    // None of the failed Gets above wrote to value, so it still holds the 7 set before.
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(st.Get("N", value)); // NULL: answered, untouched
    EXPECT_EQ(value, 7);
    bool isNull = false;
    EXPECT_TRUE(st.IsNull("N", isNull));
    EXPECT_TRUE(isNull);
    DbTimestamp ts;
    EXPECT_TRUE(st.Get("TS", ts));
    // A TIMESTAMP cast from text without a fraction reads back with a zero last field.
    EXPECT_EQ(ts, (DbTimestamp{2026, 1, 2, 3, 4, 5, 0}));
    std::string text;
    EXPECT_TRUE(st.Get("TS", text));
    EXPECT_EQ(text, "2026-01-02 03:04:05");
}

TEST(DbStatement, ErrorsComeBackAsResultsWithTheEngineText) {
    FirebirdFixture fixture;
    DbConnectionPtr connection = OpenFixture(fixture);
    DbStatement st(connection);
    EXPECT_FALSE(st.Execute("SELECT * FROM MISSING_TABLE"));
    EXPECT_TRUE(st.Failed());
    EXPECT_NE(st.Error().find("MISSING_TABLE"), std::string::npos) << st.Error();
    DbStatement count(connection);
    // Passing an empty parameter list to a statement with one marker fails before execution, and
    // the message names the expected count.
    EXPECT_FALSE(count.Execute("SELECT 1 FROM RDB$DATABASE WHERE 1 = ?", {}));
    EXPECT_NE(count.Error().find("takes 1"), std::string::npos) << count.Error();
    // A statement without a connection refuses every call instead of failing later.
    DbStatement none(nullptr);
    EXPECT_FALSE(none.Start());
    EXPECT_FALSE(none.Execute("SELECT 1 FROM RDB$DATABASE"));
    EXPECT_FALSE(none.Fetch());
}

TEST(DbStatement, UncommittedWorkIsRolledBackWhenTheStatementEnds) {
    FirebirdFixture fixture({"CREATE TABLE R (A INTEGER)"});
    DbConnectionPtr connection = OpenFixture(fixture);
    {
        DbStatement st(connection);
        // This row is never committed, so it vanishes when the statement goes out of scope at the
        // brace.
        ASSERT_TRUE(st.Execute("INSERT INTO R VALUES (1)"));
        EXPECT_FALSE(st.HasResultSet());
    }
    {
        DbStatement st(connection);
        ASSERT_TRUE(st.Execute("INSERT INTO R VALUES (2)"));
        // CommitRetain keeps row 2 and leaves the transaction open for the next insert, which
        // Rollback then discards.
        ASSERT_TRUE(st.CommitRetain());
        ASSERT_TRUE(st.Execute("INSERT INTO R VALUES (3)"));
        st.Rollback();
    }
    DbStatement check(connection);
    ASSERT_TRUE(check.Execute("SELECT LIST(A) AS L FROM R"));
    ASSERT_TRUE(check.Fetch());
    std::string list;
    EXPECT_TRUE(check.Get("L", list));
    // Of rows 1, 2 and 3 only 2 survives, so LIST gives the single text "2".
    EXPECT_EQ(list, "2");
}

TEST(DbStatement, ProcedureOutputsComeAsOneRow) {
    FirebirdFixture fixture({"CREATE PROCEDURE TWICE (A INTEGER) RETURNS (B INTEGER) AS BEGIN B = 2 * A; END"});
    DbConnectionPtr connection = OpenFixture(fixture);
    DbStatement st(connection);
    // EXECUTE PROCEDURE returns its outputs as a result set of one row, so they are read with
    // Fetch and Get like a select.
    ASSERT_TRUE(st.Execute("EXECUTE PROCEDURE TWICE(?)", {21LL})) << st.Error();
    ASSERT_TRUE(st.HasResultSet());
    ASSERT_TRUE(st.Fetch());
    int b = 0;
    EXPECT_TRUE(st.Get("B", b));
    EXPECT_EQ(b, 42);
    EXPECT_FALSE(st.Fetch());
}

// A byte pattern that is not all one value, shifted by seed, so that data from two rows or in the
// wrong order cannot compare equal.
DbBytes Pattern(size_t n, int seed) {
    DbBytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0xFF);
    return b;
}

TEST(DbStatement, BlobIsReadWithProgressEveryStep) {
    FirebirdFixture fixture({"CREATE TABLE IMG (ID INTEGER, DATA BLOB SUB_TYPE BINARY)"});
    DbConnectionPtr connection = OpenFixture(fixture);
    DbBytes image = Pattern(5000, 1);
    {
        DbStatement st(connection);
        ASSERT_TRUE(st.Execute("INSERT INTO IMG VALUES (1, ?)", {image}));
        ASSERT_TRUE(st.Execute("INSERT INTO IMG VALUES (2, NULL)"));
        ASSERT_TRUE(st.Commit());
    }
    DbStatement st(connection);
    ASSERT_TRUE(st.Execute("SELECT DATA FROM IMG WHERE ID = 1"));
    ASSERT_TRUE(st.Fetch());
    long long size = 0;
    EXPECT_TRUE(st.BlobSize("DATA", size));
    EXPECT_EQ(size, 5000);
    std::vector<long long> marks;
    DbBytes back;
    EXPECT_TRUE(st.ReadBlob("DATA", back, [&](long long n) { marks.push_back(n); }));
    EXPECT_EQ(back, image);
    // Progress reports the running byte count after each step of up to 2048 bytes: 2048, 4096, and
    // then the 904-byte tail that gives 5000.
    EXPECT_EQ(marks, (std::vector<long long>{2048, 4096, 5000}));

    // Without a progress callback, and a size that is a whole number of steps.
    DbBytes exact = Pattern(4096, 3);
    {
        DbStatement insert(connection);
        ASSERT_TRUE(insert.Execute("INSERT INTO IMG VALUES (3, ?)", {exact}));
        ASSERT_TRUE(insert.Commit());
    }
    DbStatement plain(connection);
    ASSERT_TRUE(plain.Execute("SELECT DATA FROM IMG WHERE ID = 3"));
    ASSERT_TRUE(plain.Fetch());
    DbBytes plainBack;
    EXPECT_TRUE(plain.ReadBlob("DATA", plainBack));
    // 4096 bytes are exactly two full steps, so no empty tail step may add to or spoil the result.
    EXPECT_EQ(plainBack, exact);

    DbStatement empty(connection);
    ASSERT_TRUE(empty.Execute("SELECT DATA FROM IMG WHERE ID = 2"));
    ASSERT_TRUE(empty.Fetch());
    EXPECT_TRUE(empty.BlobSize("DATA", size));
    // Row 2 holds a NULL blob, and BlobSize reports it as 0 bytes.
    EXPECT_EQ(size, 0);
}

TEST(DbStatement, TwoPassBlobFetchSumsThenReadsEveryRow) {
    FirebirdFixture fixture({"CREATE TABLE IMG (ID INTEGER, DATA BLOB SUB_TYPE BINARY)"});
    DbConnectionPtr connection = OpenFixture(fixture);
    DbBytes first = Pattern(3000, 1), second = Pattern(1500, 9);
    {
        DbStatement st(connection);
        ASSERT_TRUE(st.Execute("INSERT INTO IMG VALUES (1, ?)", {first}));
        ASSERT_TRUE(st.Execute("INSERT INTO IMG VALUES (2, ?)", {second}));
        ASSERT_TRUE(st.Commit());
    }
    DbBytes out;
    long long total = -1;
    std::vector<long long> marks;
    std::string error;
    ASSERT_TRUE(FetchBlobTwoPass(
        connection, "SELECT DATA FROM IMG WHERE ID >= ? ORDER BY ID", {1LL}, "DATA", out,
        [&](long long t) { total = t; }, [&](long long n) { marks.push_back(n); }, error))
        << error;
    // The first callback gets the total over all rows before any reading: 3000 + 1500 = 4500.
    EXPECT_EQ(total, 4500);
    DbBytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(out, expected);
    // Marks fall at each 2048-byte multiple of the running total and at the end of each row's
    // blob: 2048, then 3000 at the end of row 1, then 4096, then 4500 at the end of row 2.
    EXPECT_EQ(marks, (std::vector<long long>{2048, 3000, 4096, 4500}));

    EXPECT_FALSE(FetchBlobTwoPass(connection, "SELECT NOPE FROM IMG", {}, "DATA", out, {}, {}, error));
    EXPECT_NE(error.find("NOPE"), std::string::npos) << error;
    // out held 4500 bytes from the call above, so an empty out shows that the failing call clears
    // it.
    EXPECT_TRUE(out.empty());
}

} // namespace
