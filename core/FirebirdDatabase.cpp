/*
 * Keeps three process-wide database connections and runs SQL on them. Each CFirebirdDatabase holds
 * its login, server, path and open connection under one mutex. Callers set these first; then Open,
 * reached through Connect, ConnectServer or CreateDatabase, builds the target and stores the new
 * connection. Execute, ExecuteEach and ExecuteChecked write inside a transaction, while RunQuery
 * feeds each fetched row to a callback that the typed Query helpers build on. The count helpers
 * run count statements on ParameterDatabase alone and return -1 after an error.
 */
#include "FirebirdDatabase.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ProgramState.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

// Process-wide instances. The Count members below always query ParameterDatabase, whichever of
// these three they are called on, because CountQuery reads that global directly.
CFirebirdDatabase ParameterDatabase;
CFirebirdDatabase MotorDatabase;
CFirebirdDatabase FirmwareDatabase;

namespace {

constexpr const char* NotConnectedText = "The database is not connected.";
// The database server's default administrator password; a setting may replace it.
constexpr const char* DefaultDatabasePassword = "masterkey";

// Used for failed statements and a missing connection; the count helpers instead show warnings
// titled with ApplicationTitle.
void ShowErrorBox(const std::string& text) {
    ShowMessageBox(text, "Error", MbIcon::Error, MbButtons::Ok);
}

// Runs a count statement on the parameter database; -1 after an error.
int CountQuery(const std::string& sql) {
    // No connection, or a closed one, gives -1 without any message.
    DbConnectionPtr connection = ParameterDatabase.Handle();
    if (!connection || !connection->IsOpen())
        return -1;
    std::string error;
    // A row whose COUNT column cannot be read stops the fetch. If no row arrives, count stays 0.
    int count = 0;
    {
        DbStatement statement(connection);
        if (statement.Execute(sql)) {
            while (statement.Fetch())
                if (!statement.Get("COUNT", count))
                    break;
        }
        // The error is copied out before the statement goes out of scope, so the box is shown
        // after the statement is released.
        if (statement.Failed())
            error = statement.Error();
        // Released without a commit: the client rolls it back.
        statement.Rollback();
    }
    if (!error.empty()) {
        ShowMessageBox(error, ApplicationTitle, MbIcon::Warning, MbButtons::Ok);
        return -1;
    }
    return count;
}

// Table names were checked to be plain names; numbers cannot change what the text does.
std::string FormatCount(const std::string& table, const int* value) {
    char text[256];
    if (value)
        std::snprintf(text, sizeof text, "select count(*) from  %s where AXIS_NO = %d", table.c_str(), *value);
    else
        std::snprintf(text, sizeof text, "select count(*) from  %s", table.c_str());
    return text;
}

bool CheckedTableName(const std::string& table) {
    if (IsPlainTableName(table))
        return true;
    ShowMessageBox("Invalid table name: " + table, ApplicationTitle, MbIcon::Warning, MbButtons::Ok);
    return false;
}

} // namespace

