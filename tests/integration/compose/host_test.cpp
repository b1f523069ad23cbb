// Sending through the test host, with a Gmail account on the fake cloud and an SMTP account on
// the aiosmtpd sink: a scheduled, delayed or immediate send whose process dies at each step, or
// whose connection the server cuts after the message, is delivered once or kept listed after
// the restart, never sent twice; failed sends wait or stay listed; the
// file commands read and write only what the user picked, and what a dialog returned is picked.
#include "accounts/store.h"
#include "cmd/send/send.h"
#include "db/db.h"
#include "db/scheduled.h"
#include "db/settings.h"
#include "db/sqlite.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"
#include "fake_cloud/oauth.h"
#include "mail/accounts.h"
#include "mail/dovecot.h"
#include "mail/process.h"
#include "mail/require.h"
#include "mail/smtp_server.h"
#include "records/send_input.h"
#include "support/launcher/test_host.h"
#include "util/base64.h"

#include <chrono>
#include <csignal>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace brindlet {
namespace {

using testing::HostAnswer;
using testing::HostOptions;

// The same value is registered with the fake OAuth share and written to the host's secrets; the
// two must match for the host to get an access token.
constexpr const char* kRefresh = "refresh-g1";

class HostServers : public ::testing::Environment {
public:
    void SetUp() override {
        cloud = new fake::FakeCloud;
        auto started_smtp = test_mail::SmtpServer::start();
        auto started_dovecot = test_mail::Dovecot::start();
        if (!started_smtp || !started_dovecot) {
            // Keeps the first error for the message of each test. The smtp pointer stays null, and
            // that is what the fixture checks.
            failure = !started_smtp ? started_smtp.error() : started_dovecot.error();
            return;
        }
        smtp = std::move(started_smtp).value().release();
        dovecot = std::move(started_dovecot).value().release();
    }
    void TearDown() override {
        delete dovecot;
        delete smtp;
        delete cloud;
    }
    static inline fake::FakeCloud* cloud = nullptr;
    static inline test_mail::SmtpServer* smtp = nullptr;
    static inline test_mail::Dovecot* dovecot = nullptr;
    static inline std::string failure;
};

::testing::Environment* const kHostServers = ::testing::AddGlobalTestEnvironment(new HostServers);

// Used both to write the store and to find the database file, so the test and the host agree on
// where the rows are.
Account gmail_account() {
    Account a;
    a.id = "g1";
    a.kind = AccountKind::gmail;
    a.email = "ona@x.lt";
    a.db_file = accounts::account_db_file("g1");
    return a;
}

Account smtp_account() {
    Account a;
    a.id = "s1";
    a.kind = AccountKind::imap;
    a.email = test_mail::alice().name;
    a.db_file = accounts::account_db_file("s1");
    // The host names are not meant to resolve: options() redirects ports 465 and 993 to the local
    // servers.
    a.imap = ImapConfig{"imap.brindlet.test",    993, "smtp.brindlet.test", 465,
                        test_mail::alice().name, ""};
    return a;
}

// The host runs as a separate process. Tests prepare its files before it starts, drive it by HTTP
// commands, and judge the result by what the servers and the database files hold.
class ComposeHost : public ::testing::Test, protected testing::TestHost {
protected:
    void SetUp() override {
        if (!HostServers::smtp) {
            // Whether a missing mail server fails the test or skips it is the launcher's choice;
            // the reason is shown either way.
            if (test_mail::launcher_failure_fails())
                GTEST_FAIL() << "mail test server: " << HostServers::failure;
            GTEST_SKIP() << "mail test server: " << HostServers::failure;
        }
        reset_cloud();
    }
    // The access token and the refresh token are registered again after the reset, so the host can
    // sign in whichever test ran before.
    static void reset_cloud() {
        cloud().reset();
        cloud().set_token("gmail-token");
        cloud().share<fake::OAuthShare>().add_refresh_token(kRefresh);
    }
    static fake::FakeCloud& cloud() { return *HostServers::cloud; }

