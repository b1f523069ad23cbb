/*
 * Runs the calendar reminder pass against real databases and fake platform parts, then checks the
 * toasts, the sticky reminder list and the stored marks. The fixture's helpers fill the two
 * sources of a pass, invitation rows and cached calendar events, and pass() runs it at the
 * fixture's fixed time, so the expected texts are exact. What was announced is remembered in two
 * places: a reminded flag on invitation rows and the cal_reminded setting for cached events.
 * Several tests run a second pass on the same data, since repeats show up only there.
 */
#include "accounts/store.h"
#include "cmd/invites/reminders.h"
#include "db/cal_cache.h"
#include "db/invites.h"
#include "invite_env.h"
#include "platform/fake/fake_framework.h"
#include "shell/reminders.h"

#include <nlohmann/json.hpp>

namespace brindlet::cmd::invites {
namespace {

using nlohmann::json;

constexpr std::int64_t kMinute = 60'000;

class Reminders : public InviteEnv {
protected:
    Reminders() {
        app.notifications = notifications;
        app.windows = std::make_shared<platform::fake::FakeWindows>(recorder);
        set_main("ui_lang", "en");
    }
    void invite(db::Db& db, const std::string& uid, const std::string& title, std::int64_t start,
                const std::string& method = "REQUEST", const std::string& status = "accepted",
                bool all_day = false) {
        records::InviteRow row;
        // The counter keeps message ids distinct when a uid is reused, and tests look rows up by
        // the result: r15 is the second invite of its test, so its row is m-r15-2. Adding an
        // invite earlier in a test shifts these ids.
        row.message_id = "m-" + uid + "-" + std::to_string(++rows);
        row.uid = uid;
        row.summary = title;
        row.method = method;
        row.status = status;
        row.start_ms = start;
        row.end_ms = start + 30 * kMinute;
        row.all_day = all_day;
        row.location = "Salė 2";
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(db::upsert_invite(db, row));
    }
    void event(const std::string& id, const std::string& title, std::int64_t start,
               json extra = json::object()) {
        json e{{"id", id},         {"title", title},
               {"start", start},   {"end", start + 30 * kMinute},
               {"all_day", false}, {"location", ""}};
        // Keys in extra replace the defaults above, which is how a test makes an event all-day or
        // declined.
        e.update(extra);
        ASSERT_TRUE(db::save_cal_event(*state->main_db, id, start, start + 30 * kMinute, e.dump()));
    }
    std::vector<std::string> toasts() const {
        std::vector<std::string> out;
        for (const auto& t : notifications->toasts())
            out.push_back(t.title + " | " + t.body);
        return out;
    }
    bool listed(const std::string& key) const {
        for (const auto& item : shell::reminders().list())
            if (item.id == key)
                return true;
        return false;
    }
    void pass() { run_calendar_reminders(app, *state, now); }

