// What Dovecot will not do on demand, through the scripted fake server: refused MOVE and UID
// EXPUNGE, no IDLE, a close while idling, a keep-alive and a change in one segment,
// plaintext after STARTTLS, no greeting, SELECT without UID codes, odd LIST answers, and a
// refusal or a drop inside pipelined fetches.
#include "db/db.h"
#include "db/labels.h"
#include "idle/watchers.h"
#include "imap_acc/ops.h"
#include "imap_acc/session.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"
#include "mail/fake_imap.h"
#include "mail/imap_fixture.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <numeric>

namespace brindlet::imap_acc::test {
namespace {

using namespace std::chrono_literals;
using test_mail::FakeImap;
using test_mail::FakeImapOptions;
using test_mail::Step;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A test first calls start(), then scripts answers with on(), and only then connects. The helpers
// read the port from fake_, so they must not be called before start() has filled it.
class FakeServerTest : public ::testing::Test {
protected:
    // The default goes with port 993, where TLS comes first. A test of the STARTTLS path passes
    // tls = false and connects on 143. A second call replaces the earlier server, which is how the
    // tests that loop over cases get a fresh log and script.
    void start(FakeImapOptions options = {.tls = true}) {
        auto started = FakeImap::start(options);
        BRINDLET_REQUIRE_SERVER(started);
        fake_ = std::move(started).value();
    }
    ImapEnv env() {
        ImapEnv e;
        const int port = fake_->port();
        // Whatever host and port are asked for, the answer is the fake's port, so the port in the
        // credentials only chooses the transport. The port is captured by value, and the
        // environment does not refer back to the fixture.
        e.resolve = [port](const std::string&, int) -> Result<std::vector<ResolvedAddress>> {
            return std::vector<ResolvedAddress>{loopback(port)};
        };
        e.trust_file = test_mail::test_certs().ca;
        // Short limits, so a server that stays silent ends a test within seconds instead of
        // hanging it.
        e.timeouts = {1s, 2s, 2s};
        return e;
    }
    ImapCredentials creds(std::uint16_t port = 993) {
        ImapCredentials c;
        c.imap_host = "localhost";
        c.imap_port = port;
        c.username = "fake@brindlet.test";
        c.password = "fake-Secret-3";
        return c;
    }
    Result<ImapSession> connect(std::uint16_t port = 993) {
        return ImapSession::connect(creds(port), env());
    }
    std::unique_ptr<FakeImap> fake_;
};

// The refusals drive the move down its whole ladder: MOVE is refused, so the messages are copied
// and flagged \Deleted; UID EXPUNGE is refused too, so a plain EXPUNGE follows. That one comes
// last because it removes every message flagged \Deleted in the mailbox, not just the ones moved.
TEST_F(FakeServerTest, RefusedMoveIsEmulatedAndPlainExpungeIsTheLastResort) {
    start();
    fake_->on("UID MOVE", "{tag} NO [CANNOT] no MOVE here\r\n");
    fake_->on("UID EXPUNGE", "{tag} BAD unknown command\r\n");
    // The code reads as validity 77, source UIDs 4 and 7, new UIDs 11 to 12. The range 11:12 has
    // to be expanded before it can be paired with the source list: 4 becomes 11 and 7 becomes 12.
    fake_->on("UID COPY", "{tag} OK [COPYUID 77 4,7 11:12] Copied\r\n");
    auto session = connect();
    ASSERT_TRUE(session.ok()) << session.error();
    ASSERT_TRUE(session->select("INBOX").ok());
    auto moved = imap_move_uids(*session, {4, 7}, "Archive");
    ASSERT_TRUE(moved.ok()) << moved.error() << "\n" << fake_->log_text();
    const std::string log = fake_->log_text();
    const auto copy = log.find("UID COPY 4,7 Archive");
    const auto store = log.find("UID STORE 4,7 +FLAGS.SILENT (\\Deleted)");
    const auto uid_expunge = log.find("UID EXPUNGE 4,7");
    // The newline keeps this from matching the UID EXPUNGE line itself, where the word is followed
    // by the UIDs.
    const auto expunge = log.find(" EXPUNGE\n", uid_expunge);
    // A missing command gives npos, the largest value. A missing COPY or STORE therefore fails one
    // of the two comparisons, and a missing UID EXPUNGE makes the search for the plain EXPUNGE
    // start at npos and find nothing.
    EXPECT_LT(copy, store);
    EXPECT_LT(store, uid_expunge);
    EXPECT_NE(expunge, std::string::npos);
    EXPECT_THAT(log, ::testing::Not(HasSubstr("fake-Secret-3")));
    // The copy's COPYUID names the new UIDs, in the order of the source set.
    EXPECT_EQ(moved->validity, 77u);
    EXPECT_EQ(moved->uids, (std::map<std::uint32_t, std::uint32_t>{{4, 11}, {7, 12}}));
    // Nothing at all for an empty list.
    const auto before = fake_->log().size();
    // The log size is compared because success alone would not show whether a command with an
    // empty UID set had been sent.
    ASSERT_TRUE(imap_move_uids(*session, {}, "Archive").ok());
    ASSERT_TRUE(imap_store_flags(*session, {}, true, "\\Seen").ok());
    EXPECT_EQ(fake_->log().size(), before);
}

TEST_F(FakeServerTest, NoIdleCapability) {
    // The list leaves out IDLE and names nothing else of note, so the call has to give up by
    // itself: stop is never raised and the callback does nothing.
    start({.tls = true, .capabilities = "IMAP4rev1 MOVE"});
    std::atomic<bool> stop{false};
    auto outcome = idle::imap_idle_session(creds(), stop, env(), {}, [] {});
    EXPECT_EQ(outcome.error(), "IMAP serveris nepalaiko IDLE");
}

// Capability names are case-insensitive: "idle" is IDLE.
TEST_F(FakeServerTest, IdleCapabilityInAnyCase) {
    start({.tls = true, .capabilities = "IMAP4rev1 MOVE idle"});
    fake_->on("IDLE", FakeImap::idle_keepalive_and_change(), 1);
    std::atomic<bool> stop{false};
    idle::IdleTiming timing;
    timing.idle_wait = 1s;
    // The callback raises stop on the first change, which lets the session leave IDLE in the
    // regular way. The DONE in the log shows that it did so, and so that IDLE had really been
    // entered.
    auto outcome = idle::imap_idle_session(creds(), stop, env(), timing, [&] { stop = true; });
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_THAT(fake_->log_text(), HasSubstr("C: DONE"));
}

TEST_F(FakeServerTest, ACloseWhileIdlingIsAnErrorNotACrash) {
    start();
    fake_->on("IDLE", FakeImap::idle_then_close());
    std::atomic<bool> stop{false};
    // Nobody asks this session to stop, so it has to come back with an error of its own once the
    // server is gone.
    auto outcome = idle::imap_idle_session(creds(), stop, env(), {}, [] {});
    ASSERT_FALSE(outcome.ok());
    EXPECT_THAT(outcome.error(), StartsWith("IMAP klaida: "));
}

TEST_F(FakeServerTest, AKeepAliveAndAChangeInOneSegment) {
    start();
    fake_->on("IDLE", FakeImap::idle_keepalive_and_change(), 1);
    std::atomic<bool> stop{false};
    int changes = 0;
    idle::IdleTiming timing;
    // Bounds one wait inside IDLE, so a raised stop is acted on after about a second at the
    // latest.
    timing.idle_wait = 1s;
    auto outcome = idle::imap_idle_session(creds(), stop, env(), timing, [&] {
        ++changes;
        stop = true;
    });
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    // Both lines arrive together, so the reader must take them apart: the keep-alive must not
    // count as a change, and the change behind it must not be lost.
    EXPECT_EQ(changes, 1);
    EXPECT_THAT(fake_->log_text(), HasSubstr("C: DONE"));
}

TEST_F(FakeServerTest, PlaintextAfterStarttlsIsATlsError) {
    start({.tls = false});
    // Bytes that follow the STARTTLS answer unencrypted must end the connection; they must not be
    // kept and later read as answers from the encrypted session. The missing LOGIN below shows
    // that it ended before the credentials went out.
    fake_->on("STARTTLS", FakeImap::starttls_with_plaintext());
    auto session = connect(143);
    ASSERT_FALSE(session.ok());
    EXPECT_THAT(session.error(), StartsWith("TLS klaida: "));
    EXPECT_THAT(fake_->log_text(), ::testing::Not(HasSubstr("LOGIN")));
}

TEST_F(FakeServerTest, NoGreeting) {
    start({.tls = true, .greeting = ""});
    auto session = connect();
    ASSERT_FALSE(session.ok());
    // The prefix is the protocol's, not the TLS one, so a user is not sent to look for a
    // certificate problem.
    EXPECT_THAT(session.error(), StartsWith("IMAP klaida: "));
}

TEST_F(FakeServerTest, SelectWithoutUidCodes) {
    start();
    fake_->on("SELECT", FakeImap::select_without_uid_codes(3));
    auto session = connect();
    ASSERT_TRUE(session.ok()) << session.error();
    auto box = session->select("INBOX");
    ASSERT_TRUE(box.ok()) << box.error();
    EXPECT_EQ(box->exists, 3u);
    // Missing codes leave zeros and are no error. IMAP allows only non-zero values for both, so
    // zero can stand for "not told" without hiding a real one.
    EXPECT_EQ(box->uidnext, 0u);
    EXPECT_EQ(box->uidvalidity, 0u);
}

TEST_F(FakeServerTest, OddListAnswers) {
    start();
    struct Case {
        const char* what;
        std::string answer;
        std::optional<RoleNames> expected; // nothing: the LIST fails
    };
    // The inbox role is expected even when LIST names nothing. The first answer also lists
    // INBOX.Drafts, but as not selectable, and the drafts role goes to Drafts.
    const std::vector<Case> cases{
        {"names spelt as sent, flags as libetpan splits them", FakeImap::odd_list(),
         RoleNames{{"inbox", "INBOX"},
                   {"sent", "Sent Items"},
                   {"all", "[Gmail]"},
                   {"drafts", "Drafts"},
                   {"trash", "Mail/Deleted Items"},
                   {"junk", "Spam"},
                   {"archive", "Old \"mail\".Archive"}}},
        {"no entries at all", "{tag} OK LIST completed\r\n", RoleNames{{"inbox", "INBOX"}}},
        {"refused", "{tag} NO [UNAVAILABLE] list is down\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // Scripted before connecting, and each case has a session of its own, so an odd answer
        // cannot disturb the case after it.
        fake_->on("LIST", c.answer, 1);
        auto session = connect();
        ASSERT_TRUE(session.ok()) << session.error();
        auto roles = detect_folder_roles(*session);
        if (!c.expected) {
            ASSERT_FALSE(roles.ok()) << c.what;
            // The status kind marks a refusal by the server, as opposed to a broken connection,
            // and the server's own words are kept in the text.
            EXPECT_EQ(roles.failure().kind, ErrorKind::status) << c.what;
            EXPECT_THAT(roles.error(), StartsWith("IMAP klaida: ")) << c.what;
            EXPECT_THAT(roles.error(), HasSubstr("list is down")) << c.what;
        } else {
            ASSERT_TRUE(roles.ok()) << c.what << ": " << roles.error() << "\n" << fake_->log_text();
            EXPECT_EQ(*roles, *c.expected) << c.what;
        }
        // The session reads on after the odd answer.
        EXPECT_TRUE(session->select("INBOX").ok()) << c.what;
        session->logout();
    }
    // The same answer once more, now read as raw entries: the roles above show only what was
    // chosen, not how each line was parsed.
    fake_->on("LIST", FakeImap::odd_list(), 1);
    auto session = connect();
    ASSERT_TRUE(session.ok()) << session.error();
    auto entries = session->list();
    ASSERT_TRUE(entries.ok()) << entries.error();
    // Must hold before the indexing below, which relies on the entries keeping the order of the
    // answer.
    ASSERT_EQ(entries->size(), 8u);
    EXPECT_TRUE((*entries)[1].noselect);  // [Gmail]
    EXPECT_TRUE((*entries)[2].noselect);  // INBOX.Drafts
    EXPECT_FALSE((*entries)[6].noselect); // \Marked Drafts
    EXPECT_EQ((*entries)[3].name, "Mail/Deleted Items");
    EXPECT_EQ((*entries)[5].name, "Old \"mail\".Archive");
    // The entry keeps the server's lower-case spelling, although the role map above says INBOX.
    EXPECT_EQ((*entries)[7].name, "inbox");
    // Attributes also stay as sent: \sent is not changed to \Sent, so whoever compares them has to
    // ignore case.
    EXPECT_EQ((*entries)[0].attributes, (std::vector<std::string>{"\\HasNoChildren", "\\sent"}));
    EXPECT_EQ((*entries)[4].attributes, (std::vector<std::string>{"\\Noinferiors", "\\Junk"}));
}

// One message of a UID FETCH answer as a server sends it, the body as a literal.
std::string fetch_answer(std::uint32_t uid) {
    // The body is built first because the literal must announce its exact length in bytes. For UID
    // 1 that is 83; for UID 21 it is 86, as the number occurs three times and is one digit longer
    // each time.
    const std::string body = fmt::format("From: a@brindlet.test\r\nSubject: Chunk {0}\r\n"
                                         "Message-ID: <c{0}@brindlet.test>\r\n\r\nText {0}\r\n",
                                         uid);
    // The tripled braces print as {83}: the outer pairs are escaped and the inner one is the
    // argument. The message's sequence number is simply set equal to its UID.
    return fmt::format("* {0} FETCH (UID {0} FLAGS (\\Seen) INTERNALDATE \"14-Nov-2023 10:00:00 "
                       "+0200\" BODY[] {{{1}}}\r\n{2})\r\n",
                       uid, body.size(), body);
}

// Three chunks in flight when the second is refused or the connection drops: the first
// chunk's rows stay, the error is the one-command-at-a-time fetch's, and after a refusal the
// session reads on at the next command's own answer.
TEST_F(FakeServerTest, AFailureInsidePipelinedFetchesEndsThemAsTheLiteralFetchDoes) {
    struct Case {
        const char* what;
        std::vector<Step> second;
        bool refused;
    };
    const Case cases[] = {{"refused", {Step::send("{tag} NO fetch is down\r\n")}, true},
                          {"dropped", {Step::close()}, false}};
    // UIDs 1 to 60 are asked for in chunks of twenty, which begin at 1, 21 and 41. The scripts
    // below tell the chunks apart by that first UID and the comma after it.
    std::vector<std::uint32_t> uids(60);
    std::iota(uids.begin(), uids.end(), 1u);
    using Fetch = Result<std::vector<StoredMessage>> (*)(
        ImapSession&, db::Db&, const std::string&, std::uint32_t, const std::vector<std::uint32_t>&,
        const FetchOptions&);
    for (const Case& c : cases) {
        start();
        // Only two of the twenty messages are answered, so exactly two rows are expected later;
        // UIDs the server leaves out do not make the chunk fail.
        fake_->on("UID FETCH 1,", fetch_answer(1) + fetch_answer(2) + "{tag} OK done\r\n");
        fake_->on("UID FETCH 21,", c.second);
        fake_->on("UID FETCH 77 ", "* 9 FETCH (UID 77 FLAGS (\\Seen))\r\n{tag} OK done\r\n");
        std::vector<std::string> errors;
        std::vector<std::vector<std::pair<std::string, std::string>>> stored;
        for (Fetch fetch : {Fetch{&imap_fetch_bodies}, Fetch{&imap_fetch_bodies_literal}}) {
            // Each way of fetching gets an empty database, otherwise the second would find the
            // rows of the first and the comparison would be worthless.
            testing::TestFolder dir;
            auto opened = db::open_db(dir.path() / "account.db");
            ASSERT_TRUE(opened.ok()) << opened.error();
            auto session = connect();
            ASSERT_TRUE(session.ok()) << session.error();
            ASSERT_TRUE(session->select("INBOX").ok());
            auto fetched = fetch(*session, **opened, "inbox", 1, uids, {});
            ASSERT_FALSE(fetched.ok()) << c.what;
            // True on both sides for a refusal, false on both for a drop: a lost connection must
            // not be reported as the server's answer.
            EXPECT_EQ(fetched.failure().kind == ErrorKind::status, c.refused) << c.what;
            errors.push_back(fetched.error());
            // A failed query turns into an empty list here, which the row count after the loop
            // then catches.
            stored.push_back(db::messages_by_prefix(**opened, "i:inbox:").value_or({}));
            if (c.refused) {
                // Only a refusal leaves a connection to go on with. An answer left over from the
                // pipelined chunks would show up here in place of UID 77, whose sequence number 9
                // differs so that the two cannot be mixed up.
                auto flags = session->uid_fetch({77}, FetchItems::flags);
                ASSERT_TRUE(flags.ok()) << flags.error() << "\n" << fake_->log_text();
                ASSERT_EQ(flags->size(), 1u) << fake_->log_text();
                EXPECT_EQ(flags->front().uid, 77u);
            }
            session->logout();
        }
        // Index 0 is the pipelined fetch and index 1 the one-at-a-time fetch, in the order of the
        // loop above.
        EXPECT_EQ(errors[0], errors[1]) << c.what;
        EXPECT_EQ(stored[0], stored[1]) << c.what;
        EXPECT_EQ(stored[0].size(), 2u) << c.what;
        // The third chunk was asked for before the second's answer came.
        if (c.refused) {
            EXPECT_THAT(fake_->log_text(), HasSubstr("UID FETCH 41,")) << c.what;
        }
        fake_->stop();
    }
}

// A server may complete pipelined fetches in any order: a completion is matched by its tag
// and a message by its UID, so a later command's early completion neither fails the sync nor
// takes the earlier command's answers; a refusal out of order is that command's alone.
TEST_F(FakeServerTest, PipelinedFetchesCompletedOutOfOrder) {
    // Builds the answers for twenty UIDs without a completion line: chunk(21) covers 21 to 40. The
    // scripts add the tagged line themselves, as its place is what the test varies.
    auto chunk = [](std::uint32_t first) {
        std::string out;
        for (std::uint32_t uid = first; uid < first + 20; ++uid)
            out += fetch_answer(uid);
        return out;
    };
    struct Case {
        const char* what;
        std::string second; // the first command is answered after the second's own answer
        std::size_t stored;
    };
    // In the second case the chunk from 41 is delivered in full, yet only the first twenty
    // messages are stored: nothing after a refused chunk is kept.
    const Case cases[] = {
        {"all complete", chunk(21) + "{tag} OK done\r\n" + chunk(1) + "{previous_tag} OK done\r\n",
         60},
        {"the later one refused first",
         "{tag} NO fetch is down\r\n" + chunk(1) + "{previous_tag} OK done\r\n", 20},
    };
    std::vector<std::uint32_t> uids(60);
    std::iota(uids.begin(), uids.end(), 1u);
    for (const Case& c : cases) {
        start();
        // No steps at all: the server stays silent on the first command, and its answer comes from
        // the script of the second, under {previous_tag}.
        fake_->on("UID FETCH 1,", std::vector<Step>{});
        fake_->on("UID FETCH 21,", c.second);
        fake_->on("UID FETCH 41,", chunk(41) + "{tag} OK done\r\n");
        fake_->on("UID FETCH 77 ", "* 9 FETCH (UID 77 FLAGS (\\Seen))\r\n{tag} OK done\r\n");
        testing::TestFolder dir;
        auto opened = db::open_db(dir.path() / "account.db");
        ASSERT_TRUE(opened.ok()) << opened.error();
        auto session = connect();
        ASSERT_TRUE(session.ok()) << session.error();
        ASSERT_TRUE(session->select("INBOX").ok());
        auto fetched = imap_fetch_bodies(*session, **opened, "inbox", 1, uids, {});
        // Success is expected only when all sixty are stored. This is no ASSERT, so the rows and
        // the session are still checked after the refusal.
        EXPECT_EQ(fetched.ok(), c.stored == 60) << c.what << "\n" << fake_->log_text();
        EXPECT_EQ(db::messages_by_prefix(**opened, "i:inbox:").value_or({}).size(), c.stored)
            << c.what;
        auto flags = session->uid_fetch({77}, FetchItems::flags);
        ASSERT_TRUE(flags.ok()) << c.what << ": " << flags.error();
        ASSERT_EQ(flags->size(), 1u) << c.what;
        EXPECT_EQ(flags->front().uid, 77u);
        session->logout();
        fake_->stop();
    }
}

} // namespace
} // namespace brindlet::imap_acc::test
