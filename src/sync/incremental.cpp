/*
 * Applies Gmail's change history since the saved id to the store, and falls back to full_sync when
 * no usable id exists. Deletions are committed first, then new messages, then label refreshes in
 * one transaction with the new id, so a run that stops early reads the same history again. That
 * replay is cheap for new messages, since those already stored are not fetched twice. Between runs
 * the progress lives in the settings history_id, history_hold and unread_checked_at. At intervals
 * reconcile_unread also compares the unread inbox with Gmail's own listing.
 */
#include "sync/incremental.h"

#include "db/labels.h"
#include "db/messages.h"
#include "db/settings.h"
#include "log/log.h"
#include "sync/full.h"
#include "sync/ids.h"
#include "util/address.h"
#include "util/text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fmt/format.h>
#include <set>

namespace brindlet::sync {
namespace {

using nlohmann::json;

// Syncs in a row that may keep the old history id while messages wait to be fetched.
constexpr std::int64_t kMaxHistoryHolds = 3;
constexpr std::int64_t kReconcileEverySeconds = 600;
constexpr std::size_t kReconcileCap = 2000;

// Missing, overflowing or partly numeric text such as "12x" reads as 0, so a damaged hold count
// starts afresh and a damaged check time makes the next check due.
std::int64_t setting_number(db::Db& db, std::string_view key) {
    std::optional<std::string> text = db::db_get_setting(db, key);
    std::int64_t value = 0;
    if (!text)
        return 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size())
        return 0;
    return value;
}

void append_message_ids(const json& record, const char* key, std::vector<std::string>& out) {
    if (!record.contains(key) || !record[key].is_array())
        return;
    for (const json& element : record[key]) {
        if (!element.is_object() || !element.contains("message") || !element["message"].is_object())
            continue;
        const json& message = element["message"];
        if (message.contains("id") && message["id"].is_string())
            out.push_back(message["id"].get<std::string>());
    }
}

std::optional<std::string> string_member(const json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return std::nullopt;
    return object[key].get<std::string>();
}

// For the run in which no new message arrived: incremental_sync returns before its last
// transaction, so the count needs a write of its own.
Status hold_history(db::Db& db) {
    return db::db_set_setting(db, "history_hold",
                              std::to_string(setting_number(db, "history_hold") + 1));
}

// Saves the new history id, unless messages of this history could not be fetched for a
// passing reason: then the old id stays so the next sync reads the history again. `holds` is
// the stored `history_hold`, read before the caller's transaction.
Status save_history_id(db::Connection& conn, const std::string& history_id,
                       const std::vector<std::string>& skipped, std::int64_t holds) {
    // Stored holds of 0, 1 and 2 keep the old id and become 1, 2 and 3; at 3, the fourth such sync
    // in a row logs the skipped ids and moves on instead of reading the same history without end.
    if (!skipped.empty() && holds < kMaxHistoryHolds)
        return db::db_set_setting(conn, "history_hold", std::to_string(holds + 1));
    if (!skipped.empty())
        applog::log_line("ERROR", fmt::format("Gmail: po {} sinchronizacijų praleisti laiškai: {}",
                                              kMaxHistoryHolds + 1, fmt::join(skipped, ", ")));
    BRINDLET_TRY(db::db_set_setting(conn, "history_id", history_id));
    // A run that moves the id also ends the count, so the next trouble gets its full number of
    // holds.
    if (holds != 0)
        BRINDLET_TRY(db::db_set_setting(conn, "history_hold", "0"));
    return {};
}

Status delete_all(db::Db& db, const std::vector<std::string>& ids) {
    if (ids.empty())
        return {};
    return db.write_transaction([&](db::Connection& conn) -> Status {
        for (const std::string& id : ids)
            BRINDLET_TRY(db::delete_message(conn, id));
        return {};
    });
}

} // namespace

// The static object gives the reference a lifetime long enough for the default argument of
// incremental_sync.
const WallClock& system_wall_clock() {
    static const WallClock clock = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    return clock;
}

// The own address is trimmed and lower-cased here, so the comparison holds only if
// text::sender_address gives the bare address in lower case too.
bool is_unread_inbox(std::string_view own_address, const records::MessageView& row) {
    std::string own = text::to_lower(text::trim(own_address));
    if (own.empty())
        return false;
    return db::labels_hold(row.labels, "INBOX") && db::labels_hold(row.labels, "UNREAD") &&
           text::sender_address(row.from_addr) != own;
}

