// A set of message rowids that statements test as rowid_in_set(rowid) while a RowidSetScope
// holds it: a walk over an index tests each entry there, without a row lookup or a temporary
// table.
#pragma once

#include "db/sqlite.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brindlet::db {

class RowidSet {
public:
    // Whether a candidate is in the set after all; nothing when that could not be told.
    using Confirm = std::function<std::optional<bool>(std::int64_t)>;

    explicit RowidSet(std::vector<std::int64_t> rowids);
    // The candidates that confirm accepts, each asked at most once and only when tested.
    RowidSet(std::vector<std::int64_t> candidates, Confirm confirm);

    bool contains(std::int64_t rowid) const;
    // The candidates' count when the set confirms them.
    std::size_t size() const { return sorted_.size(); }
    // contains and confirmed, counted: what rowid_in_set calls, so a caller can tell how far a
    // walk went.
    bool test(std::int64_t rowid) const {
        ++tested_;
        return contains(rowid) && confirmed(rowid);
    }
    std::size_t tested() const { return tested_; }
    // Ascending, each once; the candidates when the set confirms them.
    const std::vector<std::int64_t>& sorted() const { return sorted_; }
    // Whether members are confirmed one at a time, and whether a confirmation failed (then
    // what was tested cannot be trusted).
    bool confirms() const { return static_cast<bool>(confirm_); }
    bool failed() const { return failed_; }

private:
    std::vector<std::int64_t> sorted_;
    // One bit per rowid from the smallest on, when that span is small enough; else the
    // sorted list is searched.
    std::int64_t first_ = 0;
    std::vector<std::uint64_t> bits_;
    mutable std::size_t tested_ = 0;
    Confirm confirm_;
    mutable std::unordered_map<std::int64_t, bool> confirmed_;
    mutable bool failed_ = false;

    bool confirmed(std::int64_t rowid) const;
};

// While it lives, rowid_in_set on this thread tests against the set; outside any scope the
// function holds nothing. SQL text has no way to name another set.
class RowidSetScope {
public:
    explicit RowidSetScope(const RowidSet& set);
    RowidSetScope(const RowidSetScope&) = delete;
    RowidSetScope& operator=(const RowidSetScope&) = delete;
    ~RowidSetScope();

private:
    const RowidSet* outer_;
};

// Makes rowid_in_set and rowid_gather known to the connection; open_db does it for both of a
// file's.
Status register_rowid_set(Connection& conn);

// The rowids that sql passes to rowid_gather(?1, rowid), e.g. "SELECT count(rowid_gather(?1,
// rowid)) FROM msg_fts WHERE msg_fts MATCH ?2": gathered inside SQLite, without a step out of
// the statement per row. ?1 is bound here to where they go, so SQL text cannot name it; binds
// fill ?2 on.
Result<RowidSet> gather_rowid_set(Connection& conn, std::string_view sql, Binds binds);

} // namespace brindlet::db
