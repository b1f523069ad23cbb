// The files the user picked in the host's dialogs: the allow-set of every read of a
// user-named local file and of every save target. Kept in the main database only.
#pragma once

#include "db/db.h"
#include "util/result.h"

#include <cstdint>
#include <string>

namespace brindlet::db {

// purpose is "read" or "save"; a second pick of the same pair updates its time.
Status insert_picked_file(Db& db, const std::string& path, const std::string& purpose,
                          std::int64_t at_ms);
Result<bool> is_picked_file(Db& db, const std::string& path, const std::string& purpose);

} // namespace brindlet::db
