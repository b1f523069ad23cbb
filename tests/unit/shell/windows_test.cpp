/*
 * Drives the pop-out windows, the link guard and the reminders against recording fakes instead of
 * a real desktop. A test builds a Desk, calls the code with its app handle, then searches the
 * recorded calls or looks at the fake window. Reminder tests pass in a clock they can move, in
 * milliseconds, so snoozing and expiry need no waiting.
 */
#include "platform/fake/fake_framework.h"
#include "shell/reminders.h"
#include "shell/windows.h"

#include <gtest/gtest.h>
#include <thread>

namespace brindlet::shell {
namespace {

// Members are initialised in declaration order, so recorder has to stand before windows, which is
// built from it. windows is kept beside app so that a test can inspect the same fake the code
// uses.
struct Desk {
    platform::fake::Recorder recorder;
    std::shared_ptr<platform::fake::FakeWindows> windows =
        std::make_shared<platform::fake::FakeWindows>(recorder);
    platform::AppHandle app;
    Desk() {
        app.windows = windows;
        app.opener = std::make_shared<platform::fake::FakeOpener>(recorder);
    }
    // Matches by substring and keeps the recorded order, so a word has to be specific enough not
    // to catch other calls.
    std::vector<std::string> calls_with(std::string_view word) const {
        std::vector<std::string> out;
        for (auto& c : recorder.calls())
            if (c.find(word) != std::string::npos)
                out.push_back(c);
        return out;
    }
};

TEST(PopWindows, LabelsAddressesAndSizes) {
    Desk desk;
    // The label drops the space and the colon, while the address keeps them in form encoding, as
    // "+" and "%3A". A title of blanks falls back to the program's name.
    auto compose = pop_window_config(desk.app, "compose", "a b:c", "   ");
    ASSERT_TRUE(compose);
    EXPECT_EQ(compose->label, "pop-compose-abc");
    EXPECT_EQ(compose->url, "index.html?w=compose&id=a+b%3Ac");
    EXPECT_EQ(compose->title, "Brindlet");
    EXPECT_EQ(compose->width, 820);
    EXPECT_EQ(compose->height, 720);

    auto message = pop_window_config(desk.app, "message", "t~m", "Tema");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->url, "index.html?w=message&id=t%7Em");
    EXPECT_EQ(message->title, "Tema");
    EXPECT_EQ(message->width, 900);
    EXPECT_EQ(message->min_width, 560);

    // The id part of a label holds at most 60 characters. Unwanted characters go before the cut:
    // of "ą-_*" only "-_" stays, which leaves room for 58 of the 60 letters y.
    EXPECT_EQ(pop_window_label("thread", std::string(100, 'x')),
              "pop-thread-" + std::string(60, 'x'));
    EXPECT_EQ(pop_window_label("thread", "ą-_*" + std::string(60, 'y')),
              "pop-thread--_" + std::string(58, 'y'));

    // Window kinds are compared with case, so "Thread" is unknown although "thread" works.
    auto unknown = pop_window_config(desk.app, "Thread", "1", "");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Nežinomas lango tipas");
}

TEST(PopWindows, OpenTwiceGivesOneWindowBroughtForward) {
    Desk desk;
    ASSERT_TRUE(open_window(desk.app, "thread", "t1", "A"));
    // Minimising in between makes the second open prove that it restores and focuses the window,
    // not just that it creates no new one.
    desk.windows->minimize("pop-thread-t1");
    ASSERT_TRUE(open_window(desk.app, "thread", "t1", "A"));
    EXPECT_EQ(desk.calls_with("windows.create").size(), 1u);
    auto window = desk.windows->window("pop-thread-t1");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->minimized);
    EXPECT_TRUE(window->focused);

    desk.windows->fail_next_create("boom");
    auto failed = open_window(desk.app, "compose", "d1", "");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "boom");
}

