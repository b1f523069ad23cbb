/*
 * Makes one chosen database operation on a connection fail, so a test can walk through every
 * failure point by raising n. Prepares are denied through SQLite's authorizer, steps are
 * interrupted through its progress handler, and row writes are aborted by temporary triggers. Each
 * road calls hit(), which counts the opportunities and fires once. The fault lasts as long as the
 * object, whose destructor takes the hooks and triggers off again.
 */
#include "support/db_fault/db_fault.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string_view>

namespace brindlet::testing {

namespace {

constexpr const char* kWriteFunction = "brindlet_fault_write";

} // namespace

const char* fault_name(Fault fault) {
    switch (fault) {
    case Fault::deny_prepare:
        return "deny_prepare";
    case Fault::interrupt_step:
        return "interrupt_step";
    case Fault::abort_write:
        return "abort_write";
    }
    return "?";
}

// SQLite keeps a raw pointer to this object, so it must stay in place until destroyed, and the
// connection must outlive it.
DbFault::DbFault(db::Connection& conn, Fault fault, int n) : conn_(conn), fault_(fault), n_(n) {
    sqlite3* db = conn_.handle();
    if (fault_ == Fault::abort_write) {
        add_write_triggers();
        return;
    }
    // A statement starting to run ends its prepare; a row handed back ends its step.
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW, on_trace, this);
    if (fault_ == Fault::deny_prepare)
        sqlite3_set_authorizer(db, on_authorize, this);
    else
        sqlite3_progress_handler(db, 1, on_progress, this);
}

// Hooks go first, so the DROP statements are neither counted nor failed. The function goes last,
// since the triggers call it.
DbFault::~DbFault() {
    sqlite3* db = conn_.handle();
    sqlite3_set_authorizer(db, nullptr, nullptr);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    for (const auto& name : triggers_)
        EXPECT_TRUE(db::exec(conn_, fmt::format("DROP TRIGGER IF EXISTS temp.\"{}\"", name)).ok());
    if (!triggers_.empty())
        sqlite3_create_function(db, kWriteFunction, 0, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                nullptr);
}

// With n_ at 2, the first call passes, the second fires and all later ones pass.
bool DbFault::hit() {
    ++seen_;
    if (fired_ || seen_ != n_)
        return false;
    fired_ = true;
    return true;
}

// SQLite asks many times during one prepare; only the first question counts, until a statement
// starts running and on_trace arms the flag again.
int DbFault::on_authorize(void* self, int, const char*, const char*, const char*, const char*) {
    auto& f = *static_cast<DbFault*>(self);
    if (!f.prepare_pending_)
        return SQLITE_OK;
    f.prepare_pending_ = false;
    return f.hit() ? SQLITE_DENY : SQLITE_OK;
}

// The type is tested first because only a statement event passes SQL text in the last argument.
int DbFault::on_trace(unsigned type, void* self, void*, void* sql) {
    auto& f = *static_cast<DbFault*>(self);
    if (type == SQLITE_TRACE_ROW) {
        f.step_pending_ = true;
    } else if (!std::string_view(static_cast<const char*>(sql)).starts_with("--")) {
        // A trigger's program runs inside the step of its statement and reports as "-- …".
        f.prepare_pending_ = true;
        f.step_pending_ = true;
    }
    return 0;
}

// Called for about every virtual machine instruction, but only the first one of a step counts. A
// nonzero return ends the step with SQLITE_INTERRUPT.
int DbFault::on_progress(void* self) {
    auto& f = *static_cast<DbFault*>(self);
    if (!f.step_pending_)
        return 0;
    f.step_pending_ = false;
    return f.hit() ? 1 : 0;
}

// Evaluated in the triggers' WHEN for each row, so n counts rows: with n_ 2, a three-row INSERT
// fails at its second row and ABORT undoes the first.
void DbFault::on_write(sqlite3_context* ctx, int, sqlite3_value**) {
    auto& f = *static_cast<DbFault*>(sqlite3_user_data(ctx));
    sqlite3_result_int(ctx, f.hit() ? 1 : 0);
}

void DbFault::add_write_triggers() {
    sqlite3* db = conn_.handle();
    ASSERT_EQ(sqlite3_create_function(db, kWriteFunction, 0, SQLITE_UTF8, this, on_write, nullptr,
                                      nullptr),
              SQLITE_OK);
    std::vector<std::string> tables;
    // The full-text index is written only by the triggers of messages.
    ASSERT_TRUE(db::query(conn_,
                          "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT "
                          "LIKE 'sqlite_%' AND name NOT LIKE 'msg_fts%' ORDER BY name",
                          [&](const db::Statement& row) { tables.push_back(row.column_text(0)); })
                    .ok());
    for (const auto& table : tables) {
        // Numbered by how many exist already, so two tables get brindlet_fault_0 to
        // brindlet_fault_5. TEMP keeps them out of the database file.
        for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
            auto name = fmt::format("brindlet_fault_{}", triggers_.size());
            auto sql = fmt::format("CREATE TEMP TRIGGER \"{}\" BEFORE {} ON main.\"{}\" WHEN {}() "
                                   "BEGIN SELECT RAISE(ABORT, 'injected fault'); END",
                                   name, op, table, kWriteFunction);
            ASSERT_TRUE(db::exec(conn_, sql).ok()) << sql;
            // Noted only once created, so the destructor drops just what exists.
            triggers_.push_back(std::move(name));
        }
    }
}

} // namespace brindlet::testing
