// Brings stored messages in line with the server for a list of ids: full fetches of the
// missing ones (5 in flight) and label refreshes (4 in flight). Nothing is written until every
// request has finished.
#pragma once

#include "db/db.h"
#include "gmail/request.h"
#include "records/views.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::sync {

using gmail::GmailApi;

struct StoredMessages {
    std::vector<records::MessageView> rows; // in the order they finished
    // Ids left out for a reason that may pass (no reply, rate limit, server fault).
    std::vector<std::string> skipped_transient;
};

struct LabelRefresh {
    std::uint64_t count = 0;
    std::vector<std::string> skipped_transient;
};

struct FetchAndStore {
    StoredMessages stored;
    std::size_t failed = 0;
    std::optional<Error> last_failure; // the failure that finished last
};

// Fetches every id that is not stored yet (all with `refetch`) and stores what arrived, after
// the last request has finished. Fails only for a store error.
Result<FetchAndStore> fetch_and_store(const GmailApi& api, std::string_view token,
                                      const std::vector<std::string>& ids, db::Db& db,
                                      bool refetch);

// fetch_and_store, failing also when nothing was stored and a fetch failed.
Result<StoredMessages> store_missing_messages(const GmailApi& api, std::string_view token,
                                              const std::vector<std::string>& ids, db::Db& db,
                                              bool refetch);
// A 404 deletes the stored row. Rate limits fail it only when nothing was changed.
Result<LabelRefresh> apply_history_changes(const std::vector<std::string>& ids, db::Db& db,
                                           const GmailApi& api, std::string_view token);

Result<records::MessageView> fetch_messages_full(const GmailApi& api, std::string_view token,
                                                 const std::string& id);
// Nothing when the message is gone.
Result<std::optional<std::vector<std::string>>>
fetch_message_labels(const GmailApi& api, std::string_view token, const std::string& id);

} // namespace brindlet::sync
