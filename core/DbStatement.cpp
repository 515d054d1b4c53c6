/*
 * Wraps the Firebird client interfaces. A DbConnection owns one attachment, shared by statements
 * through a shared pointer and guarded by the connection's mutex; a process-wide registry lets an
 * exit handler detach every connection. A DbStatement starts its transaction on first use. Execute
 * prepares, binds DbParams and opens a cursor or runs the statement. Fetch fills one row buffer,
 * and Get, IsNull, BlobSize and ReadBlob decode the current row's cells by column name. Failures
 * return false with the text kept through Fail. Commit, CommitRetain and Rollback settle the
 * transaction, and the destructor rolls back. FetchBlobTwoPass runs a query twice, to size and
 * then to read BLOB data.
 */
#include "DbStatement.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <type_traits>

#include <firebird/Interface.h>
#include <ibase.h>

#include "platform/NumberFormat.h"
#include "platform/NumberText.h"

using namespace Firebird;

namespace {

IMaster* Master() {
    // Fetched once on first use; every other entry point of the client library is reached through
    // it.
    static IMaster* master = fb_get_master_interface();
    return master;
}

IUtil* Util() {
    return Master()->getUtilInterface();
}

std::string FormatStatus(IStatus* status) {
    // The engine's message for a status vector, cut to fit the 2048-byte buffer.
    char text[2048];
    Util()->formatStatus(text, sizeof text, status);
    return text;
}

// The engine's text of a failure; what is not an engine error is named as such.
std::string ErrorText(const FbException& e) {
    return FormatStatus(e.getStatus());
}

// A status wrapper that throws on errors and gives its status back at the end of the scope.
struct Status {
    Status() : wrapper(Master()->getStatus()) {}
    ~Status() { wrapper.dispose(); }
    // Overloading & lets every call pass &status and receive the throwing wrapper, so a failed
    // call raises FbException.
    ThrowStatusWrapper* operator&() { return &wrapper; }
    ThrowStatusWrapper wrapper;
};

// Every connection of the process, so the exit handler can close them before the client library
// tears itself down. Never destroyed: connections may outlive static destruction order.
struct Registry {
    // Guards open; each connection adds itself in its constructor and removes itself in its
    // destructor.
    std::mutex mutex;
    std::set<DbConnection*> open;
};
Registry& Connections() {
    // Allocated and never deleted, so the registry still exists when the exit handler runs during
    // static destruction.
    static Registry* registry = new Registry;
    return *registry;
}

void RegisterExitHandler() {
    // Registered after the client library's first use, so it runs before the library's own
    // exit handlers do.
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(CloseAllDbConnections); });
}

// Holds a reference-counted interface of the client library until the end of the scope.
template <class T> struct Held {
    T* p = nullptr;
    Held() = default;
    // Copying is deleted so one reference is never released twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p)
            p->release();
    }
    T* operator->() const { return p; }
};

void Attach(bool create, const std::string& name, const std::string& user, const std::string& password,
            std::string& error, IAttachment*& out) {
    Status status;
    IXpbBuilder* dpb = nullptr;
    IProvider* provider = nullptr;
    out = nullptr;
    try {
        dpb = Util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_user_name, user.c_str());
        dpb->insertString(&status, isc_dpb_password, password.c_str());
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        // Only a new database gets dialect 3, 8192-byte pages and a UTF8 default character set;
        // every attachment asks for UTF8 on the connection.
        if (create) {
            dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
            dpb->insertInt(&status, isc_dpb_page_size, 8192);
            dpb->insertString(&status, isc_dpb_set_db_charset, "UTF8");
        }
        provider = Master()->getDispatcher();
        unsigned length = dpb->getBufferLength(&status);
        const unsigned char* buffer = dpb->getBuffer(&status);
        out = create ? provider->createDatabase(&status, name.c_str(), length, buffer)
                     : provider->attachDatabase(&status, name.c_str(), length, buffer);
    } catch (const FbException& e) {
        error = ErrorText(e);
        out = nullptr;
    }
    if (provider)
        provider->release();
    if (dpb)
        dpb->dispose();
}

std::string Upper(std::string_view s) {
    // Column names are compared upper-cased, so column lookups ignore case.
    std::string r(s);
    for (char& ch : r)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return r;
}

