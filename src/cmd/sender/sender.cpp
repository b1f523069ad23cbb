/*
 * Keeps the blocked-sender list and counts, archives or trashes one sender's stored threads, and
 * registers these operations as commands along with the unsubscribe ones. The two list edits read,
 * change and save the whole list under blocked_lock, so that neither overwrites the other's
 * change. Thread work finds its rows in the store that scope_for picks, and archiving and trashing
 * share act_on_sender.
 */
#include "cmd/sender/sender.h"

#include "cmd/dispatch.h"
#include "cmd/mail/actions.h"
#include "cmd/mail/blocked.h"
#include "cmd/mail/gmail_api.h"
#include "cmd/sender/unsubscribe.h"
#include "db/senders.h"
#include "records/codec.h"
#include "records/match.h"
#include "state/app_state.h"
#include "util/address.h"

#include <algorithm>
#include <mutex>

namespace brindlet::cmd {

namespace {

// The threads found minus those the action could not change.
Result<std::int64_t> act_on_sender(const accounts::StoreCtx& scoped, const gmail::GmailApi& api,
                                   std::string_view address, bool inbox, std::string_view action) {
    BRINDLET_TRY_ASSIGN(auto threads,
                        db::sender_thread_rows(*accounts::current_db(scoped), address, inbox));
    // Threads that could not be changed do not make the call fail: 10 rows with 2 of them in
    // `failed` answer 8. An error comes back only when the lookup or the action as a whole fails.
    BRINDLET_TRY_ASSIGN(auto failed, mail::apply_threads_action(scoped, api, threads, action));
    return static_cast<std::int64_t>(threads.size() - failed.size());
}

} // namespace

Result<std::vector<std::string>> unblock_sender(state::AppState& state, std::string_view email) {
    // The same reduction as in block_sender, so the text compared here has the form in which that
    // function stored it.
    const std::string address = text::sender_address(email);
    // Held from the read to the save; released in between, a block made meanwhile would be
    // overwritten by this older list.
    std::lock_guard lock(state.mailbox.blocked_lock);
    BRINDLET_TRY_ASSIGN(std::vector<std::string> list, read_blocked_senders(state));
    std::erase(list, address);
    BRINDLET_TRY(save_blocked_senders(state, list));
    return list;
}

Result<std::int64_t> sender_thread_count(const accounts::StoreCtx& ctx, std::string_view email,
                                         bool inbox, std::optional<std::string_view> account) {
    // When the account cannot be resolved, the call ends here with that error and no database is
    // read.
    BRINDLET_TRY_ASSIGN(auto scoped, accounts::scope_for(ctx, account));
    BRINDLET_TRY_ASSIGN(auto threads,
                        db::sender_thread_rows(*accounts::current_db(scoped), email, inbox));
    return static_cast<std::int64_t>(threads.size());
}

Result<std::int64_t> archive_sender(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                    std::string_view email,
                                    std::optional<std::string_view> account) {
    BRINDLET_TRY_ASSIGN(auto scoped, accounts::scope_for(ctx, account));
    // Archiving concerns only threads still in the inbox, hence true; block_sender passes false so
    // that trashing also reaches threads archived earlier.
    return act_on_sender(scoped, api, email, true, "archive");
}

Result<std::int64_t> block_sender(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                  std::string_view email, bool existing,
                                  std::optional<std::string_view> account) {
    const std::string address = text::sender_address(email);
    // Refused before anything is read or saved, so this function never adds an entry without an
    // "@".
    if (address.find('@') == std::string::npos)
        return fail("Neteisingas adresas");
    std::vector<Account> own = accounts::list_unified_accounts(ctx.state);
    // The current account is added as seen without the caller's scope. If the unified list already
    // holds it, the duplicate changes nothing, as one match is enough to refuse.
    own.push_back(accounts::current_account(accounts::unscoped(ctx.state)));
    if (records::any_address_matches(own, address))
        return fail("Savo adreso blokuoti negalima");
    {
        // The lock covers just the list edit and ends with this block, so it is not held during
        // the thread action below.
        std::lock_guard lock(ctx.state.mailbox.blocked_lock);
        BRINDLET_TRY_ASSIGN(std::vector<std::string> list, read_blocked_senders(ctx.state));
        // An address already on the list is not added twice, but the call still goes on to trash
        // its threads when asked.
        if (std::find(list.begin(), list.end(), address) == list.end()) {
            list.push_back(address);
            BRINDLET_TRY(save_blocked_senders(ctx.state, list));
        }
    }
    // Zero means that no trashing was asked for; the block itself is saved by now.
    if (!existing)
        return 0;
    // From here on an error does not undo the block: the caller sees the failure while the address
    // stays on the list.
    BRINDLET_TRY_ASSIGN(auto scoped, accounts::scope_for(ctx, account));
    return act_on_sender(scoped, api, address, false, "trash");
}

void register_sender_commands() {
    using accounts::unscoped;
    register_unsubscribe_commands();
    register_handler("blocked_senders", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto list, read_blocked_senders(call.state()));
        return records::write(list);
    });
    register_handler("unblock_sender", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto list, unblock_sender(call.state(), call.str("email")));
        return records::write(list);
    });
    // The handlers that take "account" start from the unscoped store and let scope_for narrow it.
    register_handler("sender_thread_count", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto count,
                            sender_thread_count(unscoped(call.state()), call.str("email"),
                                                call.boolean("inbox"), call.opt_str("account")));
        // Bare digits are valid JSON already, so the number needs no codec.
        return std::to_string(count);
    });
    register_handler("archive_sender", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto count,
                            archive_sender(unscoped(call.state()), mail::gmail_api(call),
                                           call.str("email"), call.opt_str("account")));
        return std::to_string(count);
    });
    register_handler("block_sender", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto count, block_sender(unscoped(call.state()), mail::gmail_api(call),
                                                     call.str("email"), call.boolean("existing"),
                                                     call.opt_str("account")));
        return std::to_string(count);
    });
}

} // namespace brindlet::cmd
