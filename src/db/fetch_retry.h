// Gmail messages whose full fetch failed: later syncs fetch them again until they arrive or
// the server says they are gone, so one failed request never loses a message for good.
#pragma once

#include "db/db.h"
#include "util/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brindlet::db {

struct FetchRetry {
    std::string message_id;
    std::int64_t attempts = 0;
    std::string last_error;
    bool operator==(const FetchRetry&) const = default;
};

// Both run inside the caller's transaction, so a failure leaves the list as it was.
// One more failed attempt for the id, with its error text.
Status note_fetch_failure(Connection& conn, const std::string& message_id,
                          const std::string& error);
// The id arrived or is gone.
Status forget_fetch_retry(Connection& conn, const std::string& message_id);
// Every waiting id, oldest first.
Result<std::vector<FetchRetry>> fetch_retries(Db& db);

} // namespace brindlet::db