std::string TrimRight(std::string s) {
    // Only blanks are trimmed, since CHAR cells are padded with them.
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

long long Pow10(int n) {
    // 10 to the power n for n of 0 or more: Pow10(0) is 1 and Pow10(3) is 1000.
    long long p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// A column's text between its blanks; a leading plus sign is taken as strtod takes it.
std::string NumberPart(const std::string& text) {
    std::string t = TrimRight(text);
    // For an all-blank text find_first_not_of gives npos, and the min makes erase remove the whole
    // text.
    t.erase(0, std::min(t.size(), t.find_first_not_of(' ')));
    return t;
}

bool ParseInteger(const std::string& text, long long& out) {
    // out is left untouched when ReadNumber gives no whole number for the text.
    const std::optional<long long> v = ReadNumber<long long>(NumberPart(text), TypedReading);
    if (!v)
        return false;
    out = *v;
    return true;
}

bool ParseReal(const std::string& text, double& out) {
    const std::optional<double> v = ReadNumber<double>(NumberPart(text), TypedReading);
    if (!v)
        return false;
    out = *v;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------

DbConnection::DbConnection(IAttachment* attachment) : attachment_(attachment) {
    // Each connection registers itself so CloseAllDbConnections can reach it.
    auto& registry = Connections();
    std::lock_guard lock(registry.mutex);
    registry.open.insert(this);
}

DbConnection::~DbConnection() {
    // Closing before leaving the registry detaches a connection even when the exit handler never
    // ran.
    Close();
    auto& registry = Connections();
    std::lock_guard lock(registry.mutex);
    registry.open.erase(this);
}

std::shared_ptr<DbConnection> DbConnection::Open(const std::string& name, const std::string& user,
                                                 const std::string& password, std::string& error) {
    IAttachment* attachment = nullptr;
    Attach(false, name, user, password, error, attachment);
    if (!attachment)
        return nullptr;
    // The exit handler is registered only after a successful attach, and at most once per process.
    RegisterExitHandler();
    return std::shared_ptr<DbConnection>(new DbConnection(attachment));
}

std::shared_ptr<DbConnection> DbConnection::Create(const std::string& name, const std::string& user,
                                                   const std::string& password, std::string& error) {
    IAttachment* attachment = nullptr;
    Attach(true, name, user, password, error, attachment);
    if (!attachment)
        return nullptr;
    RegisterExitHandler();
    return std::shared_ptr<DbConnection>(new DbConnection(attachment));
}

bool DbConnection::IsOpen() const {
    std::lock_guard lock(mutex_);
    return attachment_ != nullptr;
}

void DbConnection::Close() {
    // Holds the connection's mutex, so no statement call uses the attachment while it is being
    // detached.
    std::lock_guard lock(mutex_);
    if (!attachment_)
        return;
    Status status;
    try {
        attachment_->detach(&status);
    } catch (const FbException&) {
        // Transactions still open (a statement outlived the exit sequence): let go anyway.
        attachment_->release();
    }
    // After either path attachment_ is null, so a later Close returns at once and statements see
    // the connection as closed.
    attachment_ = nullptr;
}

void CloseAllDbConnections() {
    std::vector<DbConnection*> open;
    {
        auto& registry = Connections();
        std::lock_guard lock(registry.mutex);
        // The set is copied and each connection closed under the registry lock; Close takes only
        // that connection's own mutex.
        open.assign(registry.open.begin(), registry.open.end());
        // Close under the registry lock, so no connection is destroyed while it is closed here.
        for (DbConnection* c : open)
            c->Close();
    }
}

// ---------------------------------------------------------------------------------------------

DbStatement::DbStatement(DbConnectionPtr connection) : connection_(std::move(connection)) {}

DbStatement::~DbStatement() {
    // Whatever the statement left uncommitted is rolled back when it is destroyed.
    Rollback();
}

bool DbStatement::IsConnected() const {
    return connection_ && connection_->IsOpen();
}

bool DbStatement::Fail(std::string text) {
    // Keeps the text for the caller and returns false, so failing paths can read return Fail(...).
    failed_ = true;
    error_ = std::move(text);
    return false;
}

bool DbStatement::Start() {
    // One transaction is started on first use and then shared by every Execute until Commit or
    // Rollback ends it.
    if (transaction_)
        return true;
    if (!connection_)
        return Fail("The database is not connected.");
    std::lock_guard lock(connection_->Mutex());
    IAttachment* attachment = connection_->Attachment();
    if (!attachment)
        return Fail("The database is not connected.");
    Status status;
    try {
        // Default transaction parameters: no parameter block is passed.
        transaction_ = attachment->startTransaction(&status, 0, nullptr);
    } catch (const FbException& e) {
        transaction_ = nullptr;
        return Fail(ErrorText(e));
    }
    return true;
}

// Caller holds the connection's mutex.
void DbStatement::CloseStatement() {
    Status status;
    // Closing the cursor and freeing the statement fall back to release when the engine refuses,
    // so both handles are dropped either way. The row buffer itself is kept for the next Execute.
    if (resultSet_) {
        try {
            resultSet_->close(&status);
        } catch (const FbException&) {
            resultSet_->release();
        }
        resultSet_ = nullptr;
    }
    if (statement_) {
        try {
            statement_->free(&status);
        } catch (const FbException&) {
            statement_->release();
        }
        statement_ = nullptr;
    }
    if (outMeta_) {
        outMeta_->release();
        outMeta_ = nullptr;
    }
    // With the columns and flags cleared, every Get call fails with "No row has been fetched."
    // until the next Execute and Fetch.
    columns_.clear();
    onRow_ = false;
    pendingRow_ = false;
}

bool DbStatement::Execute(const std::string& sql, const DbParams& params) {
    if (!Start())
        return false;
    // Start took and released the mutex on its own, so it is taken again here for the rest of the
    // work.
    std::lock_guard lock(connection_->Mutex());
    IAttachment* attachment = connection_->Attachment();
    if (!attachment)
        return Fail("The database is not connected.");
    // Any earlier cursor or statement of this object is discarded; the transaction stays.
    CloseStatement();
    Status status;
    Held<IMessageMetadata> inMetaHeld;
    IMessageMetadata*& inMeta = inMetaHeld.p;
    std::vector<unsigned char> inBuffer;
    try {
        // PREFETCH_METADATA fetches the input and output descriptions along with the prepare.
        statement_ = attachment->prepare(&status, transaction_, static_cast<unsigned>(sql.size()), sql.c_str(),
                                         SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
        Held<IMessageMetadata> described;
        described.p = statement_->getInputMetadata(&status);
        unsigned count = described->getCount(&status);
        // The value count must match the statement exactly; otherwise nothing is bound or run.
        if (count != params.size()) {
            char text[128];
            std::snprintf(text, sizeof text, "The statement takes %u values, %zu were given.", count, params.size());
            CloseStatement();
            return Fail(text);
        }
        // The input message is rebuilt from the values' own types. With no parameters, inMeta
        // stays null and no input buffer is passed.
        if (count > 0) {
            // The values keep their own types; the engine converts them to the columns' types.
            Held<IMetadataBuilder> builder;
            builder.p = described->getBuilder(&status);
            for (unsigned i = 0; i < count; ++i) {
                const DbValue& v = params[i];
                unsigned describedType = described->getType(&status, i);
                if (std::holds_alternative<long long>(v)) {
                    builder->setType(&status, i, SQL_INT64);
                    builder->setLength(&status, i, sizeof(ISC_INT64));
                    builder->setScale(&status, i, 0);
                } else if (std::holds_alternative<double>(v)) {
                    builder->setType(&status, i, SQL_DOUBLE);
                    builder->setLength(&status, i, sizeof(double));
                    builder->setScale(&status, i, 0);
                } else if (std::holds_alternative<DbTimestamp>(v)) {
                    builder->setType(&status, i, SQL_TIMESTAMP);
                    builder->setLength(&status, i, sizeof(ISC_TIMESTAMP));
                    builder->setScale(&status, i, 0);
                } else if (std::holds_alternative<DbBytes>(v) ||
                           (std::holds_alternative<std::string>(v) && describedType == SQL_BLOB)) {
                    // Bytes always go to a BLOB, and a text does when the engine describes the
                    // parameter as one; the message itself carries only the BLOB id.
                    builder->setType(&status, i, SQL_BLOB);
                    builder->setLength(&status, i, sizeof(ISC_QUAD));
                } else if (const auto* s = std::get_if<std::string>(&v)) {
                    // A longer text throws length_error, which is caught below and reported
                    // through Fail with its message.
                    if (s->size() > 32765)
                        throw std::length_error("text value too long");
                    builder->setType(&status, i, SQL_VARYING);
                    // An empty text still declares a length of 1, while its 2-byte length prefix
                    // below says 0.
                    builder->setLength(&status, i, static_cast<unsigned>(std::max<size_t>(s->size(), 1)));
                    builder->setScale(&status, i, 0);
                }
            }
            inMeta = builder->getMetadata(&status);
            // The buffer starts zeroed, and each value then sets its own null indicator.
            inBuffer.assign(inMeta->getMessageLength(&status), 0);
            for (unsigned i = 0; i < count; ++i) {
                unsigned char* cell = inBuffer.data() + inMeta->getOffset(&status, i);
                auto* null = reinterpret_cast<short*>(inBuffer.data() + inMeta->getNullOffset(&status, i));
                *null = 0;
                const DbValue& v = params[i];
                unsigned type = inMeta->getType(&status, i);
                // A monostate value binds NULL through the indicator -1, and its cell stays zero.
                if (std::holds_alternative<std::monostate>(v)) {
                    *null = -1;
                } else if (const auto* n = std::get_if<long long>(&v)) {
                    ISC_INT64 x = *n;
                    std::memcpy(cell, &x, sizeof x);
                } else if (const auto* d = std::get_if<double>(&v)) {
                    std::memcpy(cell, d, sizeof *d);
                } else if (const auto* t = std::get_if<DbTimestamp>(&v)) {
                    ISC_TIMESTAMP ts;
                    ts.timestamp_date = Util()->encodeDate(t->year, t->month, t->day);
                    ts.timestamp_time = Util()->encodeTime(t->hour, t->minute, t->second, t->fraction);
                    std::memcpy(cell, &ts, sizeof ts);
                } else if (type == SQL_BLOB) {
                    const unsigned char* bytes;
                    size_t size;
                    if (const auto* b = std::get_if<DbBytes>(&v)) {
                        bytes = b->data();
                        size = b->size();
                    } else {
                        const auto& s = std::get<std::string>(v);
                        bytes = reinterpret_cast<const unsigned char*>(s.data());
                        size = s.size();
                    }
                    ISC_QUAD id{};
                    // The BLOB is written in the statement's transaction in segments of at most
                    // 32000 bytes. On failure it is released and the exception passes to the outer
                    // handler; on success its id fills the cell.
                    IBlob* blob = attachment->createBlob(&status, transaction_, &id, 0, nullptr);
                    try {
                        for (size_t done = 0; done < size;) {
                            unsigned part = static_cast<unsigned>(std::min<size_t>(size - done, 32000));
                            blob->putSegment(&status, part, bytes + done);
                            done += part;
                        }
                        blob->close(&status);
                    } catch (...) {
                        blob->release();
                        throw;
                    }
                    std::memcpy(cell, &id, sizeof id);
                } else {
                    // VARYING layout: a 2-byte length followed by the bytes, as the builder
                    // declared it.
                    const auto& s = std::get<std::string>(v);
                    auto length = static_cast<unsigned short>(s.size());
                    std::memcpy(cell, &length, sizeof length);
                    std::memcpy(cell + sizeof length, s.data(), s.size());
                }
            }
        }
        // Output columns are recorded with upper-cased alias and field names and their buffer
        // offsets, and row_ is sized to hold one whole row.
        outMeta_ = statement_->getOutputMetadata(&status);
        unsigned columns = outMeta_->getCount(&status);
        row_.assign(outMeta_->getMessageLength(&status), 0);
        for (unsigned i = 0; i < columns; ++i) {
            Column c;
            c.alias = Upper(outMeta_->getAlias(&status, i));
            c.field = Upper(outMeta_->getField(&status, i));
            c.type = outMeta_->getType(&status, i);
            c.subType = outMeta_->getSubType(&status, i);
            c.scale = outMeta_->getScale(&status, i);
            c.length = outMeta_->getLength(&status, i);
            c.offset = outMeta_->getOffset(&status, i);
            c.nullOffset = outMeta_->getNullOffset(&status, i);
            columns_.push_back(std::move(c));
        }
        unsigned kind = statement_->getType(&status);
        void* input = inBuffer.empty() ? nullptr : inBuffer.data();
        // A SELECT opens a cursor for Fetch. Another statement that returns columns runs at once
        // into row_ and is marked pending, so the first Fetch returns that one row. A statement
        // with no columns just runs.
        if (kind == isc_info_sql_stmt_select || kind == isc_info_sql_stmt_select_for_upd) {
            resultSet_ = statement_->openCursor(&status, transaction_, inMeta, input, outMeta_, 0);
        } else if (columns > 0) {
            statement_->execute(&status, transaction_, inMeta, input, outMeta_, row_.data());
            pendingRow_ = true;
        } else {
            statement_->execute(&status, transaction_, inMeta, input, nullptr, nullptr);
        }
    } catch (const FbException& e) {
        // Either failure closes the half-prepared statement; the transaction is kept for Rollback
        // or Commit.
        CloseStatement();
        return Fail(ErrorText(e));
    } catch (const std::exception& e) {
        CloseStatement();
        return Fail(e.what());
    }
    return true;
}

bool DbStatement::Fetch() {
    // The single row of an executed statement is handed out once, without a call to the engine.
    if (pendingRow_) {
        pendingRow_ = false;
        onRow_ = true;
        return true;
    }
    onRow_ = false;
    // Without a cursor there are no more rows; onRow_ is already false, so cell reads now fail.
    if (!resultSet_)
        return false;
    std::lock_guard lock(connection_->Mutex());
    if (!connection_->Attachment())
        return Fail("The database is not connected.");
    Status status;
    try {
        // Each row overwrites row_ in place. Past the last row fetchNext gives another result and
        // Fetch returns false without Fail, which tells the end apart from an error.
        if (resultSet_->fetchNext(&status, row_.data()) == IStatus::RESULT_OK) {
            onRow_ = true;
            return true;
        }
    } catch (const FbException& e) {
        return Fail(ErrorText(e));
    }
    return false;
}

bool DbStatement::Commit() {
    if (!transaction_)
        return Fail("No transaction was started.");
    std::lock_guard lock(connection_->Mutex());
    // The cursor and statement are closed before the commit. On success transaction_ is null, so
    // the next Execute starts a new transaction; on failure it is kept for the destructor's
    // Rollback.
    CloseStatement();
    if (!connection_->Attachment())
        return Fail("The database is not connected.");
    Status status;
    try {
        transaction_->commit(&status);
        transaction_ = nullptr;
    } catch (const FbException& e) {
        return Fail(ErrorText(e));
    }
    return true;
}

bool DbStatement::CommitRetain() {
    if (!transaction_)
        return Fail("No transaction was started.");
    std::lock_guard lock(connection_->Mutex());
    if (!connection_->Attachment())
        return Fail("The database is not connected.");
    Status status;
    try {
        // commitRetaining makes the work permanent but keeps the transaction, and any open cursor,
        // usable.
        transaction_->commitRetaining(&status);
    } catch (const FbException& e) {
        return Fail(ErrorText(e));
    }
    return true;
}

void DbStatement::Rollback() {
    // A statement built without a connection has nothing to undo.
    if (!connection_)
        return;
    std::lock_guard lock(connection_->Mutex());
    CloseStatement();
    if (!transaction_)
        return;
    // When the rollback throws or the connection is already closed, the handle is only released;
    // transaction_ is cleared either way.
    if (connection_->Attachment()) {
        Status status;
        try {
            transaction_->rollback(&status);
            transaction_ = nullptr;
            return;
        } catch (const FbException&) {
        }
    }
    transaction_->release();
    transaction_ = nullptr;
}

std::string DbStatement::ColumnName(int index) const {
    // Out-of-range indexes give the empty text, and names come back upper-cased.
    if (index < 0 || index >= ColumnCount())
        return {};
    return columns_[index].alias;
}

const DbStatement::Column* DbStatement::Find(std::string_view column) {
    // Every cell read goes through Find, so reading before a successful Fetch, or after the rows
    // ran out, fails here.
    if (!onRow_) {
        Fail("No row has been fetched.");
        return nullptr;
    }
    std::string name = Upper(column);
    // Aliases are searched before field names, so a column whose alias equals another column's
    // field name wins.
    for (const Column& c : columns_)
        if (c.alias == name)
            return &c;
    for (const Column& c : columns_)
        if (c.field == name)
            return &c;
    Fail("Column \"" + std::string(column) + "\" not found in the result.");
    return nullptr;
}

const unsigned char* DbStatement::Cell(const Column& c) const {
    return row_.data() + c.offset;
}

namespace {
bool CellIsNull(const std::vector<unsigned char>& row, unsigned nullOffset) {
    // The engine's null indicator is a short; any non-zero value means NULL.
    short flag;
    std::memcpy(&flag, row.data() + nullOffset, sizeof flag);
    return flag != 0;
}

template <class T> T Load(const unsigned char* p) {
    // memcpy reads the value without relying on the alignment of the offset in the buffer.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string CellText(const unsigned char* p, unsigned type, unsigned length) {
    // A VARYING length is capped at the declared length; CHAR cells lose their trailing blanks.
    if (type == SQL_VARYING) {
        auto n = Load<unsigned short>(p);
        return std::string(reinterpret_cast<const char*>(p + 2), std::min<unsigned>(n, length));
    }
    return TrimRight(std::string(reinterpret_cast<const char*>(p), length));
}
} // namespace

bool DbStatement::ReadInteger(const Column& c, long long& out, bool& isNull) {
    // A NULL cell reports success with isNull set and leaves out untouched.
    isNull = CellIsNull(row_, c.nullOffset) || c.type == SQL_NULL;
    if (isNull)
        return true;
    const unsigned char* p = Cell(c);
    long long raw = 0;
    switch (c.type) {
    case SQL_SHORT:
        raw = Load<short>(p);
        break;
    case SQL_LONG:
        raw = Load<int>(p);
        break;
    case SQL_INT64:
        raw = Load<ISC_INT64>(p);
        break;
    case SQL_BOOLEAN:
        out = *p ? 1 : 0;
        return true;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double d = c.type == SQL_FLOAT ? Load<float>(p) : Load<double>(p);
        // Values that are not finite, or beyond 9.2e18, do not fit a long long and fail; all
        // others round to the nearest integer.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            return Fail("Value of column " + c.alias + " is out of range.");
        out = std::llround(d);
        return true;
    }
    case SQL_TEXT:
    case SQL_VARYING: {
        std::string text = CellText(p, c.type, c.length);
        double d;
        // Text is first read as a whole number; "12.6" then falls back to the real reading and
        // gives 13.
        if (ParseInteger(text, out))
            return true;
        if (ParseReal(text, d) && std::isfinite(d) && std::fabs(d) < 9.2e18) {
            out = std::llround(d);
            return true;
        }
        return Fail("Value of column " + c.alias + " is not a number.");
    }
    default:
        return Fail("Column " + c.alias + " cannot be read as a number.");
    }
    // Scaled integers round half away from zero. Example with scale -2: 12345 gives 123, 12355
    // gives 124 and -12355 gives -124. A positive scale multiplies, so 7 with scale 2 gives 700.
    if (c.scale < 0) {
        long long p10 = Pow10(-c.scale);
        long long q = raw / p10, r = raw % p10;
        if (2 * std::llabs(r) >= p10)
            q += raw < 0 ? -1 : 1;
        raw = q;
    } else if (c.scale > 0) {
        raw *= Pow10(c.scale);
    }
    out = raw;
    return true;
}

bool DbStatement::ReadReal(const Column& c, double& out, bool& isNull) {
    isNull = CellIsNull(row_, c.nullOffset) || c.type == SQL_NULL;
    if (isNull)
        return true;
    const unsigned char* p = Cell(c);
    switch (c.type) {
    case SQL_SHORT:
        // Scaled integers are multiplied by 10^scale: 12345 with scale -2 gives 123.45.
        out = Load<short>(p) * std::pow(10.0, c.scale);
        return true;
    case SQL_LONG:
        out = Load<int>(p) * std::pow(10.0, c.scale);
        return true;
    case SQL_INT64:
        out = static_cast<double>(Load<ISC_INT64>(p)) * std::pow(10.0, c.scale);
        return true;
    case SQL_FLOAT:
        out = Load<float>(p);
        return true;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        out = Load<double>(p);
        return true;
    case SQL_BOOLEAN:
        out = *p ? 1 : 0;
        return true;
    case SQL_TEXT:
    case SQL_VARYING:
        if (ParseReal(CellText(p, c.type, c.length), out))
            return true;
        return Fail("Value of column " + c.alias + " is not a number.");
    default:
        return Fail("Column " + c.alias + " cannot be read as a number.");
    }
}

// Reads through ReadInteger or ReadReal and narrows to the caller's type; a NULL cell returns true
// with out unchanged.
template <typename Out> bool DbStatement::GetNumber(std::string_view column, Out& out) {
    const Column* c = Find(column);
    if (!c)
        return false;
    bool isNull;
    if constexpr (std::is_integral_v<Out>) {
        long long v;
        if (!ReadInteger(*c, v, isNull))
            return false;
        if (isNull)
            return true;
        // A value outside Out's range fails instead of wrapping: 3000000000 does not fit an int.
        if (v < std::numeric_limits<Out>::min() || v > std::numeric_limits<Out>::max())
            return Fail("Value of column " + c->alias + " does not fit an integer.");
        out = static_cast<Out>(v);
    } else {
        double v;
        if (!ReadReal(*c, v, isNull))
            return false;
        if (isNull)
            return true;
        // Only finite values beyond the type's largest are refused; infinities and NaN go on to
        // the cast.
        if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<Out>::max())
            return Fail("Value of column " + c->alias + " does not fit a float.");
        out = static_cast<Out>(v);
    }
    return true;
}

bool DbStatement::Get(std::string_view column, long long& out) {
    return GetNumber(column, out);
}
bool DbStatement::Get(std::string_view column, int& out) {
    return GetNumber(column, out);
}
bool DbStatement::Get(std::string_view column, double& out) {
    return GetNumber(column, out);
}
bool DbStatement::Get(std::string_view column, float& out) {
    return GetNumber(column, out);
}

bool DbStatement::Get(std::string_view column, std::string& out) {
    const Column* c = Find(column);
    if (!c)
        return false;
    // NULL leaves out as it was and still returns true; IsNull tells the two cases apart.
    if (CellIsNull(row_, c->nullOffset) || c->type == SQL_NULL)
        return true;
    const unsigned char* p = Cell(*c);
    char text[128];
    switch (c->type) {
    case SQL_TEXT:
    case SQL_VARYING:
        out = CellText(p, c->type, c->length);
        return true;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        long long raw = c->type == SQL_SHORT ? Load<short>(p) : c->type == SQL_LONG ? Load<int>(p) : Load<ISC_INT64>(p);
        // The sign is written on its own because raw / p10 loses it for small values. Example with
        // scale -2: -5 gives "-0.05" and -12345 gives "-123.45".
        if (c->scale < 0) {
            int digits = std::min(-c->scale, 18); // the engine allows at most 18
            long long p10 = Pow10(digits);
            std::snprintf(text, sizeof text, "%s%lld.%0*lld", raw < 0 ? "-" : "", std::llabs(raw / p10), digits & 31,
                          std::llabs(raw % p10));
        } else {
            std::snprintf(text, sizeof text, "%lld", raw * Pow10(c->scale));
        }
        out = text;
        return true;
    }
    // A number as text is read back with the point, whatever the process's locale.
    case SQL_FLOAT:
        out = CFormat("%.7g", static_cast<double>(Load<float>(p)));
        return true;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        out = CFormat("%.15g", Load<double>(p));
        return true;
    case SQL_BOOLEAN:
        out = *p ? "TRUE" : "FALSE";
        return true;
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE: {
        // Dates and timestamps go through the timestamp reading, so a DATE prints its time as
        // 00:00:00.
        DbTimestamp t;
        if (!Get(column, t))
            return false;
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
        out = text;
        return true;
    }
    case SQL_BLOB:
        // Only text-subtype BLOBs are read, whole, through ReadBlob; other BLOBs fall through and
        // fail.
        if (c->subType == isc_blob_text) {
            DbBytes bytes;
            if (!ReadBlob(column, bytes))
                return false;
            out.assign(bytes.begin(), bytes.end());
            return true;
        }
        [[fallthrough]];
    default:
        return Fail("Column " + c->alias + " cannot be read as text.");
    }
}

bool DbStatement::Get(std::string_view column, DbTimestamp& out) {
    const Column* c = Find(column);
    if (!c)
        return false;
    if (CellIsNull(row_, c->nullOffset) || c->type == SQL_NULL)
        return true;
    const unsigned char* p = Cell(*c);
    DbTimestamp t;
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, f = 0;
    // Only TIMESTAMP and DATE columns decode, and a DATE leaves the time fields and fraction at
    // zero.
    if (c->type == SQL_TIMESTAMP) {
        auto ts = Load<ISC_TIMESTAMP>(p);
        Util()->decodeDate(ts.timestamp_date, &y, &mo, &d);
        Util()->decodeTime(ts.timestamp_time, &h, &mi, &s, &f);
    } else if (c->type == SQL_TYPE_DATE) {
        Util()->decodeDate(Load<ISC_DATE>(p), &y, &mo, &d);
    } else {
        return Fail("Column " + c->alias + " cannot be read as a timestamp.");
    }
    t.year = static_cast<int>(y);
    t.month = static_cast<int>(mo);
    t.day = static_cast<int>(d);
    t.hour = static_cast<int>(h);
    t.minute = static_cast<int>(mi);
    t.second = static_cast<int>(s);
    t.fraction = static_cast<int>(f);
    out = t;
    return true;
}

bool DbStatement::IsNull(std::string_view column, bool& isNull) {
    const Column* c = Find(column);
    if (!c)
        return false;
    isNull = CellIsNull(row_, c->nullOffset) || c->type == SQL_NULL;
    return true;
}

bool DbStatement::BlobSize(std::string_view column, long long& size) {
    const Column* c = Find(column);
    if (!c)
        return false;
    if (c->type != SQL_BLOB)
        return Fail("Column " + c->alias + " is not a BLOB.");
    // A NULL BLOB reports size 0 with success.
    size = 0;
    if (CellIsNull(row_, c->nullOffset))
        return true;
    auto id = Load<ISC_QUAD>(Cell(*c));
    std::lock_guard lock(connection_->Mutex());
    IAttachment* attachment = connection_->Attachment();
    if (!attachment)
        return Fail("The database is not connected.");
    Status status;
    IBlob* blob = nullptr;
    try {
        blob = attachment->openBlob(&status, transaction_, &id, 0, nullptr);
        const unsigned char items[] = {isc_info_blob_total_length};
        unsigned char info[32] = {};
        // The info reply holds the item tag, a 2-byte little-endian length, then the value in that
        // many bytes; a length of 1 to 8 fits a long long.
        blob->getInfo(&status, sizeof items, items, sizeof info, info);
        blob->close(&status);
        blob = nullptr;
        if (info[0] != isc_info_blob_total_length)
            return Fail("The engine did not report the BLOB's size.");
        auto length = static_cast<short>(isc_vax_integer(reinterpret_cast<const char*>(info + 1), 2));
        if (length <= 0 || length > 8)
            return Fail("The engine did not report the BLOB's size.");
        size = isc_portable_integer(info + 3, length);
    } catch (const FbException& e) {
        if (blob)
            blob->release();
        return Fail(ErrorText(e));
    }
    return true;
}

// Appends to out rather than replacing it, so FetchBlobTwoPass can gather several rows into one
// buffer. A NULL BLOB appends nothing but still reports progress once.
bool DbStatement::ReadBlob(std::string_view column, DbBytes& out, const DbProgress& progress, unsigned step) {
    const Column* c = Find(column);
    if (!c)
        return false;
    if (c->type != SQL_BLOB)
        return Fail("Column " + c->alias + " is not a BLOB.");
    if (CellIsNull(row_, c->nullOffset)) {
        if (progress)
            progress(static_cast<long long>(out.size()));
        return true;
    }
    // step bounds both the chunk buffer and each request, and is kept between 1 and 32768 bytes.
    step = std::clamp(step, 1u, 32768u);
    auto id = Load<ISC_QUAD>(Cell(*c));
    std::vector<unsigned char> chunk(step);
    IBlob* blob = nullptr;
    // nextMark is the next multiple of step above what out already holds. Example: step 1000 with
    // 2500 bytes gives 3000, so the first request asks for 500.
    long long nextMark = (static_cast<long long>(out.size()) / step + 1) * step;
    {
        // Opening takes the lock once; the read loop then retakes it for each segment.
        std::unique_lock lock(connection_->Mutex());
        IAttachment* attachment = connection_->Attachment();
        if (!attachment)
            return Fail("The database is not connected.");
        Status status;
        try {
            blob = attachment->openBlob(&status, transaction_, &id, 0, nullptr);
        } catch (const FbException& e) {
            return Fail(ErrorText(e));
        }
    }
    while (true) {
        unsigned got = 0;
        int result;
        {
            // One segment per lock, so a long read lets the other threads' calls through.
            std::lock_guard lock(connection_->Mutex());
            if (!connection_->Attachment()) {
                blob->release();
                return Fail("The database is not connected.");
            }
            Status status;
            try {
                // Never past the next mark, so progress comes exactly at every step bytes.
                auto want = static_cast<unsigned>(nextMark - static_cast<long long>(out.size()));
                // want never exceeds step, so a segment always fits chunk.
                result = blob->getSegment(&status, want, chunk.data(), &got);
            } catch (const FbException& e) {
                blob->release();
                return Fail(ErrorText(e));
            }
        }
        // Any result other than a full or partial segment ends the loop, which is how the end of
        // the BLOB shows.
        if (result != IStatus::RESULT_OK && result != IStatus::RESULT_SEGMENT)
            break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
        if (static_cast<long long>(out.size()) >= nextMark) {
            if (progress)
                progress(static_cast<long long>(out.size()));
            nextMark = (static_cast<long long>(out.size()) / step + 1) * step;
        }
    }
    {
        std::lock_guard lock(connection_->Mutex());
        Status status;
        try {
            // If the connection closed meanwhile, the handle is only released.
            if (connection_->Attachment())
                blob->close(&status);
            else
                blob->release();
        } catch (const FbException&) {
            blob->release();
        }
    }
    // A final report gives the size after the last segment, even when it did not land on a mark.
    if (progress)
        progress(static_cast<long long>(out.size()));
    return true;
}

// Runs the query twice. The first pass sums every row's BLOB size and commits; the second reads
// all rows' BLOBs into out. On any failure error is set and out is left empty.
bool FetchBlobTwoPass(const DbConnectionPtr& connection, const std::string& sql, const DbParams& params,
                      std::string_view column, DbBytes& out, const std::function<void(long long)>& onTotal,
                      const DbProgress& progress, std::string& error, unsigned step) {
    out.clear();
    long long total = 0;
    {
        // The first statement lives in this block, so an early return rolls its transaction back
        // through its destructor.
        DbStatement first(connection);
        if (!first.Execute(sql, params)) {
            error = first.Error();
            return false;
        }
        while (first.Fetch()) {
            long long size = 0;
            if (!first.BlobSize(column, size)) {
                error = first.Error();
                return false;
            }
            total += size;
            // The running total is checked after each row, so an oversized result stops before any
            // memory is reserved.
            if (total > MaxBlobBytes) {
                error = "The BLOB is larger than the program accepts.";
                return false;
            }
        }
        if (first.Failed() || !first.Commit()) {
            error = first.Error();
            return false;
        }
    }
    // onTotal hears the expected size before any byte is read.
    if (onTotal)
        onTotal(total);
    // One reservation covers the whole result, and ReadBlob then appends row after row.
    out.reserve(static_cast<size_t>(total));
    DbStatement second(connection);
    if (!second.Execute(sql, params)) {
        error = second.Error();
        out.clear();
        return false;
    }
    while (second.Fetch()) {
        // Growing past the first pass's total here, or ending short of it below, means the data
        // changed between the two passes.
        if (!second.ReadBlob(column, out, progress, step) || static_cast<long long>(out.size()) > total) {
            error = second.Failed() ? second.Error() : "The BLOB changed while it was read.";
            out.clear();
            return false;
        }
    }
    if (second.Failed() || !second.Commit()) {
        error = second.Error();
        out.clear();
        return false;
    }
    if (static_cast<long long>(out.size()) != total) {
        error = "The BLOB changed while it was read.";
        out.clear();
        return false;
    }
    return true;
}
