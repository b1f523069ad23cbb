/*
 * Fetches messages and label lists from Gmail in parallel and writes the outcomes once the
 * requests are over. fetch_and_store does the work for messages; retry_failed_fetches and
 * store_missing_messages choose its ids and decide how its failures are reported. One failed
 * message does not stop a batch: unless it no longer exists it goes on the retry list, and a
 * passing failure is also handed back so the caller can hold its history position. Labels are
 * fetched and written by separate functions, so incremental_sync can put the writes in one
 * transaction with the history id.
 */
#include "sync/pipeline.h"

#include "db/fetch_retry.h"
#include "db/labels.h"
#include "db/messages.h"
#include "gmail/ops.h"
#include "sync/ids.h"
#include "util/bounded_gather.h"

#include <set>

namespace brindlet::sync {
namespace {

using gmail::path_segment;

// Keeps the id beside the outcome, since the loops below need it for failed fetches too.
template <class T> struct Fetched {
    std::string id;
    Result<T> outcome;
};

} // namespace

Result<records::MessageView> fetch_messages_full(const GmailApi& api, std::string_view token,
                                                 const std::string& id) {
    BRINDLET_TRY_ASSIGN(
        nlohmann::json reply,
        api.gmail_get_json(token, api.url("/messages/" + path_segment(id) + "?format=full")));
    return gmail::message_view(api, token, std::move(reply));
}

Result<std::optional<std::vector<std::string>>>
fetch_message_labels(const GmailApi& api, std::string_view token, const std::string& id) {
    BRINDLET_TRY_ASSIGN(std::optional<nlohmann::json> reply,
                        api.gmail_get_optional(
                            token, api.url("/messages/" + path_segment(id) + "?format=minimal")));
    // Nothing means the message is gone and leads to its deletion; a message without labelIds
    // gives an empty list, which is stored as its labels. The two must not be merged.
    if (!reply)
        return std::optional<std::vector<std::string>>();
    std::vector<std::string> labels;
    const nlohmann::json& message = *reply;
    if (message.is_object() && message.contains("labelIds") && message["labelIds"].is_array()) {
        for (const nlohmann::json& label : message["labelIds"]) {
            if (label.is_string())
                labels.push_back(label.get<std::string>());
        }
    }
    return std::optional<std::vector<std::string>>(std::move(labels));
}

// Gives a success even when every fetch failed, so callers must look at last_failure and failed.
// An error comes back only from the transaction, and then none of the fetched rows is kept.
Result<FetchAndStore> fetch_and_store(const GmailApi& api, std::string_view token,
                                      const std::vector<std::string>& ids, db::Db& db,
                                      bool refetch) {
    std::vector<std::string> wanted = distinct(ids);
    if (!refetch) {
        const std::set<std::string> stored = db::stored_message_ids(db, wanted);
        std::erase_if(wanted, [&stored](const std::string& id) { return stored.count(id) > 0; });
    }
    // The tasks capture an owned copy, as a string_view does not keep the token's text alive.
    std::string copy(token);
    auto outcomes =
        bounded_gather(api.runtime(), std::move(wanted), 5, [&api, copy](const std::string& id) {
            return Fetched<records::MessageView>{id, fetch_messages_full(api, copy, id)};
        });

    FetchAndStore result;
    std::vector<std::pair<std::string, std::string>> failed; // id, error text
    std::vector<std::string> settled;                        // stored, or gone on the server
    for (Fetched<records::MessageView>& fetched : outcomes) {
        if (!fetched.outcome.ok()) {
            const Error& failure = fetched.outcome.failure();
            ++result.failed;
            result.last_failure = failure;
            // With one id fetched, one not found and one timed out, result.failed is 2, settled
            // holds 2 ids and the local failed list holds 1. A missing message leaves the retry
            // list, because asking again cannot bring it back.
            if (failure.transient())
                result.stored.skipped_transient.push_back(fetched.id);
            if (failure.kind == ErrorKind::not_found)
                settled.push_back(fetched.id);
            else
                failed.emplace_back(fetched.id, failure.text);
            continue;
        }
        settled.push_back(fetched.id);
        result.stored.rows.push_back(std::move(fetched.outcome.value()));
    }
    // Rows and retry entries change together, so a stored message is not left waiting and a lost
    // one is not forgotten.
    Status written = db.write_transaction([&](db::Connection& conn) -> Status {
        for (const records::MessageView& row : result.stored.rows)
            BRINDLET_TRY(db::upsert_message(conn, row));
        for (const std::string& id : settled)
            BRINDLET_TRY(db::forget_fetch_retry(conn, id));
        for (const auto& [id, error] : failed)
            BRINDLET_TRY(db::note_fetch_failure(conn, id, error));
        return {};
    });
    BRINDLET_TRY(std::move(written));
    return result;
}

Result<FetchAndStore> retry_failed_fetches(const GmailApi& api, std::string_view token,
                                           db::Db& db) {
    BRINDLET_TRY_ASSIGN(std::vector<db::FetchRetry> waiting, db::fetch_retries(db));
    std::vector<std::string> ids;
    for (const db::FetchRetry& retry : waiting)
        ids.push_back(retry.message_id);
    // refetch is true because a waiting message may be stored by now; filtering it out would leave
    // its retry entry unsettled.
    return fetch_and_store(api, token, ids, db, true);
}

Result<StoredMessages> store_missing_messages(const GmailApi& api, std::string_view token,
                                              const std::vector<std::string>& ids, db::Db& db,
                                              bool refetch) {
    BRINDLET_TRY_ASSIGN(FetchAndStore done, fetch_and_store(api, token, ids, db, refetch));
    // An error only when nothing was stored and something failed. If 1 of 10 fetches succeeds, the
    // call succeeds and the passing failures are in skipped_transient.
    if (done.stored.rows.empty() && done.last_failure)
        return *done.last_failure;
    return std::move(done.stored);
}

Result<LabelChanges> fetch_label_changes(const std::vector<std::string>& ids, const GmailApi& api,
                                         std::string_view token) {
    std::string copy(token);
    auto outcomes =
        bounded_gather(api.runtime(), distinct(ids), 4, [&api, copy](const std::string& id) {
            return Fetched<std::optional<std::vector<std::string>>>{
                id, fetch_message_labels(api, copy, id)};
        });

    LabelChanges changes;
    std::optional<Error> rate_limit;
    for (auto& fetched : outcomes) {
        if (!fetched.outcome.ok()) {
            const Error& failure = fetched.outcome.failure();
            if (failure.kind == ErrorKind::rate_limit)
                rate_limit = failure;
            if (failure.transient())
                changes.skipped_transient.push_back(fetched.id);
            continue;
        }
        if (!fetched.outcome.value())
            changes.gone.push_back(fetched.id);
        else
            changes.labels.emplace_back(fetched.id, std::move(*fetched.outcome.value()));
    }
    // One fetched label set or gone message is worth keeping, so the rate limit is an error only
    // when the batch gained nothing.
    if (rate_limit && changes.count() == 0)
        return *rate_limit;
    return changes;
}

// Opens no transaction: the caller supplies one, so that a failure midway can undo the earlier
// writes.
Status write_label_changes(db::Connection& conn, const LabelChanges& changes) {
    for (const std::string& id : changes.gone)
        BRINDLET_TRY(db::delete_message(conn, id));
    for (const auto& [id, labels] : changes.labels)
        BRINDLET_TRY(db::set_message_labels(conn, id, labels));
    return {};
}

Result<LabelRefresh> apply_history_changes(const std::vector<std::string>& ids, db::Db& db,
                                           const GmailApi& api, std::string_view token) {
    BRINDLET_TRY_ASSIGN(LabelChanges changes, fetch_label_changes(ids, api, token));
    // Without changes no transaction is opened, but the skipped ids are still returned.
    if (changes.count() > 0)
        BRINDLET_TRY(db.write_transaction(
            [&](db::Connection& conn) { return write_label_changes(conn, changes); }));
    return LabelRefresh{changes.count(), std::move(changes.skipped_transient)};
}

} // namespace brindlet::sync
