// The firmware database's way of working, against a real Firebird server on 127.0.0.1 that the
// test set-up starts: login, a record and its image, the download counter.
#include <unistd.h>

#include <array>
#include <thread>

#include <gtest/gtest.h>

#include "FirebirdFixture.h"
#include "MessageBoxRecorder.h"
#include "core/FirebirdDatabase.h"
#include "platform/Settings.h"

namespace {

// The tables and procedure the download window uses, made here so this test needs nothing else.
const std::vector<std::string> FirmwareSchema = {
    "CREATE TABLE TB_FIRMWARE (FIRMWAREID INTEGER NOT NULL PRIMARY KEY, FIRMWARENAME VARCHAR(64), "
    "UPLOADTIME TIMESTAMP, DOWNLOADTIMES INTEGER DEFAULT 0, CHIPUID BIGINT, FIRMWARE BLOB SUB_TYPE BINARY, "
    "SUMCHECK INTEGER, FIRMWARE2 BLOB SUB_TYPE BINARY, SUMCHECK2 INTEGER, FIRMWAREDESCRIPTION_EN VARCHAR(400))",
    "CREATE PROCEDURE UPD_DOWNLOAD_TIMES (AID INTEGER) AS BEGIN "
    "UPDATE TB_FIRMWARE SET DOWNLOADTIMES = COALESCE(DOWNLOADTIMES, 0) + 1 WHERE FIRMWAREID = :AID; END",
};

// Each test gets its own database file, named with the process id, holding the firmware schema.
// Every test then connects to that file on the test server.
class FirebirdServer : public ::testing::Test {
protected:
    void SetUp() override {
        auto found = FindFirebirdTestServer();
        ASSERT_TRUE(found) << "the Firebird server of the test set-up is not running (VELMORA_FB_ROOT)";
        server = *found;
        name = server.dataFolder + "fw" + std::to_string(getpid()) + ".fdb";
        RunFirebirdStatements(server.host + ":" + name, FirmwareSchema, true, "SYSDBA", server.password);
    }
    // Clearing the settings text undoes the Password that the default-login test writes, so it
    // cannot reach a later test.
    void TearDown() override {
        db.Disconnect();
        UseSettingsText("");
    }
    // Connects with the server's own SYSDBA password instead of the default login.
    bool Connect() {
        db.SetServerName(server.host);
        db.SetLogin("SYSDBA", server.password);
        return db.ConnectServer(name);
    }
    FirebirdTestServer server;
    std::string name;
    CFirebirdDatabase db;
};

// A repeatable byte pattern, so a fetched image can be compared byte for byte. Byte i is (i * 13 +
// 5) cut to 8 bits: byte 0 is 5, and byte 20 is 265 mod 256 = 9.
DbBytes Image(size_t n) {
    DbBytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return b;
}

TEST_F(FirebirdServer, ConnectsWithTheLoginAndRefusesAWrongOneSilently) {
    db.SetServerName(server.host);
    db.SetLogin("SYSDBA", "wrong-password");
    // A refused login must fail without showing a message box.
    EXPECT_FALSE(db.ConnectServer(name)); // no box: any box fails the test
    EXPECT_FALSE(db.IsConnected());
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(db.IsConnected());
    EXPECT_EQ(db.GetDatabaseName(), name);
    std::string protocol;
    EXPECT_TRUE(
        db.QueryString("SELECT RDB$GET_CONTEXT('SYSTEM', 'NETWORK_PROTOCOL') AS P FROM RDB$DATABASE", "P", &protocol));
    // TCPv4 shows the link went over the network to server.host.
    EXPECT_EQ(protocol, "TCPv4");
}

// With no SetLogin call, ConnectServer uses a default login. Its password comes from the Password
// key in the [Database] section of the settings.
TEST_F(FirebirdServer, DefaultLoginTakesItsPasswordFromTheSettings) {
    db.SetServerName(server.host);
    EXPECT_FALSE(db.ConnectServer(name)); // the built-in default is not this server's password
    UseSettingsText("[Database]\nPassword=" + server.password + "\n");
    EXPECT_TRUE(db.ConnectServer(name));
}

TEST_F(FirebirdServer, ReadsAFirmwareRecordItsImageAndCountsTheDownload) {
    ASSERT_TRUE(Connect());
    DbBytes image = Image(5000);
    // The top bit is set, so the value is negative as a long long. The CHIPUID parameter and the
    // match at the count below must carry a signed 64-bit value unchanged.
    const long long chip = 0x8000000012345678LL;
    ASSERT_TRUE(
        db.Execute("INSERT INTO TB_FIRMWARE (FIRMWAREID, FIRMWARENAME, UPLOADTIME, CHIPUID, FIRMWARE, SUMCHECK, "
                   "FIRMWAREDESCRIPTION_EN) VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {7LL, std::string("Build 7"), DbTimestamp{2026, 3, 4, 5, 6, 7, 0}, chip, image, 123456LL,
                    std::string("Sample build")}));

    int count = 0;
    EXPECT_TRUE(
        db.QueryInt("SELECT COUNT(r.FIRMWAREID) FROM TB_FIRMWARE r WHERE r.CHIPUID = ?", "COUNT", &count, {chip}));
    EXPECT_EQ(count, 1);

