/*
 * Keeps the blocked addresses as one setting in the main database and trashes new mail that comes
 * from them. apply_blocked_senders loads the list, divides the new mail with split_blocked, hands
 * the kept part back through new_mail and trashes the whole threads of the rest.
 */
#include "cmd/mail/blocked.h"

#include "cmd/mail/actions.h"
#include "db/settings.h"
#include "records/codec.h"
#include "state/app_state.h"
#include "util/address.h"

#include <algorithm>

namespace brindlet::cmd {

namespace {

constexpr std::string_view kBlockedKey = "blocked_senders";

} // namespace

// Only a failed database read is an error; a missing or unparsable setting gives an empty list.
// load_blocked_senders turns the failure into an empty list as well.
Result<std::vector<std::string>> read_blocked_senders(state::AppState& state) {
    BRINDLET_TRY_ASSIGN(auto text, db::read_setting(*state.main_db, kBlockedKey));
    if (!text)
        return std::vector<std::string>{};
    auto list = records::read_text<std::vector<std::string>>(*text);
    return list ? std::move(*list) : std::vector<std::string>{};
}

std::vector<std::string> load_blocked_senders(state::AppState& state) {
    return read_blocked_senders(state).value_or({});
}

Status save_blocked_senders(state::AppState& state, const std::vector<std::string>& list) {
    return db::db_set_setting(*state.main_db, kBlockedKey, records::write(list));
}

std::pair<std::vector<records::MessageRef>, std::vector<records::MessageRef>>
split_blocked(const std::vector<records::MessageRef>& refs,
              const std::vector<std::string>& blocked) {
    std::pair<std::vector<records::MessageRef>, std::vector<records::MessageRef>> out;
    for (const auto& ref : refs) {
        // Compared exactly, so entries must have the form sender_address gives. A sender without
        // an address is never listed.
        const std::string address = text::sender_address(ref.from);
        const bool listed =
            !address.empty() && std::find(blocked.begin(), blocked.end(), address) != blocked.end();
        (listed ? out.first : out.second).push_back(ref);
    }
    return out;
}

void apply_blocked_senders(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                           std::vector<records::MessageRef>& new_mail) {
    if (new_mail.empty())
        return;
    const std::vector<std::string> blocked = load_blocked_senders(ctx.state);
    if (blocked.empty())
        return;
    auto [from_blocked, kept] = split_blocked(new_mail, blocked);
    // Done before the trash call, so blocked mail leaves the caller's list even when trashing
    // fails.
    new_mail = std::move(kept);
    std::vector<std::string> threads;
    // Skips neighbouring repeats: threads A, A, B give A, B.
    for (const auto& ref : from_blocked)
        if (threads.empty() || threads.back() != ref.thread_id)
            threads.push_back(ref.thread_id);
    if (!threads.empty())
        (void)mail::apply_threads_action(ctx, api, threads, "trash");
}

} // namespace brindlet::cmd
