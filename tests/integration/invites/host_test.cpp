// Invitations and the calendar through the test host: cards and answers on a Gmail mailbox and
// on an SMTP mailbox (with and without a Gmail sign-in serving the calendar), the calendar view
// once the cloud is gone, and the settings page's calendar states.
#include "accounts/store.h"
#include "db/db.h"
#include "db/messages.h"
#include "db/settings.h"
#include "fake_cloud/calendar.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"
#include "fake_cloud/oauth.h"
#include "mail/accounts.h"
#include "mail/require.h"
#include "mail/smtp_server.h"
#include "smtp_mailbox.h"
#include "support/launcher/test_host.h"
#include "util/base64.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <memory>

namespace brindlet {
namespace {

using nlohmann::json;
using testing::HostOptions;

constexpr const char* kRefresh = "rt-calendar";
constexpr std::int64_t kDay = 86'400'000;

std::string fixture(const std::string& name) {
    return testing::read_file(std::filesystem::path(BRINDLET_ICS_FIXTURES) / name);
}

// The calendar part of a sent REPLY, decoded from its Base64 lines.
std::string calendar_part(const std::string& mail) {
    // If the part is absent, type is npos and the search that starts there fails too, so the
    // result is an empty text, which the callers' find checks reject.
    const auto type = mail.find("Content-Type: text/calendar");
    const auto body = mail.find("\r\n\r\n", type);
    if (type == std::string::npos || body == std::string::npos)
        return {};
    // The slice starts after the four bytes of the blank line and ends before the next MIME
    // boundary. If no boundary follows, the count is still larger than what is left, so substr
    // runs to the end.
    std::string lines = mail.substr(body + 4, mail.find("\r\n--", body) - body - 4);
    std::erase_if(lines, [](char c) { return c == '\r' || c == '\n'; });
    auto text = base64::decode_strict(lines);
    return text ? *text : std::string();
}

// Seeds a data folder on disk and then runs the host on it. The order matters: require_smtp when
// mail is to be sent over SMTP, then write_accounts and add_invite, and start_host last, because
// the seeding helpers write the databases and secrets directly and start_host reads smtp_ and the
// cloud's address once. Afterwards the tests use invoke and check what the fakes recorded.
class InviteHost : public ::testing::Test, protected testing::TestHost {
protected:
    InviteHost() { cloud->share<fake::OAuthShare>().add_refresh_token(kRefresh); }
    // Members are destroyed before base classes, so leaving the stop to the TestHost base would
    // come after the cloud and the sink are gone.
    void TearDown() override { stop(); } // before the cloud goes

    // Starts the sink the SMTP mailbox sends to, before the host.
    void require_smtp() {
        auto started = test_mail::SmtpServer::start();
        if (started) {
            smtp_ = std::move(started).value();
            return;
        }
        if (test_mail::launcher_failure_fails())
            GTEST_FAIL() << "the SMTP sink: " << started.error();
        GTEST_SKIP() << "the SMTP sink: " << started.error();
    }