Result<std::optional<HistoryChanges>> list_history(const GmailApi& api, std::string_view token,
                                                   const std::string& start_id) {
    HistoryChanges changes;
    // Kept if no page names a newer id; otherwise the last page that has one wins.
    changes.history_id = start_id;
    std::optional<std::string> page_token;
    while (true) {
        gmail::Query query;
        query.add("startHistoryId", start_id).add("maxResults", "500");
        // The request names the types in the singular, while the reply's keys below are plural, as
        // in messagesAdded.
        for (const char* type : {"messageAdded", "messageDeleted", "labelAdded", "labelRemoved"})
            query.add("historyTypes", type);
        if (page_token)
            query.add("pageToken", *page_token);
        BRINDLET_TRY_ASSIGN(std::optional<json> reply,
                            api.gmail_get_optional(token, api.url("/history" + query.text())));
        // Lists gathered from earlier pages are dropped as well, because a partial history could
        // not justify moving the id.
        if (!reply)
            return std::optional<HistoryChanges>();
        const json& page = *reply;
        if (page.is_object() && page.contains("history") && page["history"].is_array()) {
            for (const json& record : page["history"]) {
                append_message_ids(record, "messagesAdded", changes.added);
                append_message_ids(record, "messagesDeleted", changes.deleted);
                // Both directions share one list: the current labels are fetched afresh later, so
                // what was added or removed does not matter.
                append_message_ids(record, "labelsAdded", changes.label_changed);
                append_message_ids(record, "labelsRemoved", changes.label_changed);
            }
        }
        if (std::optional<std::string> id = string_member(page, "historyId"))
            changes.history_id = *id;
        page_token = string_member(page, "nextPageToken");
        if (!page_token)
            return std::optional<HistoryChanges>(std::move(changes));
    }
}

// Repeated labelIds narrow the search to messages with all of the labels. The cap is checked after
// a full page: with 500 a page, a cap of 700 can give 1000 entries, so callers must accept more
// than they asked for.
Result<std::vector<std::pair<std::string, std::string>>>
list_labelled_ids(const GmailApi& api, std::string_view token,
                  const std::vector<std::string>& labels, std::size_t cap) {
    std::vector<std::pair<std::string, std::string>> entries;
    if (cap == 0)
        return entries;
    std::optional<std::string> page_token;
    while (true) {
        gmail::Query query;
        query.add("maxResults", "500");
        for (const std::string& label : labels)
            query.add("labelIds", label);
        if (page_token)
            query.add("pageToken", *page_token);
        BRINDLET_TRY_ASSIGN(const json page,
                            api.gmail_get_json(token, api.url("/messages" + query.text())));
        if (page.is_object() && page.contains("messages") && page["messages"].is_array()) {
            for (const json& entry : page["messages"]) {
                std::optional<std::string> id = string_member(entry, "id");
                std::optional<std::string> thread = string_member(entry, "threadId");
                if (id && thread)
                    entries.emplace_back(std::move(*id), std::move(*thread));
            }
        }
        page_token = string_member(page, "nextPageToken");
        if (!page_token || entries.size() >= cap)
            return entries;
    }
}

// Repairs unread marks that the history missed. It first stores listed messages that are missing
// locally, then marks the listed ones as unread inbox mail, and last takes UNREAD off stored inbox
// messages absent from a complete listing. A failed listing, or a fetch step that brings nothing
// but failures, ends it before that, so a failed request does not mark mail as read.
std::uint64_t reconcile_unread(const GmailApi& api, std::string_view token, db::Db& db) {
    auto listed = list_labelled_ids(api, token, {"INBOX", "UNREAD"}, kReconcileCap);
    if (!listed)
        return 0;
    std::vector<std::string> ids;
    for (const auto& [id, thread] : *listed)
        ids.push_back(id);
    if (!store_missing_messages(api, token, ids, db, false))
        return 0;

    // One phase: every label write of the check, or none.
    auto written = db.write_transaction([&](db::Connection& conn) -> Result<std::uint64_t> {
        std::uint64_t count = 0;
        for (const std::string& id : ids) {
            // A message that is not stored reads as no labels and stays so.
            BRINDLET_TRY_ASSIGN(std::vector<std::string> before, db::message_labels(conn, id));
            BRINDLET_TRY(db::modify_message_labels(conn, id, {"INBOX", "UNREAD"}, {}));
            BRINDLET_TRY_ASSIGN(std::vector<std::string> after, db::message_labels(conn, id));
            if (after != before)
                ++count;
        }
        // At the cap the listing may be cut off, and a message missing from it may still be
        // unread.
        if (ids.size() >= kReconcileCap)
            return count;
        BRINDLET_TRY_ASSIGN(auto unread, db::ids_with_label(conn, "UNREAD"));
        std::set<std::string> listed_ids(ids.begin(), ids.end());
        for (const auto& [id, date] : unread) {
            if (listed_ids.count(id) > 0)
                continue;
            BRINDLET_TRY_ASSIGN(std::vector<std::string> labels, db::message_labels(conn, id));
            // An archived message can be unread and still be missing from a listing of INBOX and
            // UNREAD together, so its mark stays.
            if (std::find(labels.begin(), labels.end(), "INBOX") == labels.end())
                continue;
            BRINDLET_TRY(db::modify_message_labels(conn, id, {}, {"UNREAD"}));
            ++count;
        }
        return count;
    });
    return written.value_or(0);
}

