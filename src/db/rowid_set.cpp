/*
 * Connects SQL statements with C++ sets of rowids: rowid_gather pushes a query's rowids into a
 * vector that becomes a RowidSet, and rowid_in_set tests rowids against the set that the innermost
 * RowidSetScope put in a thread-local pointer. A scope therefore has to be open on the thread that
 * steps the statement.
 */
#include "db/rowid_set.h"

#include <algorithm>
#include <new>
#include <sqlite3.h>
#include <utility>

namespace brindlet::db {

namespace {

thread_local const RowidSet* t_current = nullptr;
// 8 MiB of bits at most: a mailbox's rowids stay far below this span.
constexpr std::int64_t kMaxBitSpan = std::int64_t{1} << 26;

void rowid_in_set(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // An exception must not pass through SQLite's C frames, and the test can allocate when it
    // stores a confirmation.
    try {
        const bool in = t_current && sqlite3_value_type(argv[0]) == SQLITE_INTEGER &&
                        t_current->test(sqlite3_value_int64(argv[0]));
        sqlite3_result_int(ctx, in ? 1 : 0);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    }
}

constexpr const char* kGatherType = "brindlet_rowid_gather";

void rowid_gather(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Null unless the argument was bound as a pointer under this same type name.
    auto* out =
        static_cast<std::vector<std::int64_t>*>(sqlite3_value_pointer(argv[0], kGatherType));
    if (out && sqlite3_value_type(argv[1]) == SQLITE_INTEGER) {
        try {
            out->push_back(sqlite3_value_int64(argv[1]));
        } catch (const std::bad_alloc&) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    sqlite3_result_null(ctx);
}

} // namespace

RowidSet::RowidSet(std::vector<std::int64_t> rowids) : sorted_(std::move(rowids)) {
    std::sort(sorted_.begin(), sorted_.end());
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
    if (sorted_.empty() || sorted_.front() < 0 || sorted_.back() - sorted_.front() >= kMaxBitSpan)
        return;
    // Rowids 100 and 170 take 70 / 64 + 1 = 2 words, and 170 is bit 6 of word 1. Negative or
    // widely spread rowids never get here: bits_ stays empty, which sends contains to the sorted
    // list.
    first_ = sorted_.front();
    bits_.resize(static_cast<std::size_t>((sorted_.back() - first_) / 64 + 1));
    for (auto rowid : sorted_) {
        auto at = static_cast<std::uint64_t>(rowid - first_);
        bits_[at / 64] |= std::uint64_t{1} << (at % 64);
    }
}

RowidSet::RowidSet(std::vector<std::int64_t> candidates, Confirm confirm)
    : RowidSet(std::move(candidates)) {
    confirm_ = std::move(confirm);
}

bool RowidSet::confirmed(std::int64_t rowid) const {
    if (!confirm_)
        return true;
    auto known = confirmed_.find(rowid);
    if (known != confirmed_.end())
        return known->second;
    auto answer = confirm_(rowid);
    // A failed confirmation counts as not in the set, is remembered as such, and leaves failed_
    // set for good.
    failed_ = failed_ || !answer;
    confirmed_.emplace(rowid, answer.value_or(false));
    return answer.value_or(false);
}

bool RowidSet::contains(std::int64_t rowid) const {
    if (bits_.empty())
        return std::binary_search(sorted_.begin(), sorted_.end(), rowid);
    // Also keeps the subtraction below from overflowing on a very negative rowid.
    if (rowid < first_)
        return false;
    auto at = static_cast<std::uint64_t>(rowid - first_);
    return at / 64 < bits_.size() && (bits_[at / 64] >> (at % 64) & 1) != 0;
}

RowidSetScope::RowidSetScope(const RowidSet& set) : outer_(std::exchange(t_current, &set)) {}

// Scopes nest, and must end in the reverse order of their start for the outer set to come back.
RowidSetScope::~RowidSetScope() {
    t_current = outer_;
}

Status register_rowid_set(Connection& conn) {
    // Not deterministic: the answers depend on more than the arguments.
    BRINDLET_TRY(register_function(conn, {"rowid_in_set", 1, false, rowid_in_set}));
    return register_function(conn, {"rowid_gather", 2, false, rowid_gather});
}

Result<RowidSet> gather_rowid_set(Connection& conn, std::string_view sql, Binds binds) {
    std::vector<std::int64_t> rowids;
    BRINDLET_TRY_ASSIGN(auto stmt, Statement::cached(conn, sql));
    BRINDLET_TRY(stmt.bind_pointer(1, &rowids, kGatherType));
    int index = 2;
    for (const auto& value : binds)
        BRINDLET_TRY(stmt.bind(index++, value));
    BRINDLET_TRY(stmt.run());
    return RowidSet(std::move(rowids));
}

} // namespace brindlet::db