    // The main mailbox me@example.lt, signed in to Google unless `google` is false, plus the
    // SMTP mailbox; `active` is the one the commands act on.
    void write_accounts(const std::string& active, bool google = true) {
        Store store;
        store.active = active;
        Account main;
        main.id = "main";
        main.db_file = accounts::kMainDbFile;
        store.accounts = {main, testing::smtp_mailbox()};
        ASSERT_TRUE(accounts::save_store(store, data()));
        json secrets{{"imap_password:s1", test_mail::alice().password}};
        // Without this token no account can serve the calendar, while the SMTP mailbox can still
        // send mail.
        if (google)
            secrets["google_refresh_token"] = kRefresh;
        // Plain secrets: the host seals them with its key file on the first read.
        testing::write_file(data() / "secrets.json", secrets.dump());
        // Each address goes into the account's own database. The one of main is what the tests
        // expect back as calendar_email, also when s1 is the active mailbox.
        setting("main", "account_email", "me@example.lt");
        setting("s1", "account_email", test_mail::alice().name);
    }
    std::filesystem::path db_path(const std::string& account) const {
        return data() / (account == "main" ? std::string(accounts::kMainDbFile)
                                           : accounts::account_db_file(account));
    }
    void setting(const std::string& account, const std::string& key, const std::string& value) {
        auto db = db::open_db(db_path(account));
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(db::db_set_setting(**db, key, value));
    }
    // Before start: a received message carrying the fixture as an inline calendar part.
    void add_invite(const std::string& account, const std::string& id, const std::string& file,
                    const std::string& from = "Boss <boss@x.lt>",
                    const std::string& labels = "INBOX") {
        auto db = db::open_db(db_path(account));
        ASSERT_TRUE(db) << db.error();
        // The attachment id itself carries the text as data: plus Base64, so reading it takes no
        // download. The size of 10 is nominal and does not follow the fixture. The date is
        // 2024-07-01T00:00:00Z, and an empty file name gives a message with no attachment.
        records::MessageView m;
        m.id = id;
        m.thread_id = "t-" + id;
        m.from_addr = from;
        m.to_addr = "me@example.lt";
        m.subject = "Kvietimas";
        m.internal_date = 1719792000000;
        m.labels = labels;
        if (!file.empty())
            m.attachments.push_back({"data:" + base64::encode(fixture(file)), "invite.ics",
                                     "text/calendar", 10, std::nullopt});
        ASSERT_TRUE(db::upsert_message(**db, m));
    }

    void start_host() {
        HostOptions o;
        o.env = {"BRINDLET_TEST_REMOTE_BASE=" + cloud->url(), "TZ=Europe/Vilnius"};
        if (smtp_) {
            // The override sends connections meant for port 465 to the port the sink really
            // listens on. SSL_CERT_FILE makes the TLS check accept the sink's own certificate
            // authority; without it the handshake would be refused.
            o.env.push_back(fmt::format("BRINDLET_TEST_CONNECT_TO=465=127.0.0.1:{}",
                                        smtp_->implicit_tls_port()));
            o.env.push_back("SSL_CERT_FILE=" + smtp_->ca_file());
        }
        start(o);
    }
    std::size_t calendar_requests(const std::string& route) const {
        return cloud->requests_of(fake::calendar_route(route)).size();
    }
    // The text of every mail sent through the Gmail share.
    std::vector<std::string> gmail_sent() const {
        std::vector<std::string> out;
        for (const json& sent : cloud->gmail().sent()) {
            // The raw field is Base64 with the URL alphabet. A mail that does not decode keeps its
            // place as an empty string, so indexes stay in step with sent().
            auto raw = base64::decode_url(sent.value("raw", ""));
            out.push_back(raw ? *raw : std::string());
        }
        return out;
    }
    // Calendar trouble is reported inside the JSON with status 200, so a test that scripts a
    // Google failure still expects this check to pass.
    json status(const json& args = json::object()) {
        const auto answer = invoke("calendar_status", args);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json();
    }

