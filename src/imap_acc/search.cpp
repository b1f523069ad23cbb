/*
 * Runs a text search on the server folder by folder and turns the matching UIDs into thread ids
 * through the local store. In a folder the newest UIDs are compared with the stored ones, missing
 * messages are fetched, and the rows are read back for date and thread. The finds of all folders
 * are sorted together at the end, so order and duplicates are settled across folders.
 */
#include "imap_acc/search.h"

#include "db/messages.h"
#include "imap_acc/fill.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"
#include "util/text.h"

#include <algorithm>
#include <set>

namespace brindlet::imap_acc {
namespace {

constexpr std::size_t kFindsPerFolder = 40;

struct Find {
    std::int64_t internal_date = 0;
    std::string thread_id;
};

} // namespace

std::string sanitize_search_query(std::string_view query) {
    std::string out;
    for (std::size_t i = 0; i < query.size();) {
        std::size_t length = 1;
        char32_t cp = text::decode_at(query, i, length);
        // Tested by code point, not byte: 0x80 to 0x9F are controls as code points but ordinary
        // bytes inside UTF-8 letters.
        const bool control = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
        if (!control && cp != U'"' && cp != U'\\')
            out.append(query.substr(i, length));
        i += length;
    }
    return out;
}

Result<std::vector<std::string>> imap_search(std::string_view query, const ImapCredentials& creds,
                                             db::Db& db, const ImapEnv& env) {
    const std::string clean = sanitize_search_query(query);
    BRINDLET_TRY_ASSIGN(ImapSession session, ImapSession::connect(creds, env));
    const records::State state = load_imap_state(db);
    std::vector<Find> finds;
    for (const std::string role : {"inbox", "sent", "archive"}) {
        auto name = state.names.find(role);
        auto mark = state.folders.find(role);
        if (name == state.names.end() || mark == state.folders.end())
            continue;
        const std::uint32_t validity = mark->second.validity;
        auto selected = session.select(name->second);
        // A folder whose validity changed would give ids of another generation.
        if (!selected || selected->uidvalidity != validity)
            continue;
        auto found = session.uid_search_text(clean);
        if (!found)
            continue;
        std::vector<std::uint32_t> uids = std::move(*found);
        std::sort(uids.begin(), uids.end());
        // Of 100 ascending UIDs this takes the last 40, highest first; of 12 it takes all 12.
        std::vector<std::uint32_t> newest(
            uids.rbegin(),
            uids.rbegin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), kFindsPerFolder)));
        BRINDLET_TRY_ASSIGN(auto stored, stored_uid_labels(db, role, validity));
        std::vector<std::uint32_t> missing;
        for (auto uid : newest)
            if (!stored.contains(uid))
                missing.push_back(uid);
        if (!missing.empty()) {
            BRINDLET_TRY(imap_fetch_bodies(session, db, role, validity, missing));
        }
        for (auto uid : newest) {
            // A UID whose row is still absent after the fetch, or fails to load, is left out of
            // the answer.
            auto row = db::get_message(db, imap_message_id(role, validity, uid));
            if (row && *row)
                finds.push_back({(*row)->internal_date, (*row)->thread_id});
        }
    }
    session.logout();
    std::stable_sort(finds.begin(), finds.end(), [](const Find& a, const Find& b) {
        return a.internal_date > b.internal_date;
    });
    std::vector<std::string> out;
    // After the sort a thread's first find is its newest, so keeping the first one keeps the date
    // order.
    std::set<std::string> seen;
    for (auto& find : finds)
        if (seen.insert(find.thread_id).second)
            out.push_back(std::move(find.thread_id));
    return out;
}

} // namespace brindlet::imap_acc
