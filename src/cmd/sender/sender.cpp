#include "cmd/sender/sender.h"

#include "cmd/dispatch.h"
#include "db/senders.h"
#include "db/settings.h"
#include "records/codec.h"
#include "state/app_state.h"
#include "util/address.h"

#include <algorithm>
#include <mutex>

namespace brindlet::cmd {

namespace {

constexpr std::string_view kBlockedKey = "blocked_senders";

} // namespace

std::vector<std::string> load_blocked_senders(state::AppState& state) {
    auto text = db::db_get_setting(*state.main_db, kBlockedKey);
    if (!text)
        return {};
    auto list = records::read_text<std::vector<std::string>>(*text);
    return list ? std::move(*list) : std::vector<std::string>{};
}

Status save_blocked_senders(state::AppState& state, const std::vector<std::string>& list) {
    return db::db_set_setting(*state.main_db, kBlockedKey, records::write(list));
}

std::pair<std::vector<records::MessageRef>, std::vector<records::MessageRef>>
split_blocked(const std::vector<records::MessageRef>& refs,
              const std::vector<std::string>& blocked) {
    std::pair<std::vector<records::MessageRef>, std::vector<records::MessageRef>> out;
    for (const auto& ref : refs) {
        const std::string address = text::sender_address(ref.from);
        const bool listed =
            !address.empty() && std::find(blocked.begin(), blocked.end(), address) != blocked.end();
        (listed ? out.first : out.second).push_back(ref);
    }
    return out;
}

Result<std::vector<std::string>> unblock_sender(state::AppState& state, std::string_view email) {
    const std::string address = text::sender_address(email);
    std::lock_guard lock(state.mailbox.blocked_lock);
    std::vector<std::string> list = load_blocked_senders(state);
    std::erase(list, address);
    BRINDLET_TRY(save_blocked_senders(state, list));
    return list;
}

Result<std::int64_t> sender_thread_count(const accounts::StoreCtx& ctx, std::string_view email,
                                         bool inbox, std::optional<std::string_view> account) {
    BRINDLET_TRY_ASSIGN(auto scoped, accounts::scope_for(ctx, account));
    BRINDLET_TRY_ASSIGN(auto threads,
                        db::sender_thread_rows(*accounts::current_db(scoped), email, inbox));
    return static_cast<std::int64_t>(threads.size());
}

void register_sender_commands() {
    using accounts::unscoped;
    register_handler("blocked_senders", [](const Call& call) -> Result<std::string> {
        return records::write(load_blocked_senders(call.state()));
    });
    register_handler("unblock_sender", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto list, unblock_sender(call.state(), call.str("email")));
        return records::write(list);
    });
    register_handler("sender_thread_count", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto count,
                            sender_thread_count(unscoped(call.state()), call.str("email"),
                                                call.boolean("inbox"), call.opt_str("account")));
        return std::to_string(count);
    });
}

} // namespace brindlet::cmd
