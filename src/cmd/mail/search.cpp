/*
 * Two separate jobs share these helpers: asking the server for matching threads, and finding
 * excerpts in texts already stored. search_remote picks the Gmail or the IMAP path by account
 * kind, and both end in rows_in_order, so the server decides which threads appear and in what
 * order while the store supplies what the rows say. On the Gmail path the missing threads have to
 * be stored before the rows are read, because a thread absent from the store yields no row.
 * search_excerpts works from the stored texts alone.
 */
#include "cmd/mail/search.h"

#include "cmd/mail/gmail_api.h"
#include "db/labels.h"
#include "db/lookups.h"
#include "db/messages.h"
#include "db/thread_rows.h"
#include "gmail/ops.h"
#include "imap_acc/credentials.h"
#include "imap_acc/search.h"
#include "util/bounded_gather.h"
#include "util/search_text.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace brindlet::cmd::mail {

namespace {

// Caps the database reads of one excerpt call: of 400 threads, the first 150 are looked at.
constexpr std::size_t kExcerptThreads = 150;
constexpr std::size_t kThreadsPerPage = 25;
constexpr std::size_t kFetchesInFlight = 10;

// Keeps the id beside its result, so answers are matched by thread and not by their position in
// the gathered list.
struct FetchedThread {
    std::string id;
    Result<std::vector<records::MessageView>> messages;
};

// The rows in the order of `ids`; a row whose thread is not listed goes last.
Result<std::vector<records::ThreadRow>> rows_in_order(db::Db& db,
                                                      const std::vector<std::string>& ids) {
    BRINDLET_TRY_ASSIGN(auto rows, db::threads_without_bodies(db, ids));
    std::unordered_map<std::string, std::size_t> position;
    // emplace keeps the first position of a repeated id: for {a, b, a} thread a ranks 0, not 2.
    for (std::size_t i = 0; i < ids.size(); ++i)
        position.emplace(ids[i], i);
    // An unlisted thread ranks ids.size(), one past the last listed position, which puts it at the
    // end.
    auto rank = [&](const records::ThreadRow& row) {
        auto found = position.find(row.thread_id);
        return found == position.end() ? ids.size() : found->second;
    };
    // Stable, so rows of equal rank keep the order the database gave them.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    return rows;
}

// Thread ids and the next page token of one page of Gmail's thread search.
Result<std::pair<std::vector<std::string>, std::optional<std::string>>>
list_gmail_threads(const gmail::GmailApi& api, std::string_view token, std::string_view query,
                   const std::optional<std::string>& page) {
    gmail::Query keys;
    keys.add("q", query).add("maxResults", std::to_string(kThreadsPerPage));
    if (page)
        keys.add("pageToken", *page);
    BRINDLET_TRY_ASSIGN(auto reply, api.gmail_get_json(token, api.url("/threads" + keys.text())));
    std::vector<std::string> ids;
    // A reply without a "threads" array is a search with no matches, not a failure; an entry
    // without a string id is passed over.
    if (auto threads = reply.find("threads"); threads != reply.end() && threads->is_array())
        for (const auto& thread : *threads)
            if (thread.is_object() && thread.contains("id") && thread["id"].is_string())
                ids.push_back(thread["id"].get<std::string>());
    // Stays empty when the reply names no further page, which tells the caller that this page is
    // the last.
    std::optional<std::string> next;
    if (auto found = reply.find("nextPageToken"); found != reply.end() && found->is_string())
        next = found->get<std::string>();
    return std::pair{std::move(ids), std::move(next)};
}

// Fetches the threads without a stored message (at most 10 at once) and stores them after the
// last fetch, thread after thread in the listed order.
Status store_missing_threads(db::Db& db, const gmail::GmailApi& api, const std::string& token,
                             const std::vector<std::string>& ids) {
    std::vector<std::string> missing;
    for (const auto& id : ids) {
        // A failed lookup counts as missing too, so the thread is fetched again instead of being
        // left out.
        auto stored = db::thread_message_ids(db, id);
        if (!stored || stored->empty())
            missing.push_back(id);
    }
    // Only the network fetches overlap; the task does not touch the database, whose writes wait
    // for the loop below.
    auto fetched = bounded_gather(
        api.runtime(), missing, kFetchesInFlight, [&api, &token](const std::string& id) {
            return FetchedThread{id, gmail::get_thread_full(api, token, id)};
        });
    // A failed fetch gets no entry here, so one bad thread does not fail the search.
    std::unordered_map<std::string, std::vector<records::MessageView>> by_id;
    for (auto& thread : fetched)
        if (thread.messages)
            by_id.emplace(thread.id, std::move(thread.messages).value());
    // Walks the listed ids and not the map, whose iteration order is unspecified.
    for (const auto& id : missing) {
        auto found = by_id.find(id);
        if (found == by_id.end())
            continue;
        for (const auto& message : found->second)
            BRINDLET_TRY(db::upsert_message(db, message));
    }
    return {};
}

// The next page token is handed on even if some threads could not be fetched: 25 listed with 2
// failed new ones gives 23 rows and still leads to the next page.
Result<records::SearchPage> search_gmail(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                         std::string_view query,
                                         const std::optional<std::string>& page) {
    BRINDLET_TRY_ASSIGN(auto token, gmail_token(ctx));
    BRINDLET_TRY_ASSIGN(auto listed, list_gmail_threads(api, token, query, page));
    db::DbHandle db = accounts::current_db(ctx);
    BRINDLET_TRY(store_missing_threads(*db, api, token, listed.first));
    BRINDLET_TRY_ASSIGN(auto rows, rows_in_order(*db, listed.first));
    return records::SearchPage{std::move(rows), std::move(listed.second)};
}

Result<records::SearchPage> search_imap(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                        std::string_view query) {
    BRINDLET_TRY_ASSIGN(auto creds, imap_acc::current_imap_credentials(ctx));
    db::DbHandle db = accounts::current_db(ctx);
    // The task borrows the query, credentials and database by reference, so they must live until
    // its result is back.
    BRINDLET_TRY_ASSIGN(auto ids, run_blocking(api.runtime(), [&] {
                            return imap_acc::imap_search(query, creds, *db);
                        }));
    BRINDLET_TRY_ASSIGN(auto rows, rows_in_order(*db, ids));
    return records::SearchPage{std::move(rows), std::nullopt};
}

} // namespace

// The page matters for Gmail alone; any other account kind takes the IMAP path, which drops it.
Result<records::SearchPage> search_remote(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                          std::string_view query,
                                          const std::optional<std::string>& page) {
    if (accounts::current_account_kind(ctx) == AccountKind::gmail)
        return search_gmail(ctx, api, query, page);
    return search_imap(ctx, api, query);
}

std::map<std::string, std::string> search_excerpts(const accounts::StoreCtx& ctx,
                                                   const std::vector<std::string>& threads,
                                                   const std::vector<std::string>& terms) {
    db::DbHandle db = accounts::current_db(ctx);
    std::map<std::string, std::string> excerpts;
    const std::size_t count = std::min(threads.size(), kExcerptThreads);
    for (std::size_t i = 0; i < count; ++i) {
        // The first text with a hit wins and ends the thread: with hits in the second and third
        // texts, the second supplies the excerpt and the third is not examined.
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
