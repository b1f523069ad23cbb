/*
 * Keeps the list of meeting reminders and drives the one small window that shows those due. Adding
 * an item records a title-and-start key, so the same meeting is not listed again after it was
 * dismissed. Pruning drops items that ended a while ago and then matches the window to what is
 * still due; snooze and dismiss change the list and go through it too. Changes are announced to
 * the window by an event without data, and list() supplies the due items. Locks are released
 * before the window is touched.
 */
#include "shell/reminders.h"

#include "records/codec.h"
#include "shell/notify_rules.h"
#include "shell/windows.h"
#include "util/text.h"
#include "util/utf8.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace brindlet::shell {
namespace {

// Measured from the meeting's start, not from when the reminder was shown.
constexpr std::int64_t kKeyLifeMs = 259'200'000; // three days
constexpr std::int64_t kAfterEndMs = 1'800'000;  // thirty minutes
constexpr int kWidth = 380;
constexpr int kHeight = 170;
constexpr int kMargin = 12;

std::string folded_title(std::string_view title) {
    return text::to_lower(text::trim(title));
}

// Either the ids agree, or the start and the title do, the title compared without case and outer
// spaces. The second test recognises one meeting that arrives under two ids.
bool same_reminder(const records::CalendarItem& a, const records::CalendarItem& b) {
    return a.id == b.id || (a.start == b.start && folded_title(a.title) == folded_title(b.title));
}

// " Standup " starting at 5000 gives "standup|5000". is_recent_reminder_key reads the number back,
// so the start must stay last.
std::string shown_key(const records::CalendarItem& item) {
    return fmt::format("{}|{}", folded_title(item.title), item.start);
}

void reminders_changed(platform::AppHandle& app) {
    (void)app.windows->emit("reminders-changed", "null", "reminder");
}

} // namespace

bool is_recent_reminder_key(std::int64_t threshold, std::string_view key) {
    // The last bar counts, because a title may hold bars itself: "a|b|5000" yields 5000, which is
    // recent for a threshold of 4999 but not for 5000.
    const auto bar = key.rfind('|');
    const auto start = text::strict_i64(bar == std::string_view::npos ? key : key.substr(bar + 1));
    return start && *start > threshold;
}

Reminders::Reminders(Clock now) : now_(std::move(now)) {}

Reminders& reminders() {
    static Reminders list(now_epoch_ms);
    return list;
}

// The duplicate check and the insertion happen under one hold of items_lock_, so two concurrent
// calls cannot both list the same meeting. A refused item does not bring the window up.
void Reminders::add(platform::AppHandle& app, records::CalendarItem item) {
    {
        std::lock_guard items(items_lock_);
        for (const auto& listed : items_) {
            if (same_reminder(listed, item))
                return;
        }
        std::lock_guard keys(keys_lock_);
        const std::string key = shown_key(item);
        if (std::find(shown_keys_.begin(), shown_keys_.end(), key) != shown_keys_.end())
            return;
        shown_keys_.push_back(key);
        const std::int64_t oldest = now_() - kKeyLifeMs;
        // Old keys are dropped here, on each successful add, which keeps the key list from growing
        // without end.
        std::erase_if(shown_keys_, [oldest](const std::string& k) {
            return !is_recent_reminder_key(oldest, k);
        });
        items_.push_back(std::move(item));
    }
    show_reminder_window(app);
}

void Reminders::update_details(platform::AppHandle& app, std::string_view title, std::int64_t start,
                               std::string_view location, const std::optional<std::string>& link) {
    // The probe carries just a title and a start, so the match is meant to go by those two.
    records::CalendarItem probe;
    probe.title = std::string(title);
    probe.start = start;
    bool changed = false;
    {
        std::lock_guard items(items_lock_);
        for (auto& item : items_) {
            if (!same_reminder(item, probe))
                continue;
            // A new non-empty location replaces the old one, while a link is filled in only where
            // none is set. An empty location leaves the stored one alone.
            if (!location.empty() && item.location != location) {
                item.location = std::string(location);
                changed = true;
            }
            if (link && !item.link) {
                item.link = link;
                changed = true;
            }
        }
    }
    if (changed)
        reminders_changed(app);
}

// Brings window and list into line: a due item needs a visible window, and a visible window
// without due items is closed. A hidden window with nothing due stays as it is.
void Reminders::prune(platform::AppHandle& app) {
    bool due = false;
    {
        std::lock_guard items(items_lock_);
        const std::int64_t now = now_();
        // An item that ends at 10:00 is dropped by the first prune at or after 10:30, even if it
        // was snoozed past that.
        std::erase_if(items_, [now](const auto& item) { return item.end <= now - kAfterEndMs; });
        due = std::any_of(items_.begin(), items_.end(),
                          [now](const auto& item) { return item.due <= now; });
    }
    auto& windows = *app.windows;
    if (!windows.has_window("reminder")) {
        if (due)
            show_reminder_window(app);
        return;
    }
    auto visible = windows.is_visible("reminder");
    // The visibility could not be read; showing is the choice that does not lose a due reminder.
    if (!visible) {
        if (due)
            show_reminder_window(app);
    } else if (!due && *visible) {
        (void)windows.close_window("reminder");
    } else if (due && !*visible) {
        show_reminder_window(app);
    }
}