    // Must stay above notifications: members are initialised in declaration order, and the next
    // initializer uses the recorder.
    platform::fake::Recorder recorder;
    std::shared_ptr<platform::fake::FakeNotifications> notifications =
        std::make_shared<platform::fake::FakeNotifications>(recorder);
    platform::AppHandle app;
    int rows = 0;
};

TEST(ReminderArithmetic, MinutesAndKeptEntries) {
    // Rounds to the nearest minute, halves away from zero: 90 s is 1.5 and gives 2, 29 s gives 0,
    // and -90 s gives -2.
    EXPECT_EQ(minutes_until(kNow + 90'000, kNow), 2);
    EXPECT_EQ(minutes_until(kNow + 29'000, kNow), 0);
    EXPECT_EQ(minutes_until(kNow - 90'000, kNow), -2);
    // The widest possible gap, 2^64 - 1 ms, does not fit in a signed 64-bit integer, so a plain
    // subtraction would overflow.
    EXPECT_EQ(minutes_until(std::numeric_limits<std::int64_t>::max(),
                            std::numeric_limits<std::int64_t>::min()),
              307445734561826);
    const std::int64_t recent = kNow - 47 * 3'600'000;
    EXPECT_TRUE(keep_reminded_entry("ev|" + std::to_string(recent), kNow));
    // The time is what follows the last bar, so an id may contain bars itself; a leading plus sign
    // is accepted.
    EXPECT_TRUE(keep_reminded_entry("a|b|+" + std::to_string(recent), kNow));
    EXPECT_FALSE(keep_reminded_entry("ev|" + std::to_string(kNow - 49 * 3'600'000), kNow));
    EXPECT_FALSE(keep_reminded_entry("ev|soon", kNow));
}

TEST_F(Reminders, DueWindowTextsAndKinds) {
    db::Db& db = *state->main_db;
    // With no reminder preference set, the window runs from 15 minutes ahead to somewhere between
    // 4 and 6 minutes past the start: 16 ahead and 6 past stay silent.
    invite(db, "r16", "Per anksti", now + 16 * kMinute);
    invite(db, "r15", "Planas", now + 15 * kMinute);
    invite(db, "r-4", "Prasidėjęs", now - 4 * kMinute);
    invite(db, "r-6", "Praėjęs", now - 6 * kMinute);
    invite(db, "rc", "Atšauktas", now + 5 * kMinute, "CANCEL", "cancelled");
    invite(db, "rd", "Atmestas", now + 5 * kMinute, "REQUEST", "declined");
    invite(db, "ra", "Visą dieną", now + 5 * kMinute, "REQUEST", "accepted", true);
    event("e-day", "Diena", now + 5 * kMinute, {{"all_day", true}});
    event("e-no", "Ne", now + 5 * kMinute, {{"my_response", "declined"}});
    pass();
    // 2024-07-01 00:15 UTC is 03:15 in Vilnius.
    EXPECT_EQ(toasts(), (std::vector<std::string>{"In 15 min: Planas | 03:15 · Salė 2",
                                                  "Starting: Prasidėjęs | 02:56 · Salė 2"}));
    EXPECT_TRUE(listed("r15"));
    EXPECT_TRUE(db::get_invite(db, "m-r15-2")->reminded);
    EXPECT_FALSE(db::get_invite(db, "m-r16-1")->reminded);
    // The same time again adds no toast, because the first pass marked both rows.
    pass();
    EXPECT_EQ(toasts().size(), 2U);
}

TEST_F(Reminders, OneAnnouncementAcrossAccountsAndTheCache) {
    Account other;
    other.id = "a2";
    other.kind = AccountKind::gmail;
    other.db_file = accounts::account_db_file("a2");
    add_account(other);
    auto second = accounts::account_db(*state, other);
    ASSERT_TRUE(second);
    invite(*state->main_db, "same", "Bendras", now + 10 * kMinute);
    invite(**second, "same", "Bendras", now + 10 * kMinute);
    // Has a different id from the invitation but the same title and start, which is enough to
    // count as the same meeting.
    event("ev-same", "Bendras", now + 10 * kMinute);
    event("ev-own", "Vienas", now + 3 * kMinute, {{"location", "Kambarys"}});
    pass();
    EXPECT_EQ(toasts(), (std::vector<std::string>{"In 10 min: Bendras | 03:10 · Salė 2",
                                                  "In 3 min: Vienas | 03:03 · Kambarys"}));
    // The copy in the second account is marked although it raised no toast; otherwise a later pass
    // could announce it.
    EXPECT_TRUE(db::get_invite(**second, "m-same-2")->reminded);
    const json reminded = json::parse(*db::db_get_setting(*state->main_db, "cal_reminded"));
    EXPECT_EQ(reminded, (json{"ev-own|" + std::to_string(now + 3 * kMinute),
                              "ev-same|" + std::to_string(now + 10 * kMinute)}));

    // A moved event is a new key; old keys past 48 hours go at the next write.
    set_main("cal_reminded", json{"old|1", "broken|x", reminded[0], reminded[1]}.dump());
    event("ev-own", "Vienas", now + 4 * kMinute);
    pass();
    // Only the moved event adds a toast. Its new start gives a new key, while the kept keys hold
    // back the rest.
    EXPECT_EQ(toasts().size(), 3U);
    EXPECT_EQ(json::parse(*db::db_get_setting(*state->main_db, "cal_reminded")),
              (json{reminded[0], reminded[1], "ev-own|" + std::to_string(now + 4 * kMinute)}));
}

TEST_F(Reminders, SwitchedOffOrNotSticky) {
    set_main("prefs", R"({"reminderMinutes":-1})");
    invite(*state->main_db, "off", "Išjungta", now + 5 * kMinute);
    pass();
    EXPECT_TRUE(toasts().empty());
    EXPECT_FALSE(listed("off"));

    // Replaces the whole preference, so the minutes return to their default. The toast now
    // appears, which shows that the switched-off pass did not mark the row.
    set_main("prefs", R"({"stickyReminders":false})");
    pass();
    EXPECT_EQ(toasts().size(), 1U);
    EXPECT_FALSE(listed("off"));
}

} // namespace
} // namespace brindlet::cmd::invites