    // Held by pointer so that a test can destroy the cloud while the host keeps running.
    std::unique_ptr<fake::FakeCloud> cloud = std::make_unique<fake::FakeCloud>();
    std::unique_ptr<test_mail::SmtpServer> smtp_;
};

// The three messages are a single meeting, an attendee's answer and a recurring meeting. Later
// steps build on earlier ones: the answer meets the event that add_invite_to_calendar imported,
// which is why a PATCH is expected next to the mail.
TEST_F(InviteHost, GmailCardsAndAnAnswerByMail) {
    write_accounts("main");
    add_invite("main", "req", "request.ics");
    add_invite("main", "rep", "reply.ics", "Jonas <jonas@y.lt>");
    add_invite("main", "weekly", "recurring.ics");
    start_host();

    const auto card = invoke("invite_for", {{"messageId", "req"}});
    ASSERT_EQ(card.status, 200) << card.body;
    const json view = card.json();
    EXPECT_EQ(view["uid"], "planning-7@x.lt");
    EXPECT_EQ(view["method"], "REQUEST");
    EXPECT_EQ(view["status"], "needsAction");
    EXPECT_EQ(view["organizer"], "Boss <boss@x.lt>");
    // 2024-07-10T10:00:00Z, which is 1719792000000 plus nine days (777600000) and ten hours
    // (36000000).
    EXPECT_EQ(view["start_ms"], 1720605600000);
    EXPECT_EQ(view["calendar_email"], "me@example.lt");
    EXPECT_EQ(view["error_kind"], "");
    EXPECT_EQ(view["imported"], false) << "the meeting is over, so nothing is added by itself";
    const json added = invoke("add_invite_to_calendar", {{"messageId", "req"}}).json();
    EXPECT_EQ(added["imported"], true);
    const auto event = cloud->calendar().event(added["gcal_id"].get<std::string>());
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["iCalUID"], "planning-7@x.lt");
    EXPECT_EQ((*event)["start"], (json{{"dateTime", "2024-07-10T10:00:00Z"}}));

    // An attendee's answer gets no card; a weekly meeting keeps its zone for Google.
    const auto reply = invoke("invite_for", {{"messageId", "rep"}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "null");
    const json weekly = invoke("invite_for", {{"messageId", "weekly"}}).json();
    EXPECT_EQ(weekly["recurring"], true);
    EXPECT_EQ(weekly["status"], "tentative");
    const json standup_view = invoke("add_invite_to_calendar", {{"messageId", "weekly"}}).json();
    EXPECT_EQ(standup_view["error"], "");
    const auto standup = cloud->calendar().event(standup_view["gcal_id"].get<std::string>());
    ASSERT_TRUE(standup);
    // A single meeting is sent as a UTC instant, but a recurring one needs wall-clock time with
    // its zone: 09:30 in Vilnius is 06:30 UTC in summer and 07:30 in winter, so a fixed UTC start
    // would shift the series by an hour.
    EXPECT_EQ((*standup)["start"],
              (json{{"dateTime", "2024-07-08T09:30:00"}, {"timeZone", "Europe/Vilnius"}}));

    // Our own import: the answer goes on it quietly and the organizer gets a REPLY by Gmail.
    const auto answered =
        invoke("respond_invite", {{"messageId", "req"}, {"response", "accepted"}});
    ASSERT_EQ(answered.status, 200) << answered.body;
    EXPECT_EQ(answered.json()["status"], "accepted");
    const auto patches = cloud->requests_of(fake::calendar_route("PATCH /events/{id}"));
    ASSERT_FALSE(patches.empty());
    // sendUpdates=none keeps Google from notifying the guests, so the REPLY checked below is the
    // one message the organizer gets.
    EXPECT_TRUE(patches.back().target.ends_with("?sendUpdates=none")) << patches.back().target;
    const auto mails = gmail_sent();
    ASSERT_EQ(mails.size(), 1U);
    EXPECT_EQ(cloud->gmail().sent()[0]["threadId"], "t-req");
    // No display name: Gmail fills in the sender, so the mail starts with its recipient.
    EXPECT_TRUE(mails[0].starts_with("To: \"Boss\" <boss@x.lt>\r\n")) << mails[0].substr(0, 400);
    const std::string reply_text = calendar_part(mails[0]);
    EXPECT_NE(reply_text.find("METHOD:REPLY\r\n"), std::string::npos) << reply_text;
    EXPECT_NE(reply_text.find("UID:planning-7@x.lt\r\n"), std::string::npos);
    EXPECT_NE(reply_text.find("PARTSTAT=ACCEPTED"), std::string::npos);
    EXPECT_EQ(invoke("invite_for", {{"messageId", "req"}}).json()["status"], "accepted");

    // Answers are matched with their exact case. The refusal comes back as a plain JSON string,
    // and the count below shows that no second mail went out.
    EXPECT_EQ(invoke("respond_invite", {{"messageId", "req"}, {"response", "Accepted"}}).json(),
              "Neteisingas atsakymas");
    EXPECT_EQ(gmail_sent().size(), 1U);
}

// The active mailbox and the calendar account differ here: s1 holds the invitation and sends the
// answer, while the Google sign-in of main carries the event. So the import shows up at the
// calendar, the mail at the sink, and nothing in Gmail.
TEST_F(InviteHost, AnSmtpMailboxAnswersByMailWhileGmailServesTheCalendar) {
    require_smtp();
    write_accounts("s1");
    add_invite("s1", "inv", "request.ics");
    start_host();

    const auto answered =
        invoke("respond_invite", {{"messageId", "inv"}, {"response", "tentative"}});
    ASSERT_EQ(answered.status, 200) << answered.body;
    const json view = answered.json();
    EXPECT_EQ(view["status"], "tentative");
    EXPECT_EQ(view["imported"], true);
    EXPECT_EQ(view["error"], "");
    EXPECT_EQ(view["calendar_email"], "me@example.lt");
    EXPECT_EQ(calendar_requests("POST /events/import"), 1U);
    EXPECT_TRUE(cloud->gmail().sent().empty());
    const auto sent = smtp_->messages();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].rcpt_tos, std::vector<std::string>{"boss@x.lt"});
    EXPECT_EQ(sent[0].mail_from, test_mail::alice().name);
    EXPECT_NE(calendar_part(sent[0].data).find("PARTSTAT=TENTATIVE"), std::string::npos);
}

