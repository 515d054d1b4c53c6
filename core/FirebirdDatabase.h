#pragma once
// The one class through which the program runs SQL against its Firebird databases: open a file
// beside the program (embedded engine) or a database on a server ("host:path",
// "host/port:path"), create a database, run one statement, run a SELECT into the caller's
// variables, and a few fixed count queries. Every operation uses a transaction of its own and
// keeps nothing between calls but the open connection; row readers build their own statements
// on Handle() (DbStatement.h).
//
// Results: true (1) for success, false (0) for failure. An SQL error shows its full text in a
// box captioned "Error" (through ShowMessageBox, so workers may call too), is rolled back and
// answers 0. A query or ExecuteChecked on a connection that is not open answers 1 and changes
// nothing; a failed Connect shows nothing (its callers show their own message).
//
// Safe to share between the GUI thread and workers: the settings are guarded here, and each
// call into the client library holds the connection's own mutex. No box is shown while a lock
// is held.
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "DbStatement.h"

// The login's password, unless SetLogin gave one: setting "Password" of section "Database",
// whose default is the database server's default administrator password.
constexpr const char* DatabaseSettingsSection = "Database";
constexpr const char* DatabasePasswordKey = "Password";
constexpr const char* DefaultDatabaseUser = "SYSDBA";

class CFirebirdDatabase {
public:
    CFirebirdDatabase();
    ~CFirebirdDatabase();
    CFirebirdDatabase(const CFirebirdDatabase&) = delete;
    CFirebirdDatabase& operator=(const CFirebirdDatabase&) = delete;

    // The texts are copied, so callers need not keep them alive.
    void SetLogin(const std::string& user, const std::string& password);
    void SetDatabasePath(const std::string& path);
    std::string GetDatabasePath() const;
    // Empty (the default) means a local database file opened by the embedded engine.
    void SetServerName(const std::string& server);
    std::string GetServerName() const;
    // The full name used by the last Connect, ConnectServer or CreateDatabase.
    std::string GetDatabaseName() const;

    // Opens ProgramFolder() + the database path; 0 without a message on any failure.
    bool Connect();
    // Opens name on the server name (empty: this machine); 0 without a message on any failure.
    bool ConnectServer(const std::string& name);
    // Creates name on the server with SQL dialect 3 and leaves it closed; 0 when it cannot.
    bool CreateDatabase(const std::string& name);
    bool IsConnected() const;
    // Lets go of the connection (it closes once no statement holds it any more).
    void Disconnect();
    // The open connection for the callers' own statements (empty when none).
    DbConnectionPtr Handle() const;

    // Runs one statement and commits. Not connected: "Error" box, 0.
    bool Execute(const std::string& sql, const DbParams& params = {});
    // One statement run once for every parameter row, all in one transaction with one commit
    // (one forced write instead of one per row); any error rolls back every row. Errors as Execute.
    bool ExecuteEach(const std::string& sql, const std::vector<DbParams>& rows);
    // The same on an open connection only: not connected answers 1 and runs nothing; an empty
    // text commits an empty transaction.
    bool ExecuteChecked(const std::string& sql, const DbParams& params = {});

    // One output that every row overwrites: the last row wins; NULL and no rows leave it.
    bool QueryInt(const std::string& sql, const std::string& column, int* out, const DbParams& params = {});
    bool QueryString(const std::string& sql, const std::string& column, std::string* out, const DbParams& params = {});
    // Up to three integer columns; an empty column name is skipped.
    bool QueryIntColumns(const std::string& sql, const std::string& column1, const std::string& column2,
                         const std::string& column3, int* out1, int* out2, int* out3, const DbParams& params = {});
    // Row i into out[i]; rows beyond out's size are not stored (the query still answers 1).
    bool QueryFloat(const std::string& sql, const std::string& column, std::span<float> out,
                    const DbParams& params = {});
    bool QueryDouble(const std::string& sql, const std::string& column, std::span<double> out,
                     const DbParams& params = {});
    bool QueryIntArray(const std::string& sql, const std::string& column, std::span<int> out,
                       const DbParams& params = {});

    // Count queries, always on ParameterDatabase's connection; -1 after an error (shown in a
    // box with the application's title) or when it is not open. Table names must be plain SQL
    // names (the program passes fixed names and names from DriveFamilyTable).
    int CountMonitorRows();
    int CountGroupRows(const std::string& table);
    int CountTableRows(const std::string& table);
    int CountAxisRows(const std::string& table, int axis);

    // The process's current directory.
    std::string GetCurrentDirectoryText() const;

private:
    bool RunQuery(const std::string& sql, const DbParams& params, const std::function<bool(DbStatement&)>& onRow);
    template <class T>
    bool QueryArray(const std::string& sql, const std::string& column, std::span<T> out, const DbParams& params);
    bool Open(const std::string& name, bool create);
    std::string Password() const;

    mutable std::mutex mutex_;
    std::string user_;
    std::string password_;
    bool passwordSet_ = false;
    std::string path_;
    std::string databaseName_;
    std::string server_;
    DbConnectionPtr database_;
};

// The three program-wide connections: the parameter database "DB_PARAMETER.FDB", the
// motor-model database and the firmware database on its server.
extern CFirebirdDatabase ParameterDatabase;
extern CFirebirdDatabase MotorDatabase;
extern CFirebirdDatabase FirmwareDatabase;

// Closes the three program-wide connections; the application's exit processing calls it while
// the client library is still usable.
void CloseAllDatabases();

// True for a plain SQL table name (letters, digits, '_' and '$', starting with a letter, blanks
// only at its end, as family 136's "TB_DVK_3AXIS_DYNAMIC_SEAT "), the only kind the count
// queries put into their texts.
bool IsPlainTableName(const std::string& name);
