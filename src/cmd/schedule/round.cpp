/*
 * Runs the due rows of one account's scheduled table: sends, snoozed threads coming back and
 * follow-up reminders. The first round for an account settles what a dead run left; then each due
 * row is claimed, run into an Outcome and settled by it. A claim lives in two places, as the row's
 * state and as a key in `compose.claims`, and a claimed row without a key belongs to a run that is
 * gone. The claim and send functions with external linkage also serve immediate and delayed sends,
 * so a sent row passes through claimed, on the wire and accepted in that order.
 */
#include "cmd/schedule/round.h"

#include "cmd/invites/reminders.h"
#include "cmd/schedule/schedule.h"
#include "cmd/send/drafts.h"
#include "cmd/send/outbox.h"
#include "db/scheduled.h"
#include "log/log.h"
#include "platform/state_manager.h"
#include "platform/windows.h"
#include "shell/localize.h"
#include "shell/notify_rules.h"
#include "shell/toasts.h"
#include "state/app_state.h"
#include "util/test_env.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::cmd::schedule {
namespace {

using records::ScheduledItem;
using State = db::ScheduledState;

// Views suffice because the titles are string literals, which live as long as the program.
struct Title {
    std::string_view lt;
    std::string_view en;
};
constexpr Title kSendSent{"Suplanuotas laiškas išsiųstas", "Scheduled email sent"};
constexpr Title kUndoSent{"Laiškas išsiųstas", "Email sent"};
constexpr Title kSnoozeBack{"Atidėtas laiškas grįžo", "Snoozed email is back"};
constexpr Title kNoReply{"Atsakymo negavai", "No reply yet"};
constexpr Title kFailed{"Nepavyko įvykdyti suplanuoto veiksmo", "Couldn't run a scheduled action"};
constexpr Title kMaybeSent{"Laiškas galėjo išeiti", "The email may have been sent"};
constexpr Title kNoSentCopy{"Laiškas išsiųstas be kopijos", "Email sent without a copy"};
constexpr const char* kNoSentCopyText = "Laiškas išsiųstas, bet jo kopijos į „Išsiųsti“ įdėti "
                                        "nepavyko: {}";

// Holds references to the app and the database, so it must not outlive scheduler_round, whose
// handle backs `db`. `account` is fixed at the start and forms half of the claim key.
struct Round {
    platform::AppHandle& app;
    send::ComposeCtx ctx;
    db::Db& db;
    std::string account;
};

// What running one row came to.
struct Outcome {
    // The default is a silent success. A row of a kind run_row does not know keeps it, and is
    // deleted without a toast.
    bool ok = true;
    std::optional<Title> title;
    std::string error;
    // Read only when `ok` is false; successful outcomes leave it at whatever value they were
    // given.
    send::SendKind kind = send::SendKind::lasting;
};

void emit(Round& round, std::string_view event, std::string_view payload) {
    if (round.app.windows)
        (void)round.app.windows->emit(event, payload);
}

// `always` passes over the user's notification settings. Failures and mail that may have gone out
// use it, because the user has to act on them; plain successes respect the settings.
void notify(Round& round, const Title& title, const std::string& body, bool always) {
    state::AppState& state = round.ctx.store.state;
    if (!always && !shell::notifications_allowed(shell::read_prefs(*state.main_db), false))
        return;
    if (round.app.notifications)
        (void)shell::show_toast(round.app, shell::localize(state, title.lt, title.en), body);
}

void notify_failure(Round& round, const ScheduledItem& row, const std::string& error) {
    notify(round, kFailed, fmt::format("{}: {}", row.label, error), true);
}

bool is_due(const ScheduledItem& row, std::int64_t now) {
    // Such a row has its own task, so the round keeps off until the margin has passed and then
    // acts as the fallback. With a margin of M, a row set for 1000 is due from 1000 + M.
    if (row.kind == "undo_send")
        return row.run_at <= now - kUndoMarginMs;
    return row.run_at <= now;
}

bool is_send(const ScheduledItem& row) {
    return row.kind == "send" || row.kind == "undo_send";
}

// The row is kept, but rounds run only waiting rows, so it is not tried again by itself.
void park(Round& round, const ScheduledItem& row, const std::string& error) {
    (void)db::park_scheduled(round.db, row.id);
    applog::log_line("ERROR", fmt::format("Siuntimas: {}", error));
    notify_failure(round, row, error);
}

// A send that may have gone out: never run by itself again, and the user told so.
void park_unknown(Round& round, const ScheduledItem& row) {
    const std::string text = maybe_sent_text(round.ctx);
    (void)db::park_scheduled(round.db, row.id);
    applog::log_line("ERROR", fmt::format("Siuntimas: {}", text));
    notify(round, kMaybeSent, fmt::format("{}: {}", row.label, text), true);
}

// An accepted row: its Sent copy, if a dead run left one unfiled, is filed now.
void settle_accepted(Round& round, const ScheduledItem& row) {
    // The row carries the copy, so filing comes before the delete. A copy that can't be filed is
    // reported and the row goes all the same: the mail was accepted, and keeping the row would
    // suggest it is still to be sent.
    if (const std::string copy = db::scheduled_sent_copy(round.db, row.id); !copy.empty())
        if (Status filed = send::file_sent_copy(round.ctx, copy); !filed) {
            const std::string text = fmt::format(kNoSentCopyText, filed.error());
            applog::log_line("ERROR", fmt::format("Siuntimas: {}", text));
            notify(round, kNoSentCopy, fmt::format("{}: {}", row.label, text), true);
        }
    (void)db::delete_scheduled(round.db, row.id);
    if (auto input = records::send_input_from_text(row.payload))
        send::release_outbox(round.ctx.store.state, *input);
}

// The key needs the account as well as the id, since two accounts' databases can use the same id.
bool claimed_by_run(const Round& round, std::int64_t id) {
    state::ComposeState& compose = round.ctx.store.state.compose;
    std::lock_guard lock(compose.claims_lock);
    return compose.claims.count({round.account, id}) > 0;
}

// Claims a crashed run left: never on the wire goes again (a delayed or immediate send at once,
// its own task being gone), on the wire is parked for the user to check, accepted is done once
// its Sent copy is filed.
void settle_stale_claims(Round& round, const std::vector<ScheduledItem>& rows, std::int64_t now) {
    for (const ScheduledItem& row : rows) {
        // Waiting rows need no repair, parked ones wait for the user, and a claim with a key is
        // being worked on at this moment.
        if (row.state == static_cast<std::int64_t>(State::waiting) ||
            row.state == static_cast<std::int64_t>(State::parked) || claimed_by_run(round, row.id))
            continue;
        // A claimed row goes back to waiting. An "undo_send" gets the time now - kUndoMarginMs,
        // which is exactly the latest that is_due accepts for the same `now`, so it runs in this
        // round; other kinds keep their time.
        if (row.state == static_cast<std::int64_t>(State::unconfirmed)) {
            if (Status settled = settle_unconfirmed_snooze(round.ctx, row); !settled)
                applog::log_line("WARN", fmt::format("Atidėjimas: {}", settled.error()));
        } else if (row.state == static_cast<std::int64_t>(State::claimed)) {
            (void)db::unclaim_scheduled(round.db, row.id,
                                        row.kind == "undo_send" ? now - kUndoMarginMs : row.run_at);
        } else if (row.state == static_cast<std::int64_t>(State::on_wire) && is_send(row)) {
            // It can't be known whether the server took the message, so sending again might
            // deliver it twice.
            park_unknown(round, row);
        } else {
            // Takes accepted rows and also on-wire rows that are not sends; either way the row is
            // removed.
            settle_accepted(round, row);
        }
    }
}

// True the first time this run reads the account.
bool first_visit(Round& round) {
    state::ComposeState& compose = round.ctx.store.state.compose;
    std::lock_guard lock(compose.claims_lock);
    // insert tells whether the account was new, so test and mark are one step under the lock and
    // two rounds can't both do the clean-up.
    return compose.swept_accounts.insert(round.account).second;
}

Outcome failure(std::string error, send::SendKind kind) {
    return Outcome{false, std::nullopt, std::move(error), kind};
}

// Translates a general error into a send kind, so snoozes and reminders go through the same retry
// decision as mail.
Outcome failure_of(const Status& status) {
    return failure(status.error(), send::failure_kind(status.failure()));
}

Outcome run_followup(Round& round, const ScheduledItem& row) {
    // With the last argument false, broken text gives a discarded value instead of an exception.
    // The failure is lasting, because a retry would read the same text.
    nlohmann::json payload = nlohmann::json::parse(row.payload, nullptr, false);
    if (payload.is_discarded())
        return failure("Netinkamas priminimo įrašas", send::SendKind::lasting);
    std::string thread;
    std::int64_t sent_at = 0;
    if (payload.is_object() && payload.contains("thread_id") && payload["thread_id"].is_string())
        thread = payload["thread_id"].get<std::string>();
    // The library holds large positive numbers as unsigned. 9223372036854775808 would turn
    // negative as a signed value, so anything above the signed maximum is ignored and `sent_at`
    // stays 0.
    if (payload.is_object() && payload.contains("sent_at") &&
        payload["sent_at"].is_number_integer() &&
        (payload["sent_at"].is_number_unsigned()
             ? payload["sent_at"].get<std::uint64_t>() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             : true))
        sent_at = payload["sent_at"].get<std::int64_t>();
    // Nothing to remind of: the empty outcome is a success without a title, so the row disappears
    // without a toast.
    if (thread.empty() || reply_arrived(round.ctx, thread, sent_at))
        return {};
    if (Status back = return_snoozed_thread(round.ctx, thread); !back)
        return failure_of(back);
    return Outcome{true, kNoReply, {}, {}};
}

// A snooze row's payload is the thread id itself, not JSON as in a reminder.
Outcome run_snooze(Round& round, const ScheduledItem& row) {
    if (Status back = return_snoozed_thread(round.ctx, row.payload); !back)
        return failure_of(back);
    return Outcome{true, kSnoozeBack, {}, {}};
}

// `input` is handed back so that run_row can release its attachments after a success. It stays
// empty when the payload can't be read.
Outcome run_send(Round& round, const ScheduledItem& row, records::SendInput& input) {
    auto read = records::send_input_from_text(row.payload);
    if (!read)
        return failure(read.error(), send::SendKind::lasting);
    input = std::move(*read);
    send::SendStatus sent = send_claimed(round.ctx, row.id, input);
    if (!sent.ok())
        return failure(sent.error->text, sent.error->kind);
    test_env::kill_point("filed");
    return Outcome{true, row.kind == "send" ? kSendSent : kUndoSent, {}, {}};
}

// The waiting delayed send's id, taken out of the register.
bool take_registered_undo(Round& round, std::int64_t id) {
    state::ComposeState& compose = round.ctx.store.state.compose;
    std::lock_guard lock(compose.delayed_sends_lock);
    auto it = compose.delayed_sends.find(id);
    // The same id may belong to another account's waiting send, whose entry must stay.
    if (it == compose.delayed_sends.end() || it->second != round.account)
        return false;
    compose.delayed_sends.erase(it);
    return true;
}

void run_row(Round& round, const ScheduledItem& row) {
    // The list may be out of date by now, so the claim decides. A row that was cancelled or taken
    // by its own task is skipped without a message.
    auto claimed = claim_for_run(round.ctx, row.id);
    if (!claimed || !*claimed)
        return;
    test_env::kill_point("claimed");
    records::SendInput input;
    Outcome outcome;
    if (is_send(row))
        outcome = run_send(round, row, input);
    else if (row.kind == "snooze")
        outcome = run_snooze(round, row);
    else if (row.kind == "followup")
        outcome = run_followup(round, row);

    if (outcome.ok) {
        (void)db::delete_scheduled(round.db, row.id);
        end_claim(round.ctx, row.id);
        send::release_outbox(round.ctx.store.state, input);
        if (outcome.title)
            notify(round, *outcome.title, row.label, false);
        emit(round, "mail-changed", "null");
        // If the entry was still there, the row's own task has not reported, so the round does it.
        // Taking the entry out keeps the client from being told twice.
        if (row.kind == "undo_send" && take_registered_undo(round, row.id))
            emit(round, "delayed-sent", nlohmann::json{{"id", row.id}}.dump());
        return;
    }
    // `attempts` does not yet include this try, hence the + 1: if kMaxAttempts were 3, a send with
    // 2 earlier attempts would give 3 < 3 and stop. Snoozes and reminders have no such limit.
    const bool retry = outcome.kind == send::SendKind::retryable &&
                       (!is_send(row) || row.attempts + 1 < kMaxAttempts);
    if (retry) {
        (void)db::release_scheduled(round.db, row.id);
    } else if (outcome.kind == send::SendKind::ambiguous) {
        park_unknown(round, row);
    } else if (is_send(row)) {
        // A failed send is kept because it holds the user's message; a failed snooze or reminder
        // is dropped once the user has been told.
        park(round, row, outcome.error);
    } else {
        notify_failure(round, row, outcome.error);
        (void)db::delete_scheduled(round.db, row.id);
    }
    end_claim(round.ctx, row.id);
}

} // namespace

