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
#include <utility>
#include <vector>

namespace brindlet::sync {

using gmail::GmailApi;

struct StoredMessages {
    std::vector<records::MessageView> rows; // in the order they finished
    // Ids left out for a reason that may pass (no reply, rate limit, server fault).
    std::vector<std::string> skipped_transient;
};

// What the label reads found: each id's new label list, and the ids the server no longer has.
struct LabelChanges {
    std::vector<std::pair<std::string, std::vector<std::string>>> labels;
    std::vector<std::string> gone;
    std::vector<std::string> skipped_transient;
    std::uint64_t count() const { return labels.size() + gone.size(); }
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

// Fetches every id that is not stored yet (all with `refetch`) and stores what arrived in one
// transaction, after the last request has finished. An id whose fetch failed goes on the
// retry list (db/fetch_retry) with its error; one that arrived or is gone (404) leaves it.
// Fails only for a store error, which leaves none of the rows and the list as it was.
Result<FetchAndStore> fetch_and_store(const GmailApi& api, std::string_view token,
                                      const std::vector<std::string>& ids, db::Db& db,
                                      bool refetch);

// fetch_and_store for every id of the retry list (stored or not): what arrives leaves it,
// what fails again stays with one more attempt.
Result<FetchAndStore> retry_failed_fetches(const GmailApi& api, std::string_view token, db::Db& db);

// fetch_and_store, failing also when nothing was stored and a fetch failed.
Result<StoredMessages> store_missing_messages(const GmailApi& api, std::string_view token,
                                              const std::vector<std::string>& ids, db::Db& db,
                                              bool refetch);
// Reads the labels of every id (4 in flight); a 404 marks the id gone. Rate limits fail it
// only when nothing would change.
Result<LabelChanges> fetch_label_changes(const std::vector<std::string>& ids, const GmailApi& api,
                                         std::string_view token);
// Writes the lists and deletes the gone rows, inside the caller's transaction.
Status write_label_changes(db::Connection& conn, const LabelChanges& changes);
// Both of the above; the writes are one transaction, whole or nothing.
Result<LabelRefresh> apply_history_changes(const std::vector<std::string>& ids, db::Db& db,
                                           const GmailApi& api, std::string_view token);

Result<records::MessageView> fetch_messages_full(const GmailApi& api, std::string_view token,
                                                 const std::string& id);
// Nothing when the message is gone.
Result<std::optional<std::vector<std::string>>>
fetch_message_labels(const GmailApi& api, std::string_view token, const std::string& id);

} // namespace brindlet::sync