    // Both accounts written as a user who signed in would have left them; `active` is the
    // one whose rows the rounds run.
    void write_accounts(const std::string& active) {
        // Call this before the host starts, as the store, the secrets and the databases are read
        // from these files.
        Store store;
        store.active = active;
        Account main;
        main.id = "main";
        main.db_file = accounts::kMainDbFile;
        store.accounts = {main, gmail_account(), smtp_account()};
        ASSERT_TRUE(accounts::save_store(store, data()));
        // Plain secrets: the host seals them with its key file on the first read.
        testing::write_file(data() / "secrets.json",
                            nlohmann::json{{"google_refresh_token:g1", kRefresh},
                                           {"imap_password:s1", test_mail::alice().password}}
                                .dump());
        for (const Account& a : {gmail_account(), smtp_account()}) {
            auto db = db::open_db(data() / a.db_file);
            ASSERT_TRUE(db) << db.error();
            ASSERT_TRUE(db::db_set_setting(**db, "account_email", a.email));
        }
    }
    void add_due_send(const Account& account, const std::string& subject,
                      const std::string& to = "jonas@y.lt") {
        auto db = db::open_db(data() / account.db_file);
        ASSERT_TRUE(db) << db.error();
        records::SendInput input;
        input.to = to;
        input.subject = subject;
        input.body = "Sveiki";
        // The host is another process on the real clock, so the due time is taken from it too. One
        // minute in the past makes the row due in the first round.
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        ASSERT_TRUE(db::insert_scheduled(**db, "send", now - 60'000,
                                         records::send_input_json(input),
                                         cmd::send::send_label(input)));
    }

    HostOptions options(const std::string& kill_at = "", int smtp_port = 0) const {
        // An empty kill point leaves the variable out, so the host runs on normally. A port other
        // than 0 replaces the sink for 465 and leaves IMAP alone, which lets a test simulate a
        // mail server that is down.
        HostOptions o;
        o.env = {"BRINDLET_TEST_REMOTE_BASE=" + cloud().url(),
                 fmt::format("BRINDLET_TEST_CONNECT_TO=465=127.0.0.1:{},993=127.0.0.1:{}",
                             smtp_port ? smtp_port : HostServers::smtp->implicit_tls_port(),
                             HostServers::dovecot->imaps_port()),
                 "SSL_CERT_FILE=" + HostServers::smtp->ca_file()};
        if (!kill_at.empty())
            o.env.push_back("BRINDLET_TEST_KILL_AT=" + kill_at);
        return o;
    }