TEST_F(InviteHost, WithoutACalendarAccountTheAnswerStillGoesByMail) {
    require_smtp();
    write_accounts("s1", false);
    add_invite("s1", "inv", "request.ics");
    start_host();

    const auto answered =
        invoke("respond_invite", {{"messageId", "inv"}, {"response", "declined"}});
    ASSERT_EQ(answered.status, 200) << answered.body;
    const json view = answered.json();
    EXPECT_EQ(view["status"], "declined");
    EXPECT_EQ(view["error"], "Kalendoriui reikia prijungtos Gmail paskyros");
    EXPECT_EQ(view["imported"], false);
    // Without a sign-in there is no attempt: neither the lookup nor the import reaches the cloud.
    EXPECT_EQ(calendar_requests("GET /events"), 0U);
    EXPECT_EQ(calendar_requests("POST /events/import"), 0U);
    const auto sent = smtp_->messages();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].rcpt_tos, std::vector<std::string>{"boss@x.lt"});
    EXPECT_NE(calendar_part(sent[0].data).find("PARTSTAT=DECLINED"), std::string::npos);
}

TEST_F(InviteHost, TheCalendarViewAnswersFromItsCacheOnceTheCloudIsGone) {
    write_accounts("main");
    const auto timed = [](const std::string& id, const std::string& start, const std::string& end) {
        return json{{"id", id},
                    {"summary", id},
                    {"start", {{"dateTime", start}}},
                    {"end", {{"dateTime", end}}}};
    };
    cloud->calendar().add_event(timed("a-later", "2024-07-03T10:00:00Z", "2024-07-03T11:00:00Z"));
    // Starts two hours before the window opens but ends inside it, so it belongs to the view. It
    // is added second and its id sorts after a-later, so neither insertion nor id order would give
    // the expected list.
    cloud->calendar().add_event(timed("b-early", "2024-06-30T22:00:00Z", "2024-07-01T09:00:00Z"));
    cloud->calendar().add_event(timed("c-outside", "2024-07-09T10:00:00Z", "2024-07-09T11:00:00Z"));
    start_host();
    // Seven days from 2024-07-01T00:00:00Z end at 2024-07-08T00:00:00Z, which leaves out c-outside
    // on 9 July.
    const json window{{"from", 1719792000000}, {"to", 1719792000000 + 7 * kDay}};
    const auto titles = [](const json& events) {
        std::vector<std::string> out;
        for (const json& e : events)
            out.push_back(e.value("title", ""));
        return out;
    };
    const std::vector<std::string> expected{"b-early", "a-later"};

    json args = window;
    args["refresh"] = true;
    const auto fresh = invoke("cal_events", args);
    ASSERT_EQ(fresh.status, 200) << fresh.body;
    EXPECT_EQ(titles(fresh.json()), expected);

    // From here on nothing answers at the cloud's address. The refresh above has to come first,
    // since it filled the cache.
    cloud.reset();
    args["refresh"] = false;
    const auto cached = invoke("cal_events", args);
    ASSERT_EQ(cached.status, 200) << cached.body;
    EXPECT_EQ(cached.json(), fresh.json());
    args["refresh"] = true;
    const auto offline = invoke("cal_events", args);
    EXPECT_EQ(offline.status, 400);
    EXPECT_TRUE(offline.json().get<std::string>().starts_with("Tinklo klaida: ")) << offline.body;
    args["refresh"] = false;
    EXPECT_EQ(invoke("cal_events", args).json(), fresh.json());
}