TEST(LinkGuard, KeepsOwnPagesAndHandsOutsideLinksOut) {
    // A link is either kept inside, handed to the opener, or dropped with neither, as for file:
    // and javascript:. Schemes match in any case. In the last address the text before "@" is user
    // information and the host merely begins with the app's own name, so it counts as outside.
    struct Case {
        const char* url;
        bool internal;
        bool opened;
    } cases[] = {
        {"brindlet-app://localhost/index.html", true, false},
        {"https://brindlet-app.localhost/x", true, false},
        {"data:text/html,hi", true, false},
        {"about:blank", true, false},
        {"https://example.com/", false, true},
        {"HTTP://example.com/", false, true},
        {"mailto:a@b.lt", false, true},
        {"tel:+37060000000", false, true},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"https://evil.com@brindlet-app.localhost.evil.com/", false, true},
    };
    for (const auto& c : cases) {
        // A new Desk for each case starts the recorder empty, so the count belongs to this address
        // alone.
        Desk desk;
        auto guard = link_guard(desk.app);
        EXPECT_EQ(guard.allow_navigation(c.url), c.internal) << c.url;
        EXPECT_EQ(desk.calls_with("open").size(), c.opened ? 1u : 0u) << c.url;
    }
    Desk desk;
    link_guard(desk.app).on_new_window("brindlet-app://localhost/index.html");
    EXPECT_TRUE(desk.calls_with("open").empty());
}