    // Subjects are ASCII, so the delivered text holds them as written.
    std::size_t copies(const std::string& account, const std::string& subject) const {
        // For Gmail every send on the fake counts, whatever its subject, so the requests must be
        // cleared between cases. The SMTP sink keeps the mail of the whole program, so there the
        // subject must be unique.
        if (account == "g1")
            return cloud().requests_of(fake::gmail_route("POST /messages/send")).size();
        std::size_t n = 0;
        for (const auto& m : HostServers::smtp->messages())
            n += m.data.find(subject) != std::string::npos ? 1 : 0;
        return n;
    }
    // Asks the running host. While it cannot answer properly the result may not be an array, so
    // callers check that before counting.
    nlohmann::json scheduled() { return invoke("list_scheduled").json(); }
    // Copies of the subject in the SMTP account's Sent folder.
    int sent_copies(const std::string& subject) const {
        auto found = HostServers::dovecot->doveadm(
            {"search", "-u", test_mail::alice().name, "mailbox", "Sent", "subject", subject});
        if (!found)
            return 0;
        // The search prints one line per match, so the newlines are the number of copies.
        int n = 0;
        for (char ch : *found)
            n += ch == '\n' ? 1 : 0;
        return n;
    }
    // Reads the file and not the host, so it also gives the state and attempt count of a row, and
    // works while the host is stopped.
    std::vector<records::ScheduledItem> rows_of(const Account& account) {
        auto db = db::open_db(data() / account.db_file);
        if (!db)
            return {};
        auto rows = db::scheduled_rows(**db);
        return rows ? *rows : std::vector<records::ScheduledItem>{};
    }
    // The first column of the Gmail account's rows, read from its database file.
    std::vector<std::string> draft_rows(const std::string& sql) {
        std::vector<std::string> out;
        auto db = db::open_db(data() / gmail_account().db_file);
        if (db)
            (void)(*db)->with_reader([&](db::Connection& conn) {
                return db::query(conn, sql, [&](const db::Statement& row) {
                    out.push_back(row.column_text(0));
                });
            });
        return out;
    }
    std::vector<std::string> notifications() {
        httplib::Client client("127.0.0.1", port());
        // The test host lists the platform calls it recorded. A body that is not JSON is parsed
        // without an exception and adds nothing to the result.
        auto res = client.Get("/test/calls", httplib::Headers{{"X-Token", kToken}});
        std::vector<std::string> out;
        if (!res)
            return out;
        for (const auto& call : nlohmann::json::parse(res->body, nullptr, false))
            if (call.is_string() && call.get<std::string>().starts_with("notifications.show "))
                out.push_back(call.get<std::string>().substr(19));
        return out;
    }
    // The first round runs at start-up; across processes there is no clock to drive, so poll.
    static bool eventually(const std::function<bool()>& done) {
        // Up to 300 tries with 100 ms between them, about 30 seconds, and one last look after the
        // final wait.
        for (int i = 0; i < 300; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return done();
    }
};

// Where a send starts: a due scheduled row run by the first round, a delayed send with no delay
// (its own task sends it; the round keeps off for the undo margin), or "send now".
enum class SendPath { scheduled, undo, now };

struct CrashCase {
    SendPath path;
    const char* account;
    const char* point; // the kill point; "" for a send cut by the server (smtp-drop) instead
    // The total at the server over both runs, before and after the restart.
    std::size_t copies;
    bool kept;          // a row is still listed afterwards
    const char* notice; // "" when none
    int sent_copies;    // in the IMAP Sent folder; -1 where the server files it (Gmail)
};

// Matched as parts of the shown text. Rows run by the round and sends started by the user have
// different success notices; the "may have gone out" one is shared, and also appears in the answer
// of a failed "send now".
constexpr const char* kSentNotice = "Suplanuotas laiškas išsiųstas";
constexpr const char* kUndoNotice = "Laiškas išsiųstas";
constexpr const char* kMaybeNotice = "Laiškas galėjo išeiti";

// Kill points in path order. A death before the message body goes out sends it once after the
// restart; from its first byte to the recorded accept the row is kept with the "may have gone
// out" notice and never sent again by itself; once accepted it is done, its Sent copy filed once.
const CrashCase kCrashCases[] = {
    {SendPath::scheduled, "g1", "claimed", 1, false, kSentNotice, -1},
    {SendPath::scheduled, "g1", "connecting", 1, false, kSentNotice, -1},
    {SendPath::scheduled, "g1", "on_wire", 0, true, kMaybeNotice, -1},
    {SendPath::scheduled, "g1", "accepted", 1, true, kMaybeNotice, -1},
    {SendPath::scheduled, "g1", "marked", 1, false, "", -1},
    {SendPath::scheduled, "g1", "filed", 1, false, "", -1},
    {SendPath::scheduled, "s1", "claimed", 1, false, kSentNotice, 1},
    {SendPath::scheduled, "s1", "connecting", 1, false, kSentNotice, 1},
    {SendPath::scheduled, "s1", "on_wire", 0, true, kMaybeNotice, 0},
    {SendPath::scheduled, "s1", "accepted", 1, true, kMaybeNotice, 0},
    {SendPath::scheduled, "s1", "marked", 1, false, "", 1},
    {SendPath::scheduled, "s1", "filed", 1, false, "", 1},
    {SendPath::scheduled, "s1", "", 1, true, kMaybeNotice, 0},
    {SendPath::undo, "s1", "claimed", 1, false, kUndoNotice, 1},
    {SendPath::undo, "s1", "connecting", 1, false, kUndoNotice, 1},
    {SendPath::undo, "s1", "on_wire", 0, true, kMaybeNotice, 0},
    {SendPath::undo, "s1", "accepted", 1, true, kMaybeNotice, 0},
    {SendPath::undo, "s1", "marked", 1, false, "", 1},
    {SendPath::undo, "s1", "filed", 1, false, "", 1},
    {SendPath::undo, "s1", "", 1, true, "", 0},
    {SendPath::now, "s1", "queued", 0, true, "", 0},
    {SendPath::now, "s1", "claimed", 1, false, kUndoNotice, 1},
    {SendPath::now, "s1", "connecting", 1, false, kUndoNotice, 1},
    {SendPath::now, "s1", "on_wire", 0, true, kMaybeNotice, 0},
    {SendPath::now, "s1", "accepted", 1, true, kMaybeNotice, 0},
    {SendPath::now, "s1", "marked", 1, false, "", 1},
    {SendPath::now, "s1", "filed", 1, false, "", 1},
    {SendPath::now, "s1", "", 1, true, "", 0},
};

// The name goes into the subject as well as the trace, which keeps subjects different between
// paths, as in "Avarija undo s1 on_wire".
const char* path_name(SendPath path) {
    return path == SendPath::scheduled ? "scheduled" : path == SendPath::undo ? "undo" : "now";
}

// Each case runs the host up to its kill point, restarts it, waits for the outcome and compares it
// with the table. Take "on_wire" as an example: the first run dies with the row claimed and no
// whole message delivered, and the second must leave 0 copies and one listed row with a single
// notice.
TEST_F(ComposeHost, EveryKillPointEndsWithOneCopyOrAKeptRow) {
    for (const CrashCase& c : kCrashCases) {
        SCOPED_TRACE(fmt::format("{} {} {}", path_name(c.path), c.account, c.point));
        // Clears the count of Gmail sends but keeps the registered tokens, which the next host
        // still needs.
        cloud().clear_requests();
        // A fresh data folder, so rows and claims of the previous case cannot be taken for this
        // one's.
        std::filesystem::remove_all(data());
        std::filesystem::create_directories(data());
        write_accounts(c.account);
        const Account account = c.account == std::string("g1") ? gmail_account() : smtp_account();
        const std::string subject = fmt::format("Avarija {} {} {}", path_name(c.path), c.account,
                                                *c.point ? c.point : "cut");
        // Without a kill point, the recipient makes the sink cut the connection after it has taken
        // the message.
        const std::string to = *c.point ? "jonas@y.lt" : "smtp-drop@brindlet.test";
        if (c.path == SendPath::scheduled)
            add_due_send(account, subject, to);
        const bool kill = *c.point != '\0';
        // A scheduled row needs no command: the first round runs it and the process dies by
        // itself. With the server cut instead, nothing runs here and the host is first started
        // below.
        if (c.path == SendPath::scheduled && kill) {
            ASSERT_EQ(run_until_end(options(c.point)), SIGKILL) << "the first round reaches it";
        } else if (c.path != SendPath::scheduled) {
            start(options(c.point));
            records::SendInput mail;
            mail.to = to;
            mail.subject = subject;
            mail.body = "Sveiki";
            const nlohmann::json input = nlohmann::json::parse(records::send_input_json(mail));
            httplib::Client client("127.0.0.1", port());
            // The "send now" command answers after the send has ended, so the client must wait
            // longer than a usual request takes.
            client.set_read_timeout(std::chrono::seconds(120));
            auto answer =
                c.path == SendPath::undo
                    ? client.Post("/invoke/send_delayed", httplib::Headers{{"X-Token", kToken}},
                                  nlohmann::json{{"input", input}, {"delayMs", 0}}.dump(),
                                  "application/json")
                    : client.Post("/invoke/send_email", httplib::Headers{{"X-Token", kToken}},
                                  nlohmann::json{{"input", input}}.dump(), "application/json");
            if (kill) {
                // A status of -1 means death by a signal. An ordinary exit here would mean that
                // the kill point was never reached.
                const auto [line, status] = wait_exit();
                ASSERT_EQ(status, -1) << "killed, not exited: " << line;
            } else if (c.path == SendPath::now) {
                // The user is told in the answer itself that the mail may have gone out, which is
                // why the table expects no notification for this case.
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->status, 400) << answer->body;
                EXPECT_NE(answer->body.find(kMaybeNotice), std::string::npos) << answer->body;
            }
        }
        // A killed host needs a second run, and a scheduled send cut by the server has had no run
        // yet. The other two paths are still running the host that made the send.
        if (kill || c.path == SendPath::scheduled)
            start(options());
        // Waits for the last visible effect of each case: the notice if one is expected, else the
        // kept row, else an empty list.
        const bool settled = eventually([&] {
            const nlohmann::json rows = scheduled();
            if (!rows.is_array())
                return false;
            if (*c.notice)
                return !notifications().empty();
            // A delayed send is listed as soon as it is queued, so its row alone proves nothing
            // yet; state 3 shows that the attempt is over. A "send now" has already answered by
            // this point, and the "queued" case stays unclaimed, so the row is enough there.
            if (c.kept)
                return rows.size() == 1u &&
                       (c.path != SendPath::undo || rows_of(account)[0].state == 3);
            return rows.empty();
        });
        ASSERT_TRUE(settled);
        const nlohmann::json rows = scheduled();
        ASSERT_TRUE(rows.is_array()) << rows.dump();
        // The main check: no case may show two copies, even where the first run had already
        // delivered one.
        EXPECT_EQ(copies(c.account, subject), c.copies);
        EXPECT_EQ(rows.size(), c.kept ? 1u : 0u) << rows.dump();
        const auto shown = notifications();
        if (*c.notice) {
            // Exactly one, so the restart must not repeat a notice or add a second kind.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown[0].find(c.notice), std::string::npos) << shown[0];
        } else {
            EXPECT_TRUE(shown.empty()) << shown.front();
        }
        // Gmail files its own Sent copy, so -1 leaves the check out. For SMTP the app files it
        // over IMAP, and a restart must neither lose it nor file it twice.
        if (c.sent_copies >= 0) {
            EXPECT_EQ(sent_copies(subject), c.sent_copies);
        }
        stop();
        // A third run for the rows that may have gone out. The "queued" row is left out because it
        // was never claimed, so it is not parked in state 3.
        if (c.kept && *c.point && std::string(c.point) != "queued") {
            // Kept means kept: a later run never sends it by itself.
            start(options());
            const std::size_t before = copies(c.account, subject);
            ASSERT_TRUE(eventually([&] { return scheduled().is_array(); }));
            EXPECT_EQ(copies(c.account, subject), before);
            EXPECT_EQ(rows_of(account).at(0).state, 3) << "parked";
            stop();
        }
    }
}

// A snooze killed before its move leaves the thread in the inbox and no row; killed after the
// move, its row (written first) brings the thread back. Both settled at the next start by
// looking at the server.
TEST_F(ComposeHost, SnoozeKilledMidwayIsSettledByTheServer) {
    struct SnoozeCase {
        const char* point;
        bool kept; // the row, and the thread out of the inbox on the server
    };
    // The two points lie on either side of the move on the server: at the first the row exists but
    // the thread has not moved, at the second both are done.
    for (const SnoozeCase& c :
         {SnoozeCase{"snooze_row", false}, SnoozeCase{"snooze_moved", true}}) {
        SCOPED_TRACE(c.point);
        std::filesystem::remove_all(data());
        std::filesystem::create_directories(data());
        write_accounts("s1");
        const std::string subject = fmt::format("Atideti {}", c.point);
        const std::string user = test_mail::alice().name;
        // The message is put straight on the server. Its subject and Message-ID carry the kill
        // point, since Dovecot keeps the mail of the earlier case.
        ASSERT_TRUE(HostServers::dovecot->save(
            user, "INBOX",
            fmt::format("From: jonas@y.lt\r\nTo: {}\r\nSubject: {}\r\nMessage-ID: <{}@y.lt>\r\n"
                        "Date: Mon, 2 Jun 2025 10:00:00 +0300\r\n\r\nSveiki\r\n",
                        user, subject, c.point)));
        // Asks Dovecot and not the host, so it also works between the two runs, when no host is
        // alive.
        auto in_inbox = [&] {
            auto found = HostServers::dovecot->doveadm(
                {"search", "-u", user, "mailbox", "INBOX", "subject", subject});
            return found && !found->empty();
        };
        start(options(c.point));
        // The snooze command takes a thread id, which exists only after the host has synced the
        // message into its database.
        ASSERT_EQ(invoke("sync").status, 200);
        std::string thread;
        {
            // The block closes the test's own database handle before the host is asked to snooze.
            auto db = db::open_db(data() / smtp_account().db_file);
            ASSERT_TRUE(db) << db.error();
            auto found = (*db)->with_writer([&](db::Connection& conn) {
                return db::query_text(conn, "SELECT thread_id FROM messages WHERE subject = ?1",
                                      {subject});
            });
            ASSERT_TRUE(found && *found) << "synced";
            thread = **found;
        }
        // The wake time in the request lies decades ahead, so the row cannot come due during the
        // test and move the thread back by itself.
        httplib::Client client("127.0.0.1", port());
        // The answer is lost with the process.
        (void)client.Post(
            "/invoke/snooze_thread", httplib::Headers{{"X-Token", kToken}},
            nlohmann::json{{"threadId", thread}, {"until", 4'000'000'000'000}, {"label", subject}}
                .dump(),
            "application/json");
        const auto [line, status] = wait_exit();
        ASSERT_EQ(status, -1) << "killed, not exited: " << line;
        // Checked before the restart, to show that the process died on the expected side of the
        // move.
        EXPECT_EQ(in_inbox(), !c.kept);

        start(options());
        // Before the move the row must disappear, as nothing was snoozed. After it the row must
        // remain in state 0, still waiting for its time.
        ASSERT_TRUE(eventually([&] {
            const auto rows = rows_of(smtp_account());
            return rows.size() == (c.kept ? 1u : 0u) && (rows.empty() || rows[0].state == 0);
        })) << "settled";
        // The same answer as before the restart: settling only corrects the row and must not move
        // the mail.
        EXPECT_EQ(in_inbox(), !c.kept);
        stop();
    }
}

// A first draft save killed at each step: the next start deletes what the dead save left on
// the server, since the page never got its id and saves its own copy as a new draft.
TEST_F(ComposeHost, DraftCreateKilledAtEachStepLeavesOneDraftAfterThePagesSave) {
    const auto& gmail = cloud().share<fake::GmailModel>();
    records::SendInput mail;
    mail.to = "jonas@y.lt";
    mail.subject = "Juodrastis";
    mail.body = "Sveiki";
    // Holds no draft id, like a page that never got one, so both the killed save and the later one
    // ask for a new draft.
    const nlohmann::json input = {{"input", nlohmann::json::parse(records::send_input_json(mail))}};
    for (const char* point : {"draft_noted", "draft_created", "draft_recorded"}) {
        SCOPED_TRACE(point);
        reset_cloud();
        std::filesystem::remove_all(data());
        std::filesystem::create_directories(data());
        write_accounts("g1");
        start(options(point));
        httplib::Client client("127.0.0.1", port());
        (void)client.Post("/invoke/save_draft", httplib::Headers{{"X-Token", kToken}}, input.dump(),
                          "application/json");
        // Makes sure that the kill point was reached; otherwise the checks below would pass
        // without a dead save to settle.
        ASSERT_EQ(wait_end(), SIGKILL);

        start(options());
        // An unfinished create keeps a row in draft_creates, so an empty table shows that the
        // start has dealt with it. Only then does the number of drafts on the server mean
        // anything.
        ASSERT_TRUE(eventually([&] {
            return draft_rows("SELECT token FROM draft_creates").empty();
        })) << "settled at the start";
        EXPECT_TRUE(gmail.drafts().empty());
        // The page's own save must leave exactly one draft and no open note, whether or not the
        // dead save had reached the server.
        const auto saved = invoke("save_draft", input);
        ASSERT_EQ(saved.status, 200) << saved.body;
        EXPECT_EQ(gmail.drafts().size(), 1u);
        EXPECT_TRUE(draft_rows("SELECT token FROM draft_creates").empty());
        stop();
    }
}

// Saved twice in one run, then again after a restart: the store lists only the last version.
TEST_F(ComposeHost, ADraftSavedAfterARestartReplacesTheEarlierRunsVersion) {
    write_accounts("g1");
    records::SendInput mail;
    mail.to = "jonas@y.lt";
    mail.subject = "Versijos";
    // Without an id the save creates a draft and returns its id; with one it replaces that draft.
    auto save = [&](const std::string& body, const std::optional<std::string>& draft) {
        mail.body = body;
        mail.draft_id = draft;
        const auto saved = invoke(
            "save_draft", {{"input", nlohmann::json::parse(records::send_input_json(mail))}});
        EXPECT_EQ(saved.status, 200) << saved.body;
        return saved.json().get<std::string>();
    };
    start(options());
    const std::string draft = save("v1", std::nullopt);
    save("v2", draft);
    stop();
    start(options());
    // Uses the id returned in the first run, so the link from that id to the current version has
    // to survive the restart.
    save("v3", draft);
    stop();
    // Labels are one comma-separated text. With commas added at both ends, ",DRAFT," matches only
    // a whole label: "INBOX,DRAFT" becomes ",INBOX,DRAFT," and matches, while "DRAFTS" does not.
    const auto rows = draft_rows(
        "SELECT body_text FROM messages WHERE instr(',' || labels || ',', ',DRAFT,') > 0");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find("v3"), std::string::npos) << rows[0];
}

