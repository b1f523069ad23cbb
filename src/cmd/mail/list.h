// The read-only thread and message questions of the front end, answered from the store.
#pragma once

#include "accounts/scope.h"
#include "records/views.h"
#include "util/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::cmd::mail {

// The longest search a list takes, in characters and in words; the page's search box keeps the
// same limit.
inline constexpr std::size_t kLargestSearchChars = 1000;
inline constexpr std::size_t kLargestSearchTerms = 64;
inline constexpr const char* kSearchTooLong =
    "Paieška per ilga: daugiausia 1000 simbolių ir 64 žodžiai";

// At most 100 rows of the unified-view accounts, newest first, each thread once. A database
// that will not open is left out; a failed query fails the whole answer.
Result<std::vector<records::UnifiedThreadRow>> list_unified(state::AppState& state,
                                                            std::string_view folder,
                                                            std::string_view search,
                                                            std::optional<std::int64_t> before);

// At most 100 rows of the scoped account. Both lists answer kSearchTooLong past the limit.
Result<std::vector<records::ThreadRow>> list_messages(const accounts::StoreCtx& ctx,
                                                      std::string_view folder,
                                                      std::string_view search,
                                                      std::optional<std::int64_t> before);

// How many threads each inbox tab lists for a search, keyed by the tab's folder: the scoped
// account's, or summed over the unified-view accounts (a database that will not open is left
// out, as in list_unified).
using TabCounts = std::map<std::string, std::int64_t>;
Result<TabCounts> search_tab_counts(const accounts::StoreCtx& ctx, std::string_view search);
Result<TabCounts> search_tab_counts_unified(state::AppState& state, std::string_view search);

Result<std::vector<records::ThreadRow>> threads_by_id(const accounts::StoreCtx& ctx,
                                                      const std::vector<std::string>& ids);
Result<std::optional<records::MessageView>> message_local(const accounts::StoreCtx& ctx,
                                                          const std::string& id);
Result<std::vector<records::MessageView>> thread_local_messages(const accounts::StoreCtx& ctx,
                                                                const std::string& thread_id);

// The newest 100 sent bodies without their quoted history, each cut at 1,500 characters.
Result<std::vector<std::string>> sent_texts(const accounts::StoreCtx& ctx);

// The three newest sign-in codes of unread inbox mail of the last 15 minutes.
Result<std::vector<records::CodeItem>> login_codes(const accounts::StoreCtx& ctx);

// "UNREAD" dropped from a comma-separated label list; every other item kept in order.
std::string labels_without_unread(std::string_view labels);

} // namespace brindlet::cmd::mail
