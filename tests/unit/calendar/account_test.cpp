/*
 * Checks which account the calendar works with, how its preferences are read, and which events
 * reach the store. Each test starts from the shared store fixture, writes settings, accounts or
 * secrets, then calls the calendar functions and compares what comes back. The main settings, the
 * account list and the secret store persist through a test body, so later expectations depend on
 * the steps before them. Account databases matter too, since an address may live there instead of
 * in the account record.
 */
#include "accounts/store.h"
#include "calendar/account.h"
#include "db/cal_cache.h"
#include "db/settings.h"
#include "unit/store/store_env.h"

#include <nlohmann/json.hpp>

namespace brindlet::calendar {
namespace {

using nlohmann::json;

class CalendarAccountTest : public testing::StoreEnv {
protected:
    // Builds the record only; a test registers it with add_account. The database file follows from
    // the id, so two records made with the same id point at the same database.
    Account gmail(std::string id, std::string email) {
        Account a;
        a.id = id;
        a.kind = AccountKind::gmail;
        a.email = std::move(email);
        a.db_file = accounts::account_db_file(id);
        return a;
    }
};

TEST_F(CalendarAccountTest, Preferences) {
    struct Case {
        const char* prefs; // nullptr: no setting
        bool calendar_auto;
        std::int64_t minutes;
    };
    // The null case has to stay first: settings persist across the loop, so once "prefs" is
    // written the "no setting" state is gone. Whole numbers above 40320 are cut to 40320, -1 is
    // kept, and a fraction, a string or a number too big for a signed 64-bit integer falls back to
    // 15.
    const Case cases[] = {
        {nullptr, true, 15},
        {"not json", true, 15},
        {R"({"reminderMinutes":0})", true, 0},
        {R"({"reminderMinutes":-1})", true, -1},
        {R"({"reminderMinutes":1.5})", true, 15},
        {R"({"reminderMinutes":"30"})", true, 15},
        {R"({"reminderMinutes":18446744073709551615})", true, 15},
        {R"({"reminderMinutes":40320})", true, 40'320},
        {R"({"reminderMinutes":40321})", true, 40'320},
        {R"({"reminderMinutes":9223372036854775807})", true, 40'320},
        {R"({"calendarAuto":false,"reminderMinutes":45})", false, 45},
        {R"({"calendarAuto":"false"})", true, 15},
    };
    for (const Case& c : cases) {
        if (c.prefs)
            set_main("prefs", c.prefs);
        const CalendarPrefs prefs = calendar_prefs(*state);
        EXPECT_EQ(prefs.calendar_auto, c.calendar_auto) << (c.prefs ? c.prefs : "none");
        EXPECT_EQ(prefs.reminder_minutes, c.minutes) << (c.prefs ? c.prefs : "none");
    }
    EXPECT_EQ(event_reminders_json(0).dump(),
              R"({"overrides":[{"method":"popup","minutes":0}],"useDefault":false})");
    // With -1 the list is empty but useDefault stays false, so the calendar's own default
    // reminders are not used either.
    EXPECT_EQ(event_reminders_json(-1).dump(), R"({"overrides":[],"useDefault":false})");
}

TEST_F(CalendarAccountTest, WhichAccountServesTheCalendar) {
    // "main" is Gmail by default and the current account: its address comes from its settings.
    set_main("account_email", "Me@Gmail.com");
    auto current = account_for_calendar(ctx(), *secret_store);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->account.id, "main");
    EXPECT_EQ(current->email, "Me@Gmail.com");

    // A current IMAP account falls back to "main" only while a refresh token is stored.
    add_account(testing::imap_account("a1", "x@imap.lt"));
    // From here on a1 is the current account for the rest of the test, and the lookups below
    // depend on that.
    ASSERT_TRUE(accounts::activate_account(*state, "a1"));
    EXPECT_FALSE(account_for_calendar(ctx(), *secret_store));
    ASSERT_TRUE(secret_store->set_secret("google_refresh_token", "r"));
    auto fallback = account_for_calendar(ctx(), *secret_store);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->account.id, "main");
    EXPECT_EQ(fallback->email, "Me@Gmail.com");

    // By id: unknown and IMAP give nothing; an empty email reads that account's database.
    add_account(gmail("a2", ""));
    add_account(gmail("a3", "three@gmail.com"));
    EXPECT_FALSE(calendar_account(ctx(), *secret_store, "zz"));
    EXPECT_FALSE(calendar_account(ctx(), *secret_store, "a1"));
    // Same id as the registered a2, hence the same database file; the address is written there
    // because the record's email is empty.
    Account a2 = gmail("a2", "");
    auto db = accounts::account_db(*state, a2);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db::db_set_setting(**db, "account_email", "two@gmail.com"));
    EXPECT_EQ(calendar_account(ctx(), *secret_store, "a2")->email, "two@gmail.com");
    EXPECT_EQ(calendar_account(ctx(), *secret_store, "a3")->email, "three@gmail.com");
    // No id means the calendar's own choice: a1 is current but IMAP, and the token stored above
    // sends the lookup to "main".
    EXPECT_EQ(calendar_account(ctx(), *secret_store, std::nullopt)->account.id, "main");
}

TEST_F(CalendarAccountTest, MyAddressesMergeLetterCasesOnly) {
    set_main("account_email", "Me@Gmail.com");
    add_account(gmail("a1", "ME@gmail.com"));
    add_account(gmail("a2", "me@gmail.com "));
    add_account(gmail("a3", ""));
    const std::vector<std::string> expected = {"me@gmail.com", "me@gmail.com "};
    EXPECT_EQ(my_addresses(ctx()), expected);
}

TEST_F(CalendarAccountTest, StoredEventsNeedAStringIdAndIntegerTimes) {
    // The string "1" is not converted to a number; the event is dropped, as is the next one, which
    // has no id.
    store_cal_event(*state, json{{"id", "e1"}, {"start", "1"}, {"end", 2}});
    store_cal_event(*state, json{{"start", 1}, {"end", 2}});
    EXPECT_TRUE(db::cal_events_between(*state->main_db, 0, 100)->empty());
    store_cal_event(*state, json{{"id", "e1"}, {"start", 1}, {"end", 2}, {"title", "A"}});
    // The same id replaces the stored row, so one row remains and it holds title B.
    store_cal_event(*state, json{{"id", "e1"}, {"start", 3}, {"end", 4}, {"title", "B"}});
    auto rows = db::cal_events_between(*state->main_db, 0, 100);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_NE(rows->front().find("\"B\""), std::string::npos);
}

} // namespace
} // namespace brindlet::calendar