// A delayed send whose task dies just after claiming its row: the next run's first round finds
// the stale claim, which never reached the wire, and sends it once.
TEST_F(ComposeHost, DelayedSendKilledAfterItsClaimGoesOutOnceAfterTheRestart) {
    write_accounts("s1");
    // The kill point lies after the claim and before the connection, so the row looks taken
    // although no one is sending it any more.
    start(options("claimed"));
    httplib::Client client("127.0.0.1", port());
    records::SendInput mail;
    mail.to = "jonas@y.lt";
    mail.subject = "Atidetas";
    mail.body = "Sveiki";
    const nlohmann::json input = nlohmann::json::parse(records::send_input_json(mail));
    // The answer may be lost with the process.
    (void)client.Post("/invoke/send_delayed", httplib::Headers{{"X-Token", kToken}},
                      nlohmann::json{{"input", input}, {"delayMs", 0}}.dump(), "application/json");
    const auto [line, status] = wait_exit();
    EXPECT_EQ(status, -1) << "killed, not exited: " << line;
    // Shows that the first run delivered nothing, so the copy found later must come from the
    // second one.
    EXPECT_EQ(copies("s1", "Atidetas"), 0u);

    start(options());
    // The row is removed after the server has accepted the mail, so the copy and the empty list
    // are awaited separately. The exact count comes last, when a second send would already show.
    ASSERT_TRUE(eventually([&] { return copies("s1", "Atidetas") > 0; }));
    ASSERT_TRUE(eventually([&] {
        const nlohmann::json rows = scheduled();
        return rows.is_array() && rows.empty();
    }));
    EXPECT_EQ(copies("s1", "Atidetas"), 1u);
}

