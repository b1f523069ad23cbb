// The folder counts kept up to date by the store itself: one row of facts per thread, the unread
// user labels per thread, and a running total per count key. Triggers on messages and
// thread_project keep all three in the writing transaction, so no writer can forget them and a
// rolled-back write leaves them as they were. Derived data only: rebuilt from the messages
// whenever it is missing or older than this code.
#pragma once

#include "db/sqlite.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::db {

// A tab of the inbox and the condition on a message (the table or alias row) that puts its
// thread there.
struct CountTab {
    std::string_view name;
    std::string condition;
};
std::vector<CountTab> count_tabs(std::string_view row);

// Builds the summary when it is missing, incomplete or of an older version.
Status ensure_count_summary(Connection& conn);

// Drops and builds it again from the messages; callers hold a transaction.
Status rebuild_count_summary(Connection& conn);

// Takes the summary out (tables and triggers), for wipes and for measuring writes without it.
Status drop_count_summary(Connection& conn);

// Every key with its total: the fixed keys always, "project:" and "label:" keys above zero.
Result<std::map<std::string, std::int64_t>> summary_totals(Connection& conn);

} // namespace brindlet::db
