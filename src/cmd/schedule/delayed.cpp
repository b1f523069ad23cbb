/*
 * Sends mail by way of a row in the scheduled table, at once or after a delay that leaves time to
 * undo. The row is stored first and then claimed, and the holder of the claim calls
 * run_claimed_send, which settles the row. `delayed_sends` in the app state maps a waiting id to
 * its account, so a cancel finds the right database after the user has switched accounts. A cancel
 * and a send compete for the same row: the first to change its waiting state wins.
 */
#include "cmd/schedule/delayed.h"

#include "cmd/schedule/round.h"
#include "cmd/schedule/schedule.h"
#include "cmd/send/outbox.h"
#include "db/scheduled.h"
#include "log/log.h"
#include "platform/windows.h"
#include "state/app_state.h"
#include "util/runtime.h"
#include "util/test_env.h"
#include "util/text.h"

#include <chrono>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::cmd::schedule {
namespace {

// Commands, delayed tasks and the scheduler round all reach this map, so it is touched only under
// its lock.
void register_delayed(state::AppState& state, std::int64_t id, const std::string& account) {
    std::lock_guard lock(state.compose.delayed_sends_lock);
    state.compose.delayed_sends[id] = account;
}

// The account that queued the id, while its send waits.
std::optional<std::string> registered_account(state::AppState& state, std::int64_t id) {
    std::lock_guard lock(state.compose.delayed_sends_lock);
    auto it = state.compose.delayed_sends.find(id);
    if (it == state.compose.delayed_sends.end())
        return std::nullopt;
    return it->second;
}

// Ids come from separate account databases and can repeat, so the entry goes only if it still
// names this account. Otherwise another account's waiting send would lose its entry.
void unregister_delayed(state::AppState& state, std::int64_t id, const std::string& account) {
    std::lock_guard lock(state.compose.delayed_sends_lock);
    auto it = state.compose.delayed_sends.find(id);
    if (it != state.compose.delayed_sends.end() && it->second == account)
        state.compose.delayed_sends.erase(it);
}

void emit(platform::AppHandle& app, std::string_view event, const std::string& payload) {
    if (app.windows)
        (void)app.windows->emit(event, payload);
}

// Owns copies of the message and settings it needs, but `runtime` and `state` are references and
// must outlive the wait. The account is kept as an id and resolved when the task runs.
struct DelayedTask {
    Runtime& runtime;
    platform::AppHandle app;
    state::AppState& state;
    imap_acc::SmtpEnv smtp;
    std::string account;
    std::int64_t id = 0;
    records::SendInput input;