// Two due rows meet two kinds of failure. With no server both must wait for another round; with a
// server one goes out, and the other, whose recipient the sink refuses, stays listed.
TEST_F(ComposeHost, UnreachableServerWaitsAndARefusalStaysListedAndCounted) {
    write_accounts("s1");
    add_due_send(smtp_account(), "Uzdaras");
    add_due_send(smtp_account(), "Atmestas", "smtp-550@brindlet.test");
    // A port with no listener, so the connection is refused before any mail is handed over.
    auto closed = test_mail::free_port();
    ASSERT_TRUE(closed) << closed.error();
    start(options("", *closed));
    // One recorded attempt on each row means the round went on to the second after the first had
    // failed.
    ASSERT_TRUE(eventually([&] {
        const auto rows = rows_of(smtp_account());
        return rows.size() == 2u && rows[0].attempts == 1 && rows[1].attempts == 1;
    })) << "the first round tried both and keeps them for the next";
    EXPECT_EQ(scheduled().size(), 2u);
    stop();

    start(options());
    // Both outcomes notify the user, so two notices mean that both rows have been handled.
    ASSERT_TRUE(eventually([&] { return notifications().size() >= 2u; }))
        << "one sent, one refused";
    EXPECT_EQ(copies("s1", "Uzdaras"), 1u);
    // The delivered row is gone and the refused one is left; its label contains the subject, which
    // tells the two apart.
    const nlohmann::json rows = scheduled();
    ASSERT_EQ(rows.size(), 1u) << rows.dump();
    EXPECT_EQ(rows[0]["kind"], "send");
    EXPECT_NE(rows[0]["label"].get<std::string>().find("Atmestas"), std::string::npos);
    // The number shown to the user must include the refused send as well, so that it is not
    // forgotten.
    auto counts = invoke("counts");
    ASSERT_EQ(counts.status, 200) << counts.body;
    EXPECT_EQ(counts.json()["scheduled"], 1) << counts.body;
}

