// The process-wide data of composing and sending: which delayed sends wait and for which
// account, and the scheduled rows this run has claimed.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace brindlet::state {

// Each lock guards the fields between it and the lock before; never hold two at once.
struct ComposeState {
    // "undo_send" row id -> the account that queued it; a later send of the same id wins.
    std::map<std::int64_t, std::string> delayed_sends;
    std::mutex delayed_sends_lock;

    // (account id, row id) of the scheduled rows claimed by this run, and the accounts whose
    // stale claims and outbox folders this run has already looked at.
    std::multiset<std::pair<std::string, std::int64_t>> claims;
    std::set<std::string> swept_accounts;
    std::mutex claims_lock;
};

} // namespace brindlet::state
