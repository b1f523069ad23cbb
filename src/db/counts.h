// The folder pane's numbers. Nothing here reports a failure: a failed count reads 0.
// Row policy: first_or (count_query) and a per-row walk that stops at the first bad row.
#pragma once

#include "db/db.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace brindlet::db {

using CountMap = std::map<std::string, std::int64_t>;

// All keys from one hold of the reader: "inbox", "unread", "starred", "drafts", "snoozed",
// "tab:<name>" for the five tabs, "scheduled", then "project:<id>" and "label:<id>" from rows.
// Reads the store's running totals; when that read fails, the literal statements answer.
CountMap folder_counts(Db& db);
// The twelve statements alone: the reference the totals are tested against.
CountMap folder_counts_literal(Db& db);

// A parameterless statement's first integer, or 0 on anything else.
std::int64_t count_query(Connection& conn, std::string_view sql);

std::int64_t unread_inbox_thread_count(Db& db);
std::int64_t message_count(Db& db);

} // namespace brindlet::db
