/*
 * Keeps delayed sends and snoozes as rows in the scoped account's store, and undoes them on
 * request. A send row carries its whole input as JSON with the attachments already held, while a
 * snooze row carries a thread id. The snooze row's state tells how far the work got: unconfirmed
 * around the move out of the inbox, waiting once that is known to have happened, claimed while a
 * cancel brings the thread back. When a move's outcome is unclear, the server's inbox decides what
 * becomes of the row.
 */
#include "cmd/schedule/schedule.h"

#include "accounts/settings.h"
#include "cmd/attachments/files.h"
#include "cmd/send/outbox.h"
#include "cmd/send/send.h"
#include "db/labels.h"
#include "db/messages.h"
#include "db/scheduled.h"
#include "gmail/ops.h"
#include "imap_acc/credentials.h"
#include "imap_acc/ops.h"
#include "util/address.h"
#include "util/bounded_gather.h"
#include "util/test_env.h"
#include "util/text.h"

namespace brindlet::cmd::schedule {
namespace {

bool is_imap(const ComposeCtx& ctx) {
    return accounts::current_account_kind(ctx.store) == AccountKind::imap;
}

// Compares whole pieces between commas: in "SENT,INBOX" the piece "INBOX" is found, but "IN" is
// not.
bool has_piece(std::string_view labels, std::string_view wanted) {
    std::size_t start = 0;
    while (true) {
        std::size_t comma = labels.find(',', start);
        if (labels.substr(start, comma == std::string_view::npos ? comma : comma - start) == wanted)
            return true;
        if (comma == std::string_view::npos)
            return false;
        start = comma + 1;
    }
}

// The thread's inbox change on the server, then in the store.
Status move_thread(const ComposeCtx& ctx, const std::string& thread_id, bool back) {
    db::DbHandle db = accounts::current_db(ctx.store);
    if (is_imap(ctx)) {
        BRINDLET_TRY_ASSIGN(auto creds, imap_acc::current_imap_credentials(ctx.store));
        // The IMAP operation is given the store handle as well, so no label change follows it
        // here.
        return imap_acc::imap_op_async(ctx.api.runtime(), thread_id, std::move(creds),
                                       back ? "inbox" : "archive", db, back);
    }
    BRINDLET_TRY_ASSIGN(std::string token, attachments::gmail_token(ctx.store));
    // A return also adds UNREAD, so the thread stands out again; leaving the inbox removes INBOX
    // alone and keeps the read state.
    const std::vector<std::string> labels =
        back ? std::vector<std::string>{"INBOX", "UNREAD"} : std::vector<std::string>{"INBOX"};
    if (back) {
        // The store follows only after the server call succeeded, so an error here leaves the
        // stored labels as they were.
        BRINDLET_TRY(gmail::modify_thread(ctx.api, token, thread_id, labels, {}));
        return db::modify_thread_labels(*db, thread_id, labels, {});
    }
    BRINDLET_TRY(gmail::modify_thread(ctx.api, token, thread_id, {}, labels));
    return db::modify_thread_labels(*db, thread_id, {}, labels);
}

// Whether the server still shows the thread in the inbox.
Result<bool> thread_in_inbox(const ComposeCtx& ctx, const std::string& thread_id) {
    if (is_imap(ctx)) {
        BRINDLET_TRY_ASSIGN(auto creds, imap_acc::current_imap_credentials(ctx.store));
        db::DbHandle db = accounts::current_db(ctx.store);
        // The lambda holds creds and db by reference, so both must live until the blocking work is
        // done.
        return run_blocking(ctx.api.runtime(), [&] {
            return imap_acc::imap_thread_in_folder(thread_id, creds, "inbox", *db, ctx.smtp.imap);
        });
    }
    BRINDLET_TRY_ASSIGN(std::string token, attachments::gmail_token(ctx.store));
    BRINDLET_TRY_ASSIGN(auto messages, gmail::get_thread_full(ctx.api, token, thread_id));
    // One message still labelled INBOX is enough: a thread of three with "INBOX,UNREAD" on its
    // last message counts as in the inbox.
    return std::any_of(messages.begin(), messages.end(),
                       [](const records::MessageView& m) { return has_piece(m.labels, "INBOX"); });
}

} // namespace

Status schedule_send(const ComposeCtx& ctx, const records::SendInput& input, std::int64_t run_at) {
    if (text::trim(input.to).empty())
        return fail("Nenurodytas gavėjas");
    const std::string account = accounts::current_account(ctx.store).id;
    // The row stores the held copy of the input, so the later send does not depend on the caller's
    // scratch files.
    BRINDLET_TRY_ASSIGN(records::SendInput held,
                        send::hold_attachments(ctx.store.state, account, input));
    auto inserted = db::insert_scheduled(*accounts::current_db(ctx.store), "send", run_at,
                                         records::send_input_json(held), send::send_label(input));
    // Without a row nothing would name the held files later, so they are released before the
    // insert's error is returned.
    if (!inserted) {
        send::release_outbox(ctx.store.state, held);
        return std::move(inserted).take_error();
    }
    return {};
}

Result<std::vector<records::ScheduledItem>> list_scheduled(const ComposeCtx& ctx) {
    return db::scheduled_rows(*accounts::current_db(ctx.store));
}

Status cancel_scheduled(const ComposeCtx& ctx, std::int64_t id) {
    db::DbHandle db = accounts::current_db(ctx.store);
    BRINDLET_TRY_ASSIGN(auto rows, db::scheduled_rows(*db));
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const records::ScheduledItem& item) { return item.id == id; });
    // A row that is already gone counts as cancelled, so a second cancel succeeds quietly.
    if (row == rows.end())
        return {};
    if (row->kind == "snooze") {
        // The claim comes before the server call, so that no other run takes the row while the
        // thread is being moved.
        BRINDLET_TRY_ASSIGN(bool claimed, db::claim_scheduled(*db, id));
        if (!claimed)
            return fail(kBusyText);
        // After a failed return the row goes from claimed back to waiting and can be tried again.
        // The result of that change is dropped because the caller needs the first error.
        if (Status returned = return_snoozed_thread(ctx, row->payload); !returned) {
            (void)db::mark_scheduled(*db, id, db::ScheduledState::claimed,
                                     db::ScheduledState::waiting);
            return returned;
        }
        return db::delete_scheduled(*db, id);
    }
    BRINDLET_TRY_ASSIGN(auto deleted, db::cancel_scheduled_row(*db, id));
    // There are three outcomes: false means the row is busy, true goes on to release the files,
    // and an empty value does neither and ends as success.
    if (deleted == std::optional<bool>(false))
        return fail(kBusyText);
    // The payload was read before the row was deleted, so it can still name the held files.
    if (deleted)
        if (auto input = records::send_input_from_text(row->payload))
            send::release_outbox(ctx.store.state, *input);
    return {};
}