// Each script call below replaces one answer of the list route, and the status call after it uses
// that answer up, so the two must stay paired and in order.
TEST_F(InviteHost, CalendarStatusInEachState) {
    write_accounts("main");
    start_host();
    const std::string list = fake::calendar_route("GET /events");
    const json ok = status();
    EXPECT_EQ(ok, (json{{"state", "ok"}, {"email", "me@example.lt"}, {"message", ""}}));
    const auto probe = cloud->requests_of(list);
    ASSERT_EQ(probe.size(), 1U);
    // The check asks Google for one fixed UID, so it learns whether the calendar can be used
    // without listing the user's events.
    EXPECT_NE(probe[0].target.find("iCalUID=brindlet-busenos-patikra"), std::string::npos);

    cloud->script(list, 1,
                  {403, json{{"error",
                              {{"message", "Request had insufficient authentication scopes."},
                               {"status", "PERMISSION_DENIED"}}}}
                            .dump()});
    EXPECT_EQ(status({{"account", "main"}}),
              (json{{"state", "permission"}, {"email", "me@example.lt"}, {"message", ""}}));

    const std::string disabled = "Google Calendar API has not been used in project 7 before or it "
                                 "is disabled.";
    // This is a 403 like the one before, so the permission and api states can be told apart just
    // by the body. Here Google's own text is passed on behind the program's sentence.
    cloud->script(
        list, 1,
        {403,
         json{{"error", {{"message", disabled}, {"details", {{{"reason", "SERVICE_DISABLED"}}}}}}}
             .dump()});
    EXPECT_EQ(status(), (json{{"state", "api"},
                              {"email", "me@example.lt"},
                              {"message", "Google Cloud projekte neįjungtas Google Calendar API. " +
                                              disabled}}));

    // A body that is not JSON has no message to quote, so the text falls back to nežinoma and
    // keeps the status code.
    cloud->script(list, 1, {500, "<html>down</html>", "text/html"});
    EXPECT_EQ(status(), (json{{"state", "error"},
                              {"email", "me@example.lt"},
                              {"message", "Google Calendar klaida (500): nežinoma"}}));

    const json none{
        {"state", "no_account"}, {"email", ""}, {"message", "Reikia prijungtos Gmail dėžutės"}};
    EXPECT_EQ(status({{"account", "s1"}}), none);
    EXPECT_EQ(status({{"account", "nobody"}}), none);
    // One request each for ok, permission, api and error; the two no_account answers were given
    // without asking Google.
    EXPECT_EQ(cloud->requests_of(list).size(), 4U);
}

} // namespace
} // namespace brindlet
