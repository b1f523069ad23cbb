// Mirroring an IMAP account into its store: five roles, new mail, flags and deletions, and
// a folder rebuilt from scratch when its identity changed.
#pragma once

#include "db/db.h"
#include "imap_acc/credentials.h"
#include "imap_acc/session.h"
#include "records/imap_state.h"
#include "records/results.h"
#include "records/views.h"
#include "util/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::imap_acc {

struct ImapSyncReport {
    std::vector<records::MessageRef> new_unread; // empty when refetched
    std::uint64_t changes = 0;
    bool refetched = false;
};

struct SyncRole {
    std::string_view role;
    std::size_t first_fetch;
};
inline constexpr std::array<SyncRole, 5> kSyncRoles{
    {{"inbox", 200}, {"sent", 60}, {"drafts", 30}, {"archive", 60}, {"trash", 30}}};

// Fetched messages are written in batches, each one transaction: up to this many rows or
// body bytes, whichever comes first.
struct BatchLimits {
    std::size_t rows = 500;
    std::size_t bytes = 8 * 1024 * 1024;
};

struct FetchOptions {
    BatchLimits limits;
    // Rows deleted in the first batch's transaction (a folder fetched from scratch).
    std::optional<std::string> clear_prefix;
};

// Connects, walks the roles and saves the state once. Only an inbox failure fails the run
// (nothing saved); other folders' failures keep their old marks. Rows of committed batches
// stay; a failed batch leaves none of its rows and the old last_uid.
Result<ImapSyncReport> imap_sync_account(const ImapCredentials& creds, db::Db& db,
                                         const ImapEnv& env = default_imap_env());

Status imap_sync_folder(ImapSession& session, db::Db& db, records::State& state,
                        const std::string& role, std::size_t first_fetch, ImapSyncReport& report,
                        const BatchLimits& limits = {});

// What a fetch tells of each row it stored; the bodies stay in the store only.
struct StoredMessage {
    records::MessageRef ref;
    bool unread = false;
};

// UID FETCH in chunks of 20, parsed in memory, stored in batches. Returns the stored rows in
// fetch order. A FETCH failure first writes what was parsed; a store failure returns at once.
// The next chunks are fetched on a helper thread and parsed and tokenized for the full-text
// index on three more while the caller writes: the full fetch of bench/imap_bench spent as
// long writing as fetching and parsing together. The fetcher keeps a few commands in flight: one
// after another, the server's turn-around set the rate.
Result<std::vector<StoredMessage>>
imap_fetch_bodies(ImapSession& session, db::Db& db, const std::string& role, std::uint32_t validity,
                  const std::vector<std::uint32_t>& uids, const FetchOptions& options = {});
// The same, one chunk after another on the calling thread: the oracle of the one above.
Result<std::vector<StoredMessage>> imap_fetch_bodies_literal(ImapSession& session, db::Db& db,
                                                             const std::string& role,
                                                             std::uint32_t validity,
                                                             const std::vector<std::uint32_t>& uids,
                                                             const FetchOptions& options = {});

// UID -> labels of the rows "i:{role}:{validity}:…".
Result<std::map<std::uint32_t, std::string>> stored_uid_labels(db::Db& db, const std::string& role,
                                                               std::uint32_t validity);

} // namespace brindlet::imap_acc