TEST_F(ComposeHost, FilesNoDialogReturnedAreNeitherReadNorWritten) {
    write_accounts("g1");
    const std::filesystem::path home = root / "home";
    testing::write_file(home / ".netrc", "machine x login y password z");
    start(options());
    // A hidden file in the home folder and a system file that exists on Linux. Both are there to
    // be read, so the refusal comes from the missing pick and not from a missing file.
    for (const std::string& path : {(home / ".netrc").string(), std::string("/proc/self/environ")})
        for (const char* command : {"local_file_data", "open_local_file"}) {
            SCOPED_TRACE(std::string(command) + " " + path);
            auto answer = invoke(command, {{"path", path}});
            EXPECT_EQ(answer.status, 400);
            EXPECT_EQ(answer.json(), "Šio failo pridėti negalima");
        }
    // The attachment id holds its content inline, so no Gmail request is involved and the unpicked
    // target is the reason for the refusal.
    const std::filesystem::path target = home / "išsaugota.txt";
    auto saved =
        invoke("save_attachment",
               {{"messageId", "m1"}, {"attachmentId", "data:bmF1amFz"}, {"path", target.string()}});
    EXPECT_EQ(saved.status, 400);
    EXPECT_EQ(saved.json(), "Nepavyko išsaugoti: vieta nepasirinkta išsaugojimo lange");
    EXPECT_FALSE(std::filesystem::exists(target));
    httplib::Client client("127.0.0.1", port());
    // The error answer alone would not show that the file stayed closed, so the recorded platform
    // calls are searched too.
    auto calls = client.Get("/test/calls", httplib::Headers{{"X-Token", kToken}});
    ASSERT_TRUE(calls);
    EXPECT_EQ(calls->body.find("opener."), std::string::npos) << "nothing was opened";
}

