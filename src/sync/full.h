// Fills a Gmail mailbox's store from six searches and aligns what was already stored.
#pragma once

#include "db/db.h"
#include "records/results.h"
#include "sync/pipeline.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::sync {

// Two transactions: the fetched rows, then the alignment, clean-ups and `history_id`; a failed
// one leaves none of its writes (after a failed second the old `history_id` stays).
Result<records::SyncResult> full_sync(const GmailApi& api, std::string_view token, db::Db& db);

// A folder's Gmail search: the query of "all", "inbox", "unread", "sent", "drafts", "trash" and
// "starred", or the label of "label:<id>" with an empty query. Nothing for any other folder.
struct FolderSearch {
    std::string query;
    std::optional<std::string> label;
};
std::optional<FolderSearch> folder_search(std::string_view folder);

// The newest messages of one folder ("all", "inbox", "unread", "sent", "drafts", "trash",
// "starred" or "label:<id>"); any other name loads nothing. Gives the number newly stored.
Result<std::uint64_t> load_folder_messages(const GmailApi& api, std::string_view token, db::Db& db,
                                           std::string_view folder,
                                           std::optional<std::int64_t> before_ms,
                                           std::uint32_t maximum);

} // namespace brindlet::sync
