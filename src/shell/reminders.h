// Sticky meeting reminders: the process-wide list, the small window that shows the due
// ones, and the link finder for online meetings.
#pragma once

#include "platform/app_handle.h"
#include "records/schedule.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::shell {

using Clock = std::function<std::int64_t()>; // epoch milliseconds

class Reminders {
public:
    explicit Reminders(Clock now);

    // Adds the item unless the same reminder is listed or its key was shown before.
    void add(platform::AppHandle& app, records::CalendarItem item);
    void update_details(platform::AppHandle& app, std::string_view title, std::int64_t start,
                        std::string_view location, const std::optional<std::string>& link);
    void prune(platform::AppHandle& app);
    std::vector<records::CalendarItem> list();
    void snooze(platform::AppHandle& app, std::string_view id, std::int64_t minutes);
    void dismiss(platform::AppHandle& app, std::string_view id);

private:
    Clock now_;
    std::mutex items_lock_; // taken before keys_lock_ when both are needed
    std::vector<records::CalendarItem> items_;
    std::mutex keys_lock_;
    std::vector<std::string> shown_keys_;
};

// Whether the start time after the key's last "|" (the whole key without one) is later than
// the threshold; a key without a readable time is not.
bool is_recent_reminder_key(std::int64_t threshold, std::string_view key);

// The process-wide list.
Reminders& reminders();

void show_reminder_window(platform::AppHandle& app);
void open_calendar_from_reminder(platform::AppHandle& app, std::int64_t start);

// The first https meeting link (Teams, Zoom, Webex, Meet) in the text, trailing ".,;" cut.
std::optional<std::string> find_meeting_link(std::string_view text);

} // namespace brindlet::shell
