// The scheduler's rounds on a manual clock and the claim protocol between the round, delayed
// sends and cancels.
#include "cmd/schedule/delayed.h"
#include "cmd/schedule/round.h"
#include "cmd/schedule/schedule.h"
#include "db/counts.h"
#include "db/labels.h"
#include "db/messages.h"
#include "db/scheduled.h"
#include "fake_cloud/reply.h"
#include "integration/compose/compose_fixture.h"
#include "shell/scratch.h"
#include "support/gmime_reader.h"

#include <gmock/gmock.h>
#include <thread>

namespace brindlet::cmd::schedule {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::mail_to;
using State = db::ScheduledState;

// Builds a stored message with only the fields a reply check could need. The sender is fixed to
// Ann, so a test that wants someone else must overwrite from_addr afterwards.
records::MessageView testing_message(std::string id, std::string thread, std::int64_t at,
                                     std::string labels) {
    records::MessageView m;
    m.id = std::move(id);
    m.thread_id = std::move(thread);
    m.internal_date = at;
    m.labels = std::move(labels);
    m.from_addr = "Ann <ann@x.lt>";
    return m;
}

// Rounds run on the calling thread against the fixture's now_ms, so once round() returns, its
// rows, notifications and events can be checked without waiting. Results are read back from the
// database, because the round returns nothing to the tests.
class RoundTest : public testing::ComposeFixture {
protected:
    // Inserts the row directly instead of through schedule_send or send_delayed, so run_at may lie
    // in the past and no background task is started for it. A failed insert is recorded and gives
    // id 0, and the test carries on.
    std::int64_t add_send(const std::string& account, const std::string& subject,
                          std::int64_t run_at, const std::string& kind = "send") {
        records::SendInput input = mail_to("jonas@y.lt", subject);
        auto id = db::insert_scheduled(*db_of(account), kind, run_at,
                                       records::send_input_json(input), send::send_label(input));
        EXPECT_TRUE(id);
        return id.value_or(0);
    }
    // Reads the table afresh on each call, so the result is the state after the last round or
    // cancel. An empty result means the row is gone; a failed read is also empty but is recorded
    // as a failure of its own.
    std::optional<records::ScheduledItem> row(const std::string& account, std::int64_t id) {
        auto rows = db::scheduled_rows(*db_of(account));
        EXPECT_TRUE(rows);
        if (rows)
            for (const records::ScheduledItem& r : *rows)
                if (r.id == id)
                    return r;
        return std::nullopt;
    }
    void round() { scheduler_round(runtime, app, now_ms, smtp_env()); }
    // Turns both notification settings off, so a notification seen afterwards proves that it
    // ignores the user's muting.
    void mute() {
        ASSERT_TRUE(db::db_set_setting(*state->main_db, "prefs",
                                       R"({"notifyEnabled":false,"notifications":false})"));
    }
};

TEST_F(RoundTest, SuccessDeletesNotifiesAndEmits) {
    const auto id = add_send("g1", "Tema", now_ms - 1);
    // The control row: one second ahead of the clock, it must still be there after the round that
    // sends the other.
    const auto later = add_send("g1", "Vėliau", now_ms + 1000);
    round();
    EXPECT_EQ(gmail_sends(), 1u);
    EXPECT_FALSE(row("g1", id));
    EXPECT_TRUE(row("g1", later));
    EXPECT_THAT(notifications(), ElementsAre("Suplanuotas laiškas išsiųstas | Tema → jonas@y.lt"));
    EXPECT_THAT(events(), ElementsAre("mail-changed null"));
}

TEST_F(RoundTest, RetryableFailuresWaitAndTheLastOneParks) {
    // The clock never moves in this test, so a row put back after a failure has to be still due
    // for the next round to try it again.
    const auto id = add_send("g1", "Tema", now_ms - 1);
    cloud_->script(fake::gmail_route("POST /messages/send"), 1,
                   fake::error_reply(500, "Backend Error"));
    round();
    auto after = row("g1", id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->state, 0);
    EXPECT_EQ(after->attempts, 1);
    EXPECT_TRUE(notifications().empty());
    // Four rate limits spend the back-off: still a retry.
    cloud_->script(fake::gmail_route("POST /messages/send"), 4,
                   fake::error_reply(429, "Rate Limit Exceeded"));
    round();
    // Attempts count rounds, not requests: four refused requests within one round raise the count
    // only from 1 to 2.
    EXPECT_EQ(row("g1", id)->attempts, 2);
    (void)db_of("g1")->with_writer([&](db::Connection& conn) {
        // Skips ahead to one short of the limit, so the next failure is number 240 and parks the
        // row.
        return db::exec(conn, "UPDATE scheduled SET attempts = 239 WHERE id = ?1", {id});
    });
    // Another server-side error, like the 500 that only made the row wait, so here the count
    // decides and not the kind of error.
    cloud_->script(fake::gmail_route("POST /messages/send"), 1,
                   fake::error_reply(503, "Unavailable"));
    round();
    EXPECT_EQ(row("g1", id)->state, static_cast<std::int64_t>(State::parked));
    // One in total: the two earlier failed rounds told the user nothing.
    EXPECT_EQ(notifications().size(), 1u);
}

// A lasting failure parks the row as a listed, counted "send" row, notified while muted; a
// cancel then deletes it.
TEST_F(RoundTest, LastingFailureParksTheRowForTheUser) {
    mute();
    // Two minutes overdue, because a round leaves an undo_send row alone for its first sixty
    // seconds.
    const auto id = add_send("g1", "Tema", now_ms - 120'000, "undo_send");
    cloud_->script(fake::gmail_route("POST /messages/send"), 1,
                   fake::error_reply(400, "Invalid To header"));
    round();
    auto parked = row("g1", id);
    ASSERT_TRUE(parked);
    EXPECT_EQ(parked->state, static_cast<std::int64_t>(State::parked));
    // The row went in as undo_send, so parking has to rewrite its kind as well as its state.
    EXPECT_EQ(parked->kind, "send");
    ASSERT_EQ(notifications().size(), 1u);
    EXPECT_THAT(notifications()[0], HasSubstr("Nepavyko įvykdyti suplanuoto veiksmo | Tema → "
                                              "jonas@y.lt: Gmail klaida (400 Bad Request)"));
    // The scripted error is used up by now, so a second try would reach the server and raise the
    // send count to 2.
    round();
    EXPECT_EQ(gmail_sends(), 1u) << "a parked row never runs by itself";
    EXPECT_EQ(db::folder_counts(*db_of("g1"))["scheduled"], 1);
    activate("g1");
    ASSERT_TRUE(cancel_scheduled(ctx("g1"), id));
    EXPECT_FALSE(row("g1", id));
}

// Three SMTP endings in one round: no answer after the data parks the row, a permanent 550 parks
// it, and a temporary 451 leaves it waiting for another try.
TEST_F(RoundTest, SmtpRowsByOutcome) {
    mute();
    records::SendInput hang = mail_to("smtp-hang@brindlet.test", "Kabo");
    records::SendInput refused = mail_to("smtp-550@brindlet.test", "Atmesta");
    records::SendInput later = mail_to("smtp-451@brindlet.test", "Vėliau");
    auto db = db_of("s1");
    std::vector<std::int64_t> ids;
    // The ids keep the order of the list, so 0 is the hanging mail, 1 the refused one and 2 the
    // one to retry.
    for (const auto* input : {&hang, &refused, &later})
        ids.push_back(*db::insert_scheduled(
            *db, "send", now_ms - 1, records::send_input_json(*input), send::send_label(*input)));
    activate("s1");
    round();
    // Parked and not retried, because the server may already have taken the mail and a second send
    // could deliver it twice.
    EXPECT_EQ(row("s1", ids[0])->state, static_cast<std::int64_t>(State::parked));
    EXPECT_EQ(row("s1", ids[1])->state, static_cast<std::int64_t>(State::parked));
    EXPECT_EQ(row("s1", ids[2])->state, static_cast<std::int64_t>(State::waiting));
    EXPECT_EQ(row("s1", ids[2])->attempts, 1);
    // Only the two parked rows notify, and they do so although muted; the waiting one stays
    // silent.
    ASSERT_EQ(notifications().size(), 2u);
    EXPECT_THAT(notifications()[0], HasSubstr("Laiškas galėjo išeiti | Kabo"))
        << "no reply to the end of data is no failure";
}

// A scheduled mail's file from a scratch folder, which every start clears, is held in the outbox:
// it outlives the clean-up and goes out byte for byte, and its folder goes once sent. The first
// round also sweeps folders no row names after 7 days, and those of accounts no longer listed.
TEST_F(RoundTest, AHeldScratchAttachmentOutlivesTheCleanUpAndGoesOutWhole) {
    testing::TestFolder temp{testing::FolderEnv::pointed};
    const auto drafts = shell::scratch_dir("brindlet-juodrasciai");
    ASSERT_TRUE(drafts) << drafts.error();
    // Steps of 7 modulo 256 (0, 7, ... 252, 3, ...) pass through all 256 byte values, since 7 and
    // 256 share no factor. NUL, bare CR and bare LF are therefore all in the file.
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += static_cast<char>(i * 7 % 256);
    // This sequence ends the data phase in SMTP, so an attachment sent unencoded would cut the
    // mail short here.
    bytes += "\r\n.\r\n";
    testing::write_file(*drafts / "planas.bin", bytes);
    records::SendInput input = mail_to("jonas@y.lt", "Su priedu");
    input.attachments = {(*drafts / "planas.bin").string()};
    activate("s1");
    // This test needs the real entry point: scheduling is what moves the attachment into the
    // outbox, before any round runs.
    ASSERT_TRUE(schedule_send(ctx("s1"), input, now_ms - 1));
    auto rows = db::scheduled_rows(*db_of("s1"));
    ASSERT_TRUE(rows && rows->size() == 1u);
    // Taken from the stored payload, not from the input, since the payload is what the round will
    // read.
    const std::filesystem::path held =
        records::send_input_from_text((*rows)[0].payload)->attachments.at(0);
    const std::filesystem::path outbox = state->data_dir / "outbox";
    // The layout is outbox, account, one folder for the mail, then the file under its own name,
    // which the recipient will see.
    EXPECT_EQ(held.parent_path().parent_path(), outbox / "s1");
    EXPECT_EQ(held.filename(), "planas.bin");

    // Creates the folder if needed and then backdates it. The age is counted from the manual
    // clock, because real time would give the sweep a different age.
    const auto age = [&](const std::filesystem::path& folder, std::chrono::hours hours) {
        std::filesystem::create_directories(folder);
        const auto at =
            std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms)) - hours;
        std::filesystem::last_write_time(folder, std::chrono::file_clock::from_sys(at));
    };
    // Far beyond the 7 days, but a row still names this folder. If the sweep went by age alone,
    // the mail would lose its attachment before it was sent.
    age(held.parent_path(), std::chrono::hours(24 * 30));
    // Eight and six days lie on either side of the limit, so the first folder must go and the
    // second must stay.
    age(outbox / "s1" / "0000000000000001", std::chrono::hours(24 * 8));
    age(outbox / "s1" / "0000000000000002", std::chrono::hours(24 * 6));
    // Only an hour old: it goes because its account is not listed, whatever its age.
    age(outbox / "pasalinta" / "0000000000000003", std::chrono::hours(1));

