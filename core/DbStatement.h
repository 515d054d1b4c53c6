#pragma once
// The program's own statement layer over libfbclient (Firebird 3): a shared connection, and
// statements that run in a transaction of their own on it, with bound parameters, fetch and
// column reads by name. Row readers (parameter lists, dictionary grids, monitor and alarm
// pages, motor tools, the firmware image) use it on the open connection of a CFirebirdDatabase.
//
// Errors come back as results: every operation answers false on failure and keeps the engine's
// full error text in Error(); nothing here shows a box, so callers choose their own caption.
// A connection is shared by the GUI thread and the workers: each call into the client library
// holds the connection's mutex, so calls from different threads never overlap on it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

struct DbTimestamp {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int fraction = 0; // 1/10000 s, as the engine keeps it
    bool operator==(const DbTimestamp&) const = default;
};

using DbBytes = std::vector<std::uint8_t>;
// A bound parameter: NULL, integer, real, text, timestamp or the bytes of a BLOB.
using DbValue = std::variant<std::monostate, long long, double, std::string, DbTimestamp, DbBytes>;
using DbParams = std::vector<DbValue>;

// One attachment. It closes when its last holder (a wrapper or a statement) lets go, or when
// CloseAllDbConnections runs.
class DbConnection {
public:
    // name: a plain file path (embedded engine, no server) or "host:path" / "host/port:path".
    // Empty result on failure, with the engine's text in error (never the password).
    static std::shared_ptr<DbConnection> Open(const std::string& name, const std::string& user,
                                              const std::string& password, std::string& error);
    // Creates the database with SQL dialect 3 and UTF8 as its default character set.
    static std::shared_ptr<DbConnection> Create(const std::string& name, const std::string& user,
                                                const std::string& password, std::string& error);
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    bool IsOpen() const;
    // Detaches now; statements still holding the connection then fail cleanly.
    void Close();

    std::mutex& Mutex() { return mutex_; }
    // Valid only while Mutex() is held.
    Firebird::IAttachment* Attachment() { return attachment_; }

private:
    explicit DbConnection(Firebird::IAttachment* attachment);
    mutable std::mutex mutex_;
    Firebird::IAttachment* attachment_;
};
using DbConnectionPtr = std::shared_ptr<DbConnection>;

// Closes every connection of the process while the client library is still usable (exit
// sequence). Also run by the process's exit handlers, before the client library's own.
void CloseAllDbConnections();

// Called with the running count of bytes read.
using DbProgress = std::function<void(long long bytesRead)>;

class DbStatement {
public:
    explicit DbStatement(DbConnectionPtr connection);
    // Rolls back what was not committed.
    ~DbStatement();
    DbStatement(const DbStatement&) = delete;
    DbStatement& operator=(const DbStatement&) = delete;

    bool IsConnected() const;
    // Starts the statement's own transaction (read-write, concurrency, wait on lock conflicts).
    bool Start();
    bool IsStarted() const { return transaction_ != nullptr; }
    // Prepares and runs one statement (DDL and CREATE PROCEDURE texts included); starts the
    // transaction first when needed. params are bound to the "?" markers in order.
    bool Execute(const std::string& sql, const DbParams& params = {});
    // True when the last statement produced rows to fetch (a SELECT, or a procedure with outputs).
    bool HasResultSet() const { return resultSet_ != nullptr || pendingRow_; }
    // Moves to the next row; false at the end, or on an error (then Failed()).
    bool Fetch();
    bool Commit();
    bool CommitRetain();
    void Rollback();

    // Column reads by name (alias, else field name; case-insensitive) from the fetched row.
    // A NULL value leaves out as it was and answers true; a missing column or a value that
    // cannot be converted answers false.
    bool Get(std::string_view column, int& out);
    bool Get(std::string_view column, long long& out);
    bool Get(std::string_view column, float& out);
    bool Get(std::string_view column, double& out);
    bool Get(std::string_view column, std::string& out);
    bool Get(std::string_view column, DbTimestamp& out);
    // isNull is set only when the answer is true.
    bool IsNull(std::string_view column, bool& isNull);
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    std::string ColumnName(int index) const;

    // Total size of the BLOB in the column (0 for NULL).
    bool BlobSize(std::string_view column, long long& size);
    // Appends the BLOB's bytes to out, reading step bytes at a time and reporting out.size()
    // after every step bytes and once at the end.
    bool ReadBlob(std::string_view column, DbBytes& out, const DbProgress& progress = {}, unsigned step = 2048);

    bool Failed() const { return failed_; }
    const std::string& Error() const { return error_; }

    struct Column {
        std::string alias;
        std::string field;
        unsigned type = 0;
        int subType = 0;
        int scale = 0;
        unsigned length = 0;
        unsigned offset = 0;
        unsigned nullOffset = 0;
    };

private:
    bool Fail(std::string text);
    void CloseStatement();
    const Column* Find(std::string_view column);
    const unsigned char* Cell(const Column& c) const;
    bool ReadInteger(const Column& c, long long& out, bool& isNull);
    bool ReadReal(const Column& c, double& out, bool& isNull);
    // Reads a numeric column into out (NULL leaves it), refusing values that do not fit.
    template <typename Out>
    bool GetNumber(std::string_view column, Out& out);

    DbConnectionPtr connection_;
    Firebird::ITransaction* transaction_ = nullptr;
    Firebird::IStatement* statement_ = nullptr;
    Firebird::IResultSet* resultSet_ = nullptr;
    Firebird::IMessageMetadata* outMeta_ = nullptr;
    std::vector<Column> columns_;
    std::vector<unsigned char> row_;
    bool onRow_ = false;
    bool pendingRow_ = false;
    bool failed_ = false;
    std::string error_;
};

// The BLOB column of every row a statement returns, read in two passes: the first, in one
// transaction, adds up the sizes (reported through onTotal); the second, in a new transaction,
// reads the bytes into out with progress every step bytes. A BLOB that changed size between
// the passes is an error, so out never holds a mix of two versions.
bool FetchBlobTwoPass(const DbConnectionPtr& connection, const std::string& sql, const DbParams& params,
                      std::string_view column, DbBytes& out, const std::function<void(long long)>& onTotal,
                      const DbProgress& progress, std::string& error, unsigned step = 2048);

// The largest BLOB the two-pass read accepts.
constexpr long long MaxBlobBytes = 256LL * 1024 * 1024;
