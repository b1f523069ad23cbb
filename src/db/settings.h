// The key/value `settings` table of one database, always on its writer.
#pragma once

#include "db/db.h"
#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace brindlet::db {

// Absent for a missing row and for any failure.
std::optional<std::string> db_get_setting(Db& db, std::string_view key);
// Absent for a missing row; a failed read is "DB klaida: {}", for a caller that must not take it
// for a missing row (one that writes back what it read).
Result<std::optional<std::string>> read_setting(Db& db, std::string_view key);
// "DB klaida: {}" on failure.
Status db_set_setting(Db& db, std::string_view key, std::string_view value);
// Joins a caller's write_transaction.
Status db_set_setting(Connection& conn, std::string_view key, std::string_view value);
// Removes the row when there is one; "DB klaida: {}" on failure.
Status db_delete_setting(Connection& conn, std::string_view key);

// The six keys that live in the mailbox's own database; every other key is program-wide.
bool is_account_setting(std::string_view key);

} // namespace brindlet::db
