/*
 * Rebuilds a mailbox's store from bounded Gmail searches and, separately, loads one folder on
 * demand. full_sync reads the history id before it lists anything, so a change that arrives during
 * the run is replayed by the next incremental sync and not lost. It notes which listed ids are
 * already stored, fetches the rest, and then corrects labels, cleans up inbox and drafts and saves
 * the id. The searches are capped, so the clean-ups act on a missing message only where the
 * listing reaches far enough to tell.
 */
#include "sync/full.h"

#include "db/labels.h"
#include "db/messages.h"
#include "db/settings.h"
#include "gmail/ops.h"
#include "sync/ids.h"

#include <array>
#include <fmt/format.h>
#include <set>

namespace brindlet::sync {
namespace {

struct Search {
    std::string_view query;
    std::uint32_t maximum;
};

// full_sync takes its sets from this table by index, so a changed order needs the same change
// there. Index 1, sent mail, is fetched when missing but gets no label alignment of its own.
constexpr std::array<Search, 6> kSearches = {{{"in:inbox", 200},
                                              {"in:sent", 60},
                                              {"in:drafts", 30},
                                              {"is:starred", 60},
                                              {"in:trash", 30},
                                              {"in:inbox is:unread", 500}}};

constexpr std::size_t kInboxCleanupMinimum = 10;
// One below the 30 the drafts search asks for: a listing of 30 may have been cut off, so a draft
// missing from it could still exist.
constexpr std::size_t kDraftsCleanupMaximum = 29;

using IdSet = std::set<std::string>;

// Applies a change and tells whether the stored list differs afterwards.
Result<bool> relabel(db::Connection& conn, const std::string& id,
                     const std::vector<std::string>& add, const std::vector<std::string>& remove) {
    BRINDLET_TRY_ASSIGN(std::vector<std::string> before, db::message_labels(conn, id));
    BRINDLET_TRY(db::modify_message_labels(conn, id, add, remove));
    BRINDLET_TRY_ASSIGN(std::vector<std::string> after, db::message_labels(conn, id));
    return after != before;
}

// Corrects the labels of messages stored before this run. Presence in a listing adds a label, but
// absence takes away UNREAD alone, and that just for listed inbox messages; a message missing from
// the starred set keeps its star, because that search stops at 60.
Result<std::uint64_t> align_known(db::Connection& conn, const std::vector<std::string>& known,
                                  const IdSet& inbox, const IdSet& unread, const IdSet& starred,
                                  const IdSet& trash) {
    std::uint64_t count = 0;
    for (const std::string& id : known) {
        std::vector<std::string> add;
        std::vector<std::string> remove;
        if (inbox.count(id) > 0) {
            add.emplace_back("INBOX");
            (unread.count(id) > 0 ? add : remove).emplace_back("UNREAD");
        }
        if (starred.count(id) > 0)
            add.emplace_back("STARRED");
        if (trash.count(id) > 0) {
            add.emplace_back("TRASH");
            remove.emplace_back("INBOX");
        }
        BRINDLET_TRY_ASSIGN(bool changed, relabel(conn, id, add, remove));
        count += changed ? 1 : 0;
    }
    return count;
}

// The date of the oldest listed inbox message that is stored, read before the writes.
std::optional<std::int64_t> oldest_listed(db::Db& db, const IdSet& inbox) {
    // The cut-off for clean_inbox. Listed messages that are not stored or cannot be read are
    // passed over; if none is left, the result is empty and the clean-up does nothing.
    if (inbox.size() < kInboxCleanupMinimum)
        return std::nullopt;
    std::optional<std::int64_t> oldest;
    for (const std::string& id : inbox) {
        Result<std::optional<records::MessageView>> row = db::get_message(db, id);
        if (row && *row && (!oldest || (*row)->internal_date < *oldest))
            oldest = (*row)->internal_date;
    }
    return oldest;
}

// Local inbox rows the listing no longer shows, from its oldest message on, leave the inbox.
Result<std::uint64_t> clean_inbox(db::Connection& conn, const IdSet& inbox,
                                  std::optional<std::int64_t> oldest) {
    if (!oldest)
        return std::uint64_t{0};
    BRINDLET_TRY_ASSIGN(auto rows, db::ids_with_label(conn, "INBOX"));
    std::uint64_t count = 0;
    for (const auto& [id, date] : rows) {
        // Older rows stay because the listing stops at 200 messages and may not reach them. With
        // an oldest listed date of 5000, an unlisted row dated 4999 keeps INBOX and one dated 5000
        // loses it.
        if (inbox.count(id) > 0 || date < *oldest)
            continue;
        BRINDLET_TRY(db::modify_message_labels(conn, id, {}, {"INBOX"}));
        ++count;
    }
    return count;
}

// Deletes the whole row, where clean_inbox takes off a label. An empty listing counts as complete
// and removes every stored draft; a failed search cannot lead here, as full_sync has returned by
// then.
Result<std::uint64_t> clean_drafts(db::Connection& conn, const IdSet& drafts) {
    if (drafts.size() > kDraftsCleanupMaximum)
        return std::uint64_t{0};
    BRINDLET_TRY_ASSIGN(auto rows, db::ids_with_label(conn, "DRAFT"));
    std::uint64_t count = 0;
    for (const auto& [id, date] : rows) {
        if (drafts.count(id) > 0)
            continue;
        BRINDLET_TRY(db::delete_message(conn, id));
        ++count;
    }
    return count;
}

} // namespace

std::optional<FolderSearch> folder_search(std::string_view folder) {
    static const std::array<std::pair<std::string_view, std::string_view>, 7> folders = {{
        {"all", "-in:trash -in:spam -in:drafts"},
        {"inbox", "in:inbox"},
        {"unread", "in:inbox"},
        {"sent", "in:sent"},
        {"drafts", "in:drafts"},
        {"trash", "in:trash"},
        {"starred", "is:starred"},
    }};
    for (const auto& [name, query] : folders) {
        if (name == folder)
            return FolderSearch{std::string(query), std::nullopt};
    }
    if (folder.starts_with("label:"))
        return FolderSearch{"", std::string(folder.substr(6))};
    return std::nullopt;
}

Result<records::SyncResult> full_sync(const GmailApi& api, std::string_view token, db::Db& db) {
    BRINDLET_TRY_ASSIGN(const nlohmann::json reply, api.gmail_get_json(token, api.url("/profile")));
    // Without a string id in the reply an empty one is saved, which incremental_sync treats as no
    // id and answers with another full sync.
    std::string history_id =
        reply.is_object() && reply.contains("historyId") && reply["historyId"].is_string()
            ? reply["historyId"].get<std::string>()
            : std::string();

    std::vector<std::string> all;
    std::array<IdSet, kSearches.size()> sets;
    for (std::size_t i = 0; i < kSearches.size(); ++i) {
        BRINDLET_TRY_ASSIGN(std::vector<std::string> ids,
                            gmail::list_message_ids(api, token, kSearches[i].query, std::nullopt,
                                                    kSearches[i].maximum));
        all.insert(all.end(), ids.begin(), ids.end());
        sets[i] = IdSet(ids.begin(), ids.end());
    }
    const IdSet& inbox = sets[0];
    const IdSet& drafts = sets[2];
    const IdSet& starred = sets[3];
    const IdSet& trash = sets[4];
    const IdSet& unread = sets[5];

    std::vector<std::string> ids = distinct(all);
    // known must be worked out before the fetches below: those store new rows with fresh labels,
    // and afterwards old and new could not be told apart.
    std::vector<std::string> known = ids;
    const std::set<std::string> were_stored = db::stored_message_ids(db, ids);
    std::erase_if(known,
                  [&were_stored](const std::string& id) { return were_stored.count(id) == 0; });
    // Messages an earlier fetch lost first; this run's failures wait for the next sync.
    BRINDLET_TRY_ASSIGN(FetchAndStore retried, retry_failed_fetches(api, token, db));
    BRINDLET_TRY_ASSIGN(StoredMessages stored, store_missing_messages(api, token, ids, db, false));

    // Alignment, clean-ups and the history id go together, so the id never covers half of them.
    const std::optional<std::int64_t> oldest = oldest_listed(db, inbox);
    std::uint64_t changed = 0;
    Status written = db.write_transaction([&](db::Connection& conn) -> Status {
        BRINDLET_TRY_ASSIGN(std::uint64_t aligned,
                            align_known(conn, known, inbox, unread, starred, trash));
        BRINDLET_TRY_ASSIGN(std::uint64_t inbox_cleaned, clean_inbox(conn, inbox, oldest));
        BRINDLET_TRY_ASSIGN(std::uint64_t drafts_cleaned, clean_drafts(conn, drafts));
        BRINDLET_TRY(db::db_set_setting(conn, "history_id", history_id));
        changed = aligned + inbox_cleaned + drafts_cleaned;
        return {};
    });
    BRINDLET_TRY(std::move(written));

    records::SyncResult result;
    // Counts changes, not distinct messages: one that gains STARRED and also loses INBOX in the
    // clean-up adds 2.
    result.changed = changed + retried.stored.rows.size() + stored.rows.size();
    result.full = true;
    return result;
}

Result<std::uint64_t> load_folder_messages(const GmailApi& api, std::string_view token, db::Db& db,
                                           std::string_view folder,
                                           std::optional<std::int64_t> before_ms,
                                           std::uint32_t maximum) {
    std::optional<FolderSearch> search = folder_search(folder);
    if (!search)
        return std::uint64_t{0};
    // Whole seconds: 1500999 ms becomes before:1500. For a label folder this makes the empty query
    // non-empty, so the date limit is sent together with the label.
    if (before_ms)
        search->query = fmt::format("{} before:{}", search->query, *before_ms / 1000);
    // A view into search->query, so the text must be finished before this point and search must
    // outlive the call.
    std::optional<std::string_view> query;
    if (!search->query.empty())
        query = search->query;
    BRINDLET_TRY_ASSIGN(std::vector<std::string> ids,
                        gmail::list_message_ids(api, token, query, search->label, maximum));
    BRINDLET_TRY_ASSIGN(StoredMessages stored, store_missing_messages(api, token, ids, db, false));
    return std::uint64_t{stored.rows.size()};
}

} // namespace brindlet::sync
