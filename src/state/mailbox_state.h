// The mailbox commands' shared state: the Gmail back-off, the background-sync flag, the
// blocked-list lock, the clock and the slots start-up fills for sign-in.
#pragma once

#include "records/results.h"
#include "records/views.h"
#include "util/result.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace brindlet::state {

// The network that requests to outside addresses (the one-click unsubscribe, signature
// pictures) may reach: how names resolve, which addresses
// count as public, which trust roots apply and how long all hops together may take. Only the
// test host replaces the program's own.
struct OneClickNet {
    std::function<Result<std::vector<sockaddr_storage>>(const std::string& host)> resolve;
    std::function<bool(const sockaddr& address)> address_ok;
    std::string ca_file; // empty: the program's trust setting
    std::chrono::milliseconds timeout{20'000};
};

struct MailboxState {
    // Seconds `sync` refuses after a Gmail rate limit, and the epoch millisecond it ends at.
    std::atomic<std::int64_t> backoff_seconds{0};
    std::atomic<std::int64_t> backoff_until_ms{0};

    // Set while a `sync_others` runs; taken by exchange so only one runs.
    std::atomic<bool> sync_others_running{false};

    // Spans the read-change-write of the blocked-sender list.
    std::mutex blocked_lock;

    // Epoch milliseconds; empty means the system clock.
    std::function<std::int64_t()> clock;

    // Access token for the account's secret key. Empty: "Neprisijungta prie Gmail".
    std::function<Result<std::string>(const std::string& key)> google_token;
    // Drops the cached and stored token of that key. Empty: nothing happens.
    std::function<void(const std::string& key)> forget_google_token;
    // A sign-in code or link in the message. Empty: none is found.
    std::function<std::optional<records::CodeItem>(const records::MessageView& message)>
        detect_login_code;

    // Set by start-up; the one-click unsubscribe fails while it is unset.
    OneClickNet one_click;

    // Account id ":" message id -> the message's unsubscribe ways (none: it offers nothing).
    // Held for one lookup or one insertion, never across a request.
    std::mutex unsubscribe_cache_lock;
    std::map<std::string, std::optional<records::UnsubMethod>> unsubscribe_cache;

    // Detached label tasks still running; tests wait for them to end.
    std::mutex background_lock;
    std::condition_variable background_idle;
    int background_running = 0;
};

// The slots with their empty behaviour.
std::int64_t mailbox_now_ms(const MailboxState& mailbox);
Result<std::string> mailbox_google_token(const MailboxState& mailbox, const std::string& key);
void mailbox_forget_google_token(const MailboxState& mailbox, const std::string& key);
std::optional<records::CodeItem> mailbox_detect_login_code(const MailboxState& mailbox,
                                                           const records::MessageView& message);

} // namespace brindlet::state