Result<records::SyncResult> incremental_sync(const GmailApi& api, std::string_view token,
                                             std::string_view address, db::Db& db,
                                             const WallClock& now) {
    // A failed read is no missing history: a full sync would start the mailbox over.
    BRINDLET_TRY_ASSIGN(const std::optional<std::string> saved, db::read_setting(db, "history_id"));
    if (!saved || saved->empty())
        return full_sync(api, token, db);
    BRINDLET_TRY_ASSIGN(const std::optional<HistoryChanges> history,
                        list_history(api, token, *saved));
    if (!history)
        return full_sync(api, token, db);
    const HistoryChanges& changes = *history;

    std::vector<std::string> deleted = distinct(changes.deleted);
    // A message both added and deleted in this history is not fetched, as there is nothing left to
    // fetch.
    std::set<std::string> gone(deleted.begin(), deleted.end());
    BRINDLET_TRY(delete_all(db, deleted));

    std::vector<std::string> added;
    for (const std::string& id : distinct(changes.added)) {
        if (gone.count(id) == 0)
            added.push_back(id);
    }
    // Messages an earlier fetch lost first; their failures only keep them on the list, and
    // this run's failures wait for the next sync.
    BRINDLET_TRY_ASSIGN(FetchAndStore retried, retry_failed_fetches(api, token, db));
    BRINDLET_TRY_ASSIGN(FetchAndStore fetched, fetch_and_store(api, token, added, db, false));
    // No rows alone is no failure: when nothing was added, or all of it is already stored,
    // last_failure is unset and the sync goes on.
    if (fetched.stored.rows.empty() && fetched.last_failure) {
        // Every fetch failed. Passing faults are waited out like partial ones, up to the
        // limit; after it the history moves on without those messages.
        bool passing = fetched.stored.skipped_transient.size() == fetched.failed;
        // With 3 holds already stored and passing faults, the run goes on to save_history_id,
        // which gets the same 3 and moves the id.
        if (!passing || setting_number(db, "history_hold") < kMaxHistoryHolds) {
            if (passing)
                BRINDLET_TRY(hold_history(db));
            return *fetched.last_failure;
        }
    }
    StoredMessages& stored = fetched.stored;
    // Recovered messages can be announced and are counted like new ones. Their skipped ids are
    // left behind, so an old failure cannot by itself hold this history back.
    std::move(retried.stored.rows.begin(), retried.stored.rows.end(),
              std::back_inserter(stored.rows));

    records::SyncResult result;
    for (const records::MessageView& row : stored.rows) {
        if (is_unread_inbox(address, row))
            result.new_mail.push_back({row.id, row.thread_id, row.from_addr, row.subject});
    }

    std::set<std::string> fetched_ids(added.begin(), added.end());
    std::vector<std::string> relabelled;
    for (const std::string& id : distinct(changes.label_changed)) {
        if (gone.count(id) == 0 && fetched_ids.count(id) == 0)
            relabelled.push_back(id);
    }
    // The requests end before the write transaction opens, so the store is not held during network
    // waits.
    BRINDLET_TRY_ASSIGN(LabelChanges refresh, fetch_label_changes(relabelled, api, token));

    std::vector<std::string> skipped = stored.skipped_transient;
    skipped.insert(skipped.end(), refresh.skipped_transient.begin(),
                   refresh.skipped_transient.end());
    // The history id moves only together with the last writes it covers.
    const std::int64_t holds = setting_number(db, "history_hold");
    Status written = db.write_transaction([&](db::Connection& conn) -> Status {
        BRINDLET_TRY(write_label_changes(conn, refresh));
        return save_history_id(conn, changes.history_id, skipped, holds);
    });
    BRINDLET_TRY(std::move(written));

    std::uint64_t reconciled = 0;
    std::int64_t current = now();
    // Checked at 1000, the next check is due from 1600 on. The time is saved even when
    // reconcile_unread gave 0 for a failure, so that too waits out the interval.
    if (setting_number(db, "unread_checked_at") <= current - kReconcileEverySeconds) {
        reconciled = reconcile_unread(api, token, db);
        BRINDLET_TRY(db::db_set_setting(db, "unread_checked_at", std::to_string(current)));
    }
    result.changed = reconciled + stored.rows.size() + refresh.count() + deleted.size();
    return result;
}

} // namespace brindlet::sync
