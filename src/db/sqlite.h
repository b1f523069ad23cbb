// A thin RAII layer over SQLite. Every failure becomes "DB klaida: {}" with
// SQLite's own message (a full disk has a text of its own), so query code only chains Results.
#pragma once

#include "util/result.h"

#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;
struct fts5_api;

namespace brindlet::db {

// SQLITE_OPEN_READWRITE | CREATE | URI | NOMUTEX, READONLY | URI | NOMUTEX, and the writer's
// without CREATE.
inline constexpr int kWriterFlags = 0x8046;
inline constexpr int kReaderFlags = 0x8041;
inline constexpr int kExistingFlags = 0x8042;
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// "DB klaida: {}"
std::string db_error_text(std::string_view sqlite_message);

// Of ErrorKind::disk_full: SQLite found no room, or a write met a database opened read-only
// because there was none.
inline constexpr std::string_view kDiskFull =
    "DB klaida: diskas pilnas – atlaisvink vietos ir bandyk dar kartą";

class Connection {
public:
    // Opens with the given SQLite flags, waits kBusyTimeout on a busy file and switches on
    // foreign keys and recursive triggers. Fails when SQLite lacks FTS5.
    static Result<Connection> open(const std::string& path, int flags);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    Status set_busy_timeout(std::chrono::milliseconds timeout);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    std::int64_t last_insert_rowid() const;
    // The failure text of the connection's latest error.
    Error last_error() const;
    sqlite3* handle() const { return db_; }

private:
    friend class Statement;
    // The prepared form of one statement, kept for the connection's life: writes fire triggers,
    // and compiling them again on every call costs more than running them. `held` while a
    // Statement::cached has it; the cache is not emptied while any is.
    struct Kept {
        sqlite3_stmt* stmt = nullptr;
        bool held = false;
    };
    explicit Connection(sqlite3* db) : db_(db) {}
    Result<Kept*> kept_statement(std::string_view sql);
    void drop_cache();
    sqlite3* db_ = nullptr;
    // Nodes keep their address when the map moves or grows, so a Statement may point at one.
    std::unordered_map<std::string, Kept> cache_;
};

// One bound parameter. Text is held as a view: a Value lives only for the call it is passed to.
class Value {
public:
    Value(std::nullptr_t) {}
    Value(std::nullopt_t) {}
    Value(std::string_view text) : v_(text) {}
    Value(const char* text) : v_(std::string_view(text)) {}
    Value(const std::string& text) : v_(std::string_view(text)) {}
    Value(double number) : v_(number) {}
    template <std::integral T> Value(T number) : v_(static_cast<std::int64_t>(number)) {}
    template <class T> Value(const std::optional<T>& value) {
        if (value)
            *this = Value(*value);
    }