// The page's own road: what the open dialog returns can be read and goes out attached over SMTP;
// what the save dialog returns is written; a cancelled dialog allows nothing.
TEST_F(ComposeHost, WhatTheDialogsReturnIsAttachedAndSaved) {
    write_accounts("s1");
    const std::filesystem::path home = root / "home";
    const std::filesystem::path picked = home / "sutartis.txt";
    testing::write_file(picked, "Sutarties tekstas");
    const std::filesystem::path target = home / "atsisiusta.txt";
    start(options());
    // Queues the user's choice in the test host first, then runs the dialog command that returns
    // it. An empty list stands for a cancelled dialog and comes back as null.
    auto dialog = [&](const char* kind, const nlohmann::json& options,
                      std::vector<std::string> chosen) {
        httplib::Client client("127.0.0.1", port());
        auto queued = client.Post("/test/dialog", httplib::Headers{{"X-Token", kToken}},
                                  nlohmann::json(chosen).dump(), "application/json");
        EXPECT_TRUE(queued && queued->status == 200);
        return invoke(std::string("plugin:dialog|") + kind, {{"options", options}});
    };
    // The same path is refused now and allowed after the dialog, so the pick is what makes the
    // difference. The cancelled dialog in between must not count as one.
    EXPECT_EQ(invoke("local_file_data", {{"path", picked.string()}}).json(),
              "Šio failo pridėti negalima");
    EXPECT_EQ(dialog("open", {{"multiple", true}}, {}).json(), nullptr) << "cancelled";
    EXPECT_EQ(invoke("local_file_data", {{"path", picked.string()}}).status, 400);

    // With "multiple" set the answer is an array, even for one file.
    const HostAnswer opened = dialog("open", {{"multiple", true}}, {picked.string()});
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(opened.json(), nlohmann::json::array({picked.string()}));
    const HostAnswer read = invoke("local_file_data", {{"path", picked.string()}});
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.json(), base64::encode("Sutarties tekstas"));
    // The attachment is given as a path, and the host reads the file itself, so the pick must also
    // hold for sending.
    const HostAnswer sent = invoke("send_email", {{"input",
                                                   {{"to", "jonas@y.lt"},
                                                    {"cc", ""},
                                                    {"subject", "Priedas is dialogo"},
                                                    {"body", "Sveiki"},
                                                    {"attachments", {picked.string()}}}}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    ASSERT_EQ(copies("s1", "Priedas is dialogo"), 1u);
    // The sink keeps mail from other tests, so the message is found by its subject. The 17 bytes
    // of the file make 24 base64 characters, short enough not to be broken across lines.
    for (const auto& m : HostServers::smtp->messages())
        if (m.data.find("Priedas is dialogo") != std::string::npos) {
            EXPECT_NE(m.data.find("sutartis.txt"), std::string::npos);
            EXPECT_NE(m.data.find(base64::encode("Sutarties tekstas")), std::string::npos);
        }

    // A file picked for reading is no save target; the save dialog's answer is.
    auto save = [&] {
        // The content is inline in the id, so a save depends only on whether the target path was
        // picked.
        return invoke("save_attachment", {{"messageId", "m1"},
                                          {"attachmentId", "data:" + base64::encode("naujas")},
                                          {"path", target.string()}});
    };
    // After a cancelled save dialog the target is still refused and no file is created, not even
    // an empty one.
    EXPECT_EQ(dialog("save", {{"defaultPath", "atsisiusta.txt"}}, {}).json(), nullptr);
    EXPECT_EQ(save().status, 400);
    EXPECT_FALSE(std::filesystem::exists(target));
    // A save dialog has one answer, so it returns a plain string and not an array.
    EXPECT_EQ(dialog("save", {{"defaultPath", "atsisiusta.txt"}}, {target.string()}).json(),
              target.string());
    const HostAnswer saved = save();
    ASSERT_EQ(saved.status, 200) << saved.body;
    // Reads the file back: it must hold the decoded content, not the base64 text from the id.
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "naujas");
}

} // namespace
} // namespace brindlet
