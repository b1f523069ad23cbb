/*
 * Synchronises the active account on request and the other accounts one by one, through the same
 * gmail_sync and imap_sync helpers. The mailbox state is shared: it holds the token slot, the
 * back-off and the flag that keeps background runs from overlapping. The active path checks the
 * back-off before doing anything and lengthens or resets it by the outcome; the background path
 * leaves it alone. In both paths the blocked-sender sweep gets the new mail before it is counted
 * or announced.
 */
#include "cmd/mail/sync.h"

#include "accounts/settings.h"
#include "accounts/store.h"
#include "cmd/invites/backfill.h"
#include "cmd/mail/announce.h"
#include "cmd/mail/blocked.h"
#include "db/messages.h"
#include "db/settings.h"
#include "folders/assign.h"
#include "imap_acc/credentials.h"
#include "imap_acc/sync.h"
#include "log/log.h"
#include "secrets/secret_store.h"
#include "shell/notify_rules.h"
#include "state/app_state.h"
#include "sync/incremental.h"
#include "util/bounded_gather.h"
#include "util/text.h"

#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <shared_mutex>

namespace brindlet::cmd::mail {

namespace {

constexpr std::int64_t kFirstBackoff = 60;
constexpr std::int64_t kLongestBackoff = 900;

// Whole seconds, the fraction dropped; a clock before the epoch reads as 0.
std::int64_t now_seconds(const state::MailboxState& mailbox) {
    return std::max<std::int64_t>(0, state::mailbox_now_ms(mailbox) / 1000);
}

// Bears the same kind as a limit met during a sync, so a caller can treat both alike.
Error backoff_refusal(std::int64_t remaining) {
    return fail(fmt::format("{} Gmail laikinai riboja užklausas – kitas bandymas po {} s",
                            "[gmail-limit]", remaining),
                ErrorKind::rate_limit);
}

// Repeated limits wait 60, 120, 240, 480 and then 900 seconds, as 960 is cut to the longest. The
// wait counts from `now`, which the caller took when the sync began.
void lengthen_backoff(state::MailboxState& mailbox, std::int64_t now) {
    const std::int64_t current = mailbox.backoff_seconds.load();
    // After a success the stored length is 0, which is below 31 and so starts again at 60 instead
    // of doubling nothing.
    const std::int64_t next = current < 31 ? kFirstBackoff : std::min(current * 2, kLongestBackoff);
    mailbox.backoff_seconds.store(next);
    // The deadline is kept in milliseconds: now 1000 and a wait of 60 store 1060000.
    mailbox.backoff_until_ms.store((now + next) * 1000);
}

records::SyncResult from_imap(imap_acc::ImapSyncReport report) {
    records::SyncResult result;
    result.changed = report.changes;
    result.new_mail = std::move(report.new_unread);
    result.full = report.refetched;
    return result;
}

// The blocking work borrows the credentials and the database by reference; both must outlive the
// wait for its report.
Result<records::SyncResult> imap_sync(Runtime& runtime, const imap_acc::ImapCredentials& creds,
                                      db::Db& db) {
    BRINDLET_TRY_ASSIGN(
        auto report, run_blocking(runtime, [&] { return imap_acc::imap_sync_account(creds, db); }));
    return from_imap(std::move(report));
}

// Passes a clock and not a fixed time, so the sync can read the current second at any point of a
// long run.
Result<records::SyncResult> gmail_sync(const gmail::GmailApi& api, const std::string& token,
                                       const std::string& address, db::Db& db,
                                       const state::MailboxState& mailbox) {
    return sync::incremental_sync(api, token, address, db,
                                  [&mailbox] { return now_seconds(mailbox); });
}

// The Gmail address of an account: "main" keeps its own in its database's `account_email`.
std::string gmail_address(state::AppState& state, const Account& account) {
    // Only the main account with no address of its own falls back to the setting; if that is
    // missing or unreadable the address is empty.
    if (account.email.empty() && account.id == accounts::kMainId)
        return db::db_get_setting(*state.main_db, "account_email").value_or("");
    return account.email;
}

Result<records::SyncResult> sync_gmail_account(const accounts::StoreCtx& ctx,
                                               const gmail::GmailApi& api, std::int64_t now) {
    state::MailboxState& mailbox = ctx.state.mailbox;
    const Account account = accounts::current_account(ctx);
    const std::string key = secrets::secret_key_for(account);
    // Without a token the call ends here, with no log line and the back-off unchanged.
    BRINDLET_TRY_ASSIGN(auto token, state::mailbox_google_token(mailbox, key));
    db::DbHandle db = accounts::current_db(ctx);
    auto synced = gmail_sync(api, token, accounts::get_setting(ctx, "account_email"), *db, mailbox);
    if (!synced) {
        const Error& error = synced.failure();
        applog::log_line("ERROR", fmt::format("Gmail: {}", error.text));
        // A 401 means the token was refused, so it is dropped from its slot; kept, it could be
        // handed out again for the next sync.
        if (error.status == 401)
            state::mailbox_forget_google_token(mailbox, key);
        if (error.kind == ErrorKind::rate_limit)
            lengthen_backoff(mailbox, now);
        return synced;
    }
    // Resets the length, so the next limit starts at 60 again. The deadline needs no reset, since
    // the caller lets a sync start only once it has passed. A failure to sort threads into folders
    // by label is ignored and the sync still counts as done.
    mailbox.backoff_seconds.store(0);
    (void)folders::assign_threads_from_labels(*db);
    return synced;
}

Result<records::SyncResult> sync_imap_account(const accounts::StoreCtx& ctx,
                                              const gmail::GmailApi& api) {
    // Missing credentials go back to the caller unlogged; a failed synchronisation is logged and
    // then returned.
    BRINDLET_TRY_ASSIGN(auto creds, imap_acc::current_imap_credentials(ctx));
    auto synced = imap_sync(api.runtime(), creds, *accounts::current_db(ctx));
    if (!synced)
        applog::log_line("ERROR", fmt::format("IMAP sinchronizacija: {}", synced.failure().text));
    return synced;
}

// A sign-in code or link in the one new message; none for several or an unreadable row.
std::optional<records::CodeItem> login_code_of(const accounts::StoreCtx& ctx,
                                               const std::vector<records::MessageRef>& mail) {
    if (mail.size() != 1)
        return std::nullopt;
    auto row = db::get_message(*accounts::current_db(ctx), mail.front().id);
    // Covers both a failed read and a message no longer in the store.
    if (!row || !*row)
        return std::nullopt;
    return state::mailbox_detect_login_code(ctx.state.mailbox, **row);
}

// Clears the running flag on every way out.
struct RunningFlag {
    // Refers to the flag in the application state, which must outlive this guard.
    std::atomic<bool>& flag;
    ~RunningFlag() { flag.store(false); }
};

// The IMAP user name of a background sync: the account's name, else the main `user_name`.
std::string background_user_name(state::AppState& state, const Account& account) {
    // A name made only of blanks counts as missing; any other is returned as stored, blanks around
    // it included.
    if (!text::trim(account.name).empty())
        return account.name;
    return db::db_get_setting(*state.main_db, "user_name").value_or("");
}

// Skips (nothing) an account whose token or connection data cannot be had.
std::optional<Result<records::SyncResult>>
sync_in_background(state::AppState& state, const Account& account, const std::string& address,
                   db::Db& db, const gmail::GmailApi& api) {
    // There are three outcomes: nothing means skip in silence, a failure is logged by the caller,
    // and a value brings the new mail.
    if (account.kind == AccountKind::gmail) {
        auto token = state::mailbox_google_token(state.mailbox, secrets::secret_key_for(account));
        if (!token)
            return std::nullopt;
        return gmail_sync(api, *token, address, db, state.mailbox);
    }
    auto creds = imap_acc::imap_credentials(state, account, background_user_name(state, account));
    if (!creds)
        return std::nullopt;
    return imap_sync(api.runtime(), *creds, db);
}

} // namespace

Result<records::SyncResult> sync_active_account(const accounts::StoreCtx& ctx,
                                                platform::AppHandle& app,
                                                const gmail::GmailApi& api) {
    state::AppState& state = ctx.state;
    // One clock reading serves both the check here and the next deadline, if this sync runs into a
    // limit.
    const std::int64_t now = now_seconds(state.mailbox);
    // With a deadline of 1060000 ms and now at 1030, 30 seconds remain and the sync is refused; at
    // 1060 the rest is 0 and it runs.
    const std::int64_t remaining = state.mailbox.backoff_until_ms.load() / 1000 - now;
    if (remaining > 0)
        return backoff_refusal(remaining);

    // A failure returns from here, so the sweep, the announcements and the backfill follow only a
    // successful sync.
    BRINDLET_TRY_ASSIGN(auto result, accounts::current_account_kind(ctx) == AccountKind::gmail
                                         ? sync_gmail_account(ctx, api, now)
                                         : sync_imap_account(ctx, api));

    // Has to come before the code lookup and the announcements, which work from the list as the
    // sweep leaves it.
    apply_blocked_senders(ctx, api, result.new_mail);
    const nlohmann::json prefs = shell::read_prefs(*state.main_db);
    const bool allowed = notifications_on(prefs);
    // Looked for even with notifications off; the preference decides only whether anything is
    // announced.
    const auto code = login_code_of(ctx, result.new_mail);
    if (allowed) {
        // A found code replaces the ordinary announcement, so one message does not raise two.
        if (code)
            announce_code(state, app, *code);
        else
            announce_new_mail(state, app, *accounts::current_db(ctx), prefs, result.new_mail);
    }
    start_invites_backfill(app, api.runtime());
    return result;
}

std::int64_t sync_other_accounts(state::AppState& state, platform::AppHandle& app,
                                 const gmail::GmailApi& api) {
    // exchange sets the flag and returns its former value in one step, so of two simultaneous
    // calls just one goes on.
    if (state.mailbox.sync_others_running.exchange(true))
        return 0;
    // Created only after the flag was won; made earlier, a refused call would clear the flag of
    // the run still going.
    RunningFlag running{state.mailbox.sync_others_running};

    Store store;
    {
        // The accounts are copied under the lock, which is then released so that slow network work
        // does not hold it. A change of accounts during the run is not seen until the next one.
        std::shared_lock guard(state.store_lock);
        store = state.store;
    }
    const nlohmann::json prefs = shell::read_prefs(*state.main_db);
    const bool allowed = notifications_on(prefs);

    std::int64_t total = 0;
    for (const Account& account : store.accounts) {
        if (account.id == store.active)
            continue;
        auto db = accounts::account_db(state, account);
        if (!db)
            continue;
        const std::string address = gmail_address(state, account);
        auto synced = sync_in_background(state, account, address, **db, api);
        if (!synced)
            continue;
        // One account's failure is logged and the loop goes on to the next.
        if (!*synced) {
            applog::log_line("ERROR", fmt::format("Foninė sinchronizacija ({}): {}", address,
                                                  synced->failure().text));
            continue;
        }
        auto new_mail = std::move(synced->value().new_mail);
        // Scopes the sweep to this account and its database; the plain state would point it at the
        // active one.
        const accounts::StoreCtx scoped{state, accounts::AccountScope{account, *db}};
        apply_blocked_senders(scoped, api, new_mail);
        // Counted after the sweep and regardless of the notification setting.
        total += static_cast<std::int64_t>(new_mail.size());
        if (allowed && !new_mail.empty()) {
            // The announcement names the account by its trimmed name, or by its address when the
            // name is blank.
            const auto name = text::trim(account.name);
            announce_new_mail(state, app, **db, prefs, new_mail,
                              name.empty() ? address : std::string(name));
        }
    }
    return total;
}

} // namespace brindlet::cmd::mail