    shell::retire_scratch_folders();
    shell::cleanup_temp_folders();
    // With the original gone, the mail can only be built from the held copy.
    EXPECT_FALSE(std::filesystem::exists(*drafts / "planas.bin"));
    round();

    const auto sent = delivered("Su priedu");
    ASSERT_EQ(sent.size(), 1u);
    gmime::Parsed parsed(sent[0].data);
    ASSERT_NE(parsed.message, nullptr);
    ASSERT_TRUE(GMIME_IS_MULTIPART(parsed.root()));
    auto* parts = GMIME_MULTIPART(parsed.root());
    GMimeObject* file = nullptr;
    // A part may be a nested multipart, which has no filename, and the text body may have none
    // set. Both are ruled out before the string is built, as a std::string from a null pointer is
    // undefined.
    for (int i = 0; i < g_mime_multipart_get_count(parts); ++i)
        if (GMimeObject* part = g_mime_multipart_get_part(parts, i);
            GMIME_IS_PART(part) && g_mime_part_get_filename(GMIME_PART(part)) != nullptr &&
            std::string(g_mime_part_get_filename(GMIME_PART(part))) == "planas.bin")
            file = part;
    ASSERT_NE(file, nullptr) << sent[0].data.substr(0, 2000);
    EXPECT_EQ(gmime::content_of(file), bytes);
    EXPECT_TRUE(db::scheduled_rows(*db_of("s1"))->empty());
    EXPECT_FALSE(std::filesystem::exists(held.parent_path())) << "released after the send";
    EXPECT_FALSE(std::filesystem::exists(outbox / "s1" / "0000000000000001"));
    EXPECT_TRUE(std::filesystem::exists(outbox / "s1" / "0000000000000002"));
    EXPECT_FALSE(std::filesystem::exists(outbox / "pasalinta"));
}

