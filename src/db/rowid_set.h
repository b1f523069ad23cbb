// A set of message rowids that a statement tests as rowid_in_set(rowid, ?N), with the set
// bound by bind_rowid_set: a walk over an index tests each entry there, without a row lookup
// or a temporary table.
#pragma once

#include "db/sqlite.h"
#include "util/result.h"

#include <cstdint>
#include <vector>

namespace brindlet::db {

class RowidSet {
public:
    explicit RowidSet(std::vector<std::int64_t> rowids);

    bool contains(std::int64_t rowid) const;
    std::size_t size() const { return sorted_.size(); }
    // Ascending, each once.
    const std::vector<std::int64_t>& sorted() const { return sorted_; }

private:
    std::vector<std::int64_t> sorted_;
    // One bit per rowid from the smallest on, when that span is small enough; else the
    // sorted list is searched.
    std::int64_t first_ = 0;
    std::vector<std::uint64_t> bits_;
};

// Makes rowid_in_set known to the connection; open_db does it for both of a file's.
Status register_rowid_set(Connection& conn);

// The set must outlive the statement's steps; an unbound or foreign argument holds nothing.
Status bind_rowid_set(Statement& stmt, int index, const RowidSet& set);

} // namespace brindlet::db
