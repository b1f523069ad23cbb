/*
 * Wraps SQLite's handles in owning types and turns its result codes into Result and Status values.
 * A Connection owns the handle and a cache of prepared statements keyed by their SQL text. A
 * Statement either owns what it prepared or borrows a cached one, which stays marked as held until
 * release() resets it. Use runs from prepare or cached through bind_all to step or run. Error
 * texts are read from the connection, so they must be taken before the next call on it. exec
 * borrows from the cache, while exists and the query helpers prepare anew.
 */
#include "db/sqlite.h"

#include "db/ask_rank.h"
#include "db/index_tokens.h"

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <sqlite3.h>
#include <utility>

namespace brindlet::db {

static_assert(kWriterFlags ==
              (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
// NOMUTEX, set in all three modes, turns off SQLite's lock on the connection, so two threads must
// not use one connection at the same time.
static_assert(kReaderFlags == (SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
static_assert(kExistingFlags == (SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));

namespace {

// A plain SQLITE_READONLY from a file opened for writing comes from query_only, and one from an
// immutable file from that flag: only a database opened read-only for want of space sets either.
bool disk_full(sqlite3* db) {
    const int code = sqlite3_extended_errcode(db);
    if (code == SQLITE_READONLY)
        return sqlite3_db_readonly(db, "main") == 0 ||
               sqlite3_uri_boolean(sqlite3_db_filename(db, "main"), "immutable", 0) != 0;
    // The low byte is the primary code: SQLITE_IOERR_WRITE is 778, and 778 & 0xff is 10,
    // SQLITE_IOERR.
    switch (code & 0xff) {
    case SQLITE_FULL:
        return true;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY: // the shared-memory file could not be made
        return sqlite3_system_errno(db) == ENOSPC;
    default:
        return false;
    }
}

Error error_of(sqlite3* db) {
    // Tested first so that a full disk carries its own ErrorKind, which callers can tell apart
    // without parsing the message.
    if (disk_full(db))
        return fail(std::string(kDiskFull), ErrorKind::disk_full);
    return fail(db_error_text(sqlite3_errmsg(db)));
}

// A view whose data() is null would bind SQL NULL instead of the empty text.
const char* text_data(std::string_view text) {
    return text.data() ? text.data() : "";
}

// Reads no further than the first row; fn runs only when there is one.
template <class Fn>
Status on_first_row(Connection& conn, std::string_view sql, Binds binds, Fn&& fn) {
    BRINDLET_TRY_ASSIGN(auto stmt, Statement::prepare(conn, sql));
    BRINDLET_TRY(stmt.bind_all(binds));
    BRINDLET_TRY_ASSIGN(auto has_row, stmt.step());
    // The statement is finalized on return, so fn must copy what it wants to keep and not hold a
    // view into the row.
    if (has_row)
        fn(std::as_const(stmt));
    return {};
}

} // namespace

std::string db_error_text(std::string_view sqlite_message) {
    return fmt::format("DB klaida: {}", sqlite_message);
}

Result<Connection> Connection::open(const std::string& path, int flags) {
    // The full-text index is part of every schema; without FTS5 no file could be opened later.
    if (!sqlite3_compileoption_used("ENABLE_FTS5"))
        return fail(db_error_text("no such module: fts5"));
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // SQLite usually hands out a handle even when opening fails, and it must be closed; taking
    // ownership before rc is checked covers the early returns.
    Connection conn(raw);
    if (rc != SQLITE_OK) {
        // Without a handle there is no connection to ask for a message, so the text comes from the
        // code alone.
        if (!raw)
            return fail(db_error_text(sqlite3_errstr(rc)));
        return conn.last_error();
    }
    BRINDLET_TRY(conn.set_busy_timeout(kBusyTimeout));
    // Both settings belong to the connection, not the file, so each open repeats them. With
    // recursive_triggers on, rows removed by a REPLACE conflict fire their delete triggers.
    BRINDLET_TRY(exec_batch(conn, "PRAGMA foreign_keys = ON; PRAGMA recursive_triggers = ON;"));
    BRINDLET_TRY(register_ask_rank(conn));
    BRINDLET_TRY(install_index_tokenizer(raw));
    return conn;
}

// The source is left with a null handle and an empty cache, so its destructor has nothing to
// finalize or close.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::exchange(other.cache_, {})) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        drop_cache();
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::exchange(other.cache_, {});
    }
    return *this;
}

Connection::~Connection() {
    // Statements go first, because sqlite3_close_v2 keeps a connection alive while any is left. A
    // Statement borrowed from the cache must not outlive its connection, since its handle is
    // finalized here.
    drop_cache();
    sqlite3_close_v2(db_);
}

void Connection::drop_cache() {
    for (auto& [sql, kept] : cache_)
        sqlite3_finalize(kept.stmt);
    cache_.clear();
}

// Returns the entry for exactly this SQL text, preparing it on first use. The pointer leads into
// the cache, which a later call may empty unless an entry is held, so cached() marks it at once.
Result<Connection::Kept*> Connection::kept_statement(std::string_view sql) {
    // Statements built with values inside would fill the cache without end; starting over once
    // no kept statement is held bounds it.
    constexpr std::size_t kMaxCached = 64;
    std::string key(sql);
    if (auto it = cache_.find(key); it != cache_.end())
        return &it->second;
    const bool any_held = std::any_of(cache_.begin(), cache_.end(),
                                      [](const auto& entry) { return entry.second.held; });
    // With 64 entries and none held, the next new text empties the cache and starts again at one.
    // While any is held the cache grows past 64 instead, as dropping it would finalize a statement
    // in use.
    if (cache_.size() >= kMaxCached && !any_held)
        drop_cache();
    sqlite3_stmt* raw = nullptr;
    // PERSISTENT tells SQLite that the statement will live long. No tail is requested, so text
    // after the first statement is ignored.
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(raw);
        return last_error();
    }
    // Blank or comment-only text compiles without an error but yields no statement.
    if (!raw)
        return fail(db_error_text("not an SQL statement"));
    return &cache_.emplace(std::move(key), Kept{raw}).first->second;
}

Status Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
    if (sqlite3_busy_timeout(db_, static_cast<int>(timeout.count())) != SQLITE_OK)
        return last_error();
    return {};
}

// SQLite counts only the rows the latest INSERT, UPDATE or DELETE touched directly, not those
// changed by triggers, so read it before the next write.
std::int64_t Connection::changes() const {
    return sqlite3_changes64(db_);
}

std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

Error Connection::last_error() const {
    return error_of(db_);
}

Result<Statement> Statement::prepare(Connection& conn, std::string_view sql) {
    // prepare_first advances this function's own copy of sql; whatever follows the first statement
    // is dropped.
    auto stmt = prepare_first(conn, sql);
    if (stmt && !stmt->stmt_)
        return fail(db_error_text("not an SQL statement"));
    return stmt;
}

Result<Statement> Statement::prepare_first(Connection& conn, std::string_view& sql) {
    // An empty rest gives a null statement and no error, which exec_batch takes as its end.
    if (sql.empty())
        return Statement(conn.handle(), nullptr);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc =
        sqlite3_prepare_v2(conn.handle(), sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    Statement stmt(conn.handle(), raw);
    if (rc != SQLITE_OK)
        return conn.last_error();
    // The tail points just past the compiled statement: for "A;B" it stands at offset 2, leaving
    // "B" for the next call.
    sql.remove_prefix(static_cast<std::size_t>(tail - sql.data()));
    return stmt;
}

Result<Statement> Statement::cached(Connection& conn, std::string_view sql) {
    BRINDLET_TRY_ASSIGN(auto kept, conn.kept_statement(sql));
    // Sharing it would reset the first use's rows and bindings under it.
    if (kept->held)
        return prepare(conn, sql);
    // The false marks the handle as borrowed, so release() resets it and does not finalize it.
    // Through held_ it also clears the cache entry's flag.
    Statement stmt(conn.handle(), kept->stmt, false);
    stmt.held_ = &kept->held;
    kept->held = true;
    return stmt;
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), owned_(other.owned_),
      held_(std::exchange(other.held_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The current statement is finalized or given back before its handle is overwritten;
        // otherwise it would leak or stay held.
        release();
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
        owned_ = other.owned_;
        held_ = std::exchange(other.held_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    release();
}

void Statement::release() {
    if (owned_) {
        sqlite3_finalize(stmt_);
        return;
    }
    if (!stmt_)
        return;
    // The reset ends an unfinished read, which would otherwise keep its transaction open. SQLite
    // keeps bindings across a reset, so they are cleared separately, and only then is the entry
    // free for the next user.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (held_)
        *std::exchange(held_, nullptr) = false;
}

Status Statement::check(int rc) const {
    if (rc != SQLITE_OK)
        return error_of(db_);
    return {};
}

Status Statement::bind_text(int index, std::string_view value) {
    // TRANSIENT makes SQLite copy the bytes, so value may die right after the call. The explicit
    // size means no terminating zero is needed.
    return check(sqlite3_bind_text64(stmt_, index, text_data(value), value.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8));
}

Status Statement::bind_int64(int index, std::int64_t value) {
    return check(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind_double(int index, double value) {
    return check(sqlite3_bind_double(stmt_, index, value));
}

Status Statement::bind_null(int index) {
    return check(sqlite3_bind_null(stmt_, index));
}

Status Statement::bind_pointer(int index, void* pointer, const char* type) {
    // No destructor is passed, so the caller keeps ownership and pointer must stay valid while it
    // is bound.
    return check(sqlite3_bind_pointer(stmt_, index, pointer, type, nullptr));
}

Status Statement::bind(int index, const Value& value) {
    return std::visit(
        [&](const auto& v) -> Status {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                return bind_null(index);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return bind_int64(index, v);
            else if constexpr (std::is_same_v<T, double>)
                return bind_double(index, v);
            else
                return bind_text(index, v);
        },
        value.get());
}

Status Statement::bind_all(Binds values) {
    // SQL parameters count from 1, so the first value is ?1. Too many values fail with a range
    // error; parameters left over read as NULL.
    int index = 1;
    for (const Value& value : values)
        BRINDLET_TRY(bind(index++, value));
    return {};
}

Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return error_of(db_);
}

Status Statement::run() {
    // Rows are read and dropped, since a statement that returns rows has finished its work only
    // when step() reports the end.
    for (;;) {
        BRINDLET_TRY_ASSIGN(auto has_row, step());
        if (!has_row)
            return {};
    }
}

Status Statement::reset() {
    // The outcome of the previous run was already reported by step().
    sqlite3_reset(stmt_);
    return check(sqlite3_clear_bindings(stmt_));
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

int Statement::column_type(int col) const {
    return sqlite3_column_type(stmt_, col);
}

bool Statement::column_is_null(int col) const {
    return column_type(col) == SQLITE_NULL;
}

std::string Statement::column_text(int col) const {
    return std::string(column_view(col));
}

std::string_view Statement::column_view(int col) const {
    // Text is fetched before the size, because the fetch may convert the value and change its
    // length. The view lasts only until the statement steps, resets or is finalized.
    const auto* text = sqlite3_column_text(stmt_, col);
    if (!text)
        return {};
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
    return {reinterpret_cast<const char*>(text), size};
}

std::optional<std::string> Statement::column_opt_text(int col) const {
    if (column_is_null(col))
        return std::nullopt;
    return column_text(col);
}

std::int64_t Statement::column_int64(int col) const {
    return sqlite3_column_int64(stmt_, col);
}

double Statement::column_double(int col) const {
    return sqlite3_column_double(stmt_, col);
}

Status register_function(Connection& conn, const SqlFunction& function) {
    // DIRECTONLY bars the function from triggers, views and other schema parts. DETERMINISTIC lets
    // SQLite reuse a result for equal arguments, so it must be set only when that holds.
    const int flags =
        SQLITE_UTF8 | SQLITE_DIRECTONLY | (function.deterministic ? SQLITE_DETERMINISTIC : 0);
    const int rc =
        sqlite3_create_function_v2(conn.handle(), function.name, function.args, flags, nullptr,
                                   function.call, function.step, function.final, nullptr);
    if (rc != SQLITE_OK)
        return conn.last_error();
    return {};
}

Status exec_batch(Connection& conn, std::string_view sql) {
    for (;;) {
        // Each statement is compiled after the previous one ran, so it can use tables created just
        // before. A failure stops the batch, and earlier statements stay done unless a transaction
        // surrounds them.
        BRINDLET_TRY_ASSIGN(auto stmt, Statement::prepare_first(conn, sql));
        // Nothing but blanks and comments was left.
        if (!stmt.stmt_)
            return {};
        BRINDLET_TRY(stmt.run());
    }
}

fts5_api* fts5_api_of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    // FTS5 writes its API pointer through the bound address during the step, and only if the type
    // name matches exactly. Otherwise api stays null, which callers must check.
    sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    (void)sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return api;
}

Status exec(Connection& conn, std::string_view sql, Binds binds) {
    // Reuse depends on identical text, so changing values belong in binds, not in sql.
    BRINDLET_TRY_ASSIGN(auto stmt, Statement::cached(conn, sql));
    BRINDLET_TRY(stmt.bind_all(binds));
    return stmt.run();
}

Result<bool> exists(Connection& conn, std::string_view sql, Binds binds) {
    bool found = false;
    BRINDLET_TRY(on_first_row(conn, sql, binds, [&](const Statement&) { found = true; }));
    return found;
}

Result<std::optional<std::string>> query_text(Connection& conn, std::string_view sql, Binds binds) {
    std::optional<std::string> first;
    BRINDLET_TRY(on_first_row(conn, sql, binds,
                              [&](const Statement& row) { first = row.column_opt_text(0); }));
    return first;
}

Result<std::optional<std::int64_t>> query_int64(Connection& conn, std::string_view sql,
                                                Binds binds) {
    std::optional<std::int64_t> first;
    BRINDLET_TRY(on_first_row(conn, sql, binds, [&](const Statement& row) {
        // column_int64 would turn NULL into 0, so the test keeps a NULL distinct from a real zero.
        if (!row.column_is_null(0))
            first = row.column_int64(0);
    }));
    return first;
}

Result<Transaction> Transaction::begin(Connection& conn) {
    // A plain BEGIN takes no lock until the first read or write, and it fails when a transaction
    // is already open.
    BRINDLET_TRY(exec(conn, "BEGIN"));
    return Transaction(conn);
}

Transaction::Transaction(Transaction&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)) {}

Transaction::~Transaction() {
    // A failed statement may already have ended the transaction; nothing is left to undo then.
    if (conn_ && !sqlite3_get_autocommit(conn_->handle()))
        sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Status Transaction::commit() {
    // If COMMIT fails, conn_ stays set and the destructor rolls back what is still open. After
    // success it is null, so commit must not be called again.
    BRINDLET_TRY(exec(*conn_, "COMMIT"));
    conn_ = nullptr;
    return {};
}

} // namespace brindlet::db
