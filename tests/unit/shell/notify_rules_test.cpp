/*
 * Pins down when a notification may be shown and for which messages. The time tests are pure:
 * preferences and a moment go through allowed, which supplies a UTC clock so that the machine's
 * time zone plays no part. The message tests run on a real database with seven threads and a rule
 * callback that notes whom it is asked about. Malformed preferences get as much room as good ones,
 * since they come from JSON and must lead to a defined answer.
 */
#include "db/db.h"
#include "db/labels.h"
#include "db/messages.h"
#include "shell/notify_rules.h"
#include "support/test_folder.h"

#include <gtest/gtest.h>
#include <map>

namespace brindlet::shell {
namespace {

constexpr std::int64_t kMonday = 1704067200000; // 2024-01-01 00:00 UTC, a Monday
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kDay = 1440 * kMinute;

// Weekdays run from 1 (Monday) to 7 (Sunday) and minutes count from midnight. Five days and 720
// minutes after kMonday gives {6, 720}, Saturday noon. Moments before kMonday do not work, as the
// remainders would turn negative.
LocalMoment utc(std::int64_t ms) {
    std::int64_t days = (ms - kMonday) / kDay;
    return {static_cast<int>(days % 7) + 1, static_cast<int>((ms - kMonday) % kDay / kMinute)};
}

// The inverse of utc, for the week that starts at kMonday: at(6, 12, 0) is that same Saturday
// noon.
std::int64_t at(int weekday, int hour, int minute) {
    return kMonday + (weekday - 1) * kDay + (hour * 60 + minute) * kMinute;
}

bool allowed(const nlohmann::json& prefs, bool meeting, std::int64_t now) {
    return notifications_allowed_at(prefs, meeting, now, utc);
}

TEST(NotifyRules, FocusMuteAndDefaults) {
    const std::int64_t now = at(1, 12, 0);
    using J = nlohmann::json;
    // A mute silences mail and meetings, a focus only mail. The mute values 1.7e13 and
    // 18446744073709551615 lie in the future but are ignored: one is a floating-point number, the
    // other does not fit a signed 64-bit integer. A paused focus with time left still counts
    // although its "until" is 0. The string "true" does not switch work hours on, so the empty day
    // list has no effect.
    struct Case {
        J prefs;
        bool mail, meeting;
    } cases[] = {
        {nullptr, true, true},
        {J::parse(R"({"notifyMuteUntil": )" + std::to_string(now + kMinute) + "}"), false, false},
        {J::parse(R"({"notifyMuteUntil": )" + std::to_string(now - 1) + "}"), true, true},
        {J::parse(R"({"notifyMuteUntil": 1.7e13})"), true, true},
        {J::parse(R"({"notifyMuteUntil": 18446744073709551615})"), true, true},
        {J::parse(R"({"focus": {"until": )" + std::to_string(now + kMinute) + "}}"), false, true},
        {J::parse(R"({"focus": {"until": 0, "pausedLeft": 60000}})"), false, true},
        {J::parse(R"({"focus": {"until": 5, "pausedLeft": 0}})"), true, true},
        {J::parse(R"({"notifyWorkHours": "true", "notifyDays": []})"), true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allowed(c.prefs, false, now), c.mail) << c.prefs;
        EXPECT_EQ(allowed(c.prefs, true, now), c.meeting) << c.prefs;
    }
}

TEST(NotifyRules, WorkHours) {
    // With only the switch set, the defaults apply: 09:00 to 18:00, with Saturday off. The start
    // belongs to the window and the end does not, so 17:59 passes and 18:00 fails.
    auto prefs = nlohmann::json::parse(R"({"notifyWorkHours": true})");
    struct Case {
        int weekday, hour, minute;
        bool expected;
    } office[] = {{1, 8, 59, false},
                  {1, 9, 0, true},
                  {1, 17, 59, true},
                  {1, 18, 0, false},
                  {6, 12, 0, false}};
    for (const auto& c : office)
        EXPECT_EQ(allowed(prefs, false, at(c.weekday, c.hour, c.minute)), c.expected)
            << c.weekday << " " << c.hour << ":" << c.minute;

    // Meetings ignore the work hours unless notifyMeetingsAnytime is set to false; a missing key
    // counts as true.
    EXPECT_TRUE(allowed(prefs, true, at(6, 12, 0)));
    prefs["notifyMeetingsAnytime"] = false;
    EXPECT_FALSE(allowed(prefs, true, at(6, 12, 0)));

    // A start later than the end makes the window cross midnight, and the hours after midnight
    // belong to the day before. Saturday 02:00 is still Friday's night and passes; Friday 02:00 is
    // Thursday's and fails.
    auto night = nlohmann::json::parse(
        R"({"notifyWorkHours": true, "notifyFrom": "22:00", "notifyTo": "06:00", "notifyDays": [5]})");
    EXPECT_TRUE(allowed(night, false, at(5, 23, 0)));
    EXPECT_TRUE(allowed(night, false, at(6, 2, 0)));
    EXPECT_FALSE(allowed(night, false, at(6, 23, 0)));
    EXPECT_FALSE(allowed(night, false, at(5, 2, 0)));
    // The braces make a JSON array with one element, not a number.
    night["notifyDays"] = {1};
    EXPECT_TRUE(allowed(night, false, at(1, 23, 0)));
    EXPECT_FALSE(allowed(night, false, at(1, 2, 0))); // yesterday of Monday is Sunday (7)

    // Equal start and end mean the whole day, not an empty window. The default days still apply,
    // so Sunday stays silent.
    auto same = nlohmann::json::parse(
        R"({"notifyWorkHours": true, "notifyFrom": "08:00", "notifyTo": "08:00"})");
    EXPECT_TRUE(allowed(same, false, at(2, 3, 0)));
    EXPECT_FALSE(allowed(same, false, at(7, 3, 0)));

    // 25:00 is no clock time, so the start falls back to 09:00: 08:00 fails and 09:00 passes.
    auto odd = nlohmann::json::parse(R"({"notifyWorkHours": true, "notifyFrom": "25:00"})");
    EXPECT_FALSE(allowed(odd, false, at(1, 8, 0)));
    EXPECT_TRUE(allowed(odd, false, at(1, 9, 0)));
    // A list that is present but holds no integer day allows no day at all, unlike a missing list,
    // which brings the defaults. "1" and 1.0 do not count as Monday.
    for (const char* days : {R"([])", R"(["1"])", R"([1.0])"}) {
        auto p = nlohmann::json::parse(R"({"notifyWorkHours": true})");
        p["notifyDays"] = nlohmann::json::parse(days);
        EXPECT_FALSE(allowed(p, false, at(1, 12, 0))) << days;
    }
}

TEST(NotifyRules, ParseClockTime) {
    // Hours times 60 plus minutes, so "9:5" is 545. A plus sign and outer spaces are accepted, a
    // space before the colon is not. 4294967296 is 2^32, which would wrap to hour 0 in 32 bits and
    // pass as midnight.
    struct Case {
        const char* text;
        std::optional<int> minutes;
    } cases[] = {{"9:5", 545},
                 {"+9:30", 570},
                 {" 09:00 ", 540},
                 {"24:00", std::nullopt},
                 {"9:60", std::nullopt},
                 {"9", std::nullopt},
                 {":30", std::nullopt},
                 {"9:3:0", std::nullopt},
                 {"+:30", std::nullopt},
                 {"-1:00", std::nullopt},
                 {"4294967296:00", std::nullopt},
                 {"9 :00", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(parse_clock_time(c.text), c.minutes) << c.text;
}

TEST(NotifyRules, SenderDisplayName) {
    EXPECT_EQ(sender_display_name("\"Jonas Jonaitis\" <j@x.lt>"), "Jonas Jonaitis");
    // With nothing before the bracket the whole text is the name. In the last case spaces come
    // before it, and they trim to an empty name.
    EXPECT_EQ(sender_display_name("<j@x.lt>"), "<j@x.lt>");
    EXPECT_EQ(sender_display_name("j@x.lt"), "j@x.lt");
    EXPECT_EQ(sender_display_name("  <j@x.lt>"), "");
}

// Threads t1..t4 carry a stored category; t5..t7 get theirs from the rules; "gone" has no row.
class MessagesToNotify : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = db::open_db(dir_.path() / "main.sqlite3");
        ASSERT_TRUE(opened) << opened.error();
        db_ = std::move(*opened);
        const std::map<std::string, std::string> stored{
            {"t1", "reply"}, {"t2", "people"}, {"t3", "info"}, {"t4", "news"}};
        for (int i = 1; i <= 7; ++i) {
            records::MessageView row;
            row.id = "m" + std::to_string(i);
            row.thread_id = "t" + std::to_string(i);
            row.from_addr = "a@x.lt";
            row.labels = "INBOX,UNREAD";
            row.internal_date = i;
            ASSERT_TRUE(db::upsert_message(*db_, row));
            // ref_ keeps the order of insertion, and the expected id lists rely on the result
            // keeping it too.
            ref_.push_back({row.id, row.thread_id, row.from_addr, "s"});
            if (auto it = stored.find(row.thread_id); it != stored.end()) {
                ASSERT_TRUE(db::update_thread_category(*db_, row.thread_id, it->second));
            }
        }
        ref_.push_back({"gone", "t9", "a@x.lt", "s"});
    }

    std::vector<std::string> notified(const nlohmann::json& prefs) {
        // t1 is stored as "reply" but the rules would say "news", so m1 would vanish if the rules
        // overrode the stored category. For t7 the rules have no answer.
        const std::map<std::string, std::optional<std::string>> by_rules{
            {"t1", "news"}, {"t5", "people"}, {"t6", "news"}, {"t7", std::nullopt}};
        auto categorise = [&](const records::MessageView& row) -> std::optional<std::string> {
            // The list grows over calls, so a test that looks at a second call must clear it
            // first.
            asked_.push_back(row.thread_id);
            auto it = by_rules.find(row.thread_id);
            return it == by_rules.end() ? std::optional<std::string>("news") : it->second;
        };
        std::vector<std::string> ids;
        for (const auto* message : messages_to_notify(*db_, prefs, ref_, categorise))
            ids.push_back(message->id);
        return ids;
    }

    testing::TestFolder dir_;
    db::DbHandle db_;
    std::vector<records::MessageRef> ref_;
    std::vector<std::string> asked_;
};

TEST_F(MessagesToNotify, WhichAgainstCategory) {
    using Ids = std::vector<std::string>;
    // Only "news" is left out: m4 by its stored category and m6 by the rules. An undecided thread
    // (m7) and a reference without a row ("gone") are announced, so doubt never hides a message.
    const Ids important{"m1", "m2", "m3", "m5", "m7", "gone"};
    // "people" also drops m3, whose category is "info". An unknown word, a wrong type, a missing
    // key and null preferences all act like "important".
    struct Case {
        const char* prefs;
        Ids expected;
    } cases[] = {
        {R"({"notifyWhich": "all"})", {"m1", "m2", "m3", "m4", "m5", "m6", "m7", "gone"}},
        {R"({"notifyWhich": "important"})", important},
        {R"({"notifyWhich": "people"})", {"m1", "m2", "m5", "m7", "gone"}},
        {R"({"notifyWhich": "other"})", important},
        {R"({"notifyWhich": 5})", important},
        {R"({})", important},
        {"null", important},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notified(nlohmann::json::parse(c.prefs)), c.expected) << c.prefs;
}

TEST_F(MessagesToNotify, RulesAreAskedOnlyWithoutAStoredCategory) {
    notified(nlohmann::json::parse(R"({"notifyWhich": "important"})"));
    // Stored categories settle t1 to t4, and "gone" has no row to hand to the rules.
    EXPECT_EQ(asked_, (std::vector<std::string>{"t5", "t6", "t7"}));
    asked_.clear();
    notified(nlohmann::json::parse(R"({"notifyWhich": "all"})"));
    // "all" needs no category, so the callback is not run at all.
    EXPECT_TRUE(asked_.empty());
}

TEST_F(MessagesToNotify, WithoutRulesAnUncategorisedRowIsAnnounced) {
    std::vector<std::string> ids;
    // Null preferences mean "important". Without a callback m6 stays uncategorised and is
    // announced, while the stored "news" still keeps m4 out.
    for (const auto* message : messages_to_notify(*db_, nullptr, ref_, nullptr))
        ids.push_back(message->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"m1", "m2", "m3", "m5", "m6", "m7", "gone"}));
}

} // namespace
} // namespace brindlet::shell
