// The role-to-folder map of an IMAP account and its per-folder bookkeeping (setting
// `imap_state` in the account's own database).
#pragma once

#include "db/db.h"
#include "imap_acc/session.h"
#include "records/imap_state.h"
#include "util/result.h"

#include <map>
#include <string>
#include <vector>

namespace brindlet::imap_acc {

using RoleNames = std::map<std::string, std::string>; // role -> server folder name

// The pure core of role detection over the LIST answer in the server's order.
RoleNames detect_roles(const std::vector<ListEntry>& entries);
// LIST "" "*" and detect_roles; the error is "IMAP klaida: {}".
Result<RoleNames> detect_folder_roles(ImapSession& session);

// The folder of a role: detects the roles while `names` is empty, creates "Sent", "Trash",
// "Drafts" or "Archive" when the role has none, and fails with "Nėra aplanko „{}“" for any
// other role. A CREATE refused because the folder exists, or whose name LIST then shows,
// counts as done. The caller saves the state.
Result<std::string> folder_for_role(ImapSession& session, records::State& state,
                                    const std::string& role);

// Never fails: missing, unreadable or broken text is an empty State.
records::State load_imap_state(db::Db& db);
// The same, but a failed read is "DB klaida: {}": for a caller that writes back what it read or
// fetches from the folder marks, where an empty State would refetch or drop every folder.
Result<records::State> read_imap_state(db::Db& db);

// Merges this run's changes into the stored state and writes it. `loaded` is what the run
// loaded at its start: only names and folder marks that differ from it are applied, over a
// fresh read, and for the same folder name and validity the larger last_uid wins, so two
// operations on one account never undo each other's folders. Serialised per database by a
// mutex that is taken before the database's own lock and with no other lock inside.
// On failure the stored state is unchanged.
Status save_imap_state(db::Db& db, const records::State& loaded, const records::State& state);

} // namespace brindlet::imap_acc
