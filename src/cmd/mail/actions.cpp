/*
 * Applies a named action to threads on the mail server and then repeats it in the local store.
 * apply_thread_action checks that the store holds the thread and picks the Gmail or the IMAP path;
 * apply_threads_action batches label actions on Gmail and otherwise loops over
 * apply_thread_action. batch_form gives the label changes for batches, while gmail_thread_action
 * spells out those of done, unread and star itself, so a change to one of these belongs in both
 * places. A failed step returns at once, which keeps the store from recording a change the server
 * refused.
 */
#include "cmd/mail/actions.h"

#include "cmd/mail/gmail_api.h"
#include "db/labels.h"
#include "db/messages.h"
#include "gmail/mime.h"
#include "gmail/ops.h"
#include "gmail/request.h"
#include "imap_acc/credentials.h"
#include "imap_acc/ops.h"
#include "records/views.h"
#include "sync/pipeline.h"

#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <optional>

namespace brindlet::cmd::mail {

namespace {

using Labels = std::vector<std::string>;

// The most ids Gmail accepts in one batchModify request.
constexpr std::size_t kBatch = 1000;
constexpr int kDraftPages = 10;

// The label change of an action that can go as one batch.
struct BatchForm {
    Labels add;
    Labels remove;
    // For labels that go on the newest message alone: gmail_batch then takes the last id of each
    // thread instead of all of them.
    bool newest_only = false;
};

// Nothing for trash, untrash and unknown names, which sends apply_threads_action thread by thread.
// "star" adds STARRED to the newest message only, but "unstar" removes it from the whole thread,
// since an older message may carry it.
std::optional<BatchForm> batch_form(std::string_view action) {
    if (action == "read")
        return BatchForm{{}, {"UNREAD"}};
    if (action == "unread")
        return BatchForm{{"UNREAD"}, {}, true};
    if (action == "star")
        return BatchForm{{"STARRED"}, {}, true};
    if (action == "unstar")
        return BatchForm{{}, {"STARRED"}};
    if (action == "archive")
        return BatchForm{{}, {"INBOX"}};
    if (action == "inbox")
        return BatchForm{{"INBOX"}, {}};
    if (action == "done")
        return BatchForm{{}, {"UNREAD", "STARRED"}};
    return std::nullopt;
}

Error unknown_action(std::string_view action) {
    return fail(fmt::format("Nežinomas veiksmas: {}", action));
}

// The snooze ends for inbox and done; done also moves awaiting-reply rows to people.
Status after_action(db::Db& db, const std::string& thread_id, std::string_view action) {
    if (action == "inbox" || action == "done")
        BRINDLET_TRY(db::set_thread_snooze(db, thread_id, 0));
    if (action == "done")
        BRINDLET_TRY(db::reply_to_people(db, thread_id));
    // Other actions fall through to success, so callers need not test the name first.
    return {};
}

// The ids of the drafts whose message belongs to the thread, from at most 10 pages of 500.
Result<Labels> thread_draft_ids(const gmail::GmailApi& api, std::string_view token,
                                const std::string& thread_id) {
    Labels ids;
    std::string page;
    // Looks at no more than 5,000 drafts, which also bounds the loop if the server keeps sending
    // page tokens.
    for (int n = 0; n < kDraftPages; ++n) {
        std::string url = api.url("/drafts") + "?maxResults=500";
        // The first request carries no token. Later ones encode it, because characters such as &
        // or + would change meaning in a query string.
        if (!page.empty())
            url += "&pageToken=" + gmail::percent_encode(page);
        BRINDLET_TRY_ASSIGN(auto reply, api.gmail_get_json(token, url));
        if (auto drafts = reply.find("drafts"); drafts != reply.end() && drafts->is_array()) {
            for (const auto& draft : *drafts) {
                // draft is const, and nlohmann's operator[] must not be given a missing key on a
                // const object, so contains comes first. An entry of another shape is skipped
                // instead of failing the action.
                const auto* message = draft.contains("message") ? &draft["message"] : nullptr;
                if (!draft.contains("id") || !draft["id"].is_string() || !message ||
                    !message->is_object() || !message->contains("threadId"))
                    continue;
                if ((*message)["threadId"] == thread_id)
                    ids.push_back(draft["id"].get<std::string>());
            }
        }
        auto next = reply.find("nextPageToken");
        if (next == reply.end() || !next->is_string())
            break;
        page = next->get<std::string>();
    }
    return ids;
}

// The draft ids are fetched from Gmail because its delete call takes a draft id, which differs
// from the message id. The store's rows go last: if a delete fails, they all stay and the action
// can be run again for the drafts that remain.
Result<std::string> discard_drafts(db::Db& db, const gmail::GmailApi& api, std::string_view token,
                                   const std::string& thread_id,
                                   const std::vector<records::MessageView>& rows) {
    BRINDLET_TRY_ASSIGN(auto drafts, thread_draft_ids(api, token, thread_id));
    for (const auto& draft : drafts)
        BRINDLET_TRY(gmail::delete_gmail_draft(api, token, draft));
    for (const auto& row : rows)
        BRINDLET_TRY(db::delete_message(db, row.id));
    return std::string("discarded");
}

Result<std::string> gmail_thread_action(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                        const std::string& thread_id, std::string_view action) {
    db::DbHandle db = accounts::current_db(ctx);
    BRINDLET_TRY_ASSIGN(auto token, gmail_token(ctx));
    if (action == "done") {
        BRINDLET_TRY(gmail::modify_thread(api, token, thread_id, {}, {"UNREAD", "STARRED"}));
        BRINDLET_TRY(db::modify_thread_labels(*db, thread_id, {}, {"UNREAD", "STARRED"}));
        BRINDLET_TRY(after_action(*db, thread_id, action));
        return std::string();
    }
    // The ids.back() below relies on a non-empty list; apply_thread_action has already turned away
    // threads without stored messages.
    BRINDLET_TRY_ASSIGN(auto ids, db::thread_message_ids(*db, thread_id));
    if (action == "unread" || action == "star") {
        const Labels add{action == "unread" ? "UNREAD" : "STARRED"};
        BRINDLET_TRY(gmail::modify_message(api, token, ids.back(), add, {}));
        BRINDLET_TRY(db::modify_message_labels(*db, ids.back(), add, {}));
        return std::string();
    }
    if (action == "trash") {
        // This check has to come before the trash call: a thread made only of drafts is deleted
        // together with its rows, while any other thread keeps its rows and only changes labels.
        BRINDLET_TRY_ASSIGN(auto rows, db::thread_messages(*db, thread_id));
        if (!rows.empty() && records::all_drafts(rows))
            return discard_drafts(*db, api, token, thread_id, rows);
        BRINDLET_TRY(gmail::trash_thread(api, token, thread_id, true));
        BRINDLET_TRY(db::modify_thread_labels(*db, thread_id, {"TRASH"}, {"INBOX"}));
        return std::string();
    }
    if (action == "untrash") {
        BRINDLET_TRY(gmail::trash_thread(api, token, thread_id, false));
        // No label change is spelled out for untrash; the thread's message ids go to the sync code
        // with the API and token instead.
        BRINDLET_TRY(sync::apply_history_changes(ids, *db, api, token));
        return std::string();
    }
    // Reached by read, unstar, archive, inbox and unknown names; the other five actions have
    // returned above.
    auto form = batch_form(action);
    if (!form)
        return unknown_action(action);
    BRINDLET_TRY(gmail::modify_thread(api, token, thread_id, form->add, form->remove));
    BRINDLET_TRY(db::modify_thread_labels(*db, thread_id, form->add, form->remove));
    BRINDLET_TRY(after_action(*db, thread_id, action));
    return std::string();
}

Status batch_modify(const gmail::GmailApi& api, std::string_view token, const Labels& ids,
                    const BatchForm& form) {
    // 2,500 ids go as three requests of 1,000, 1,000 and 500, the min stopping the last slice at
    // the end of the list. An empty list sends nothing.
    for (std::size_t start = 0; start < ids.size(); start += kBatch) {
        const auto end =
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + kBatch));
        nlohmann::json body{{"ids", Labels(ids.begin() + static_cast<std::ptrdiff_t>(start), end)},
                            {"addLabelIds", form.add},
                            {"removeLabelIds", form.remove}};
        BRINDLET_TRY(api.gmail_send_json("POST", token, api.url("/messages/batchModify"), body));
    }
    return {};
}

