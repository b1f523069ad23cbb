// One thread per IMAP-kind account with an address keeps an IDLE open on INBOX and emits
// "imap-changed" with the account id when the server reports a change.
#pragma once

#include "imap_acc/credentials.h"
#include "imap_acc/session.h"
#include "platform/app_handle.h"
#include "records/accounts.h"
#include "util/result.h"
#include "util/runtime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::idle {

struct IdleTiming {
    std::chrono::seconds supervisor_period{60};
    std::chrono::seconds first_backoff{15};
    std::chrono::seconds backoff_ceiling{600};
    std::chrono::seconds long_session{301}; // resets the back-off
    // The IDLE wait ignores the 90 s read time-out; only the line read after it has one.
    std::chrono::seconds idle_wait{540};
    std::chrono::seconds unsupported_poll{60};
    std::chrono::seconds backoff_poll{1};
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// What a watcher reaches; every part can be replaced by tests.
struct WatchOptions {
    IdleTiming timing;
    Clock* clock = nullptr;                                      // null: the steady clock
    std::function<void(Clock::duration)> sleep;                  // empty: clock->sleep_for
    std::function<void(std::string_view, std::string_view)> log; // empty: the program log
    std::function<imap_acc::ImapEnv()> env;                      // empty: default_imap_env
    // The credentials of an account with the display name; empty: imap_credentials.
    std::function<Result<imap_acc::ImapCredentials>(const Account&, const std::string&)>
        credentials;
    // One IDLE session until the flag is set; empty: imap_idle_session.
    std::function<Status(const imap_acc::ImapCredentials&, const std::atomic<bool>& stop)> session;
};

// The accounts watched: kind imap with an address, in list order.
std::vector<Account> imap_watch_accounts(const Store& store);

// One session: CAPABILITY (no IDLE: "IMAP serveris nepalaiko IDLE"), EXAMINE INBOX, then
// IDLE cycles until `stop`; `changed` runs once per cycle that saw a change.
Status imap_idle_session(const imap_acc::ImapCredentials& creds, const std::atomic<bool>& stop,
                         const imap_acc::ImapEnv& env, const IdleTiming& timing,
                         const std::function<void()>& changed);

// The account id -> stop flag map and its threads. The map's lock is never held with the
// account list's.
class IdleWatchers {
public:
    IdleWatchers(platform::AppHandle app, WatchOptions options);
    IdleWatchers(const IdleWatchers&) = delete;
    IdleWatchers& operator=(const IdleWatchers&) = delete;

    // Starts a watcher for each watched account without one and stops those of accounts gone.
    void sync();
    std::vector<std::string> watched() const;
    // Sets every flag and waits for the threads to end (tests, shutdown).
    void stop_all();

private:
    void run(std::string id, StopFlag flag);
    void watcher_loop(const std::string& id, const StopFlag& flag);
    bool find_account(const std::string& id, Account& out) const;
    std::string display_name(const Account& account) const;
    Result<imap_acc::ImapCredentials> credentials_for(const Account& account) const;
    Clock& clock() const;
    void sleep(Clock::duration d) const;
    void log(std::string_view message) const;

    platform::AppHandle app_;
    WatchOptions options_;
    mutable std::mutex lock_;
    std::map<std::string, StopFlag> entries_;
    std::size_t live_ = 0;
    std::condition_variable ended_;
};

} // namespace brindlet::idle
