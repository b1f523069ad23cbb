/*
 * Decides whether a notification may show at a given moment and which of the new messages deserve
 * one. Both answers come from the preferences JSON, where a missing or wrongly typed value falls
 * back to a default instead of failing. The message filter works either straight from the database
 * or from a NotifyReads gathered beforehand by read_for_notify; both routes end in
 * passes_with_category, so they follow the same level rules.
 */
#include "shell/notify_rules.h"

#include "db/labels.h"
#include "db/messages.h"
#include "db/settings.h"
#include "util/text.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>

namespace brindlet::shell {
namespace {

constexpr int kDefaultFrom = 9 * 60;
constexpr int kDefaultTo = 18 * 60;

// Returns null for a value that is not an object, so lookups work on the null that read_prefs
// gives when there are no preferences. The pointer is into `object` and lives no longer than it.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A whole number within the signed 64-bit range, else 0.
std::int64_t integer_or_zero(const nlohmann::json* value) {
    if (!value)
        return 0;
    // is_number_integer is true for unsigned numbers as well, so these are excluded here and get
    // their own range check below.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(u)
                   : 0;
    }
    return 0;
}

// Strict on purpose of the callers' defaults: a missing value, 1 or "true" is neither true nor
// false to this pair.
bool is_true(const nlohmann::json* value) {
    return value && value->is_boolean() && value->get<bool>();
}
bool is_false(const nlohmann::json* value) {
    return value && value->is_boolean() && !value->get<bool>();
}

std::vector<std::uint32_t> work_days(const nlohmann::json& prefs) {
    // A missing list means Monday to Friday, but an empty array stays empty and then matches no
    // day.
    const nlohmann::json* days = member(prefs, "notifyDays");
    if (!days || !days->is_array())
        return {1, 2, 3, 4, 5};
    std::vector<std::uint32_t> out;
    for (const auto& day : *days) {
        // The parser stores non-negative numbers as unsigned; the second branch takes signed ones
        // set from code. Entries of other kinds are skipped, and a number outside 1 to 7 is kept
        // but matches no weekday.
        if (day.is_number_unsigned() &&
            day.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
            out.push_back(static_cast<std::uint32_t>(day.get<std::uint64_t>()));
        else if (day.is_number_integer() && day.get<std::int64_t>() >= 0 &&
                 day.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max())
            out.push_back(static_cast<std::uint32_t>(day.get<std::int64_t>()));
    }
    return out;
}

// Text that does not parse, such as "25:00", ends at the same default as a missing value, so
// `fallback_text` and `fallback` must name the same time.
int clock_pref(const nlohmann::json& prefs, std::string_view key, std::string_view fallback_text,
               int fallback) {
    const nlohmann::json* value = member(prefs, key);
    std::string_view text = value && value->is_string()
                                ? std::string_view(value->get_ref<const std::string&>())
                                : fallback_text;
    return parse_clock_time(text).value_or(fallback);
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so `value` is at most 4294967295 before the next step and the
        // multiplication by ten cannot overflow 64 bits.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::int64_t now_epoch_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

LocalMoment system_local_time(std::int64_t epoch_ms) {
    // Rounds down for times before 1970 too: -1500 ms divides to -1 with a negative remainder,
    // giving -2 seconds.
    std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000 - (epoch_ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_wday counts from Sunday as 0, while the preferences use 1 for Monday to 7 for Sunday.
    return {local.tm_wday == 0 ? 7 : local.tm_wday, local.tm_hour * 60 + local.tm_min};
}

bool notifications_allowed(const nlohmann::json& prefs, bool meeting) {
    return notifications_allowed_at(prefs, meeting, now_epoch_ms(), system_local_time);
}

bool notifications_allowed_at(const nlohmann::json& prefs, bool meeting, std::int64_t now_ms,
                              const LocalTimeOf& local_time) {
    // Focus holds back everything but meetings, whether it is running or paused with time left.
    // The mute below applies to meetings as well.
    if (!meeting) {
        if (const nlohmann::json* focus = member(prefs, "focus")) {
            if (integer_or_zero(member(*focus, "until")) > now_ms)
                return false;
            if (integer_or_zero(member(*focus, "pausedLeft")) > 0)
                return false;
        }
    }
    if (integer_or_zero(member(prefs, "notifyMuteUntil")) > now_ms)
        return false;
    if (!is_true(member(prefs, "notifyWorkHours")))
        return true;
    // Meetings ignore the work hours unless the preference is exactly false; a missing one lets
    // them through.
    if (meeting && !is_false(member(prefs, "notifyMeetingsAnytime")))
        return true;

    const std::vector<std::uint32_t> days = work_days(prefs);
    const int from = clock_pref(prefs, "notifyFrom", "09:00", kDefaultFrom);
    const int to = clock_pref(prefs, "notifyTo", "18:00", kDefaultTo);
    const LocalMoment local = local_time(now_ms);
    auto listed = [&days](int weekday) {
        return std::find(days.begin(), days.end(), static_cast<std::uint32_t>(weekday)) !=
               days.end();
    };
    // Equal times mean the whole of each listed day, not an empty window.
    if (from == to)
        return listed(local.weekday);
    // The end is exclusive: with 09:00 to 18:00, minute 1079 is inside and 1080 is not.
    if (from < to)
        return listed(local.weekday) && from <= local.minutes && local.minutes < to;
    // The window crosses midnight here. With 22:00 to 06:00, the evening part belongs to today's
    // weekday.
    if (local.minutes >= from && listed(local.weekday))
        return true;
    // The part after midnight belongs to the day before: Saturday at 02:00 needs Friday, 5, in the
    // list, and Monday looks back to Sunday, 7.
    if (local.minutes < to)
        return listed(local.weekday == 1 ? 7 : local.weekday - 1);
    return false;
}

// Returns minutes after midnight; single digits are accepted, so "9:5" gives 545. "09:00:00" fails
// because the second colon lands in the minutes.
std::optional<int> parse_clock_time(std::string_view text) {
    text = text::trim(text);
    auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto hour = parse_u32(text.substr(0, colon));
    auto minute = parse_u32(text.substr(colon + 1));
    if (!hour || !minute || *hour >= 24 || *minute >= 60)
        return std::nullopt;
    return static_cast<int>(*hour * 60 + *minute);
}

std::string sender_display_name(std::string_view address) {
    auto angle = address.find('<');
    // Without a "<", or with it first, there is no name to cut out and the whole text is returned.
    // Otherwise `"Shop" <...>` gives Shop, and the result is empty when only spaces or quotes
    // stand before the bracket.
    if (angle == std::string_view::npos || angle == 0)
        return std::string(address);
    std::string_view name = text::trim(address.substr(0, angle));
    while (!name.empty() && name.front() == '"')
        name.remove_prefix(1);
    while (!name.empty() && name.back() == '"')
        name.remove_suffix(1);
    return std::string(name);
}

namespace {

// An unknown category and "reply" or "people" pass at every level. "info" fails only at "people",
// and other categories need "all", so "important" lets "info" through.
bool passes_with_category(std::string_view level, const std::optional<std::string>& category) {
    if (!category || category->empty() || *category == "reply" || *category == "people")
        return true;
    if (*category == "info")
        return level != "people";
    return level == "all";
}

std::string notify_which(const nlohmann::json& prefs) {
    const nlohmann::json* which_value = member(prefs, "notifyWhich");
    return which_value && which_value->is_string() ? which_value->get<std::string>()
                                                   : std::string("important");
}

// The result points into `messages`, in the same order, so that vector must outlive it and stay
// unchanged. Level "all" skips `passes` and with it the lookups and categorising.
template <typename Passes>
std::vector<const records::MessageRef*>
keep_passing(const nlohmann::json& prefs, const std::vector<records::MessageRef>& messages,
             const Passes& passes) {
    const std::string which = notify_which(prefs);
    std::vector<const records::MessageRef*> kept;
    for (const auto& message : messages) {
        if (which == "all" || passes(which, message))
            kept.push_back(&message);
    }
    return kept;
}

} // namespace

bool passes_notify_level(db::Db& db, std::string_view level, const records::MessageRef& message,
                         const Categorise& categorise) {
    auto row = db::get_message(db, message.id);
    // A message that is missing or cannot be read passes, so a failed lookup does not hide a
    // notification.
    if (!row || !*row)
        return true;
    auto category = db::stored_thread_category(db, (**row).thread_id);
    // The stored category wins; `categorise` is asked only when there is none, and may itself be
    // empty.
    if (!category || category->empty())
        category = categorise ? categorise(**row) : std::nullopt;
    return passes_with_category(level, category);
}

NotifyReads read_for_notify(db::Db& db, const std::vector<records::MessageRef>& messages) {
    NotifyReads reads;
    std::vector<std::string> ids;
    for (const auto& message : messages)
        ids.push_back(message.id);
    auto rows = db::get_messages(db, ids, db::kMessageColumnsForRules);
    if (!rows) { // one unreadable row fails the whole read; the single reads skip only it
        for (const auto& id : ids)
            if (auto row = db::get_message(db, id); row && *row)
                reads.rows.emplace(id, std::move(**row));
    } else {
        for (auto& row : *rows)
            reads.rows.emplace(row.id, std::move(row));
    }
    std::vector<std::string> threads;
    for (const auto& [id, row] : reads.rows)
        threads.push_back(row.thread_id);
    // Each thread once: its newest messages are read for every time it is asked.
    std::sort(threads.begin(), threads.end());
    // unique removes only neighbouring duplicates, which is why the sort comes first.
    threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
    for (auto& [thread, category] : db::stored_thread_categories(db, threads))
        reads.categories.emplace(std::move(thread), std::move(category));
    return reads;
}

// Same decisions as the database form above, but from `reads`; a rule changed in one must change
// in the other. A message with no row in `reads` passes.
bool passes_notify_level(const NotifyReads& reads, std::string_view level,
                         const records::MessageRef& message, const Categorise& categorise) {
    auto row = reads.rows.find(message.id);
    if (row == reads.rows.end())
        return true;
    auto stored = reads.categories.find(row->second.thread_id);
    std::optional<std::string> category;
    if (stored != reads.categories.end() && !stored->second.empty())
        category = stored->second;
    else
        category = categorise ? categorise(row->second) : std::nullopt;
    return passes_with_category(level, category);
}

std::vector<const records::MessageRef*>
messages_to_notify(db::Db& db, const nlohmann::json& prefs,
                   const std::vector<records::MessageRef>& messages, const Categorise& categorise) {
    return keep_passing(prefs, messages, [&](const std::string& which, const auto& message) {
        return passes_notify_level(db, which, message, categorise);
    });
}

std::vector<const records::MessageRef*>
messages_to_notify(const NotifyReads& reads, const nlohmann::json& prefs,
                   const std::vector<records::MessageRef>& messages, const Categorise& categorise) {
    return keep_passing(prefs, messages, [&](const std::string& which, const auto& message) {
        return passes_notify_level(reads, which, message, categorise);
    });
}

nlohmann::json read_prefs(db::Db& main_db) {
    auto text = db::db_get_setting(main_db, "prefs");
    if (!text)
        return nullptr;
    // Parsing without exceptions marks bad text as discarded, which becomes null here. With null,
    // notifications are allowed and the level is "important".
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json(nullptr) : parsed;
}

} // namespace brindlet::shell
