// What a search found: excerpts around the hits in stored threads.
#pragma once

#include "accounts/scope.h"

#include <map>
#include <string>
#include <vector>

namespace brindlet::cmd::mail {

// Thread id -> the first excerpt of its texts, newest first, for the first 150 threads;
// threads without a hit (or whose texts cannot be read) have no key.
std::map<std::string, std::string> search_excerpts(const accounts::StoreCtx& ctx,
                                                   const std::vector<std::string>& threads,
                                                   const std::vector<std::string>& terms);

} // namespace brindlet::cmd::mail
