/*
 * Builds the sidebar numbers from the folder counts of one database, or from the sums over the
 * unified accounts, and lifts the unread inbox number out of the map.
 */
#include "cmd/mail/counts.h"

#include "db/counts.h"

namespace brindlet::cmd::mail {

namespace {

std::int64_t value_or_zero(const db::CountMap& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
}

// Tells whether a key may be added up across accounts: "inbox" passes, while "label:5" and
// "scheduled" do not.
bool summed(std::string_view key) {
    return !key.starts_with("project:") && !key.starts_with("label:") && key != "scheduled";
}

} // namespace

records::CountsView counts(const accounts::StoreCtx& ctx) {
    db::CountMap map = db::folder_counts(*accounts::current_db(ctx));
    records::CountsView view;
    view.inbox_unread = value_or_zero(map, "inbox");
    view.scheduled = value_or_zero(map, "scheduled");
    // The map is moved away here, so both lookups above have to come first.
    view.folders = std::move(map);
    return view;
}

records::CountsView counts_unified(state::AppState& state) {
    records::CountsView view;
    for (const auto& account : accounts::list_unified_accounts(state)) {
        auto db = accounts::account_db(state, account);
        if (!db)
            continue;
        for (const auto& [key, value] : db::folder_counts(**db)) {
            if (summed(key))
                view.folders[key] += value;
        }
    }
    // Read from the finished sums: inbox counts of 3 and 4 give 7. The scheduled number keeps its
    // default.
    view.inbox_unread = value_or_zero(view.folders, "inbox");
    return view;
}

} // namespace brindlet::cmd::mail
