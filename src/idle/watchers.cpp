/*
 * Watches mail accounts from detached threads that hold IMAP IDLE sessions one after another. sync
 * compares the account list with the map of stop flags, raises the flags of accounts that are gone
 * and starts threads for new ones. A thread goes from run into watcher_loop, which looks up the
 * account, gets credentials, runs a session and backs off after a failure. The map and the thread
 * count share lock_, and a thread leaves by removing its own entry and lowering the count that
 * stop_all waits for. Threads use `this`, so the object must outlive them.
 */
#include "idle/watchers.h"

#include "db/settings.h"
#include "log/log.h"
#include "state/app_state.h"
#include "util/bounded_gather.h"
#include "util/text.h"

#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <pthread.h>
#include <shared_mutex>
#include <system_error>
#include <thread>

namespace brindlet::idle {
namespace {

constexpr std::string_view kNoIdle = "IMAP serveris nepalaiko IDLE";

// Capability names are case-insensitive.
bool has_idle(const std::vector<std::string>& capabilities) {
    return std::any_of(capabilities.begin(), capabilities.end(),
                       [](const std::string& name) { return text::iequals_ascii(name, "IDLE"); });
}

} // namespace

std::vector<Account> imap_watch_accounts(const Store& store) {
    std::vector<Account> out;
    for (const auto& account : store.accounts)
        if (account.kind == AccountKind::imap && !account.email.empty())
            out.push_back(account);
    return out;
}

Status imap_idle_session(const imap_acc::ImapCredentials& creds, const std::atomic<bool>& stop,
                         const imap_acc::ImapEnv& env, const IdleTiming& timing,
                         const std::function<void()>& changed) {
    BRINDLET_TRY_ASSIGN(imap_acc::ImapSession session, imap_acc::ImapSession::connect(creds, env));
    BRINDLET_TRY_ASSIGN(auto capabilities, session.capability());
    if (!has_idle(capabilities)) {
        session.logout();
        return fail(std::string(kNoIdle));
    }
    BRINDLET_TRY(session.examine("INBOX"));
    for (;;) {
        // The flag is not looked at while idle_wait blocks, so a stop may take effect only after
        // the full wait, 540 seconds by default.
        if (stop.load()) {
            session.logout();
            return {};
        }
        BRINDLET_TRY(session.idle_start());
        BRINDLET_TRY_ASSIGN(auto wake, session.idle_wait(timing.idle_wait));
        BRINDLET_TRY(session.idle_done());
        // A change seen after the stop was requested is not reported, since the account may
        // already be gone.
        if (wake == imap_acc::IdleWake::changed && !stop.load())
            changed();
    }
}

IdleWatchers::IdleWatchers(platform::AppHandle app, WatchOptions options)
    : app_(std::move(app)), options_(std::move(options)) {}

Clock& IdleWatchers::clock() const {
    return options_.clock ? *options_.clock : steady_clock();
}

void IdleWatchers::sleep(Clock::duration d) const {
    if (options_.sleep)
        options_.sleep(d);
    else
        clock().sleep_for(d);
}

void IdleWatchers::log(std::string_view message) const {
    if (options_.log)
        options_.log("ERROR", message);
    else
        applog::log_line("ERROR", message);
}

void IdleWatchers::sync() {
    auto state = app_.state ? app_.state->get<state::AppState>() : nullptr;
    if (!state)
        return;
    std::vector<std::string> ids;
    {
        // This inner block releases the store lock before lock_ is taken below; merging the two
        // scopes would hold both at once.
        std::shared_lock read(state->store_lock);
        for (const auto& account : imap_watch_accounts(state->store))
            ids.push_back(account.id);
    }
    std::lock_guard guard(lock_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (std::find(ids.begin(), ids.end(), it->first) == ids.end()) {
            // The thread shares ownership of the flag and still sees the stop after the entry is
            // erased. If the account comes back before that thread ends, it gets a fresh flag and
            // a second thread.
            it->second->store(true);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& id : ids) {
        if (entries_.contains(id))
            continue;
        auto flag = std::make_shared<std::atomic<bool>>(false);
        entries_.emplace(id, flag);
        try {
            std::thread([this, id, flag] { run(id, flag); }).detach();
            // Even a thread that finishes at once needs lock_, held here, to lower the count, so
            // the increment comes first.
            ++live_;
        } catch (const std::system_error&) {
            // The entry stays, so no new attempt is made while the account stays listed.
        }
    }
}

std::vector<std::string> IdleWatchers::watched() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> out;
    for (const auto& [id, flag] : entries_)
        out.push_back(id);
    return out;
}

void IdleWatchers::stop_all() {
    std::unique_lock guard(lock_);
    for (auto& [id, flag] : entries_)
        flag->store(true);
    entries_.clear();
    // The wait releases lock_ so that ending threads can lower the count. A sync in the meantime
    // would start watchers whose flags are not raised, so it must not run alongside.
    ended_.wait(guard, [&] { return live_ == 0; });
}

bool IdleWatchers::find_account(const std::string& id, Account& out) const {
    auto state = app_.state ? app_.state->get<state::AppState>() : nullptr;
    if (!state)
        return false;
    std::shared_lock read(state->store_lock);
    for (const auto& account : imap_watch_accounts(state->store)) {
        if (account.id == id) {
            out = account;
            return true;
        }
    }
    return false;
}

// The account's own trimmed name comes first, then the "user_name" setting, then an empty string.
std::string IdleWatchers::display_name(const Account& account) const {
    std::string_view name = text::trim(account.name);
    if (!name.empty())
        return std::string(name);
    auto state = app_.state ? app_.state->get<state::AppState>() : nullptr;
    if (!state || !state->main_db)
        return {};
    return db::db_get_setting(*state->main_db, "user_name").value_or("");
}

Result<imap_acc::ImapCredentials> IdleWatchers::credentials_for(const Account& account) const {
    if (options_.credentials)
        return options_.credentials(account, display_name(account));
    auto state = app_.state ? app_.state->get<state::AppState>() : nullptr;
    if (!state)
        return fail("Dėžutė ne IMAP");
    return imap_acc::imap_credentials(*state, account, display_name(account));
}

void IdleWatchers::run(std::string id, StopFlag flag) {
    // OS thread names hold 15 bytes.
    const std::string name = ("imap-idle-" + id).substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
    // Token calls and nested blocking work run inline on this thread.
    detail::BlockingJobMark mark;
    watcher_loop(id, flag);
    std::lock_guard guard(lock_);
    // A newer watcher of the same id keeps its entry.
    if (auto it = entries_.find(id); it != entries_.end() && it->second == flag)
        entries_.erase(it);
    --live_;
    ended_.notify_all();
}

void IdleWatchers::watcher_loop(const std::string& id, const StopFlag& flag) {
    const IdleTiming& t = options_.timing;
    auto backoff = t.first_backoff;
    bool first_attempt = true;
    while (!flag->load()) {
        Account account;
        // Looked up anew on each attempt, so changed account data takes effect with the next
        // session, and a vanished account ends the thread even before its flag is raised.
        if (!find_account(id, account))
            return;
        const auto started = clock().now();
        Status outcome;
        auto creds = credentials_for(account);
        if (!creds) {
            outcome = std::move(creds).take_error();
        } else if (options_.session) {
            outcome = options_.session(*creds, *flag);
        } else {
            auto windows = app_.windows;
            const std::string payload = nlohmann::json(id).dump();
            outcome = imap_idle_session(
                *creds, *flag, options_.env ? options_.env() : imap_acc::default_imap_env(), t,
                [&] {
                    if (windows)
                        (void)windows->emit("imap-changed", payload);
                });
        }
        if (outcome.ok())
            return;
        // Recognized by its exact text, so a replacement session must return the same words to
        // reach this branch.
        if (outcome.error() == kNoIdle) {
            log(fmt::format("IDLE ({}): {} – tikrinama periodiškai", account.email,
                            outcome.error()));
            // The thread stays alive only to keep its map entry; if it returned, the next sync
            // would start a new watcher and connect to the same server again.
            while (!flag->load())
                sleep(t.unsupported_poll);
            return;
        }
        const auto lasted =
            std::chrono::duration_cast<std::chrono::seconds>(clock().now() - started);
        const bool long_session = lasted >= t.long_session;
        // With the default timing, repeated short failures wait 15, 30, 60, 120, 240, 480 and then
        // 600 seconds. A session that lasted at least 301 seconds puts the wait back to 15, and
        // its error is logged; other repeats stay out of the log.
        const auto wait = long_session ? t.first_backoff : backoff;
        if (first_attempt || long_session)
            log(fmt::format("IDLE ({}): {}", account.email, outcome.error()));
        // Sleeping in slices of backoff_poll lets a raised flag end the wait after about one
        // slice; min keeps the last slice from overshooting.
        for (auto left = wait; left.count() > 0 && !flag->load(); left -= t.backoff_poll)
            sleep(std::min(left, t.backoff_poll));
        backoff = std::min(wait * 2, t.backoff_ceiling);
        first_attempt = false;
    }
}

} // namespace brindlet::idle
