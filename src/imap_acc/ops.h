// Work on single threads and messages of an IMAP account, each on its own connection: thread
// actions, fetches by attachment position, the header block, older pages, deleting one
// message and the account probe. Each blocks; the asynchronous forms run it on the blocking
// pool. A failure leaves what was done before it (nothing is rolled back).
#pragma once

#include "db/db.h"
#include "imap_acc/credentials.h"
#include "imap_acc/session.h"
#include "records/imap_state.h"
#include "util/result.h"
#include "util/runtime.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::imap_acc {

// "Aplankas pasikeitė – sinchronizuok iš naujo": the folder's UIDVALIDITY is not the one in
// the ids, so their UIDs may name other messages.
Error folder_changed_error();

// The label list with the removals dropped (exactly, every occurrence), empty pieces dropped,
// and each addition appended unless empty or present.
std::string edit_label_list(std::string_view labels, const std::vector<std::string>& add,
                            const std::vector<std::string>& remove);

// Nothing is sent for an empty list. MOVE refused: COPY, STORE \Deleted, UID EXPUNGE, and
// EXPUNGE when UID EXPUNGE is refused. The move answers the new UIDs when the server names them.
Status imap_store_flags(ImapSession& session, const std::vector<std::uint32_t>& uids, bool add,
                        std::string_view flag);
Result<CopiedUids> imap_move_uids(ImapSession& session, const std::vector<std::uint32_t>& uids,
                                  const std::string& target);

struct GroupRow {
    std::string id;
    std::uint32_t validity = 0;
    std::uint32_t uid = 0;
    std::string labels;
};
using RoleGroups = std::map<std::string, std::vector<GroupRow>>;

Status imap_apply_flags(const RoleGroups& groups, const std::optional<std::string>& newest,
                        db::Db& db, ImapSession& session, records::State& state, bool newest_only,
                        bool add, std::string_view flag, std::string_view label);
Status imap_move_messages(const RoleGroups& groups, bool unread, db::Db& db, ImapSession& session,
                          records::State& state, const std::vector<std::string>& sources,
                          const std::string& target);

// Whether the server still holds, in the folder of `role`, the thread's messages the store
// places there; false when the store places none there.
Result<bool> imap_thread_in_folder(const std::string& thread_id, const ImapCredentials& creds,
                                   const std::string& role, db::Db& db,
                                   const ImapEnv& env = default_imap_env());

// "read", "unread", "star", "unstar", "archive", "untrash", "inbox", "trash"; anything else
// fails with "Nežinomas veiksmas: {}" once connected. A moved row takes its server id in the
// target folder (from the move's answer, else by Message-ID at the next action); one that the
// action needs and cannot be found there fails it with "Laiškas nerastas serveryje". The state
// is saved only on success.
Status imap_thread_action(const std::string& thread_id, const ImapCredentials& creds,
                          const std::string& action, db::Db& db, bool unread,
                          const ImapEnv& env = default_imap_env());

// The decoded content of the attachment at that position.
Result<std::string> imap_fetch_message(const std::string& message_id, const ImapCredentials& creds,
                                       const std::string& attachment_id, db::Db& db,
                                       const ImapEnv& env = default_imap_env());
Result<std::string> imap_fetch_headers(const std::string& message_id, const ImapCredentials& creds,
                                       db::Db& db, const ImapEnv& env = default_imap_env());
// Up to `count` messages older than the oldest stored one; the number of rows stored.
Result<std::size_t> imap_fill_folder(const ImapCredentials& creds, const std::string& role,
                                     db::Db& db, std::size_t count,
                                     const ImapEnv& env = default_imap_env());
// The stored row is the caller's to delete.
Status imap_delete_message(const std::string& message_id, const ImapCredentials& creds, db::Db& db,
                           const ImapEnv& env = default_imap_env());
// The IMAP half of the account probe: log in and SELECT INBOX.
Status imap_probe(const ImapCredentials& creds, const ImapEnv& env = default_imap_env());

// The asynchronous forms, for worker-pool tasks.
Status apply_imap_action(Runtime& runtime, std::string thread_id, ImapCredentials creds,
                         std::string action, db::DbHandle db, bool unread);
Status imap_op_async(Runtime& runtime, std::string thread_id, ImapCredentials creds,
                     std::string action, db::DbHandle db, bool unread);
Status delete_imap_message(Runtime& runtime, std::string message_id, ImapCredentials creds,
                           db::DbHandle db);

} // namespace brindlet::imap_acc
