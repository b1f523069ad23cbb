/*
 * Exercises a meeting invitation from the first read of its message to the answer, against a local
 * store and a fake cloud. The tests put messages straight into a database, pass them through
 * loading, adding, answering or the backfill task, and check the stored row, the calendar requests
 * and the mails sent. Loading keeps a row for each message, and a newer copy from the same
 * organizer takes over from the earlier ones, so the dates of the messages matter. The backfill
 * tests run the same loading in bulk and watch its running flag, its done setting and its
 * announcements.
 */
#include "cmd/invites/backfill.h"
#include "cmd/invites/invite_cmds.h"
#include "cmd/invites/load.h"
#include "cmd/invites/respond.h"
#include "db/invites.h"
#include "db/settings.h"
#include "invite_env.h"
#include "platform/app_handle.h"
#include "platform/fake/fake_framework.h"
#include "support/test_folder.h"
#include "unit/accounts/store_fixture.h"

#include <nlohmann/json.hpp>
#include <thread>

namespace brindlet::cmd::invites {
namespace {

using nlohmann::json;

constexpr std::int64_t kDay = 86'400'000;

std::string fixture(const std::string& name) {
    return testing::read_file(std::filesystem::path(BRINDLET_ICS_FIXTURES) / name);
}

class Invites : public InviteEnv {
protected:
    // Returns the row instead of the card, so it also shows states for which invite_for gives no
    // card. A failed load is reported and yields an empty row.
    records::InviteRow load(const std::string& id, bool auto_add = true) {
        auto loaded = load_invite(env(), id, auto_add);
        EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
        return loaded.ok() ? loaded->row : records::InviteRow{};
    }
    records::InviteRow stored(const std::string& id) {
        // A message without a row gives an empty record, so an empty uid or message_id in a test
        // means that nothing was stored for it.
        return db::get_invite(*state->main_db, id).value_or(records::InviteRow{});
    }
    std::string changed_times() const {
        return "DTSTART:20240711T100000Z\r\nDTEND:20240711T110000Z\r\n";
    }
};

TEST_F(Invites, LoadingFailuresAndUnreadableTexts) {
    EXPECT_EQ(load_invite(env(), "none", true).error(), "Laiškas nerastas");
    records::MessageView plain;
    plain.id = "plain";
    plain.thread_id = "t";
    ASSERT_TRUE(db::upsert_message(*state->main_db, plain));
    EXPECT_EQ(load_invite(env(), "plain", true).error(), "Laiške nėra kvietimo");

    // A calendar without an event cannot be read as an invitation, yet loading succeeds: the error
    // goes into the row, and no parsed invite comes with it.
    add_invite_message("bad", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", kNow);
    auto first = load_invite(env(), "bad", true);
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(first->invite);
    EXPECT_EQ(first->row.error, "Nepavyko perskaityti kvietimo");
    EXPECT_EQ(add_invite_to_calendar(env(), "bad").error(), "Nepavyko perskaityti kvietimo");
    // The stored row answers even with the message gone.
    ASSERT_TRUE(db::delete_message(*state->main_db, "bad"));
    EXPECT_EQ(load("bad").error, "Nepavyko perskaityti kvietimo");
    EXPECT_FALSE(invite_for(env(), "bad").value());
    EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(Invites, MethodsAndStates) {
    struct Case {
        std::string text;
        const char* method;
        const char* status;
        bool card;
    };
    // The fourth text says REQUEST, but its STATUS:CANCELLED turns both method and status into a
    // cancellation. The last two are messages from attendees and not invitations: they get a row
    // with an empty status, and no card.
    const Case cases[] = {
        {ics("m1"), "REQUEST", "needsAction", true},
        {ics("m2", "REQUEST", "boss@x.lt", "ACCEPTED"), "REQUEST", "accepted", true},
        {ics("m3", "PUBLISH", "boss@x.lt", "TENTATIVE"), "PUBLISH", "tentative", true},
        {ics("m4", "REQUEST", "boss@x.lt", "NEEDS-ACTION",
             "DTSTART:20240710T100000Z\r\n"
             "DTEND:20240710T110000Z\r\n",
             "STATUS:CANCELLED\r\n"),
         "CANCEL", "cancelled", true},
        {ics("m5", "REPLY"), "REPLY", "", false},
        {ics("m6", "COUNTER"), "COUNTER", "", false},
    };
    for (const Case& c : cases) {
        // Method and status together differ for each case, so no case overwrites the message of
        // another.
        const std::string id = "msg-" + std::string(c.method) + c.status;
        add_invite_message(id, c.text, kNow);
        auto card = invite_for(env(), id);
        ASSERT_TRUE(card.ok()) << card.error();
        EXPECT_EQ(card->has_value(), c.card) << id;
        const auto row = stored(id);
        EXPECT_EQ(row.method, c.method);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.organizer, "Boss <boss@x.lt>");
        EXPECT_EQ(row.start_ms, 1720605600000);
    }
    // Nobody the user wrote to: nothing went to the calendar.
    EXPECT_EQ(calendar_changes(), 0U);
}

TEST_F(Invites, CopiesOfOneMeeting) {
    add_invite_message("a", ics("u", "REQUEST", "boss@x.lt", "ACCEPTED"), kNow);
    load("a");
    ASSERT_TRUE(db::mark_invite_reminded(*state->main_db, "u"));
    records::InviteRow a = stored("a");
    // This event id is written by hand and does not exist on the fake; the test follows how it
    // passes from row to row without a calendar change.
    a.gcal_id = "ev1";
    a.imported = true;
    ASSERT_TRUE(db::upsert_invite(*state->main_db, a));

    // A re-send keeps the answer, the reminder flag and the event; the older copy is superseded.
    add_invite_message("b", ics("u"), kNow + 1000);
    // The new copy has the same times as the first, so it takes over the accepted answer although
    // its own text says NEEDS-ACTION.
    const auto b = load("b", false);
    EXPECT_EQ(b.status, "accepted");
    EXPECT_TRUE(b.reminded);
    EXPECT_EQ(b.gcal_id, "ev1");
    EXPECT_EQ(stored("a").status, "superseded");

    // A changed time starts from its own answer but keeps the event.
    add_invite_message("c", ics("u", "REQUEST", "boss@x.lt", "NEEDS-ACTION", changed_times()),
                       kNow + 2000);
    const auto c = load("c", false);
    EXPECT_EQ(c.status, "needsAction");
    EXPECT_FALSE(c.reminded);
    EXPECT_EQ(c.gcal_id, "ev1");
    EXPECT_EQ(stored("b").status, "superseded");

    // An older copy opened later marks nothing and is itself superseded.
    add_invite_message("old", ics("u"), kNow - 5000);
    // The message date decides, not the order of loading: this copy is read last but is dated five
    // seconds before the first one.
    EXPECT_EQ(load("old").status, "superseded");
    EXPECT_EQ(stored("c").status, "needsAction");
    EXPECT_EQ(calendar_changes(), 0U);
}

TEST_F(Invites, OnlyTheOrganizerCancelsOrUpdates) {
    add_invite_message("req", ics("u"), kNow);
    load("req");
    records::InviteRow req = stored("req");
    req.gcal_id = cloud.calendar().add_event({{"iCalUID", "u"}, {"summary", "x"}});
    req.imported = true;
    ASSERT_TRUE(db::upsert_invite(*state->main_db, req));

    // Another organizer's copies of the same UID neither inherit, mark nor remove.
    add_invite_message("fake-req", ics("u", "REQUEST", "mallory@evil.lt"), kNow + 1000);
    // All messages in this test have the same From; what differs is the ORGANIZER line, so that is
    // what tells the copies apart.
    const auto forged = load("fake-req");
    EXPECT_EQ(forged.gcal_id, "");
    EXPECT_FALSE(forged.imported);
    add_invite_message("fake-cancel", ics("u", "CANCEL", "mallory@evil.lt"), kNow + 2000);
    // This cancellation shares its organizer with fake-req and so cancels that copy, while req
    // keeps its state and its event.
    EXPECT_EQ(load("fake-cancel").status, "cancelled");
    EXPECT_EQ(stored("req").status, "needsAction");
    EXPECT_EQ(stored("fake-req").status, "cancelled");
    EXPECT_EQ(calendar_changes(), 0U);

    // The organizer's own cancellation cancels its copies and removes the imported event.
    add_invite_message("cancel", ics("u", "CANCEL"), kNow + 3000);
    EXPECT_EQ(load("cancel").status, "cancelled");
    EXPECT_EQ(stored("req").status, "cancelled");
    const auto deletes = calls("DELETE /events/{id}");
    ASSERT_EQ(deletes.size(), 1U);
    EXPECT_TRUE(deletes[0].target.ends_with(req.gcal_id + "?sendUpdates=none"));
    EXPECT_FALSE(cloud.calendar().event(req.gcal_id));
}

// One meeting's mails as they arrive: the request goes to the calendar, an attendee's answer
// changes nothing, the update moves the same event, the cancellation removes it.
TEST_F(Invites, AMeetingFromRequestToCancellation) {
    // The sent mail makes the organizer known, and the fixture's clock stands at 2024-07-01,
    // before the meeting on 10 July. So invite_for alone imports the event, with no call to add
    // it.
    add_sent_to("boss@x.lt");
    add_invite_message("req", fixture("request.ics"), kNow);
    const auto request = invite_for(env(), "req");
    ASSERT_TRUE(request.ok() && request->has_value());
    const std::string event_id = (*request)->invite.gcal_id;
    EXPECT_TRUE((*request)->invite.imported);
    EXPECT_EQ((*request)->description, "Darbotvarkė:\n1. Biudžetas");

    add_invite_message("rep", fixture("reply.ics"), kNow + 500, "Jonas <jonas@y.lt>");
    EXPECT_FALSE(invite_for(env(), "rep").value());
    EXPECT_EQ(stored("rep").status, "");
    EXPECT_EQ(stored("req").status, "needsAction");

    add_invite_message("upd", fixture("update.ics"), kNow + 1000);
    const auto update = invite_for(env(), "upd");
    ASSERT_TRUE(update.ok() && update->has_value());
    EXPECT_EQ((*update)->invite.gcal_id, event_id);
    EXPECT_EQ(stored("req").status, "superseded");
    const auto moved = cloud.calendar().event(event_id);
    ASSERT_TRUE(moved);
    EXPECT_EQ((*moved)["start"], (json{{"dateTime", "2024-07-11T12:00:00Z"}}));
    EXPECT_EQ((*moved)["summary"], "Planavimas (perkelta)");
    // One event in the calendar shows that the update changed the old one in place and did not
    // import a second.
    EXPECT_EQ(cloud.calendar().size(), 1U);

    add_invite_message("can", fixture("cancel.ics"), kNow + 2000);
    const auto cancel = invite_for(env(), "can");
    ASSERT_TRUE(cancel.ok() && cancel->has_value());
    EXPECT_EQ((*cancel)->invite.status, "cancelled");
    EXPECT_EQ(stored("upd").status, "cancelled");
    EXPECT_FALSE(cloud.calendar().event(event_id));
}

// Windows-1257 bytes: the row keeps U+FFFD for each, never bytes that are not UTF-8.
TEST_F(Invites, ATextThatIsNotUtf8IsStoredDecoded) {
    add_invite_message("cp", fixture("cp1257.ics"), kNow);
    const auto card = invite_for(env(), "cp");
    ASSERT_TRUE(card.ok() && card->has_value()) << (card.ok() ? "" : card.error());
    EXPECT_EQ((*card)->invite.summary, "\xEF\xBF\xBDkis");
    const std::string text = stored("cp").ics;
    EXPECT_NE(text.find("LOCATION:Sal\xEF\xBF\xBD\r\n"), std::string::npos) << text;
    // 0xEB is ė in Windows-1257 and does not occur in the encoding of U+FFFD (EF BF BD), so
    // finding it here would mean that a raw byte got through.
    EXPECT_EQ(text.find('\xEB'), std::string::npos);
}

TEST_F(Invites, AutomaticAdditionGate) {
    add_sent_to("boss@x.lt");
    struct Case {
        std::string id;
        std::string text;
        std::string prefs;
        bool added;
    };
    const std::string past = "DTSTART:20240601T100000Z\r\nDTEND:20240601T110000Z\r\n";
    // Only the first case passes. The organizer %@% would match any address if it were used
    // unescaped as an SQL LIKE pattern. The ended meeting was on 1 June, a month before the
    // clock's 1 July. The other two are stopped by the preference and by an answer already
    // declined.
    const Case cases[] = {
        {"known", ics("g1"), "", true},
        {"wildcard", ics("g2", "REQUEST", "%@%"), "", false},
        {"off", ics("g3"), R"({"calendarAuto":false})", false},
        {"ended", ics("g4", "REQUEST", "boss@x.lt", "NEEDS-ACTION", past), "", false},
        {"declined", ics("g5", "REQUEST", "boss@x.lt", "DECLINED"), "", false},
    };
    for (const Case& c : cases) {
        // Written anew for each case, so the calendarAuto value of one case does not carry over to
        // the next.
        set_main("prefs", c.prefs.empty() ? "{}" : c.prefs);
        // The sender is a stranger while the organizer is known, so the first case shows that the
        // gate looks at the organizer.
        add_invite_message(c.id, c.text, kNow, "Someone <someone@y.lt>");
        auto card = invite_for(env(), c.id);
        ASSERT_TRUE(card.ok() && card->has_value()) << c.id;
        EXPECT_EQ((*card)->invite.imported, c.added) << c.id;
    }
    const auto imports = calls("POST /events/import");
    ASSERT_EQ(imports.size(), 1U);
    const auto event = cloud.calendar().event(stored("known").gcal_id);
    ASSERT_TRUE(event);
    EXPECT_EQ(
        (*event)["reminders"],
        (json{{"useDefault", false}, {"overrides", {{{"method", "popup"}, {"minutes", 15}}}}}));

    // On request, whatever the preference and state: an own import is imported again.
    const std::string before = stored("known").gcal_id;
    const auto again = add_invite_to_calendar(env(), "known");
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->invite.imported);
    EXPECT_EQ(calls("POST /events/import").size(), 2U);
    EXPECT_EQ(stored("known").gcal_id, again->invite.gcal_id);
    (void)before;
    const auto declined = add_invite_to_calendar(env(), "declined");
    ASSERT_TRUE(declined.ok());
    EXPECT_TRUE(declined->invite.imported);
}

TEST_F(Invites, AFoundEventIsRecordedNotImported) {
    // The event is in the calendar without being imported by the program, so imported stays false
    // and the row just records its id.
    const std::string theirs = cloud.calendar().add_event({{"iCalUID", "f1"}, {"summary", "G"}});
    add_invite_message("f", ics("f1"), kNow);
    const auto view = add_invite_to_calendar(env(), "f");
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(view->invite.gcal_id, theirs);
    EXPECT_FALSE(view->invite.imported);
    EXPECT_EQ(view->invite.error, "");
    const auto patches = calls("PATCH /events/{id}");
    ASSERT_EQ(patches.size(), 1U);
    // Keys of a JSON object come in sorted order here, so reminders being first means that nothing
    // sorting before it, such as attendees, was sent.
    EXPECT_EQ(json::parse(patches[0].body).begin().key(), "reminders");
    EXPECT_TRUE(calls("POST /events/import").empty());

    script(
        "GET /events", 1,
        {403,
         json{{"error", {{"message", "Request had insufficient authentication scopes."}}}}.dump()});
    add_invite_message("g", ics("g1"), kNow);
    const auto denied = add_invite_to_calendar(env(), "g");
    ASSERT_TRUE(denied.ok());
    EXPECT_EQ(denied->error_kind, "permission");
    EXPECT_EQ(stored("g").error,
              "[kalendorius-leidimas] Reikia leisti programai naudoti Google Calendar");
}

TEST_F(Invites, Answers) {
    // There is no message x, yet the error is about the answer: the value is checked before any
    // lookup, without trimming or folding case.
    EXPECT_EQ(respond_invite(env(), runtime, "x", "Accepted").error(), "Neteisingas atsakymas");
    EXPECT_EQ(respond_invite(env(), runtime, "x", " accepted").error(), "Neteisingas atsakymas");

    // Declining a meeting not in the calendar imports nothing and mails the organizer.
    add_invite_message("d", ics("d1"), kNow);
    const auto declined = respond_invite(env(), runtime, "d", "declined");
    ASSERT_TRUE(declined.ok()) << declined.error();
    EXPECT_EQ(declined->invite.status, "declined");
    EXPECT_EQ(declined->invite.error, "");
    EXPECT_TRUE(calls("POST /events/import").empty());
    ASSERT_EQ(cloud.gmail().sent().size(), 1U);
    EXPECT_EQ(cloud.gmail().sent()[0]["threadId"], "t-d");

    // Accepting one that is not there imports it, answers with no updates, and mails.
    add_invite_message("a", ics("a1"), kNow);
    const auto accepted = respond_invite(env(), runtime, "a", "accepted");
    ASSERT_TRUE(accepted.ok()) << accepted.error();
    EXPECT_TRUE(accepted->invite.imported);
    EXPECT_EQ(stored("a").status, "accepted");
    // The import comes first, then a PATCH puts the answer on the new event. Google is told to
    // notify nobody, because the organizer hears of it by mail.
    ASSERT_EQ(calls("PATCH /events/{id}").size(), 1U);
    EXPECT_TRUE(calls("PATCH /events/{id}")[0].target.ends_with("?sendUpdates=none"));
    EXPECT_EQ(cloud.gmail().sent().size(), 2U);

    // Google's own copy: Google tells the organizer, no mail.
    cloud.calendar().add_event(
        {{"iCalUID", "g1"}, {"summary", "G"}, {"attendees", {{{"email", "me@example.lt"}}}}});
    add_invite_message("g", ics("g1"), kNow);
    const auto google = respond_invite(env(), runtime, "g", "tentative");
    ASSERT_TRUE(google.ok()) << google.error();
    EXPECT_FALSE(google->invite.imported);
    // The user is among the attendees of this event, so Google can carry the answer; a mail as
    // well would tell the organizer twice.
    EXPECT_TRUE(calls("PATCH /events/{id}").back().target.ends_with("?sendUpdates=all"));
    EXPECT_EQ(cloud.gmail().sent().size(), 2U);

    // An own organizer gets no mail; a failed mail stores nothing.
    add_invite_message("own", ics("o1", "REQUEST", "me@example.lt"), kNow);
    ASSERT_TRUE(respond_invite(env(), runtime, "own", "declined").ok());
    EXPECT_EQ(cloud.gmail().sent().size(), 2U);
    add_invite_message("fails", ics("f1"), kNow);
    // The answer is stored after the mail has gone: with this send refused, the row keeps
    // needsAction and the user can answer again.
    cloud.script(fake::gmail_route("POST /messages/send"), 1,
                 {400, json{{"error", {{"message", "Bad"}}}}.dump()});
    const auto failed = respond_invite(env(), runtime, "fails", "declined");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Gmail klaida (400 Bad Request): Bad");
    EXPECT_EQ(stored("fails").status, "needsAction");
}

// The calendar half is best effort: whatever it meets, the organizer is mailed and the answer
// stored; only a mail that cannot go stops the answer.
TEST_F(Invites, CalendarTroubleNeverStopsTheAnswer) {
    const std::string long_message(400, 'x');
    script("GET /events", 1,
           {500, json{{"error", {{"message", "\xC5\xBE" + long_message}}}}.dump()});
    add_invite_message("fails", ics("t1"), kNow);
    const auto failed = respond_invite(env(), runtime, "fails", "accepted");
    ASSERT_TRUE(failed.ok()) << failed.error();
    // The stored error is cut at 300 characters: 30 of prefix, the ž and 269 of the 400 x. In
    // bytes that is 301, as ž takes two, so the cut goes by characters and cannot split one.
    const std::string cut = "Google Calendar klaida (500): \xC5\xBE" + long_message.substr(0, 269);
    EXPECT_EQ(stored("fails").error, cut);
    EXPECT_EQ(stored("fails").status, "accepted");
    EXPECT_EQ(cloud.gmail().sent().size(), 1U);

    // Imported, but not found again: nothing to patch.
    script("GET /events", 2, {200, json{{"items", json::array()}}.dump()});
    add_invite_message("lost", ics("t2"), kNow);
    const auto lost = respond_invite(env(), runtime, "lost", "tentative");
    ASSERT_TRUE(lost.ok()) << lost.error();
    EXPECT_TRUE(lost->invite.imported);
    EXPECT_EQ(lost->invite.error, "");
    EXPECT_TRUE(calls("PATCH /events/{id}").empty());
    EXPECT_EQ(cloud.gmail().sent().size(), 2U);

    // Google's copy without the user among its attendees: the organizer learns it by mail.
    const std::string theirs = cloud.calendar().add_event(
        {{"iCalUID", "t3"}, {"summary", "G"}, {"attendees", {{{"email", "other@y.lt"}}}}});
    add_invite_message("other", ics("t3"), kNow);
    const auto other = respond_invite(env(), runtime, "other", "declined");
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_EQ(other->invite.gcal_id, theirs);
    EXPECT_FALSE(other->invite.imported);
    EXPECT_TRUE(calls("PATCH /events/{id}").empty());
    EXPECT_EQ(cloud.gmail().sent().size(), 3U);

    // The message went after its invitation was stored: the calendar half still runs, the
    // mail cannot, and the row stays as it was.
    add_invite_message("gone", ics("t4"), kNow);
    load("gone", false);
    ASSERT_TRUE(db::delete_message(*state->main_db, "gone"));
    const auto gone = respond_invite(env(), runtime, "gone", "accepted");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "Laiškas nerastas");
    EXPECT_EQ(stored("gone").status, "needsAction");
    // These are the imports of lost and gone: fails ended at its lookup, and other was already in
    // the calendar.
    EXPECT_EQ(calls("POST /events/import").size(), 2U);
    EXPECT_EQ(cloud.gmail().sent().size(), 3U);
}

TEST_F(Invites, BackfillTakesThirtyARunAndStopsOnce) {
    // Ids c100 to c130 carry uids b0 to b30, and the dates rise with them by a millisecond each.
    // Thirty in the first run therefore end at c129 with b29, and c130 with b30 is left for the
    // second.
    for (int i = 0; i < 31; ++i)
        add_invite_message("c" + std::to_string(100 + i), ics("b" + std::to_string(i)),
                           kNow - 40 * kDay + i);
    // This one is 47 days back, beyond the 45 days the search asks for, so neither run picks it
    // up; the others, at about 40 days, lie within.
    add_invite_message("too-old", ics("old"), kNow - 47 * kDay);
    cloud.script(fake::gmail_route("GET /messages"), 1,
                 {200, json{{"messages", json::array()}, {"resultSizeEstimate", 0}}.dump()});
    platform::AppHandle app;
    // The flag is set before the task starts, and the task clears it when it ends; the test plays
    // the part of the starter.
    state->calendar.backfill_running = true;
    invites_backfill_task(app, env());
    EXPECT_FALSE(state->calendar.backfill_running);
    EXPECT_TRUE(stored("c129").uid == "b29");
    EXPECT_EQ(stored("c130").uid, "");
    // This setting marks the Gmail search as done, so the second run loads the rest without
    // searching again.
    EXPECT_EQ(db::db_get_setting(*state->main_db, "invites_backfill").value_or(""), "1");
    const auto searches = cloud.requests_of(fake::gmail_route("GET /messages"));
    ASSERT_EQ(searches.size(), 1U);
    EXPECT_NE(searches[0].target.find("newer_than%3A45d"), std::string::npos);

    invites_backfill_task(app, env());
    EXPECT_EQ(stored("c130").uid, "b30");
    EXPECT_EQ(stored("too-old").uid, "");
    EXPECT_EQ(cloud.requests_of(fake::gmail_route("GET /messages")).size(), 1U);
}

// Gives the task a recording window layer, so that tests can count the invites-changed events it
// emits as well as its searches.
class Backfill : public Invites {
protected:
    Backfill() { app.windows = std::make_shared<platform::fake::FakeWindows>(recorder); }
    void run() { invites_backfill_task(app, env()); }
    std::size_t searches() const {
        return cloud.requests_of(fake::gmail_route("GET /messages")).size();
    }
    std::size_t announcements() const {
        std::size_t n = 0;
        for (const std::string& call : recorder.calls())
            n += call.starts_with("emit invites-changed") ? 1 : 0;
        return n;
    }
    // A candidate whose calendar part is not inline and not on the fake: its load fails.
    void add_unfetchable(const std::string& id, std::int64_t date) {
        // The sign % is not a Base64 character, so this id cannot be read as inline text and is
        // requested from Gmail as an attachment instead.
        records::MessageView m;
        m.id = id;
        m.thread_id = "t-" + id;
        m.from_addr = "Boss <boss@x.lt>";
        m.internal_date = date;
        m.labels = "INBOX";
        m.attachments.push_back({"data:%%%", "invite.ics", "text/calendar", 10, std::nullopt});
        ASSERT_TRUE(db::upsert_message(*state->main_db, m).ok());
    }