// The value is atomic because the threaded test reads it from two threads. fn() captures this, so
// the clock has to outlive the Reminders that holds the function; the tests declare it first.
struct Clock {
    std::atomic<std::int64_t> now{10'000'000'000};
    shell::Clock fn() {
        return [this] {
            return now.load();
        };
    }
};

records::CalendarItem item(std::string id, std::string title, std::int64_t start, std::int64_t end,
                           std::int64_t due) {
    return {std::move(id), std::move(title), start, end, "", std::nullopt, due};
}

TEST(Reminders, SameReminderShownKeysSnoozeAndPrune) {
    Desk desk;
    desk.windows->work_area = platform::WorkArea{0, 0, 1920, 1080};
    Clock clock;
    Reminders list(clock.fn());
    const auto now = clock.now.load();
    // One reminder remains of three. The second add repeats the id e1; the third has a new id, but
    // the same start and the same title once blanks and case are ignored.
    list.add(desk.app, item("e1", " Stand-up ", now + 60'000, now + 600'000, now));
    list.add(desk.app, item("e1", "other", 1, 2, now));
    list.add(desk.app, item("e2", "stand-up", now + 60'000, now + 600'000, now));
    ASSERT_EQ(list.list().size(), 1u);

    auto window = desk.windows->window("reminder");
    ASSERT_TRUE(window);
    // The window sits in the bottom right corner of the work area with a margin of 12: x is 1528
    // and y is 898.
    EXPECT_EQ(window->config.x, 1920 - 380 - 12);
    EXPECT_EQ(window->config.y, 1080 - 170 - 12);
    EXPECT_TRUE(window->config.always_on_top);
    EXPECT_TRUE(window->config.skip_taskbar);
    EXPECT_FALSE(window->config.focus_on_show);

    list.dismiss(desk.app, "e1");
    EXPECT_TRUE(list.list().empty());
    EXPECT_FALSE(desk.windows->window("reminder"));
    // A new id does not bring a dismissed reminder back, because the title and start are still
    // remembered.
    list.add(desk.app, item("e3", "STAND-UP", now + 60'000, now + 600'000, now));
    EXPECT_TRUE(list.list().empty()); // dismissed once, not shown again

    list.add(desk.app, item("s", "Snooze me", now + 1, now + 2 * 3'600'000, now));
    // Zero minutes still hides the reminder, and it is due again one minute later. The prune after
    // the clock moves is what this test relies on to see the window again.
    list.snooze(desk.app, "s", 0);
    EXPECT_TRUE(list.list().empty());
    EXPECT_FALSE(desk.windows->window("reminder"));
    clock.now += 60'000;
    list.prune(desk.app);
    EXPECT_EQ(list.list().size(), 1u);
    EXPECT_TRUE(desk.windows->window("reminder"));
    // 500 minutes is cut to 120: hidden after 119, back after 120. list() is read here without a
    // prune, so it has to consult the clock itself. By then the event ended a minute ago, which is
    // still inside the half hour of grace.
    list.snooze(desk.app, "s", 500);
    clock.now += 119 * 60'000;
    EXPECT_TRUE(list.list().empty());
    clock.now += 60'000;
    EXPECT_EQ(list.list().size(), 1u);

    // Thirty minutes after its end a reminder goes; twenty-nine it stays.
    const auto end = now + 2 * 3'600'000;
    clock.now = end + 29 * 60'000;
    list.prune(desk.app);
    EXPECT_EQ(list.list().size(), 1u);
    clock.now = end + 30 * 60'000;
    list.prune(desk.app);
    EXPECT_TRUE(list.list().empty());
}

TEST(Reminders, UpdateDetailsKeepsLinkAndEmptyLocation) {
    Desk desk;
    Clock clock;
    Reminders list(clock.fn());
    auto first = item("e1", "Demo", 5, clock.now + 10'000'000, clock.now);
    first.location = "Room 1";
    first.link = "https://zoom.us/j/1";
    list.add(desk.app, first);
    // The reminder is found by start and by title without blanks or case. An empty location leaves
    // "Room 1" in place, and a link already present wins over the new one.
    list.update_details(desk.app, " demo ", 5, "", std::string("https://zoom.us/j/2"));
    EXPECT_EQ(list.list()[0].location, "Room 1");
    EXPECT_EQ(list.list()[0].link, "https://zoom.us/j/1");
    list.update_details(desk.app, "DEMO", 5, "Room 2", std::nullopt);
    EXPECT_EQ(list.list()[0].location, "Room 2");
}

TEST(Reminders, ConcurrentAddPruneListDismiss) {
    Desk desk;
    Clock clock;
    Reminders list(clock.fn());
    // Ids and titles differ on every round, so no add is dropped as a repeat. The other thread
    // dismisses while it walks the result of list(), which works only if that result is a
    // snapshot.
    std::thread scheduler([&] {
        for (int i = 0; i < 300; ++i) {
            list.add(desk.app, item("e" + std::to_string(i), "t" + std::to_string(i), i,
                                    clock.now + 10'000'000, clock.now));
            list.prune(desk.app);
        }
    });
    for (int i = 0; i < 300; ++i) {
        for (const auto& shown : list.list())
            list.dismiss(desk.app, shown.id);
    }
    scheduler.join();
    // The scheduler may add reminders after the other thread's last pass, so a final sweep is
    // needed before the list can be expected empty.
    for (const auto& shown : list.list())
        list.dismiss(desk.app, shown.id);
    EXPECT_TRUE(list.list().empty());
}

// Only lower-case https links to a meeting host count, so example.com is passed over for the
// zoom.us link behind it. Closing punctuation such as ".", ")", ">;" or ",;" is cut off. An
// opening "<" before the link is accepted, but an opening "(" is not.
TEST(Reminders, FindMeetingLink) {
    struct Case {
        const char* text;
        std::optional<std::string> link;
    } cases[] = {
        {"Join https://teams.microsoft.com/l/meetup/1.", "https://teams.microsoft.com/l/meetup/1"},
        {"http://zoom.us/j/123", std::nullopt},
        {"(https://meet.google.com/abc-def)", std::nullopt},
        {"Link: https://meet.google.com/abc-def) ok", "https://meet.google.com/abc-def"},
        {"<https://x.webex.com/meet/a>;", "https://x.webex.com/meet/a"},
        {"https://example.com https://zoom.us/j/9,;", "https://zoom.us/j/9"},
        {"HTTPS://zoom.us/j/9", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_meeting_link(c.text), c.link) << c.text;
}

} // namespace
} // namespace brindlet::shell