// Returns copies of the due items, so the caller works on them without the lock. Snoozed items
// stay listed but are left out until their new due time.
std::vector<records::CalendarItem> Reminders::list() {
    std::lock_guard items(items_lock_);
    const std::int64_t now = now_();
    std::vector<records::CalendarItem> out;
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(out),
                 [now](const auto& item) { return item.due <= now; });
    return out;
}

void Reminders::snooze(platform::AppHandle& app, std::string_view id, std::int64_t minutes) {
    // 0 or a negative number becomes 1 minute and 500 becomes 120.
    minutes = std::clamp<std::int64_t>(minutes, 1, 120);
    {
        std::lock_guard items(items_lock_);
        auto it = std::find_if(items_.begin(), items_.end(),
                               [id](const auto& item) { return item.id == id; });
        if (it != items_.end())
            it->due = now_() + minutes * 60'000;
    }
    // The item is no longer due, so this closes the window if it was the last one due. An unknown
    // id changes no item, yet the prune and the event still run.
    prune(app);
    reminders_changed(app);
}

void Reminders::dismiss(platform::AppHandle& app, std::string_view id) {
    {
        std::lock_guard items(items_lock_);
        // The key in shown_keys_ stays, which is what stops add() from listing the meeting again.
        std::erase_if(items_, [id](const auto& item) { return item.id == id; });
    }
    prune(app);
    reminders_changed(app);
}

void show_reminder_window(platform::AppHandle& app) {
    auto& windows = *app.windows;
    // An existing window is reused and told to reload its list; a second one with the same label
    // is not created.
    if (windows.has_window("reminder")) {
        (void)windows.show("reminder");
        (void)windows.unminimize("reminder");
        reminders_changed(app);
        return;
    }
    platform::WindowConfig config;
    config.label = "reminder";
    config.url = "index.html?w=reminder";
    config.title = "Brindlet";
    config.width = kWidth;
    config.height = kHeight;
    config.min_width = 320;
    config.min_height = 160;
    config.always_on_top = true;
    config.skip_taskbar = true;
    config.focus_on_show = false;
    config.guard = link_guard(app);
    // The host reports the work area in logical pixels already.
    if (auto area = windows.primary_work_area()) {
        // Bottom right corner: a work area of 1920 by 1040 at 0,0 gives x = 1920 - 380 - 12 = 1528
        // and y = 1040 - 170 - 12 = 858. Without a work area the position is left unset.
        config.x = area->x + area->width - kWidth - kMargin;
        config.y = area->y + area->height - kHeight - kMargin;
    }
    (void)windows.create_window(config);
}

void open_calendar_from_reminder(platform::AppHandle& app, std::int64_t start) {
    platform::focus_main_window(*app.windows);
    (void)app.windows->emit("open-calendar", std::to_string(start), "main");
}

std::optional<std::string> find_meeting_link(std::string_view text) {
    static constexpr std::array<std::string_view, 4> kPatterns{"teams.microsoft.com/", "zoom.us/j/",
                                                               "webex.com/", "meet.google.com/"};
    auto is_separator = [](char32_t c) {
        return c == '"' || c == '\'' || c == '<' || c == '>' || c == ')';
    };
    std::vector<std::string_view> tokens;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto step = utf8::step(text, i);
        bool split = false;
        // A character counts as white space when text::trim leaves nothing of it, which covers
        // multi-byte spaces as far as trim knows them. Invalid bytes do not split.
        if (step.valid && step.length == 1)
            split = is_separator(static_cast<char32_t>(text[i])) ||
                    text::trim(text.substr(i, 1)).empty();
        else if (step.valid)
            split = text::trim(text.substr(i, step.length)).empty();
        if (split) {
            tokens.push_back(text.substr(begin, i - begin));
            begin = i + step.length;
        }
        i += step.length;
    }
    tokens.push_back(text.substr(begin));
    for (auto token : tokens) {
        // Empty pieces between neighbouring separators drop out here as well.
        if (token.substr(0, 8) != "https://")
            continue;
        bool meeting = std::any_of(kPatterns.begin(), kPatterns.end(), [token](auto pattern) {
            return token.find(pattern) != std::string_view::npos;
        });
        if (!meeting)
            continue;
        while (!token.empty() &&
               (token.back() == '.' || token.back() == ',' || token.back() == ';'))
            token.remove_suffix(1);
        return std::string(token);
    }
    return std::nullopt;
}

} // namespace brindlet::shell