// Accepts a name whose part before any trailing blanks is 1 to 63 characters long, starts with a
// letter, and holds only letters, digits, '_' or '$'. For example, "TB_PARAM " passes with end 7.
// An empty or all-blank name gives npos and fails, and a leading blank or digit fails the
// first-letter test.
bool IsPlainTableName(const std::string& name) {
    // The fixed table names stand as they are: family 136's table name ends in a blank, which the
    // SQL text carries harmlessly before its next word.
    const std::size_t end = name.find_last_not_of(' ');
    if (end == std::string::npos || end + 1 > 63 || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    return std::all_of(name.begin(), name.begin() + static_cast<long>(end + 1),
                       [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$'; });
}

// The password is not read here; Password falls back to the settings until SetLogin marks one as
// set.
CFirebirdDatabase::CFirebirdDatabase() : user_(DefaultDatabaseUser) {}

CFirebirdDatabase::~CFirebirdDatabase() = default;

// Once this is called, Password returns this value instead of the setting, even when it is empty.
void CFirebirdDatabase::SetLogin(const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    user_ = user;
    password_ = password;
    passwordSet_ = true;
}

void CFirebirdDatabase::SetDatabasePath(const std::string& path) {
    std::lock_guard lock(mutex_);
    path_ = path;
}

std::string CFirebirdDatabase::GetDatabasePath() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void CFirebirdDatabase::SetServerName(const std::string& server) {
    std::lock_guard lock(mutex_);
    server_ = server;
}

std::string CFirebirdDatabase::GetServerName() const {
    std::lock_guard lock(mutex_);
    return server_;
}

std::string CFirebirdDatabase::GetDatabaseName() const {
    std::lock_guard lock(mutex_);
    return databaseName_;
}

// Caller holds mutex_.
std::string CFirebirdDatabase::Password() const {
    // Without SetLogin, the setting is read again on every open, and the built-in default is used
    // when the setting is absent.
    if (passwordSet_)
        return password_;
    return SettingString(DatabaseSettingsSection, DatabasePasswordKey, DefaultDatabasePassword);
}

bool CFirebirdDatabase::Open(const std::string& name, bool create) {
    // Values are copied under the lock and the engine call runs outside it, so getters on this
    // object are not held up while the engine connects.
    std::string target, user, password;
    {
        std::lock_guard lock(mutex_);
        databaseName_ = name;
        // For example, server "db1" and name "data.fdb" give "db1:data.fdb"; an empty server
        // leaves the bare name for a local open.
        target = server_.empty() ? name : server_ + ":" + name;
        user = user_;
        password = Password();
        // Every open or create replaces the handle; the old connection closes once no
        // statement holds it any more.
        database_.reset();
    }
    std::string error; // the engine's reason; the callers show their own message
    DbConnectionPtr connection = create ? DbConnection::Create(target, user, password, error)
                                        : DbConnection::Open(target, user, password, error);
    // On failure database_ stays reset, so IsConnected reports false and the engine's error text
    // is dropped.
    if (!connection)
        return false;
    // After a create, database_ stays empty until one of the connect calls runs.
    if (create) {
        // Left closed: the callers open it right after.
        connection->Close();
        return true;
    }
    std::lock_guard lock(mutex_);
    database_ = std::move(connection);
    return true;
}

bool CFirebirdDatabase::Connect() {
    // The stored path is taken relative to ProgramFolder, and databaseName_ records the joined
    // name. ConnectServer passes its name unchanged.
    return Open(ProgramFolder() + GetDatabasePath(), false);
}

bool CFirebirdDatabase::ConnectServer(const std::string& name) {
    return Open(name, false);
}

bool CFirebirdDatabase::CreateDatabase(const std::string& name) {
    return Open(name, true);
}

bool CFirebirdDatabase::IsConnected() const {
    DbConnectionPtr connection = Handle();
    return connection && connection->IsOpen();
}

void CFirebirdDatabase::Disconnect() {
    // The handle is moved out under the lock and closed outside it, so Close does not run while
    // mutex_ is held.
    DbConnectionPtr connection;
    {
        std::lock_guard lock(mutex_);
        connection = std::move(database_);
        database_.reset();
    }
    if (connection)
        connection->Close();
}

// Every statement helper starts from this copy and does not look at database_ again.
DbConnectionPtr CFirebirdDatabase::Handle() const {
    std::lock_guard lock(mutex_);
    return database_;
}

bool CFirebirdDatabase::Execute(const std::string& sql, const DbParams& params) {
    DbConnectionPtr connection = Handle();
    // Unlike ExecuteChecked and RunQuery, a missing connection here is an error: it shows a box
    // and returns false.
    if (!connection || !connection->IsOpen()) {
        ShowErrorBox(NotConnectedText);
        return false;
    }
    std::string error;
    {
        DbStatement statement(connection);
        // The first failing step supplies the error text, and the steps after it are skipped.
        // Rollback runs on every path, including after a successful Commit.
        if (!statement.Start() || !statement.Execute(sql, params) || !statement.CommitRetain() || !statement.Commit())
            error = statement.Error();
        statement.Rollback();
    }
    if (!error.empty()) {
        ShowErrorBox(error);
        return false;
    }
    return true;
}

// All rows run in one transaction. The first failing row stops the loop, and nothing is committed.
// An empty rows vector commits an empty transaction and returns true.
bool CFirebirdDatabase::ExecuteEach(const std::string& sql, const std::vector<DbParams>& rows) {
    DbConnectionPtr connection = Handle();
    if (!connection || !connection->IsOpen()) {
        ShowErrorBox(NotConnectedText);
        return false;
    }
    std::string error;
    {
        DbStatement statement(connection);
        bool ok = statement.Start();
        for (std::size_t i = 0; ok && i < rows.size(); ++i)
            ok = statement.Execute(sql, rows[i]);
        if (!ok || !statement.Commit())
            error = statement.Error();
        statement.Rollback();
    }
    if (!error.empty()) {
        ShowErrorBox(error);
        return false;
    }
    return true;
}

bool CFirebirdDatabase::ExecuteChecked(const std::string& sql, const DbParams& params) {
    DbConnectionPtr connection = Handle();
    // Without a connection this returns true and shows no box.
    if (!connection || !connection->IsOpen())
        return true;
    std::string error;
    {
        DbStatement statement(connection);
        // An empty sql only starts and commits a transaction.
        if (!statement.Start() || (!sql.empty() && !statement.Execute(sql, params)) || !statement.Commit())
            error = statement.Error();
        statement.Rollback();
    }
    if (!error.empty()) {
        ShowErrorBox(error);
        return false;
    }
    return true;
}

bool CFirebirdDatabase::RunQuery(const std::string& sql, const DbParams& params,
                                 const std::function<bool(DbStatement&)>& onRow) {
    DbConnectionPtr connection = Handle();
    // Returns true when not connected, so the Query helpers write their starting values back
    // unchanged.
    if (!connection || !connection->IsOpen())
        return true;
    // Nothing to run, or nothing to read: the caller's mistake, not the user's; no box.
    if (sql.empty())
        return false;
    std::string error;
    {
        DbStatement statement(connection);
        if (!statement.Execute(sql, params)) {
            error = statement.Error();
        } else if (!statement.HasResultSet()) {
            statement.Rollback();
            return false;
        } else {
            // A callback that returns false only ends the fetch loop; any error then comes from
            // Failed or Commit.
            while (statement.Fetch())
                if (!onRow(statement))
                    break;
            if (statement.Failed() || !statement.Commit())
                error = statement.Error();
        }
        statement.Rollback();
    }
    if (!error.empty()) {
        ShowErrorBox(error);
        return false;
    }
    return true;
}

bool CFirebirdDatabase::QueryInt(const std::string& sql, const std::string& column, int* out, const DbParams& params) {
    // The value starts from *out, so with no rows the caller's value is written back as it was.
    // With several rows, the last row read wins.
    int value = out ? *out : 0;
    bool ok = RunQuery(sql, params, [&](DbStatement& row) { return row.Get(column, value); });
    if (ok && out)
        *out = value;
    return ok;
}

bool CFirebirdDatabase::QueryString(const std::string& sql, const std::string& column, std::string* out,
                                    const DbParams& params) {
    std::string value = out ? *out : std::string();
    bool ok = RunQuery(sql, params, [&](DbStatement& row) { return row.Get(column, value); });
    if (ok && out)
        *out = value;
    return ok;
}

bool CFirebirdDatabase::QueryIntColumns(const std::string& sql, const std::string& column1, const std::string& column2,
                                        const std::string& column3, int* out1, int* out2, int* out3,
                                        const DbParams& params) {
    // An empty column name skips that slot both when reading and when writing back. For example,
    // column3 "" leaves *out3 untouched.
    const std::string* names[3] = {&column1, &column2, &column3};
    int* outs[3] = {out1, out2, out3};
    int values[3];
    for (int i = 0; i < 3; ++i)
        values[i] = outs[i] ? *outs[i] : 0;
    bool ok = RunQuery(sql, params, [&](DbStatement& row) {
        for (int i = 0; i < 3; ++i)
            if (!names[i]->empty() && !row.Get(*names[i], values[i]))
                return false;
        return true;
    });
    if (ok)
        for (int i = 0; i < 3; ++i)
            if (outs[i] && !names[i]->empty())
                *outs[i] = values[i];
    return ok;
}

// Row i into element i of a copy, so a failure half-way leaves the caller's array untouched.
template <class T>
bool CFirebirdDatabase::QueryArray(const std::string& sql, const std::string& column, std::span<T> out,
                                   const DbParams& params) {
    // Rows beyond out.size() are fetched but ignored. When fewer rows arrive, the remaining
    // elements keep the caller's values.
    std::vector<T> values(out.begin(), out.end());
    size_t index = 0;
    bool ok = RunQuery(sql, params, [&](DbStatement& row) {
        if (index >= values.size())
            return true; // beyond the caller's capacity: not stored
        return row.Get(column, values[index++]);
    });
    if (ok)
        std::copy(values.begin(), values.end(), out.begin());
    return ok;
}

bool CFirebirdDatabase::QueryFloat(const std::string& sql, const std::string& column, std::span<float> out,
                                   const DbParams& params) {
    return QueryArray(sql, column, out, params);
}

bool CFirebirdDatabase::QueryDouble(const std::string& sql, const std::string& column, std::span<double> out,
                                    const DbParams& params) {
    return QueryArray(sql, column, out, params);
}

bool CFirebirdDatabase::QueryIntArray(const std::string& sql, const std::string& column, std::span<int> out,
                                      const DbParams& params) {
    return QueryArray(sql, column, out, params);
}

int CFirebirdDatabase::CountMonitorRows() {
    // Counts axes 1 through min(axis-1, MaxAxes). For example, CurrentAxis 4 sums axes 1, 2 and 3.
    // An axis of 1 or less gives 0 without any query, and the first failed count returns -1.
    int axis = CurrentAxis.load();
    if (axis <= 1)
        return 0;
    int last = std::min(axis - 1, MaxAxes);
    int sum = 0;
    for (int a = 1; a <= last; ++a) {
        char sql[128];
        std::snprintf(sql, sizeof sql, "select count(*) from (select * from TB_SERVO_MONITOR where AXISNO = %d)", a);
        int n = CountQuery(sql);
        if (n < 0)
            return -1;
        sum += n;
    }
    return sum;
}

int CFirebirdDatabase::CountGroupRows(const std::string& table) {
    // The table name is checked before it is pasted into the text. DEVCODE takes DeviceFamily as
    // it stands at call time.
    if (!CheckedTableName(table))
        return -1;
    char sql[256];
    std::snprintf(sql, sizeof sql, "select count(*) from (select groupno from %s where DEVCODE = %d)", table.c_str(),
                  DeviceFamily.load());
    return CountQuery(sql);
}

int CFirebirdDatabase::CountTableRows(const std::string& table) {
    if (!CheckedTableName(table))
        return -1;
    return CountQuery(FormatCount(table, nullptr));
}

int CFirebirdDatabase::CountAxisRows(const std::string& table, int axis) {
    if (!CheckedTableName(table))
        return -1;
    return CountQuery(FormatCount(table, &axis));
}

std::string CFirebirdDatabase::GetCurrentDirectoryText() const {
    return GetWorkingDirectory();
}

// Each connection can be opened again later through its connect calls, since Disconnect only
// clears the handle.
void CloseAllDatabases() {
    ParameterDatabase.Disconnect();
    MotorDatabase.Disconnect();
    FirmwareDatabase.Disconnect();
}
