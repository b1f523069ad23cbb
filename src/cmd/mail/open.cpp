/*
 * Opens a thread by bringing its stored copy up to date where possible and then reading it back
 * from the database. For Gmail the thread is fetched whole, with a mark-read request alongside
 * when the store shows unread mail, and the stored rows are replaced by the fetched ones. For IMAP
 * just the read mark is sent. A missing token or a failed fetch leaves the stored copy as the
 * answer, while a database failure is returned.
 */
#include "cmd/mail/open.h"

#include "cmd/mail/gmail_api.h"
#include "cmd/mail/list.h"
#include "db/labels.h"
#include "db/messages.h"
#include "gmail/ops.h"
#include "imap_acc/credentials.h"
#include "imap_acc/ops.h"
#include "util/bounded_gather.h"

#include <algorithm>
#include <optional>
#include <set>

namespace brindlet::cmd::mail {

namespace {

using Rows = std::vector<records::MessageView>;

bool any_unread(const Rows& rows) {
    return std::any_of(rows.begin(), rows.end(),
                       [](const records::MessageView& row) { return row.is_unread; });
}

Status mark_read_on_server(const gmail::GmailApi& api, std::string_view token,
                           const std::string& thread_id) {
    return gmail::modify_thread(api, token, thread_id, {}, {"UNREAD"});
}

// The fetch, and with `mark` the first mark-read request beside it; both finish before the
// store is touched. Gives the fetch and whether the server took the mark.
std::pair<Result<Rows>, bool> fetch_and_mark(const gmail::GmailApi& api, const std::string& token,
                                             const std::string& thread_id, bool mark) {
    // The two jobs write to different variables, so they need no lock. Job 0 is always in the
    // list, which is why fetched can be dereferenced at the end.
    std::optional<Result<Rows>> fetched;
    bool marked = false;
    std::vector<int> jobs{0};
    if (mark)
        jobs.push_back(1);
    bounded_gather(api.runtime(), std::move(jobs), 2, [&](const int& job) {
        if (job == 0)
            fetched = gmail::get_thread_full(api, token, thread_id);
        else
            marked = mark_read_on_server(api, token, thread_id).ok();
        return 0;
    });
    return {std::move(*fetched), marked};
}

// Replaces the thread's stored rows with the fetched ones and finishes the mark.
Status store_fetched(db::Db& db, const gmail::GmailApi& api, const std::string& token,
                     const std::string& thread_id, Rows rows, bool server_marked, bool mark) {
    // The fetch ran beside the mark and may have seen the thread before it took effect, so the
    // rows are corrected to match what the server accepted.
    if (server_marked) {
        for (auto& row : rows) {
            row.is_unread = false;
            row.labels = labels_without_unread(row.labels);
        }
    }
    for (const auto& row : rows)
        BRINDLET_TRY(db::upsert_message(db, row));
    // An empty fetch returns before the clean-up, which would otherwise delete the whole stored
    // thread.
    if (rows.empty())
        return {};
    std::set<std::string> fetched_ids;
    for (const auto& row : rows)
        fetched_ids.insert(row.id);
    BRINDLET_TRY_ASSIGN(auto stored, db::thread_message_ids(db, thread_id));
    // Stored messages absent from the fetch are dropped: with a, b and c stored and a and c
    // fetched, b is deleted.
    for (const auto& id : stored)
        if (!fetched_ids.contains(id))
            BRINDLET_TRY(db::delete_message(db, id));
    // Covers a thread that the store held as read but the fetch shows as unread, and a first mark
    // that failed. After a successful first mark no row is unread, so no second request is sent.
    // If this one fails, the rows stay unread.
    if (mark && any_unread(rows) && mark_read_on_server(api, token, thread_id))
        BRINDLET_TRY(db::modify_thread_labels(db, thread_id, {}, {"UNREAD"}));
    return {};
}

Status refresh_gmail_thread(const accounts::StoreCtx& ctx, const gmail::GmailApi& api, db::Db& db,
                            const std::string& thread_id, bool mark) {
    auto token = gmail_token(ctx);
    if (!token)
        return {};
    // Stays false when the caller wants no mark or the stored thread is already read, and the
    // fetch then runs alone.
    bool local_unread = false;
    if (mark) {
        BRINDLET_TRY_ASSIGN(auto rows, db::thread_messages(db, thread_id));
        local_unread = any_unread(rows);
    }
    auto [fetched, marked] = fetch_and_mark(api, *token, thread_id, local_unread);
    if (!fetched)
        return {};
    return store_fetched(db, api, *token, thread_id, std::move(fetched).value(), marked, mark);
}

// The IMAP "read" is best effort: without credentials or a connection the thread stays unread.
Status mark_imap_thread_read(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                             db::DbHandle db, const std::string& thread_id) {
    BRINDLET_TRY_ASSIGN(auto rows, db::thread_messages(*db, thread_id));
    // An already read thread returns before credentials are looked up or the server is contacted.
    if (!any_unread(rows))
        return {};
    auto creds = imap_acc::current_imap_credentials(ctx);
    // The outcome is dropped, so a failed mark does not keep the thread from being shown.
    if (creds)
        (void)imap_acc::imap_op_async(api.runtime(), thread_id, std::move(*creds), "read",
                                      std::move(db), false);
    return {};
}

} // namespace

Result<Rows> open_thread(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                         const std::string& thread_id, bool mark_read) {
    db::DbHandle db = accounts::current_db(ctx);
    if (accounts::current_account_kind(ctx) == AccountKind::gmail)
        BRINDLET_TRY(refresh_gmail_thread(ctx, api, *db, thread_id, mark_read));
    else if (mark_read)
        BRINDLET_TRY(mark_imap_thread_read(ctx, api, db, thread_id));
    // Both paths end in a fresh read, so the caller sees the rows as stored after the refresh or
    // the mark.
    return db::thread_messages(*db, thread_id);
}

} // namespace brindlet::cmd::mail
