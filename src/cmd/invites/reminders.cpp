/*
 * Announces meetings that are about to start, as a toast and as a reminder that stays. One run
 * goes through the invitations of the accounts and then the cached calendar events, both sharing a
 * Pass whose `seen` set keeps a meeting found in both from being announced twice. Across runs the
 * memory is in the database: a mark on the invitation, and the "cal_reminded" setting for calendar
 * events. Both are checked against the same lead time and the `now` given by the caller.
 */
#include "cmd/invites/reminders.h"

#include "accounts/scope.h"
#include "calendar/account.h"
#include "db/cal_cache.h"
#include "db/invites.h"
#include "db/settings.h"
#include "shell/localize.h"
#include "shell/notify_rules.h"
#include "shell/reminders.h"
#include "shell/toasts.h"
#include "state/app_state.h"
#include "util/local_zone.h"

#include <chrono>
#include <cmath>
#include <date/tz.h>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

namespace brindlet::cmd::invites {
namespace {

using nlohmann::json;

// 5 minutes: how long after its start a calendar event may still be announced.
constexpr std::int64_t kAfterStartMs = 300'000;
// 48 hours, far longer than the 5 minutes above, so an entry outlasts the time in which its event
// could be announced again.
constexpr std::int64_t kKeepMs = 172'800'000;

struct Pass {
    platform::AppHandle& app;
    state::AppState& state;
    std::int64_t now = 0;
    bool allowed = false;
    bool sticky = true;
    // Holds invitation uids and "title|start" keys together; it starts empty on each run.
    std::set<std::string> seen;
};

std::string local_hhmm(std::int64_t ms) {
    try {
        const date::zoned_time at{
            util::local_zone(),
            std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms))};
        return date::format("%H:%M", date::floor<std::chrono::minutes>(at.get_local_time()));
    } catch (const std::exception&) {
        // A failed zone lookup or conversion costs only the time in the text, not the reminder.
        return {};
    }
}

void announce(Pass& pass, records::CalendarItem item) {
    // Rounded minutes choose the wording: 30 seconds ahead rounds to 1 and reads "In 1 min", while
    // 29 seconds gives 0 and reads "Starting".
    const std::int64_t n = minutes_until(item.start, pass.now);
    const std::string title =
        n >= 1 ? shell::localize(pass.state, "Po {0} min.: {1}", "In {0} min: {1}",
                                 {std::to_string(n), item.title})
               : shell::localize(pass.state, "Prasideda: {0}", "Starting: {0}", {item.title});
    std::string body = local_hhmm(item.start);
    if (!item.location.empty())
        body += " \u00b7 " + item.location;
    // The notification permission rules the toast alone; the sticky reminder below is added even
    // when toasts are off.
    if (pass.allowed && pass.app.notifications)
        (void)shell::show_toast(pass.app, title, body);
    if (pass.sticky) {
        item.due = pass.now;
        shell::reminders().add(pass.app, std::move(item));
    }
}

