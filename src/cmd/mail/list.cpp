/*
 * Answers the front end's thread, message, sent-text and sign-in-code questions from the
 * databases, without asking a mail server. Searches pass through one length check before a
 * database is queried. The unified forms query the accounts one after another, skip a database
 * that does not open, and merge or add up the results. The label helper at the end works on text
 * alone and is also used when a thread is opened.
 */
#include "cmd/mail/list.h"

#include "db/lookups.h"
#include "db/messages.h"
#include "db/thread_list.h"
#include "db/thread_rows.h"
#include "state/app_state.h"
#include "util/quote.h"
#include "util/text.h"

#include <algorithm>

namespace brindlet::cmd::mail {

namespace {

constexpr std::int64_t kPage = 100;
constexpr std::int64_t kSentTexts = 100;
constexpr std::size_t kSentChars = 1500;
// Fifteen minutes in milliseconds, 900,000, to match the mailbox clock it is subtracted from.
constexpr std::int64_t kCodeWindowMs = 15 * 60 * 1000;
constexpr std::size_t kCodes = 3;

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. "ž" is the
// bytes C5 BE: C5 is counted, BE is not, so it counts as one.
std::size_t scalar_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The trimmed search, or kSearchTooLong: a search of 350,000 words held the store for 34 s.
Result<std::string> bounded_search(std::string_view search) {
    std::string trimmed(text::trim(search));
    // The character limit is tested first, so the split into words never runs on a text of more
    // than 1,000 characters. Exactly 1,000 characters or 64 words still pass.
    if (scalar_count(trimmed) > kLargestSearchChars ||
        db::search_words(trimmed).size() > kLargestSearchTerms)
        return fail(kSearchTooLong);
    return trimmed;
}

} // namespace

Result<std::vector<records::UnifiedThreadRow>> list_unified(state::AppState& state,
                                                            std::string_view folder,
                                                            std::string_view search,
                                                            std::optional<std::int64_t> before) {
    BRINDLET_TRY_ASSIGN(const std::string trimmed, bounded_search(search));
    std::vector<std::vector<records::UnifiedThreadRow>> lists;
    for (const auto& account : accounts::list_unified_accounts(state)) {
        auto db = accounts::account_db(state, account);
        if (!db)
            continue;
        // Each account is asked for a full page, because the 100 newest rows may all belong to one
        // account. The merge below cuts the total back to one page.
        BRINDLET_TRY_ASSIGN(auto rows, db::list_threads(**db, folder, trimmed, kPage, before));
        auto& list = lists.emplace_back();
        list.reserve(rows.size());
        // The account id is attached to the row here, since after the merge nothing else tells
        // which mailbox it came from.
        for (auto& row : rows)
            list.push_back({std::move(row), account.id});
    }
    return db::sort_unified_rows(std::move(lists), kPage);
}

Result<std::vector<records::ThreadRow>> list_messages(const accounts::StoreCtx& ctx,
                                                      std::string_view folder,
                                                      std::string_view search,
                                                      std::optional<std::int64_t> before) {
    BRINDLET_TRY_ASSIGN(std::string trimmed, bounded_search(search));
    return db::list_threads(*accounts::current_db(ctx), folder, std::move(trimmed), kPage, before);
}

Result<TabCounts> search_tab_counts(const accounts::StoreCtx& ctx, std::string_view search) {
    BRINDLET_TRY_ASSIGN(const std::string trimmed, bounded_search(search));
    return db::search_tab_counts(*accounts::current_db(ctx), trimmed);
}

Result<TabCounts> search_tab_counts_unified(state::AppState& state, std::string_view search) {
    BRINDLET_TRY_ASSIGN(const std::string trimmed, bounded_search(search));
    TabCounts sums;
    for (const auto& account : accounts::list_unified_accounts(state)) {
        auto db = accounts::account_db(state, account);
        if (!db)
            continue;
        // A failed query ends the whole answer, so partial sums are not returned as if they were
        // complete.
        BRINDLET_TRY_ASSIGN(auto counts, db::search_tab_counts(**db, trimmed));
        // A tab missing from the sums starts at zero, so counts of 2 and 5 from two accounts give
        // 7.
        for (const auto& [tab, n] : counts)
            sums[tab] += n;
    }
    return sums;
}

Result<std::vector<records::ThreadRow>> threads_by_id(const accounts::StoreCtx& ctx,
                                                      const std::vector<std::string>& ids) {
    return db::threads_without_bodies(*accounts::current_db(ctx), ids);
}

Result<std::optional<records::MessageView>> message_local(const accounts::StoreCtx& ctx,
                                                          const std::string& id) {
    return db::get_message(*accounts::current_db(ctx), id);
}

Result<std::vector<records::MessageView>> thread_local_messages(const accounts::StoreCtx& ctx,
                                                                const std::string& thread_id) {
    return db::thread_messages(*accounts::current_db(ctx), thread_id);
}

Result<std::vector<std::string>> sent_texts(const accounts::StoreCtx& ctx) {
    BRINDLET_TRY_ASSIGN(auto bodies,
                        db::recent_sent_bodies(*accounts::current_db(ctx), kSentTexts));
    // The quoted history is removed before the cut; otherwise a long quote could use up the 1,500
    // characters meant for the user's own words.
    for (auto& body : bodies)
        body = text::first_chars(text::strip_quoted_history(body), kSentChars);
    return bodies;
}

Result<std::vector<records::CodeItem>> login_codes(const accounts::StoreCtx& ctx) {
    // A clock value below zero is raised to zero before the window is subtracted.
    const std::int64_t now = std::max<std::int64_t>(state::mailbox_now_ms(ctx.state.mailbox), 0);
    BRINDLET_TRY_ASSIGN(auto messages,
                        db::new_unread_inbox(*accounts::current_db(ctx), now - kCodeWindowMs));
    std::vector<records::CodeItem> codes;
    for (const auto& message : messages) {
        // Tested before detection, so no further messages are examined once three codes are found.
        // Messages without a code do not count towards the three.
        if (codes.size() == kCodes)
            break;
        if (auto code = state::mailbox_detect_login_code(ctx.state.mailbox, message))
            codes.push_back(std::move(*code));
    }
    return codes;
}

// Walks the list item by item and compares whole items: "INBOX,UNREAD,SENT" gives "INBOX,SENT",
// and an item that merely contains UNREAD stays. An empty list gives an empty text.
std::string labels_without_unread(std::string_view labels) {
    std::string out;
    // A flag rather than a test for empty output, because a kept item may itself be empty: ",A"
    // must come back as ",A".
    bool first = true;
    for (std::size_t start = 0;;) {
        auto comma = labels.find(',', start);
        // For the last item comma is npos; the length is then larger than what remains, and substr
        // stops at the end of the text.
        auto item = labels.substr(start, comma - start);
        if (item != "UNREAD") {
            if (!first)
                out += ',';
            out += item;
            first = false;
        }
        if (comma == std::string_view::npos)
            return out;
        start = comma + 1;
    }
}

} // namespace brindlet::cmd::mail
