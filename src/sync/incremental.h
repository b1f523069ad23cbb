// Keeps a Gmail mailbox's store in step through the change history saved as `history_id`.
#pragma once

#include "db/db.h"
#include "records/results.h"
#include "records/views.h"
#include "sync/pipeline.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::sync {

// Unix seconds; injected so tests can stand at any moment.
using WallClock = std::function<std::int64_t()>;
const WallClock& system_wall_clock();

struct HistoryChanges {
    std::vector<std::string> added;
    std::vector<std::string> deleted;
    std::vector<std::string> label_changed;
    std::string history_id;
};

// Without a saved history id, or with one Gmail no longer keeps, a full synchronisation.
// A history whose messages could not be fetched for a passing reason is read again by the
// next sync (at most 3 syncs in a row, counted in `history_hold`). Writes one transaction per
// phase: the deletions, the new rows, then the label refreshes with the history id; a failed
// phase leaves none of its writes and the old history id.
Result<records::SyncResult> incremental_sync(const GmailApi& api, std::string_view token,
                                             std::string_view address, db::Db& db,
                                             const WallClock& now = system_wall_clock());

// Nothing when Gmail answers 404 on any page.
Result<std::optional<HistoryChanges>> list_history(const GmailApi& api, std::string_view token,
                                                   const std::string& start_id);
// Rows changed; a failure anywhere counts 0 and is not reported.
std::uint64_t reconcile_unread(const GmailApi& api, std::string_view token, db::Db& db);
// (message id, thread id); the last page may overshoot the cap.
Result<std::vector<std::pair<std::string, std::string>>>
list_labelled_ids(const GmailApi& api, std::string_view token,
                  const std::vector<std::string>& labels, std::size_t cap);

// New mail worth announcing: unread, in the inbox and not sent from the own address. An empty
// own address qualifies no row.
bool is_unread_inbox(std::string_view own_address, const records::MessageView& row);

} // namespace brindlet::sync