// A missing member or one of another type reads as "", so an odd cached event does not stop the
// pass.
std::string string_member(const json& event, const char* key) {
    auto found = event.find(key);
    return found != event.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::int64_t integer_member(const json& event, const char* key) {
    auto found = event.find(key);
    if (found == event.end())
        return 0;
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    if (found->is_number_unsigned() &&
        found->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(found->get<std::uint64_t>());
    return 0;
}

void invitations(Pass& pass, std::int64_t lead) {
    std::vector<Account> accounts;
    {
        // The accounts are copied so that the lock is not held during the database work and the
        // toasts.
        std::shared_lock lock(pass.state.store_lock);
        accounts = pass.state.store.accounts;
    }
    for (const Account& account : accounts) {
        auto db = accounts::account_db(pass.state, account);
        // An account whose database or query fails is passed over, and the others still get their
        // reminders.
        if (!db)
            continue;
        auto due = db::due_invite_reminders(**db, pass.now, lead);
        if (!due)
            continue;
        for (const records::InviteRow& row : *due) {
            (void)db::mark_invite_reminded(**db, row.uid);
            // Marked as reminded above even when skipped here, so a duplicate does not come due on
            // the next run. The uid catches one meeting in two accounts; the title and start catch
            // it under another uid, and match the key that calendar_events uses.
            if (!pass.seen.insert(row.uid).second ||
                !pass.seen.insert(row.summary + "|" + std::to_string(row.start_ms)).second)
                continue;
            announce(pass, {row.uid, row.summary, row.start_ms, row.end_ms, row.location,
                            shell::find_meeting_link(row.location + " " + row.ics), 0});
        }
    }
}

void calendar_events(Pass& pass, std::int64_t lead) {
    db::Db& main = *pass.state.main_db;
    // Parsing without exceptions: a missing or broken setting leaves the list of keys empty.
    json reminded =
        json::parse(db::db_get_setting(main, "cal_reminded").value_or(""), nullptr, false);
    std::vector<std::string> keys;
    if (reminded.is_array())
        for (const json& entry : reminded)
            if (entry.is_string())
                keys.push_back(entry.get<std::string>());
    const std::size_t before = keys.size();
    // The query reaches a minute past the lead time; the exact limits are applied to each event
    // below.
    auto texts = db::cal_events_between(main, pass.now - kAfterStartMs, pass.now + lead + 60'000);
    for (const std::string& text : texts ? *texts : std::vector<std::string>{}) {
        const json event = json::parse(text, nullptr, false);
        if (!event.is_object())
            continue;
        const std::int64_t start = integer_member(event, "start");
        const std::int64_t end = integer_member(event, "end");
        // With a lead of 10 minutes, an event at 10:00 passes from 09:50 on and is dropped at
        // 10:05 exactly.
        if (event.value("all_day", json(false)) == true ||
            string_member(event, "my_response") == "declined" || start - lead > pass.now ||
            start <= pass.now - kAfterStartMs)
            continue;
        // The start is part of the key, so an event moved to another time is announced anew.
        const std::string key = string_member(event, "id") + "|" + std::to_string(start);
        const std::string title = string_member(event, "title");
        const std::string location = string_member(event, "location");
        std::optional<std::string> link;
        if (event.contains("meet") && event["meet"].is_string())
            link = event["meet"].get<std::string>();
        else
            link = shell::find_meeting_link(location + " " + string_member(event, "description"));
        // Runs before the check for earlier announcements, so a reminder already on show can pick
        // up a changed place or link.
        shell::reminders().update_details(pass.app, title, start, location, link);
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            continue;
        // Recorded before the `seen` check: an event just announced as an invitation is remembered
        // too. Otherwise the next run, with an empty `seen`, would announce it again.
        keys.push_back(key);
        if (!pass.seen.insert(title + "|" + std::to_string(start)).second)
            continue;
        announce(pass, {key, title, start, end, location, link, 0});
    }
    // Keys are only added up to here, so an equal size means nothing new and no write; old entries
    // wait for the next change.
    if (keys.size() == before)
        return;
    std::erase_if(keys, [&](const std::string& k) { return !keep_reminded_entry(k, pass.now); });
    (void)db::db_set_setting(main, "cal_reminded", json(keys).dump());
}

} // namespace

// Halves round away from zero: 90 seconds ahead gives 2, 90 seconds past gives -2. Subtracting as
// doubles avoids integer overflow for extreme times.
std::int64_t minutes_until(std::int64_t start_ms, std::int64_t now_ms) {
    // Any two instants are less than 2^64 ms apart, so the minutes always fit.
    return std::llround((static_cast<double>(start_ms) - static_cast<double>(now_ms)) / 60000.0);
}

bool keep_reminded_entry(std::string_view entry, std::int64_t now_ms) {
    return shell::is_recent_reminder_key(now_ms - kKeepMs, entry);
}

void run_calendar_reminders(platform::AppHandle& app, state::AppState& state, std::int64_t now_ms) {
    // Done before the preference check, so reminders on show are pruned even when new ones are
    // turned off.
    shell::reminders().prune(app);
    const auto prefs = calendar::calendar_prefs(state);
    // A negative value turns reminders off; 0 is valid and announces from the start time on.
    if (prefs.reminder_minutes < 0)
        return;
    const std::int64_t lead = prefs.reminder_minutes * 60'000;
    const json stored = shell::read_prefs(*state.main_db);
    Pass pass{app, state, now_ms, shell::notifications_allowed(stored, true), true, {}};
    // Sticky reminders are on unless the stored value is a real boolean that says otherwise.
    if (stored.is_object() && stored.contains("stickyReminders") &&
        stored["stickyReminders"].is_boolean())
        pass.sticky = stored["stickyReminders"].get<bool>();
    // Invitations go first, so a meeting found in both is announced with the invitation's details.
    invitations(pass, lead);
    calendar_events(pass, lead);
}

} // namespace brindlet::cmd::invites