    void report_error(const std::string& error, bool unknown = false) {
        nlohmann::ordered_json payload = {{"error", error}, {"id", id}};
        if (unknown)
            payload["unknown"] = true;
        // With the `replace` handler, bytes that are not valid UTF-8 become replacement
        // characters; the default handler would throw on such an error text.
        emit(app, "delayed-sent",
             payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }

    void operator()() {
        auto scope = accounts::scope_for(accounts::unscoped(state), account);
        // The account may have gone during the delay. The client is told, and the row is not
        // touched here.
        if (!scope) {
            unregister_delayed(state, id, account);
            report_error(scope.error());
            return;
        }
        send::ComposeCtx ctx = send::compose_ctx(std::move(*scope), runtime);
        ctx.smtp = smtp;
        auto claimed = claim_for_run(ctx, id);
        // Losing the claim ends the task quietly, since whoever took the row answers for it; a
        // claim that failed with an error is reported.
        if (!claimed || !*claimed) {
            unregister_delayed(state, id, account);
            if (!claimed)
                report_error(claimed.error());
            return; // cancelled, or the round has it
        }
        test_env::kill_point("claimed");
        Status sent = run_claimed_send(ctx, id, input);
        unregister_delayed(state, id, account);
        if (sent) {
            emit(app, "delayed-sent", nlohmann::json{{"id", id}}.dump());
            emit(app, "mail-changed", "null");
            return;
        }
        report_error(sent.error(), sent.failure().kind == ErrorKind::unconfirmed);
    }
};

} // namespace

Status run_claimed_send(const send::ComposeCtx& ctx, std::int64_t id,
                        const records::SendInput& input) {
    db::DbHandle db = accounts::current_db(ctx.store);
    send::SendStatus sent = send_claimed(ctx, id, input);
    if (sent.ok())
        test_env::kill_point("filed");
    // The attachments are not released on this path, because the parked row still refers to them
    // and the user may send it again.
    if (!sent.ok() && sent.error->kind == send::SendKind::ambiguous) {
        // Kept for the user to check; it goes out again only when they send it.
        (void)db::park_scheduled(*db, id);
        end_claim(ctx, id);
        const std::string text = maybe_sent_text(ctx);
        applog::log_line("ERROR", fmt::format("Siuntimas: {}", text));
        return fail(text, ErrorKind::unconfirmed);
    }
    // Sent or not, the row goes: after a failure the caller gives the message back.
    (void)db::delete_scheduled(*db, id);
    // By now the row is gone. The attachments follow last, so no stored row is left pointing at
    // files already released.
    end_claim(ctx, id);
    send::release_outbox(ctx.store.state, input);
    if (sent.ok())
        return {};
    applog::log_line("ERROR", fmt::format("Siuntimas: {}", sent.error->text));
    return fail(sent.error->text);
}

Status send_now(const send::ComposeCtx& ctx, const records::SendInput& input) {
    auto refused = [](Error error) -> Status {
        applog::log_line("ERROR", fmt::format("Siuntimas: {}", error.text));
        return error;
    };
    if (text::trim(input.to).empty())
        return refused(Error{"Nenurodytas gavėjas"});
    state::AppState& state = ctx.store.state;
    const std::string account = accounts::current_account(ctx.store).id;
    // A negative clock is raised to 0, so the row's time does not start below zero.
    const std::int64_t now = std::max<std::int64_t>(0, state::mailbox_now_ms(state.mailbox));
    // Attachments are held before the insert because the row stores the held input, not the
    // caller's. If the insert fails they are released again.
    auto held = send::hold_attachments(state, account, input);
    if (!held)
        return refused(std::move(held).take_error());
    db::DbHandle db = accounts::current_db(ctx.store);
    // The row's time is now, but a round takes an "undo_send" row only kUndoMarginMs later, which
    // leaves room for the claim below.
    auto id = db::insert_scheduled(*db, "undo_send", now, records::send_input_json(*held),
                                   send::send_label(input));
    if (!id) {
        send::release_outbox(state, *held);
        return refused(std::move(id).take_error());
    }
    test_env::kill_point("queued");
    auto claimed = claim_for_run(ctx, *id);
    if (!claimed || !*claimed)
        return refused(claimed ? Error{kBusyText} : std::move(claimed).take_error());
    test_env::kill_point("claimed");
    return run_claimed_send(ctx, *id, *held);
}

Result<std::int64_t> send_delayed(Runtime& runtime, platform::AppHandle app,
                                  const send::ComposeCtx& active, const records::SendInput& input,
                                  std::int64_t delay_ms) {
    if (text::trim(input.to).empty())
        return fail("Nenurodytas gavėjas");
    state::AppState& state = active.store.state;
    const std::string account = accounts::current_account(active.store).id;
    const std::int64_t now = std::max<std::int64_t>(0, state::mailbox_now_ms(state.mailbox));
    // Ties the row to the account by id, so a switch of the active account does not change where
    // it is stored.
    BRINDLET_TRY_ASSIGN(auto scope, accounts::scope_for(accounts::unscoped(state), account));
    BRINDLET_TRY_ASSIGN(records::SendInput held, send::hold_attachments(state, account, input));
    // A delay of 10000 at time 500000 gives a row due at 510000.
    auto id = db::insert_scheduled(*accounts::current_db(scope), "undo_send", now + delay_ms,
                                   records::send_input_json(held), send::send_label(input));
    if (!id) {
        send::release_outbox(state, held);
        return std::move(id).take_error();
    }
    // Has to come before the post: the task removes the entry when it ends, and a quick one could
    // finish first and leave the entry behind.
    register_delayed(state, *id, account);
    DelayedTask task{runtime, std::move(app), state, active.smtp, account, *id, std::move(held)};
    // A zero or negative delay still goes through the task, so the caller gets its id before
    // hearing of the result by event.
    if (delay_ms <= 0)
        runtime.post(std::move(task));
    else
        runtime.post_after(std::chrono::milliseconds(delay_ms), std::move(task));
    return *id;
}

Result<bool> cancel_delayed(const send::ComposeCtx& active, std::int64_t id) {
    state::AppState& state = active.store.state;
    db::DbHandle db = accounts::current_db(active.store);
    if (std::optional<std::string> account = registered_account(state, id)) {
        BRINDLET_TRY_ASSIGN(auto scope, accounts::scope_for(accounts::unscoped(state), *account));
        db = accounts::current_db(scope);
    }
    // Read before the row is taken, since its payload names the attachments to release. If this
    // read fails the cancel still works and only the release is skipped.
    auto rows = db::scheduled_rows(*db);
    BRINDLET_TRY_ASSIGN(bool taken, db::take_scheduled(*db, id));
    if (taken && rows)
        for (const records::ScheduledItem& row : *rows)
            if (row.id == id)
                if (auto input = records::send_input_from_text(row.payload))
                    send::release_outbox(state, *input);
    // The register entry stays for now: the posted task still runs, finds nothing to claim and
    // removes it.
    return taken;
}

} // namespace brindlet::cmd::schedule