Status snooze_thread(const ComposeCtx& ctx, const std::string& thread_id, std::int64_t until,
                     const std::string& label) {
    db::DbHandle db = accounts::current_db(ctx.store);
    // The row must exist before the move: a crash between the two would otherwise leave the thread
    // out of the inbox with nothing to bring it back.
    BRINDLET_TRY_ASSIGN(std::int64_t id,
                        db::insert_scheduled(*db, "snooze", until, thread_id, label,
                                             db::ScheduledState::unconfirmed));
    test_env::kill_point("snooze_row");
    if (Status moved = move_thread(ctx, thread_id, false); !moved) {
        // Fills just the fields that settling reads. Its result is dropped, as the caller is told
        // about the failed move.
        records::ScheduledItem row;
        row.id = id;
        row.run_at = until;
        row.payload = thread_id;
        (void)settle_unconfirmed_snooze(ctx, row);
        return moved;
    }
    test_env::kill_point("snooze_moved");
    // The snooze time is written before the row is confirmed, so an error in either step leaves an
    // unconfirmed row, and settling it repeats both.
    BRINDLET_TRY(db::set_thread_snooze(*db, thread_id, until));
    BRINDLET_TRY(
        db::mark_scheduled(*db, id, db::ScheduledState::unconfirmed, db::ScheduledState::waiting));
    return {};
}

Status settle_unconfirmed_snooze(const ComposeCtx& ctx, const records::ScheduledItem& row) {
    db::DbHandle db = accounts::current_db(ctx.store);
    // An error here returns before anything is written, which keeps the row unconfirmed for
    // another try.
    BRINDLET_TRY_ASSIGN(bool in_inbox, thread_in_inbox(ctx, row.payload));
    if (in_inbox)
        return db::delete_scheduled(*db, row.id);
    BRINDLET_TRY(db::set_thread_snooze(*db, row.payload, row.run_at));
    BRINDLET_TRY(db::mark_scheduled(*db, row.id, db::ScheduledState::unconfirmed,
                                    db::ScheduledState::waiting));
    return {};
}

// The snooze time is cleared, by setting it to 0, only after the move succeeded.
Status return_snoozed_thread(const ComposeCtx& ctx, const std::string& thread_id) {
    BRINDLET_TRY(move_thread(ctx, thread_id, true));
    return db::set_thread_snooze(*accounts::current_db(ctx.store), thread_id, 0);
}

// With sent_at 1000, a message dated 1000 is passed over and one dated 1001 is looked at. Drafts
// and sent copies never count, and a failed read of the store gives false.
bool reply_arrived(const ComposeCtx& ctx, const std::string& thread_id, std::int64_t sent_at) {
    const std::string own = text::sender_address(accounts::get_setting(ctx.store, "account_email"));
    auto messages = db::thread_messages(*accounts::current_db(ctx.store), thread_id);
    if (!messages)
        return false;
    for (const records::MessageView& message : *messages) {
        if (message.internal_date <= sent_at || has_piece(message.labels, "DRAFT") ||
            has_piece(message.labels, "SENT"))
            continue;
        // Whole addresses are compared: "joann@x.lt" is not "ann@x.lt".
        if (own.empty() || text::sender_address(message.from_addr) != own)
            return true;
    }
    return false;
}

} // namespace brindlet::cmd::schedule
