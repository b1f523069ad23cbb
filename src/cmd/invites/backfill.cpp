/*
 * Looks for calendar invitations in the mailbox in the background and loads them, so that the
 * front end can be told about new ones. The starter claims a running flag in the shared state and
 * posts a task; the task first fetches matching Gmail messages into the database, then loads
 * candidates from there. The flag has to be released on every way out, or no later scan could
 * start.
 */
#include "cmd/invites/backfill.h"

#include "auth/google_tokens.h"
#include "cmd/invites/calendar_env.h"
#include "cmd/invites/load.h"
#include "db/invites.h"
#include "db/settings.h"
#include "gmail/api_base.h"
#include "gmail/ops.h"
#include "gmail/request.h"
#include "log/log.h"
#include "platform/app_handle.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "sync/pipeline.h"
#include "util/http.h"
#include "util/runtime.h"

namespace brindlet::cmd {
namespace invites {
namespace {

// One day longer than the search below, so a message at its 45-day edge is still a candidate. The
// LL matters: 46 days are 3,974,400,000 ms, more than a 32-bit int holds.
constexpr std::int64_t kCandidateDaysMs = 46LL * 86'400'000;
constexpr std::int64_t kCandidates = 30;
constexpr std::uint32_t kSearchIds = 50;
constexpr const char* kSearch = "newer_than:45d filename:ics";
constexpr const char* kSearchedKey = "invites_backfill";

struct ClearFlag {
    state::AppState& state;
    ~ClearFlag() { state.calendar.backfill_running.store(false); }
};

// Stores the searched messages once per account; a failure leaves the search for next time.
void search_once(const CalendarEnv& env) {
    db::Db& db = *accounts::current_db(env.ctx);
    if (accounts::current_account_kind(env.ctx) == AccountKind::imap ||
        !db::db_get_setting(db, kSearchedKey).value_or("").empty())
        return;
    auto token = auth::gmail_access_token(env.ctx, env.secrets);
    if (!token)
        return;
    auto ids = gmail::list_message_ids(env.gmail, *token, kSearch, std::nullopt, kSearchIds);
    if (!ids)
        return;
    // The mark that ends the searching is set only after this succeeds; every earlier return
    // leaves it unset.
    if (auto stored = sync::store_missing_messages(env.gmail, *token, *ids, db, false); !stored) {
        applog::log_line("WARN", "Kvietimų paieška neišsaugota: " + stored.error());
        return;
    }
    (void)db::db_set_setting(db, kSearchedKey, "1");
}

} // namespace

void invites_backfill_task(platform::AppHandle& app, const CalendarEnv& env) {
    // Declared first, so the early returns and an exception below clear the flag as well.
    ClearFlag guard{env.state()};
    auto scoped = accounts::scope_for(env.ctx, std::nullopt);
    if (!scoped)
        return;
    // Uses the scope fixed above, so a switch of account during the scan cannot send its reads and
    // writes to another mailbox.
    const CalendarEnv pinned{std::move(*scoped), env.secrets, env.gmail, env.api,
                             env.random,         env.now_ms};
    const std::string noted = accounts::current_account(pinned.ctx).id;
    search_once(pinned);
    auto candidates = db::invite_candidate_ids(*accounts::current_db(pinned.ctx),
                                               env.now_ms() - kCandidateDaysMs, kCandidates);
    if (!candidates)
        return;
    bool changed = false;
    for (const std::string& id : *candidates) {
        // Asks for the active account afresh, unlike the pinned scope. Invitations loaded before a
        // switch are still announced below.
        if (accounts::current_account(accounts::unscoped(env.state())).id != noted)
            break;
        // The load stands left of the "||"; the other way round, the first success would skip all
        // later loads.
        changed = load_invite(pinned, id, true).ok() || changed;
    }
    if (changed && app.windows)
        (void)app.windows->emit("invites-changed", "null");
}

} // namespace invites

void start_invites_backfill(platform::AppHandle& app, Runtime& runtime) {
    std::shared_ptr<state::AppState> state =
        app.state ? app.state->get<state::AppState>() : nullptr;
    // The exchange tests and sets the flag in one step, so of two simultaneous callers only one
    // goes on.
    if (!state || state->calendar.backfill_running.exchange(true))
        return;
    // The task holds the state through a shared pointer, while the runtime is only referenced and
    // must outlive it. The failure callback covers an exception thrown before the guard in
    // invites_backfill_task exists.
    runtime.post(
        [app, state, &runtime]() mutable {
            const gmail::GmailApi gmail(gmail::gmail_api_base(), http::shared_client(), runtime);
            const calendar::CalendarApi api(gmail, calendar::calendar_events_url());
            const invites::CalendarEnv env{
                accounts::unscoped(*state), secrets::process_secrets(), gmail, api,
                gmail::system_random(),     invites::system_now_ms};
            invites::invites_backfill_task(app, env);
        },
        [state](const std::string&) { state->calendar.backfill_running.store(false); });
}

} // namespace brindlet::cmd
