/*
 * Turns the sender and recipient lists of stored mail into a ranked list of people to suggest. The
 * list_contacts command collects the user's own addresses and the database handle first, then
 * reads the message rows on the blocking pool and hands them to rank_contacts, which works on
 * those values alone and touches no shared state. Each list entry passes through
 * is_no_reply_address, which, contrary to its name, returns the parsed person and yields nothing
 * for an entry to leave out.
 */
#include "cmd/contacts/contacts.h"

#include "accounts/settings.h"
#include "cmd/dispatch.h"
#include "records/codec.h"
#include "state/app_state.h"
#include "util/address.h"
#include "util/bounded_gather.h"
#include "util/text.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace brindlet::cmd {

namespace {

constexpr std::int64_t kRows = 20'000;
constexpr std::size_t kContacts = 3'000;
constexpr double kDayMs = 86'400'000.0;

// Matched anywhere in the part before the "@", so "bounce" also drops a local part such as
// "bounces+17". Entries must be lower case, because the address is lowered before the comparison.
constexpr std::array<std::string_view, 10> kAutomatic = {
    "noreply",       "no-reply",   "no_reply", "donotreply",   "do-not-reply",
    "mailer-daemon", "postmaster", "bounce",   "notification", "notifications"};

std::string_view strip_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return text;
}

std::vector<std::string> own_addresses(const accounts::StoreCtx& ctx) {
    std::vector<std::string> own{accounts::get_setting(ctx, "account_email")};
    {
        // The lock covers only the copying of the account addresses; the ranking later works on
        // these copies without it.
        std::shared_lock lock(ctx.state.store_lock);
        for (const auto& account : ctx.state.store.accounts)
            own.push_back(account.email);
    }
    std::erase_if(own, [](const std::string& s) { return s.empty(); });
    return own;
}

} // namespace

std::optional<std::pair<std::string, std::string>> is_no_reply_address(std::string_view entry) {
    entry = text::trim(entry);
    std::string name;
    std::string address;
    // Searching from the end keeps a "<" inside the display name from being taken for the start of
    // the address.
    auto open = entry.rfind('<');
    auto close = entry.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
        address = text::trim(entry.substr(open + 1, close - open - 1));
        name = text::trim(strip_quotes(text::trim(entry.substr(0, open))));
    } else {
        address = strip_quotes(entry);
    }
    address = text::ascii_lower(address);
    // This also catches an empty address and a bare entry that still holds a name, such as "Ann
    // ann@host".
    if (address.find('@') == std::string::npos ||
        std::any_of(address.begin(), address.end(),
                    [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
        return std::nullopt;
    const std::string_view local = std::string_view(address).substr(0, address.find('@'));
    for (std::string_view word : kAutomatic) {
        if (local.find(word) != std::string_view::npos)
            return std::nullopt;
    }
    // A name that merely repeats an address is dropped, so that rank_contacts can take a real name
    // from another message.
    if (name.find('@') != std::string::npos || text::iequals_ascii(name, address))
        name.clear();
    return std::pair{std::move(name), std::move(address)};
}

std::vector<records::ContactRow> rank_contacts(const std::vector<db::CorrespondentRow>& rows,
                                               const std::vector<std::string>& own,
                                               std::int64_t now_ms) {
    std::vector<records::ContactRow> contacts;
    // Maps an address to its position in contacts rather than to a pointer, since push_back may
    // move the elements.
    std::unordered_map<std::string, std::size_t> index;
    auto add = [&](const std::string& list, double weight) {
        for (const auto& entry : text::split_addresses(list)) {
            auto parsed = is_no_reply_address(entry);
            if (!parsed)
                continue;
            auto& [name, address] = *parsed;
            if (std::any_of(own.begin(), own.end(), [&address](const std::string& mine) {
                    return text::iequals_ascii(mine, address);
                }))
                continue;
            auto [it, added] = index.try_emplace(address, contacts.size());
            if (added)
                contacts.push_back({"", address, 0});
            auto& contact = contacts[it->second];
            contact.score += weight;
            // The first name found is kept; a later, different spelling does not replace it.
            if (contact.name.empty() && !name.empty())
                contact.name = name;
        }
    };
    for (const auto& row : rows) {
        // A message dated in the future counts as age 0, which keeps the divisor below at 1 or
        // more.
        const double age =
            static_cast<double>(std::max<std::int64_t>(now_ms - row.internal_date, 0));
        // Halves at 90 days: a message sent To someone then adds 3 * 0.5 = 1.5, and one 270 days
        // old adds 3 * 0.25 = 0.75.
        const double recency = 1.0 / (age / kDayMs / 90.0 + 1.0);
        if (row.sent) {
            add(row.to_addr, 3 * recency);
            add(row.cc, 2 * recency);
        } else {
            add(row.from_addr, 1 * recency);
            add(row.cc, 0.3 * recency);
        }
    }
    // A stable sort leaves equal scores in the order in which the rows first named them.
    std::stable_sort(contacts.begin(), contacts.end(),
                     [](const auto& a, const auto& b) { return a.score > b.score; });
    if (contacts.size() > kContacts)
        contacts.resize(kContacts);
    return contacts;
}

Result<std::vector<records::ContactRow>> list_contacts(const accounts::StoreCtx& ctx,
                                                       Runtime& runtime) {
    const std::vector<std::string> own = own_addresses(ctx);
    db::DbHandle db = accounts::current_db(ctx);
    state::MailboxState& mailbox = ctx.state.mailbox;
    // The job borrows this function's locals by reference, which holds because its result is
    // returned from here, after the job has ended.
    return run_blocking(runtime, [&]() -> Result<std::vector<records::ContactRow>> {
        BRINDLET_TRY_ASSIGN(auto rows, db::recent_correspondents(*db, kRows));
        return rank_contacts(rows, own, state::mailbox_now_ms(mailbox));
    });
}

void register_contacts_commands() {
    register_handler("list_contacts", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto contacts,
                            list_contacts(accounts::unscoped(call.state()), call.runtime()));
        return records::write(contacts);
    });
}

} // namespace brindlet::cmd