Result<std::vector<std::string>> gmail_batch(const accounts::StoreCtx& ctx,
                                             const gmail::GmailApi& api,
                                             const std::vector<std::string>& thread_ids,
                                             std::string_view action, const BatchForm& form) {
    db::DbHandle db = accounts::current_db(ctx);
    BRINDLET_TRY_ASSIGN(auto token, gmail_token(ctx));
    Labels ids;
    std::vector<std::string> held;
    std::vector<std::string> unknown;
    for (const auto& thread_id : thread_ids) {
        BRINDLET_TRY_ASSIGN(auto messages, db::thread_message_ids(*db, thread_id));
        // Reported back to the caller as failed and left out of the batch, which also keeps
        // messages.back() off an empty list.
        if (messages.empty()) {
            unknown.push_back(thread_id);
            continue;
        }
        held.push_back(thread_id);
        if (form.newest_only)
            ids.push_back(messages.back());
        else
            ids.insert(ids.end(), messages.begin(), messages.end());
    }
    // The first store change waits for the last request. A refused request fails the whole call,
    // so the caller gets an error instead of a list of threads.
    BRINDLET_TRY(batch_modify(api, token, ids, form));
    for (const auto& id : ids)
        BRINDLET_TRY(db::modify_message_labels(*db, id, form.add, form.remove));
    for (const auto& thread_id : held)
        BRINDLET_TRY(after_action(*db, thread_id, action));
    return unknown;
}

