// One mailbox database file: a read-write and a read-only connection, each used by one
// operation at a time under its own lock.
#pragma once

#include "db/sqlite.h"
#include "util/result.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace brindlet::db {

class Db {
public:
    Db(Connection writer, Connection reader, bool read_only = false)
        : writer_(std::move(writer)), reader_(std::move(reader)), read_only_(read_only) {}
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // f(Connection&) runs its whole statement sequence under the connection's lock. Never hold
    // both: a with_reader inside with_writer (or the reverse) is not allowed.
    template <class F> auto with_writer(F&& f) {
        std::lock_guard lock(writer_mutex_);
        return std::forward<F>(f)(writer_);
    }
    // f(Connection&) returns a Status or Result and runs in one transaction under the writer
    // lock: committed when f succeeds, rolled back on any failure (f's or the commit's), so a
    // failure leaves nothing of f's writes. Never read the network inside f.
    template <class F> auto write_transaction(F&& f) -> std::invoke_result_t<F&, Connection&> {
        using R = std::invoke_result_t<F&, Connection&>;
        std::lock_guard lock(writer_mutex_);
        auto tx = Transaction::begin(writer_);
        if (!tx.ok())
            return R(std::move(tx).take_error());
        auto outcome = f(writer_);
        if (!outcome.ok())
            return outcome;
        if (auto committed = tx->commit(); !committed.ok())
            return R(std::move(committed).take_error());
        return outcome;
    }
    template <class F> auto with_reader(F&& f) {
        std::lock_guard lock(reader_mutex_);
        return std::forward<F>(f)(reader_);
    }
    // Opened by open_db_read_only: every write fails with kDiskFull.
    bool read_only() const { return read_only_; }

private:
    std::mutex writer_mutex_;
    Connection writer_;
    std::mutex reader_mutex_;
    Connection reader_;
    const bool read_only_;
};

using DbHandle = std::shared_ptr<Db>;

// Opens (creating when missing) and brings the schema up to date.
Result<DbHandle> open_db(const std::filesystem::path& path);

// An existing file as it is, for reading only (no schema step runs): for a start on a full disk,
// where open_db cannot bring the schema up to date. The writer refuses every write.
Result<DbHandle> open_db_read_only(const std::filesystem::path& path);

// Empties the mail tables, all or none; settings, projects and AI usage keep their rows.
Status wipe_mail_tables(Db& db);

// Empties every table (all or none) and the full-text index and compacts the file; the schema
// stays. A failing index clean-up or compaction is logged, not returned.
Status wipe_database(Db& db);

} // namespace brindlet::db
