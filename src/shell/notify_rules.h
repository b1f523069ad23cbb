// Whether a desktop notification may be shown now, and which new mail is announced.
#pragma once

#include "records/results.h"
#include "records/views.h"

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::db {
class Db;
}

namespace brindlet::shell {

// The local calendar position of an instant: weekday 1 (Monday) ... 7 (Sunday) and minutes
// since local midnight.
struct LocalMoment {
    int weekday = 1;
    int minutes = 0;
};
using LocalTimeOf = std::function<LocalMoment(std::int64_t epoch_ms)>;

// The system's current zone at that instant.
LocalMoment system_local_time(std::int64_t epoch_ms);
std::int64_t now_epoch_ms();

// `prefs` is the parsed preferences object (null when unreadable).
bool notifications_allowed(const nlohmann::json& prefs, bool meeting);
bool notifications_allowed_at(const nlohmann::json& prefs, bool meeting, std::int64_t now_ms,
                              const LocalTimeOf& local_time);

// "H:MM" to minutes since midnight; nothing for anything else.
std::optional<int> parse_clock_time(std::string_view text);

// The display-name part of "Name <address>"; the whole text when it has none before a "<".
std::string sender_display_name(std::string_view address);

// The category the mail rules give a row, for rows whose thread has none stored.
using Categorise = std::function<std::optional<std::string>(const records::MessageView& row)>;

// Whether one new message passes the level "people", "important" or "all": its stored row
// missing, no category, people or reply pass; info passes unless the level is "people"; any
// other only under "all". The thread's stored category comes before `categorise`.
bool passes_notify_level(db::Db& db, std::string_view level, const records::MessageRef& message,
                         const Categorise& categorise);

// The store reads of passes_notify_level for a run of new messages, made in one statement
// each: the stored rows by id (only the columns the mail rules read, db::kMessageColumnsForRules)
// and the stored category of their threads.
struct NotifyReads {
    std::map<std::string, records::MessageView, std::less<>> rows;
    std::map<std::string, std::string, std::less<>> categories;
};
NotifyReads read_for_notify(db::Db& db, const std::vector<records::MessageRef>& messages);
// passes_notify_level answered from `reads`, for the messages they were read for.
bool passes_notify_level(const NotifyReads& reads, std::string_view level,
                         const records::MessageRef& message, const Categorise& categorise);

// The messages to announce under `notifyWhich`, in the given order.
std::vector<const records::MessageRef*>
messages_to_notify(db::Db& db, const nlohmann::json& prefs,
                   const std::vector<records::MessageRef>& messages, const Categorise& categorise);
// The same choice from `reads` (read_for_notify of `messages`).
std::vector<const records::MessageRef*>
messages_to_notify(const NotifyReads& reads, const nlohmann::json& prefs,
                   const std::vector<records::MessageRef>& messages, const Categorise& categorise);

// The parsed `prefs` setting of the main database, null when missing or unparsable.
nlohmann::json read_prefs(db::Db& main_db);

} // namespace brindlet::shell