// A round keeps the account it started with: a switch while its first send waits at the server
// sends the second row from the same Gmail account, not over the new account's SMTP.
TEST_F(RoundTest, ASwitchMidRoundKeepsTheRoundsAccount) {
    add_send("g1", "Pirmas", now_ms - 2);
    add_send("g1", "Antras", now_ms - 1);
    cloud_->hold(fake::gmail_route("POST /messages/send"));
    // The round blocks while its request is held, so it needs a thread of its own for the test to
    // switch accounts meanwhile.
    std::thread running([this] { round(); });
    // Kept in a variable and asserted only after the join. Leaving the test here would destroy a
    // joinable thread, which ends the process, and joining before the release would wait on a held
    // request.
    const bool held = cloud_->wait_until([&] { return cloud_->held() == 1; });
    activate("s1");
    cloud_->release();
    running.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(gmail_sends(), 2u);
    EXPECT_TRUE(delivered("Antras").empty());
    EXPECT_TRUE(db::scheduled_rows(*db_of("g1"))->empty());
}

TEST_F(RoundTest, UndoRowsWaitSixtySeconds) {
    const auto young = add_send("g1", "Jaunas", now_ms - 30'000, "undo_send");
    // Exactly sixty seconds old: the limit is inclusive, so this row is sent while the 30-second
    // one waits.
    const auto old = add_send("g1", "Senas", now_ms - 60'000, "undo_send");
    round();
    EXPECT_TRUE(row("g1", young));
    EXPECT_FALSE(row("g1", old));
    EXPECT_THAT(notifications(), ElementsAre("Laiškas išsiųstas | Senas → jonas@y.lt"));
}

// What a crashed run left: claimed goes again, on the wire and accepted are never resent.
TEST_F(RoundTest, StaleClaimsOfAnotherRun) {
    const auto claimed = add_send("g1", "Pradėtas", now_ms - 1);
    const auto wire = add_send("g1", "Siunčiamas", now_ms - 1);
    const auto accepted = add_send("g1", "Priimtas", now_ms - 1);
    auto db = db_of("g1");
    // Each call names the state it expects as well as the new one, so the setup fails if a row was
    // not waiting.
    ASSERT_TRUE(*db::mark_scheduled(*db, claimed, State::waiting, State::claimed));
    ASSERT_TRUE(*db::mark_scheduled(*db, wire, State::waiting, State::on_wire));
    ASSERT_TRUE(*db::mark_scheduled(*db, accepted, State::waiting, State::accepted));
    round();
    EXPECT_EQ(gmail_sends(), 1u);
    EXPECT_FALSE(row("g1", claimed));
    EXPECT_EQ(row("g1", wire)->state, static_cast<std::int64_t>(State::parked));
    // The server had already taken this mail, so the row is just removed: no request and no
    // notification.
    EXPECT_FALSE(row("g1", accepted));
    auto shown = notifications();
    ASSERT_EQ(shown.size(), 2u);
    // The uncertain row is reported first although it was added second, so leftovers are settled
    // before the due rows are sent.
    EXPECT_THAT(shown[0], HasSubstr("Laiškas galėjo išeiti | Siunčiamas → jonas@y.lt: Laiškas "
                                    "galėjo išeiti – siuntimas nutrūko jį perduodant. Patikrink "
                                    "„Išsiųsti“"));
    EXPECT_THAT(shown[1], HasSubstr("Suplanuotas laiškas išsiųstas | Pradėtas"));
}

TEST_F(RoundTest, CancelOfARowBeingRunIsRefused) {
    const auto id = add_send("g1", "Tema", now_ms - 1);
    auto db = db_of("g1");
    // The state is forced by SQL, so one row can serve all three passes; a refused cancel leaves
    // it in place.
    for (State busy : {State::claimed, State::on_wire, State::accepted}) {
        (void)db->with_writer([&](db::Connection& conn) {
            return db::exec(conn, "UPDATE scheduled SET state = ?2 WHERE id = ?1",
                            {id, static_cast<std::int64_t>(busy)});
        });
        Status cancelled = cancel_scheduled(ctx("g1"), id);
        ASSERT_FALSE(cancelled);
        EXPECT_EQ(cancelled.error(), kBusyText);
    }
    // An id with no row counts as success, so cancelling something already gone is no error.
    EXPECT_TRUE(cancel_scheduled(ctx("g1"), 424242));
}

// The round and the delayed task meet on one row held at the server: one request, and an undo
// during the send answers false.
TEST_F(RoundTest, DelayedSendAndRoundSendOnce) {
    // Must come before the send, or the delayed task's request could slip through before the test
    // looks.
    cloud_->hold(fake::gmail_route("POST /messages/send"));
    // The negative delay makes the row due at once and puts it past the sixty-second wait, so only
    // the task's claim keeps the round from sending it too.
    auto id = send_delayed(runtime, app, ctx("g1"), mail_to("jonas@y.lt", "Atidėtas"), -120'000);
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(cloud_->wait_until([&] { return cloud_->held() == 1; }));
    round();
    auto undo = cancel_delayed(ctx("g1"), *id);
    // Two layers: the call itself worked, and its answer is that the undo came too late.
    ASSERT_TRUE(undo);
    EXPECT_FALSE(*undo);
    cloud_->release();
    // The delayed task finishes on another thread, so its event is awaited before the sends and
    // the row are checked.
    ASSERT_TRUE(cloud_->wait_until([&] {
        for (const auto& e : windows->events())
            if (e.event == "delayed-sent")
                return true;
        return false;
    }));
    EXPECT_EQ(gmail_sends(), 1u);
    EXPECT_FALSE(row("g1", *id));
    EXPECT_THAT(events(), ::testing::Contains(fmt::format("delayed-sent {{\"id\":{}}}", *id)));
}

// An undo after a switch reaches the row of the account that queued it, and leaves the active
// account's row of the same id alone.
TEST_F(RoundTest, UndoAfterASwitchStaysWithItsAccount) {
    auto id = send_delayed(runtime, app, ctx("g1"), mail_to("jonas@y.lt", "Atidėtas"), 10'000);
    ASSERT_TRUE(id) << id.error();
    const auto same = *db::insert_scheduled(*db_of("s1"), "undo_send", now_ms + 10'000, "{}", "");
    // Each account's database numbers its own rows. Without equal ids the test would prove nothing
    // about picking the right account.
    ASSERT_EQ(same, *id);
    activate("s1");
    // The undo arrives with the new account's context, yet it has to find the row queued by g1.
    auto undo = cancel_delayed(ctx("s1"), *id);
    ASSERT_TRUE(undo && *undo);
    EXPECT_FALSE(row("g1", *id));
    EXPECT_TRUE(row("s1", same));
}

TEST_F(RoundTest, FollowupsAndReplies) {
    auto db = db_of("g1");
    records::MessageView sent = testing_message("f1", "t-f", now_ms - 10, "SENT");
    records::MessageView other = testing_message("f2", "t-f", now_ms + 5, "INBOX");
    other.from_addr = "Joana <joann@x.lt>";
    ASSERT_TRUE(db::upsert_message(*db, sent));
    ASSERT_TRUE(db::upsert_message(*db, other));
    ASSERT_TRUE(db::db_set_setting(*db, "account_email", "ann@x.lt"));
    EXPECT_TRUE(reply_arrived(ctx("g1"), "t-f", now_ms)) << "joann@ is not ann@";
    // The same address in other letter case is still the user, and a message of one's own is no
    // reply. The upsert replaces f2 under its id.
    other.from_addr = "Ann <ANN@x.lt>";
    ASSERT_TRUE(db::upsert_message(*db, other));
    EXPECT_FALSE(reply_arrived(ctx("g1"), "t-f", now_ms));
    EXPECT_FALSE(reply_arrived(ctx("g1"), "t-f", now_ms + 5)) << "equal time is not after";

    // The follow-up brings f1 back to the inbox, so the fake Gmail gets a message with the same id
    // as the local one.
    fake::SeedMessage seed{"f1", "t-f", {"SENT"}};
    cloud_->gmail().add_message(fake::gmail_message(seed));
    // The sent time equals the date of f2, which by now also comes from the user, so no reply
    // counts and the reminder is shown.
    const auto no_reply = *db::insert_scheduled(
        *db, "followup", now_ms - 1,
        fmt::format(R"({{"sent_at":{},"thread_id":"t-f"}})", now_ms + 5), "Tema → jonas@y.lt");
    // A follow-up without a thread and a row of unknown kind can never succeed, so both are
    // dropped silently instead of being retried.
    const auto no_thread = *db::insert_scheduled(*db, "followup", now_ms - 1, "{}", "x");
    const auto unknown = *db::insert_scheduled(*db, "mystery", now_ms - 1, "", "y");
    round();
    EXPECT_FALSE(row("g1", no_reply));
    EXPECT_FALSE(row("g1", no_thread));
    EXPECT_FALSE(row("g1", unknown));
    EXPECT_THAT(notifications(), ElementsAre("Atsakymo negavai | Tema → jonas@y.lt"));
    // Three rows gone and three events, although only one of them notified the user.
    EXPECT_EQ(events().size(), 3u);
    EXPECT_THAT(db::message_labels(*db, "f1"), ::testing::Contains("INBOX"));
}

} // namespace
} // namespace brindlet::cmd::schedule
