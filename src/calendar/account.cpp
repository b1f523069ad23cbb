/*
 * Decides which Gmail account backs the calendar and gathers the settings and addresses that
 * calendar work needs. Account choice starts from an explicit id or the current account and ends
 * in an account paired with its address, which may come from the account record or from a settings
 * database. Preferences and cached events live in the main database, whichever account is current.
 * Stored JSON is read leniently: a value of the wrong type counts as absent.
 */
#include "calendar/account.h"

#include "accounts/settings.h"
#include "accounts/store.h"
#include "db/cal_cache.h"
#include "db/settings.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "util/text.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

namespace brindlet::calendar {
namespace {

using nlohmann::json;

std::string main_setting(state::AppState& state, std::string_view key) {
    return db::db_get_setting(*state.main_db, key).value_or("");
}

// The unsigned test must come first, because the library's integer test also accepts unsigned
// numbers. A value above the signed maximum is refused instead of wrapping to a negative one, and
// 5.0 is refused as a float.
std::optional<std::int64_t> integer_member(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    return std::nullopt;
}

} // namespace

CalendarPrefs calendar_prefs(state::AppState& state) {
    CalendarPrefs prefs;
    // A missing setting is read as empty text, which does not parse, so the defaults are returned.
    json stored = json::parse(main_setting(state, "prefs"), nullptr, false);
    if (!stored.is_object())
        return prefs;
    if (auto flag = stored.find("calendarAuto"); flag != stored.end() && flag->is_boolean())
        prefs.calendar_auto = flag->get<bool>();
    // Only the upper end is cut: 50000 becomes 40320, while -1 stays and keeps its meaning of no
    // reminders.
    if (auto minutes = integer_member(stored, "reminderMinutes"))
        prefs.reminder_minutes = std::min(*minutes, kLongestReminderMinutes);
    return prefs;
}

std::optional<CalendarAccount> account_for_calendar(const accounts::StoreCtx& ctx,
                                                    secrets::SecretStore& secrets) {
    Account current = accounts::current_account(ctx);
    if (current.kind == AccountKind::gmail)
        return CalendarAccount{std::move(current), accounts::get_setting(ctx, "account_email")};
    std::optional<Account> main = accounts::find_account(ctx.state, accounts::kMainId);
    if (!main || main->kind != AccountKind::gmail)
        return std::nullopt;
    // The secret's value is not used here; its presence shows that the main account has been
    // signed in.
    const std::optional<std::string> refresh = secrets.get_secret(secrets::secret_key_for(*main));
    if (!refresh)
        return std::nullopt;
    return CalendarAccount{std::move(*main), main_setting(ctx.state, "account_email")};
}

std::optional<CalendarAccount> calendar_account(const accounts::StoreCtx& ctx,
                                                secrets::SecretStore& secrets,
                                                const std::optional<std::string>& id) {
    if (!id)
        return account_for_calendar(ctx, secrets);
    std::optional<Account> account = accounts::find_account(ctx.state, *id);
    if (!account || account->kind != AccountKind::gmail)
        return std::nullopt;
    // The address on the record wins, and the account's own database is opened only when that is
    // empty.
    if (!account->email.empty())
        return CalendarAccount{*account, account->email};
    auto db = accounts::account_db(ctx.state, *account);
    if (!db)
        return std::nullopt;
    std::string email = db::db_get_setting(**db, "account_email").value_or("");
    return CalendarAccount{std::move(*account), std::move(email)};
}

std::vector<std::string> my_addresses(const accounts::StoreCtx& ctx) {
    std::vector<std::string> addresses{accounts::get_setting(ctx, "account_email"),
                                       main_setting(ctx.state, "account_email")};
    {
        // The shared lock covers just the copying of the addresses; the block ends it before the
        // list is cleaned up.
        std::shared_lock lock(ctx.state.store_lock);
        for (const Account& account : ctx.state.store.accounts)
            addresses.push_back(account.email);
    }
    std::erase_if(addresses, [](const std::string& a) { return a.empty(); });
    for (std::string& address : addresses)
        address = text::to_lower(address);
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

// With useDefault false, an empty list means no reminder at all instead of the calendar's default.
// 15 gives one popup 15 minutes ahead, and 0 gives one at the start.
json event_reminders_json(std::int64_t minutes) {
    json overrides = json::array();
    if (minutes >= 0)
        overrides.push_back({{"method", "popup"}, {"minutes", minutes}});
    return {{"useDefault", false}, {"overrides", overrides}};
}

// The start and end must be plain integers here; an event that carries them as objects is skipped.
// Invalid UTF-8 is replaced while dumping, because the default handler would throw.
void store_cal_event(state::AppState& state, const json& event) {
    if (!event.is_object())
        return;
    auto id = event.find("id");
    auto start = integer_member(event, "start");
    auto end = integer_member(event, "end");
    if (id == event.end() || !id->is_string() || !start || !end)
        return;
    (void)db::save_cal_event(*state.main_db, id->get<std::string>(), *start, *end,
                             event.dump(-1, ' ', false, json::error_handler_t::replace));
}

} // namespace brindlet::calendar
