#include "cmd/mail/search.h"

#include "db/lookups.h"
#include "util/search_text.h"

#include <algorithm>

namespace brindlet::cmd::mail {

namespace {

constexpr std::size_t kExcerptThreads = 150;

} // namespace

std::map<std::string, std::string> search_excerpts(const accounts::StoreCtx& ctx,
                                                   const std::vector<std::string>& threads,
                                                   const std::vector<std::string>& terms) {
    db::DbHandle db = accounts::current_db(ctx);
    std::map<std::string, std::string> excerpts;
    const std::size_t count = std::min(threads.size(), kExcerptThreads);
    for (std::size_t i = 0; i < count; ++i) {
        for (const auto& text : db::thread_texts(*db, threads[i])) {
            if (auto excerpt = text::search_excerpts_for(text, terms)) {
                excerpts[threads[i]] = std::move(*excerpt);
                break;
            }
        }
    }
    return excerpts;
}

} // namespace brindlet::cmd::mail