std::string maybe_sent_text(const send::ComposeCtx& ctx) {
    // On IMAP the Sent copy is filed only after the server accepts the mail, so its absence proves
    // nothing and the text sends the user to the recipient. For other accounts, looking in Sent
    // can settle the question.
    if (accounts::current_account_kind(ctx.store) == AccountKind::imap)
        return "Laiškas galėjo išeiti – siuntimas nutrūko jį perduodant, o kopija į „Išsiųsti“ "
               "neįdėta. Paklausk gavėjo; laiškas liko tarp suplanuotų ir dar kartą siunčiamas "
               "tik tau paprašius";
    return "Laiškas galėjo išeiti – siuntimas nutrūko jį perduodant. Patikrink „Išsiųsti“; "
           "laiškas liko tarp suplanuotų ir dar kartą siunčiamas tik tau paprašius";
}

namespace {

// Erases through the iterator, so one entry goes; should the container hold equal keys from two
// claim attempts, the other stays.
void forget_claim(state::ComposeState& compose, const std::pair<std::string, std::int64_t>& key) {
    std::lock_guard lock(compose.claims_lock);
    if (auto it = compose.claims.find(key); it != compose.claims.end())
        compose.claims.erase(it);
}

} // namespace

// After true the caller owes an end_claim on every path, once the row has its final state. False
// means the row was not there to be claimed.
Result<bool> claim_for_run(const send::ComposeCtx& ctx, std::int64_t id) {
    // Known to this run before the row says claimed, so a first round's look at stale claims
    // never takes a live one for a dead run's.
    state::ComposeState& compose = ctx.store.state.compose;
    const std::pair<std::string, std::int64_t> key{accounts::current_account(ctx.store).id, id};
    {
        std::lock_guard lock(compose.claims_lock);
        compose.claims.insert(key);
    }
    auto claimed = db::claim_scheduled(*accounts::current_db(ctx.store), id);
    // The key went in before the outcome was known. Left behind, it would make the row look busy
    // for the rest of this run.
    if (!claimed || !*claimed)
        forget_claim(compose, key);
    return claimed;
}