    const auto& get() const { return v_; }

private:
    std::variant<std::nullptr_t, std::int64_t, double, std::string_view> v_;
};

// Parameters bound in order to ?1, ?2, ...
using Binds = std::initializer_list<Value>;

class Statement {
public:
    static Result<Statement> prepare(Connection& conn, std::string_view sql);
    // The connection's kept form of sql, for a statement run on every call of a hot path:
    // reset and cleared when this goes, and valid while it lives. While the kept form is in
    // use, a second live use of the same text gets a statement of its own.
    static Result<Statement> cached(Connection& conn, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Indexes start at 1, as in SQL.
    Status bind_text(int index, std::string_view value);
    Status bind_int64(int index, std::int64_t value);
    Status bind_double(int index, double value);
    Status bind_null(int index);
    // A pointer that only an SQL function asking for the same type can read back.
    Status bind_pointer(int index, void* pointer, const char* type);
    Status bind(int index, const Value& value);
    Status bind_all(Binds values);

    // true while a row is ready, false once the statement is done.
    Result<bool> step();
    // Steps to the end, ignoring rows.
    Status run();
    // Ready to run again; bindings are cleared.
    Status reset();

    // Columns start at 0. NULL reads as "", 0 and 0.0.
    int column_count() const;
    // SQLite's type code of the value: SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or
    // SQLITE_NULL.
    int column_type(int col) const;
    bool column_is_null(int col) const;
    std::string column_text(int col) const;
    // The text without a copy, valid until the next step or reset.
    std::string_view column_view(int col) const;
    std::optional<std::string> column_opt_text(int col) const;
    std::int64_t column_int64(int col) const;
    double column_double(int col) const;

private:
    friend Status exec_batch(Connection& conn, std::string_view sql);
    // Prepares the first statement of sql and drops it from the front of sql; the statement is
    // empty when only blanks and comments were left.
    static Result<Statement> prepare_first(Connection& conn, std::string_view& sql);
    Statement(sqlite3* db, sqlite3_stmt* stmt, bool owned = true)
        : db_(db), stmt_(stmt), owned_(owned) {}
    void release();
    Status check(int rc) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    // A borrowed statement belongs to the connection's cache: it is reset, not finalized.
    bool owned_ = true;
    // The cache entry this borrows, for one from Statement::cached.
    bool* held_ = nullptr;
};

// Runs every statement of a multi-statement text in order, stopping at the first failure.
Status exec_batch(Connection& conn, std::string_view sql);

// A function of the program's own, known to one connection: statements may call it, stored
// schema (triggers, views) may not. A scalar has call; an aggregate has step and final.
struct SqlFunction {
    const char* name;
    int args;
    bool deterministic; // the answer depends on the arguments alone
    void (*call)(sqlite3_context*, int, sqlite3_value**) = nullptr;
    void (*step)(sqlite3_context*, int, sqlite3_value**) = nullptr;
    void (*final)(sqlite3_context*) = nullptr;
};
Status register_function(Connection& conn, const SqlFunction& function);

// The connection's full-text extension interface, or null when it cannot be reached.
fts5_api* fts5_api_of(sqlite3* db);

// Runs one statement to its end.
Status exec(Connection& conn, std::string_view sql, Binds binds = {});

// Calls row_fn(const Statement&) for each result row. A row_fn returning Status stops the
// query at its first failure and hands that failure back.
template <class RowFn>
Status query(Connection& conn, std::string_view sql, Binds binds, RowFn&& row_fn) {
    BRINDLET_TRY_ASSIGN(auto stmt, Statement::prepare(conn, sql));
    BRINDLET_TRY(stmt.bind_all(binds));
    for (;;) {
        BRINDLET_TRY_ASSIGN(auto has_row, stmt.step());
        if (!has_row)
            return {};
        if constexpr (std::is_same_v<std::invoke_result_t<RowFn&, const Statement&>, Status>)
            BRINDLET_TRY(row_fn(std::as_const(stmt)));
        else
            row_fn(std::as_const(stmt));
    }
}

template <class RowFn> Status query(Connection& conn, std::string_view sql, RowFn&& row_fn) {
    return query(conn, sql, {}, std::forward<RowFn>(row_fn));
}

// Whether the query returns at least one row.
Result<bool> exists(Connection& conn, std::string_view sql, Binds binds = {});

// The first column of the first row; nullopt when there is no row or the value is NULL.
Result<std::optional<std::string>> query_text(Connection& conn, std::string_view sql,
                                              Binds binds = {});
Result<std::optional<std::int64_t>> query_int64(Connection& conn, std::string_view sql,
                                                Binds binds = {});

// BEGIN ... COMMIT; a transaction that is not committed rolls back when it goes out of scope.
class Transaction {
public:
    static Result<Transaction> begin(Connection& conn);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    Status commit();

private:
    explicit Transaction(Connection& conn) : conn_(&conn) {}
    Connection* conn_ = nullptr;
};

// f() -> Status between BEGIN and COMMIT: a failure of f, of BEGIN or of COMMIT leaves nothing
// of it written.
template <class F> Status in_transaction(Connection& conn, F&& f) {
    BRINDLET_TRY_ASSIGN(auto tx, Transaction::begin(conn));
    BRINDLET_TRY(std::forward<F>(f)());
    return tx.commit();
}

} // namespace brindlet::db