// Each IMAP action runs on its own connection; done is read, then unstar once read succeeded.
Result<std::string> imap_thread_action(const accounts::StoreCtx& ctx, Runtime& runtime,
                                       const std::string& thread_id, std::string_view action) {
    BRINDLET_TRY_ASSIGN(auto creds, imap_acc::current_imap_credentials(ctx));
    db::DbHandle db = accounts::current_db(ctx);
    if (action == "done") {
        BRINDLET_TRY(imap_acc::imap_op_async(runtime, thread_id, creds, "read", db, false));
        BRINDLET_TRY(imap_acc::imap_op_async(runtime, thread_id, creds, "unstar", db, false));
    } else {
        BRINDLET_TRY(imap_acc::imap_op_async(runtime, thread_id, std::move(creds),
                                             std::string(action), db, false));
    }
    // Runs only once the server part succeeded, so a failed action leaves the snooze in place.
    BRINDLET_TRY(after_action(*db, thread_id, action));
    return std::string();
}

} // namespace

Result<std::string> apply_thread_action(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                        const std::string& thread_id, std::string_view action) {
    // Guards both account kinds before anything is sent, so an unknown thread costs no request.
    BRINDLET_TRY_ASSIGN(auto held, db::thread_message_ids(*accounts::current_db(ctx), thread_id));
    if (held.empty())
        return fail(kThreadUnknown, ErrorKind::not_found);
    if (accounts::current_account_kind(ctx) != AccountKind::gmail)
        return imap_thread_action(ctx, api.runtime(), thread_id, action);
    return gmail_thread_action(ctx, api, thread_id, action);
}

Result<std::vector<std::string>> apply_threads_action(const accounts::StoreCtx& ctx,
                                                      const gmail::GmailApi& api,
                                                      const std::vector<std::string>& thread_ids,
                                                      std::string_view action) {
    auto form = batch_form(action);
    if (form && accounts::current_account_kind(ctx) == AccountKind::gmail)
        return gmail_batch(ctx, api, thread_ids, action, *form);
    std::vector<std::string> failed;
    for (const auto& thread_id : thread_ids) {
        // Only the id is kept and the error text is dropped; one failure does not stop the
        // remaining threads. An unknown action name therefore returns every id, while a
        // "discarded" result counts as success.
        if (!apply_thread_action(ctx, api, thread_id, action))
            failed.push_back(thread_id);
    }
    return failed;
}

} // namespace brindlet::cmd::mail