// Call it after the row has been deleted, parked or released. Ended earlier, the claim would leave
// a row marked claimed or on the wire with no key, which a first visit takes for a dead run's.
void end_claim(const send::ComposeCtx& ctx, std::int64_t id) {
    forget_claim(ctx.store.state.compose, {accounts::current_account(ctx.store).id, id});
}

send::SendStatus send_claimed(const send::ComposeCtx& ctx, std::int64_t id,
                              const records::SendInput& input) {
    db::DbHandle db = accounts::current_db(ctx.store);
    send::SendHooks hooks;
    // Written before the message is handed over, so a crash after this point leaves a row that is
    // not sent again by itself. If the row is no longer in the claimed state, the hook fails with
    // the busy text.
    hooks.on_wire = [&]() -> Status {
        BRINDLET_TRY_ASSIGN(bool marked,
                            db::mark_scheduled(*db, id, State::claimed, State::on_wire));
        if (!marked)
            return fail(kBusyText);
        test_env::kill_point("on_wire");
        return {};
    };
    // The copy is stored along with the mark so that a later run can still file it. A failed mark
    // is only logged, since the mail has been accepted and must not be presented as unsent.
    hooks.on_accepted = [&](std::string_view sent_copy) {
        test_env::kill_point("accepted");
        if (auto marked = db::mark_accepted(*db, id, sent_copy); !marked)
            applog::log_line("ERROR", fmt::format("Siuntimas: {}", marked.error()));
        test_env::kill_point("marked");
    };
    return send::send_message(ctx, input, hooks);
}

