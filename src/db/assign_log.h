// The threads the label assignment has yet to look at: every thread whose messages' linked
// labels, membership or project row changed since the assignment last ran to the end. Triggers
// note them in the writing transaction, so no writer can forget. A change to the linked labels
// or their order, like building the list, drops the mark that the list is whole, and the next
// run looks at every thread. Derived data only: rebuilt (not whole) whenever a part is missing.
#pragma once

#include "db/sqlite.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brindlet::db {

// Builds the list and its triggers when any part is missing.
Status ensure_assign_log(Connection& conn);
// Drops and builds them again, empty and not whole; callers hold a transaction.
Status rebuild_assign_log(Connection& conn);
// Takes the list and its triggers out, for wipes.
Status drop_assign_log(Connection& conn);

// The list's table, for the reads of the noted threads (labels.h, projects.h).
inline constexpr std::string_view kAssignLogTable = "assign_pending";

// How many threads are noted; none when the list does not cover every change since the last
// complete run.
Result<std::optional<std::int64_t>> pending_assign_count(Connection& conn);
// Empties the list and marks it whole: in the transaction that ends a complete run, under the
// writer, so nothing written during the run is lost.
Status close_assign_log(Connection& conn);

} // namespace brindlet::db