    // A statement on the connection's handle, read row by row with Fetch and typed Get calls. It
    // is committed at the end, before the BLOB read.
    DbStatement list(db.Handle());
    ASSERT_TRUE(list.Execute("SELECT r.FIRMWAREID, r.FIRMWARENAME, r.UPLOADTIME, r.DOWNLOADTIMES FROM TB_FIRMWARE r "
                             "WHERE r.CHIPUID = ? ORDER BY r.UPLOADTIME DESC",
                             {chip}))
        << list.Error();
    ASSERT_TRUE(list.Fetch());
    int id = 0, times = -1;
    std::string firmwareName;
    DbTimestamp uploaded;
    EXPECT_TRUE(list.Get("FIRMWAREID", id));
    EXPECT_TRUE(list.Get("FIRMWARENAME", firmwareName));
    EXPECT_TRUE(list.Get("UPLOADTIME", uploaded));
    EXPECT_TRUE(list.Get("DOWNLOADTIMES", times));
    EXPECT_EQ(id, 7);
    EXPECT_EQ(firmwareName, "Build 7");
    EXPECT_EQ(uploaded, (DbTimestamp{2026, 3, 4, 5, 6, 7, 0}));
    // The insert leaves DOWNLOADTIMES out, so the column default of 0 applies.
    EXPECT_EQ(times, 0);
    EXPECT_TRUE(list.Commit());

    DbBytes fetched;
    long long total = 0;
    std::vector<long long> marks;
    std::string error;
    // The first callback gets the BLOB's total size and the second gets the running byte count.
    // The expected marks show 2048-byte pieces with a short last one: 5000 bytes give 2048, 4096,
    // 5000.
    ASSERT_TRUE(FetchBlobTwoPass(
        db.Handle(), "SELECT FIRMWARE FROM TB_FIRMWARE WHERE FIRMWAREID = ?", {7LL}, "FIRMWARE", fetched,
        [&](long long t) { total = t; }, [&](long long n) { marks.push_back(n); }, error))
        << error;
    EXPECT_EQ(total, 5000);
    EXPECT_EQ(fetched, image);
    EXPECT_EQ(marks, (std::vector<long long>{2048, 4096, 5000}));

    int sum = 0;
    EXPECT_TRUE(db.QueryInt("SELECT SUMCHECK FROM TB_FIRMWARE WHERE FIRMWAREID = ?", "SUMCHECK", &sum, {7LL}));
    EXPECT_EQ(sum, 123456);

    // The name is unquoted, so Firebird upper-cases it and it matches UPD_DOWNLOAD_TIMES. COALESCE
    // starts from 0, and the two calls bring the count from 0 to 1 to 2.
    EXPECT_TRUE(db.Execute("EXECUTE PROCEDURE Upd_Download_Times(?)", {7LL}));
    EXPECT_TRUE(db.Execute("EXECUTE PROCEDURE Upd_Download_Times(?)", {7LL}));
    EXPECT_TRUE(
        db.QueryInt("SELECT DOWNLOADTIMES FROM TB_FIRMWARE WHERE FIRMWAREID = ?", "DOWNLOADTIMES", &times, {7LL}));
    EXPECT_EQ(times, 2);
}

// A failed Execute shows exactly one box, captioned "Error". Its text names the missing procedure
// but must not contain the password.
TEST_F(FirebirdServer, FailedCounterProcedureShowsTheErrorBox) {
    ASSERT_TRUE(Connect());
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    EXPECT_FALSE(db.Execute("EXECUTE PROCEDURE UPD_NOT_THERE(?)", {1LL}));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
    EXPECT_NE(boxes.Boxes()[0].text.find("UPD_NOT_THERE"), std::string::npos) << boxes.Boxes()[0].text;
    EXPECT_EQ(boxes.Boxes()[0].text.find(server.password), std::string::npos);
}

class FirebirdServerThreads : public FirebirdServer {};

// Workers and the GUI thread share one connection: inserts and queries from several threads,
// and a BLOB read, all at once.
TEST_F(FirebirdServerThreads, ShareOneConnection) {
    // Each worker inserts ten rows with ids 100 + t * 10 + n, so no two collide: worker 3's last
    // row is 139, and row 1 holds the image. After each insert the worker's count for its own
    // CHIPUID must be n + 1, so its write is visible at once on the shared connection. Every
    // failure slot is written by one thread only: one per worker, plus the last for the BLOB
    // reader.
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(db.Execute("INSERT INTO TB_FIRMWARE (FIRMWAREID, FIRMWARE) VALUES (1, ?)", {Image(20000)}));
    constexpr int Threads = 4;
    constexpr int Rows = 10;
    std::array<int, Threads + 1> failures{};
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&, t] {
            for (int n = 0; n < Rows; ++n) {
                long long id = 100 + t * Rows + n;
                if (!db.Execute("INSERT INTO TB_FIRMWARE (FIRMWAREID, CHIPUID) VALUES (?, ?)",
                                {id, static_cast<long long>(t)}))
                    ++failures[t];
                int count = -1;
                if (!db.QueryInt("SELECT COUNT(*) FROM TB_FIRMWARE WHERE CHIPUID = ?", "COUNT", &count,
                                 {static_cast<long long>(t)}) ||
                    count != n + 1)
                    ++failures[t];
            }
        });
    workers.emplace_back([&] {
        DbBytes image;
        std::string error;
        for (int n = 0; n < 3; ++n)
            if (!FetchBlobTwoPass(db.Handle(), "SELECT FIRMWARE FROM TB_FIRMWARE WHERE FIRMWAREID = 1", {}, "FIRMWARE",
                                  image, {}, {}, error) ||
                image != Image(20000))
                ++failures[Threads];
    });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures, (std::array<int, Threads + 1>{}));
    int total = 0;
    // The image row has a null CHIPUID, so only the 4 × 10 worker rows count.
    EXPECT_TRUE(db.QueryInt("SELECT COUNT(*) FROM TB_FIRMWARE WHERE CHIPUID IS NOT NULL", "COUNT", &total));
    EXPECT_EQ(total, Threads * Rows);
}

} // namespace
