// Which Google account serves the calendar, the user's own addresses, the calendar
// preferences and the local cache write of one changed event.
#pragma once

#include "accounts/scope.h"
#include "records/accounts.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::secrets {
class SecretStore;
}

namespace brindlet::calendar {

// The longest reminder lead the calendar service takes (four weeks); a longer one is cut to it,
// so the lead in milliseconds and the windows around it never overflow.
inline constexpr std::int64_t kLongestReminderMinutes = 40'320;

struct CalendarPrefs {
    bool calendar_auto = true;
    std::int64_t reminder_minutes = 15; // negative: no reminders
};

struct CalendarAccount {
    Account account;
    std::string email; // may be empty
};

// The `prefs` setting's calendarAuto (a boolean, else true) and reminderMinutes (an integer,
// else 15). Never fails.
CalendarPrefs calendar_prefs(state::AppState& state);

// The current account when it is Gmail; otherwise "main" when it is Gmail and a refresh token
// is stored for it; otherwise nothing.
std::optional<CalendarAccount> account_for_calendar(const accounts::StoreCtx& ctx,
                                                    secrets::SecretStore& secrets);

// The Gmail account with that id (nothing for an unknown id, an IMAP account or a database that
// does not open), or account_for_calendar without an id.
std::optional<CalendarAccount> calendar_account(const accounts::StoreCtx& ctx,
                                                secrets::SecretStore& secrets,
                                                const std::optional<std::string>& id);

// Every configured address, lower-cased, sorted in byte order, without empties or repeats.
std::vector<std::string> my_addresses(const accounts::StoreCtx& ctx);

// The `reminders` member of a Google Calendar event: no reminder below 0, else one popup.
nlohmann::json event_reminders_json(std::int64_t minutes);

// Saves the event's row when it has a string id and integer start and end; anything else, and
// a failed write, stores nothing and is not reported.
void store_cal_event(state::AppState& state, const nlohmann::json& event);

} // namespace brindlet::calendar
