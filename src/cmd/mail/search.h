// What a search found: the server's matches, stored and listed, and excerpts around the hits
// in stored threads.
#pragma once

#include "accounts/scope.h"
#include "records/views.h"
#include "util/result.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::gmail {
class GmailApi;
}

namespace brindlet::cmd::mail {

// The server's matching threads as list rows in the server's order, the missing ones fetched
// and stored first. Gmail pages by 25 through `page`; IMAP answers its finds newest first with
// no next page. A thread that cannot be fetched gives no row; rows stored before a failure stay.
Result<records::SearchPage> search_remote(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                          std::string_view query,
                                          const std::optional<std::string>& page);

// Thread id -> the first excerpt of its texts, newest first, for the first 150 threads;
// threads without a hit (or whose texts cannot be read) have no key.
std::map<std::string, std::string> search_excerpts(const accounts::StoreCtx& ctx,
                                                   const std::vector<std::string>& threads,
                                                   const std::vector<std::string>& terms);

} // namespace brindlet::cmd::mail
