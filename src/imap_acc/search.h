// Full-text search on the server for an IMAP account; finds not yet stored are fetched.
#pragma once

#include "db/db.h"
#include "imap_acc/credentials.h"
#include "imap_acc/session.h"
#include "util/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace brindlet::imap_acc {

// Double quotes, backslashes and control characters removed.
std::string sanitize_search_query(std::string_view query);

// Thread ids, newest first, each once. Searches inbox, sent and archive (those with a folder
// and a mark whose validity still holds), at most 40 finds each. Rows stored before a
// failure stay.
Result<std::vector<std::string>> imap_search(std::string_view query, const ImapCredentials& creds,
                                             db::Db& db, const ImapEnv& env = default_imap_env());

} // namespace brindlet::imap_acc