void scheduler_round(Runtime& runtime, platform::AppHandle& app, std::int64_t now_ms,
                     const imap_acc::SmtpEnv& smtp) {
    std::shared_ptr<state::AppState> state =
        app.state ? app.state->get<state::AppState>() : nullptr;
    if (!state || !state->main_db)
        return;
    // Runs before the account is resolved, so calendar reminders do not depend on a usable mail
    // scope.
    invites::run_calendar_reminders(app, *state, now_ms);
    // One account for the whole round, whatever the user switches to meanwhile.
    auto scope = accounts::scope_for(accounts::unscoped(*state), std::nullopt);
    if (!scope)
        return;
    send::ComposeCtx ctx = send::compose_ctx(std::move(*scope), runtime);
    // Has to be set before Round is built, because Round takes a copy of the context.
    ctx.smtp = smtp;
    db::DbHandle db = accounts::current_db(ctx.store);
    Round round{app, ctx, *db, accounts::current_account(ctx.store).id};
    auto rows = db::scheduled_rows(round.db);
    if (!rows)
        return;
    if (first_visit(round)) {
        settle_stale_claims(round, *rows, now_ms);
        send::sweep_outbox(*state, round.account, *rows, now_ms);
        send::settle_draft_creates(ctx);
        // The clean-up changed states and times, so the list is read again; a send it put back to
        // waiting would otherwise be missed in this round.
        rows = db::scheduled_rows(round.db);
        if (!rows)
            return;
    }
    // Rows run one after another, and one that fails does not stop those behind it.
    for (const ScheduledItem& row : *rows)
        if (row.state == static_cast<std::int64_t>(State::waiting) && is_due(row, now_ms))
            run_row(round, row);
}

} // namespace brindlet::cmd::schedule