    platform::fake::Recorder recorder;
    platform::AppHandle app;
};

TEST_F(Backfill, AnImapAccountSkipsTheSearchButLoadsItsStoredInvitations) {
    add_account(testing::imap_account("s1", "me@example.lt"));
    ASSERT_TRUE(accounts::activate_account(*state, "s1"));
    db::DbHandle db = accounts::current_db(ctx());
    add_invite_message("i1", ics("imap-1"), kNow - kDay, "Boss <boss@x.lt>", db.get());
    state->calendar.backfill_running = true;
    run();
    EXPECT_FALSE(state->calendar.backfill_running);
    // The search is a Gmail request, so this account gets none, and the done setting stays empty
    // in its database.
    EXPECT_EQ(searches(), 0U);
    EXPECT_EQ(db::get_invite(*db, "i1").value_or(records::InviteRow{}).uid, "imap-1");
    EXPECT_EQ(db::db_get_setting(*db, "invites_backfill").value_or(""), "");
    EXPECT_EQ(announcements(), 1U);
}

// An IMAP user has no account to serve the calendar: the view says so whatever the stored error.
TEST_F(Invites, WithoutACalendarAccountTheKindSaysSo) {
    add_invite_message("g1", ics("gmail-1"), kNow + kDay);
    EXPECT_EQ(invite_for(env(), "g1").value()->error_kind, "");
    add_account(testing::imap_account("s1", "me@example.lt"));
    ASSERT_TRUE(accounts::activate_account(*state, "s1"));
    db::DbHandle db = accounts::current_db(ctx());
    add_invite_message("i1", ics("imap-1"), kNow + kDay, "Boss <boss@x.lt>", db.get());
    const auto view = invite_for(env(), "i1");
    ASSERT_TRUE(view.ok() && *view) << (view.ok() ? "" : view.error());
    EXPECT_EQ((*view)->error_kind, "no_account");
    EXPECT_EQ((*view)->calendar_email, "");
}

TEST_F(Backfill, AFailedStoreOfTheSearchedMessagesSearchesAgainNextTime) {
    const json found{{"messages", {{{"id", "x1"}, {"threadId", "t-x1"}}}},
                     {"resultSizeEstimate", 1}};
    // The search answer is scripted for two runs but the failed message fetch for one, so the
    // second run can get x1 once it is on the fake.
    cloud.script(fake::gmail_route("GET /messages"), 2, {200, found.dump()});
    cloud.script(fake::gmail_route("GET /messages/{id}"), 1, {500, "down"});
    run();
    // The done setting must wait until the found messages are stored; if it were set earlier,
    // later runs would not search for x1 again.
    EXPECT_EQ(db::db_get_setting(*state->main_db, "invites_backfill").value_or(""), "");
    EXPECT_FALSE(db::get_message(*state->main_db, "x1").value());

    cloud.gmail().add_message(fake::gmail_message(fake::SeedMessage{"x1", "t-x1"}));
    run();
    EXPECT_EQ(searches(), 2U);
    EXPECT_TRUE(db::get_message(*state->main_db, "x1").value());
    EXPECT_EQ(db::db_get_setting(*state->main_db, "invites_backfill").value_or(""), "1");
    run();
    EXPECT_EQ(searches(), 2U);
}

TEST_F(Backfill, AFailingCandidateIsTriedEveryRunAndAnnouncesNothing) {
    set_main("invites_backfill", "1");
    add_unfetchable("broken", kNow - 2 * kDay);
    const auto fetches = [this] {
        return cloud.requests_of(fake::gmail_route("GET /messages/{id}/attachments/{id}")).size();
    };
    run();
    run();
    // One attempt for each run: a failed load stores no row, so the message stays a candidate.
    EXPECT_EQ(fetches(), 2U);
    EXPECT_EQ(stored("broken").message_id, "");
    EXPECT_EQ(announcements(), 0U);

    add_invite_message("good", ics("good-1"), kNow - kDay);
    // The broken message is tried again but does not hold up the good one, and the newly stored
    // row brings one announcement.
    run();
    EXPECT_EQ(fetches(), 3U);
    EXPECT_EQ(stored("good").uid, "good-1");
    EXPECT_EQ(announcements(), 1U);
}

TEST_F(Backfill, ASwitchOfTheActiveAccountStopsTheLoop) {
    set_main("invites_backfill", "1");
    add_unfetchable("first", kNow - 2 * kDay);
    add_invite_message("second", ics("later"), kNow - kDay);
    add_account(testing::imap_account("s1"));
    const std::string route = fake::gmail_route("GET /messages/{id}/attachments/{id}");
    // Holding this route stops the task in the middle of loading first, which gives a known moment
    // for the switch of accounts.
    cloud.hold(route);
    std::thread task([this] { run(); });
    // Waits up to about ten seconds, 1000 times 10 ms, for the task to reach the held request.
    for (int i = 0; i < 1000 && cloud.held() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(cloud.held(), 1);
    ASSERT_TRUE(accounts::activate_account(*state, "s1"));
    cloud.release();
    task.join();
    // After the held load the task sees the switch and leaves second alone, so it does not go on
    // for an account that is no longer active. The running flag is cleared on this way out too, or
    // it would stay set after the task ended.
    EXPECT_EQ(stored("second").message_id, "");
    EXPECT_EQ(announcements(), 0U);
    EXPECT_FALSE(state->calendar.backfill_running);
}

} // namespace
} // namespace brindlet::cmd::invites
