// Sending through the aiosmtpd sink and filing in Dovecot: the port table, the envelope and
// the Bcc strip, who files the Sent copy, the outcome of each failure, Microsoft logins and the
// account probe.
#include "fake_cloud/introspect.h"
#include "imap_acc/smtp.h"
#include "imap_acc/state.h"
#include "mail/dead_ends.h"
#include "mail/dovecot.h"
#include "mail/fake_imap.h"
#include "mail/require.h"
#include "mail/smtp_server.h"
#include "support/test_folder.h"
#include "util/bounded_gather.h"
#include "util/runtime.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace brindlet::imap_acc {
namespace {

using test_mail::alice;
using test_mail::ms_token;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Sends messages through smtp_send_and_file to a local SMTP sink and checks the returned
// SmtpOutcome, the envelope and text the sink recorded, and the copy filed in the Sent folder over
// IMAP. The suite starts its servers once and redirects ports to them through
// BRINDLET_TEST_CONNECT_TO, so a test picks the TLS mode by port and decides on filing by SMTP
// host name. Servers and their records are shared between tests, while the account database
// belongs to one test. A fresh Message-ID from this function therefore tells one send from the
// others.
std::string unique_id(std::string_view label) {
    static std::atomic<int> counter{0};
    return fmt::format("<{}-{}-{}@brindlet.test>", label, ::getpid(), ++counter);
}

class SmtpSendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cloud_ = new fake::FakeCloud;
        // Makes the fake introspection service accept the Microsoft test token. Dovecot is started
        // with the address of that service, so the cloud has to exist first.
        cloud_->share<fake::IntrospectShare>().allow(ms_token().token, ms_token().user);
        auto smtp = test_mail::SmtpServer::start();
        BRINDLET_REQUIRE_SERVER(smtp);
        smtp_ = std::move(smtp).value().release();
        auto dovecot =
            test_mail::Dovecot::start({.introspection_url = fake::introspection_url(*cloud_)});
        BRINDLET_REQUIRE_SERVER(dovecot);
        dovecot_ = std::move(dovecot).value().release();
        // 2525 stands for a submission port whose server offers no STARTTLS.
        const std::string map = fmt::format(
            "465=127.0.0.1:{},587=127.0.0.1:{},25=127.0.0.1:{},2525=127.0.0.1:{},993=127.0.0.1:{}",
            smtp_->implicit_tls_port(), smtp_->starttls_port(), smtp_->starttls_port(),
            smtp_->plain_port(), dovecot_->imaps_port());
        // Entries go by port alone: a connection to port 465 lands on the implicit TLS listener
        // whatever the host name, and 993 leads to Dovecot. A port with no entry is dialled as it
        // stands, which the tests with servers of their own rely on.
        setenv("BRINDLET_TEST_CONNECT_TO", map.c_str(), 1);
    }
    static void TearDownTestSuite() {
        unsetenv("BRINDLET_TEST_CONNECT_TO");
        // Dovecot goes before the cloud, whose introspection address it was given.
        delete dovecot_;
        delete smtp_;
        delete cloud_;
        dovecot_ = nullptr;
        smtp_ = nullptr;
    }

    void SetUp() override {
        // The pointers stay null when the suite's set-up ended early; skipping here keeps the
        // tests from dereferencing them.
        if (smtp_ == nullptr || dovecot_ == nullptr)
            GTEST_SKIP() << "no mail servers";
        auto opened = db::open_db(dir / "account.sqlite3");
        ASSERT_TRUE(opened) << opened.error();
        db = *opened;
    }
    void TearDown() override { db.reset(); }

    // By default the send uses implicit TLS and a host that does not file sent mail itself, so a
    // copy goes to Dovecot. Tests pass a gmail host when they want no filing.
    static ImapCredentials alice_account(std::string smtp_host = "smtp.brindlet.test",
                                         std::uint16_t smtp_port = 465) {
        ImapCredentials c;
        c.imap_host = "imap.brindlet.test";
        c.imap_port = 993;
        c.smtp_host = std::move(smtp_host);
        c.smtp_port = smtp_port;
        c.username = alice().name;
        c.password = alice().password;
        c.email = alice().name;
        c.user_name = "Alice";
        return c;
    }
    // Has no password: the login uses the access token from the token source in env().
    static ImapCredentials microsoft_account(std::uint16_t smtp_port = 587) {
        ImapCredentials c = alice_account("smtp.office365.com", smtp_port);
        c.username = ms_token().user;
        c.password.clear();
        c.email = ms_token().user;
        c.microsoft = MicrosoftLogin{"client-id", "ms-refresh-key"};
        return c;
    }
    // The lambda copies token, as it is called after this function has returned, but it counts
    // through this, so the environment must not outlive the fixture.
    SmtpEnv env(std::string token = ms_token().token) {
        SmtpEnv e;
        e.imap.tokens.access_token = [this, token](const std::string&,
                                                   const std::string&) -> Result<std::string> {
            ++token_calls;
            return token;
        };
        // Does nothing, since the token source above keeps no cache.
        e.imap.tokens.drop_cached = [](const std::string&) {
        };
        e.imap.resolve = system_resolve;
        // One trust file serves both protocols, so the certificates of the sink and of Dovecot
        // must verify against it.
        e.imap.trust_file = smtp_->ca_file();
        e.imap.timeouts = {std::chrono::seconds(5), std::chrono::seconds(5),
                           std::chrono::seconds(5)};
        // Kept short so that the recipient that makes the sink hang ends in a timeout soon.
        e.timeouts = {std::chrono::seconds(1), std::chrono::seconds(1)};
        return e;
    }

    // The argument extra goes in among the headers, so it must consist of whole lines, each with
    // its own line end. The body closes with a line that looks like a Bcc header, to show up a
    // strip that runs past the blank line.
    static std::string message(const std::string& message_id, std::string_view extra = "") {
        return fmt::format("From: Alice <{}>\r\nTo: Ona <ona@brindlet.test>\r\n{}Subject: "
                           "Bandymas\r\nMessage-ID: {}\r\n\r\nSveiki.\r\nBcc: body line\r\n",
                           alice().name, extra, message_id);
    }
    // The messages the sink recorded with that Message-ID.
    static std::vector<test_mail::SmtpMessage> delivered(const std::string& message_id) {
        // The sink keeps the messages of the whole suite, so the id picks out one send. A result
        // of exactly one also shows that nothing was delivered twice.
        std::vector<test_mail::SmtpMessage> out;
        for (auto& m : smtp_->messages())
            if (m.data.find(message_id) != std::string::npos)
                out.push_back(std::move(m));
        return out;
    }
    // The full text of the Sent copies with that Message-ID.
    static std::string sent_copies(const std::string& user, const std::string& message_id,
                                   const std::string& mailbox = "Sent") {
        // Reads the mailbox through Dovecot's own tool, independently of the code under test. An
        // empty string would satisfy a check that no copy exists, so the EXPECT below is what
        // keeps a failed fetch from passing as one.
        auto found = dovecot_->doveadm(
            {"fetch", "-u", user, "text", "mailbox", mailbox, "header", "message-id", message_id});
        EXPECT_TRUE(found) << found.error();
        return found ? *found : std::string();
    }

    static fake::FakeCloud* cloud_;
    static test_mail::SmtpServer* smtp_;
    static test_mail::Dovecot* dovecot_;
    testing::TestFolder dir;
    db::DbHandle db;
    // Counts the requests for an access token, so a test can tell how many one send makes.
    int token_calls = 0;
};

fake::FakeCloud* SmtpSendTest::cloud_ = nullptr;
test_mail::SmtpServer* SmtpSendTest::smtp_ = nullptr;
test_mail::Dovecot* SmtpSendTest::dovecot_ = nullptr;

// The sink notes which listener took a message, and that shows the TLS mode used. Port 0 has no
// entry in the map, so a message from it on the implicit TLS listener means that 465 was dialled
// instead.
TEST_F(SmtpSendTest, PortsZeroAnd465AreImplicitTlsOthersRequireStarttls) {
    struct Case {
        std::uint16_t port;
        std::string listener;
    };
    // A host that files its own copies, so these sends leave Dovecot alone.
    for (const Case& c : std::vector<Case>{
             {0, "implicit_tls"}, {465, "implicit_tls"}, {587, "starttls"}, {25, "starttls"}}) {
        SCOPED_TRACE(c.port);
        const std::string id = unique_id("port");
        const SmtpOutcome outcome =
            smtp_send_and_file(alice_account("gmail.brindlet.test", c.port), "ona@brindlet.test",
                               "", message(id), *db, env());
        ASSERT_TRUE(outcome.ok()) << outcome.text;
        const auto got = delivered(id);
        ASSERT_EQ(got.size(), 1U);
        EXPECT_EQ(got[0].listener, c.listener);
        EXPECT_EQ(got[0].login, alice().name);
    }
    // Without STARTTLS on offer the send must stop instead of going on in plain text: the outcome
    // is a TLS error and not one byte of the message is written.
    const SmtpOutcome plain =
        smtp_send_and_file(alice_account("gmail.brindlet.test", 2525), "ona@brindlet.test", "",
                           message(unique_id("plain")), *db, env());
    EXPECT_TRUE(plain.text.starts_with("TLS klaida: ")) << plain.text;
    EXPECT_EQ(plain.curl, CURLE_USE_SSL_FAILED);
    EXPECT_EQ(plain.written, 0);
}

// Bcc recipients are reached through the envelope alone; the Sent copy keeps the line.
TEST_F(SmtpSendTest, EnvelopeOrderAndBccOnlyInTheEnvelopeAndTheSentCopy) {
    const std::string id = unique_id("bcc");
    // The header is folded: its second line starts with a space and belongs to the Bcc, so the
    // strip has to take both lines.
    const std::string text =
        message(id, "Bcc: Slaptas <slaptas@brindlet.test>,\r\n sulankstytas@brindlet.test\r\n");
    int accepted = 0;
    int bodies = 0;
    std::string sent_at_accept;
    std::string copy_at_accept;
    SmtpHooks hooks;
    hooks.on_body = [&] {
        ++bodies;
        return true;
    };
    // Looks into the Sent folder from inside the hook, the moment between the server's accept and
    // the filing. The text is copied because a view does not own it.
    hooks.on_accepted = [&](std::string_view copy) {
        ++accepted;
        copy_at_accept = std::string(copy);
        sent_at_accept = sent_copies(alice().name, id);
    };
    // The recipients mix a display name, a semicolon and a leading comma; the envelope must hold
    // bare addresses, those of To before those of Bcc. The address sulankstytas@ stands only in
    // the header and not in the Bcc argument, so it gets no envelope entry.
    const SmtpOutcome outcome =
        smtp_send_and_file(alice_account(), "Ona <ona@brindlet.test>; bob@brindlet.test",
                           ", slaptas@brindlet.test", text, *db, env(), hooks);
    ASSERT_TRUE(outcome.ok()) << outcome.text;
    EXPECT_EQ(outcome.curl, CURLE_OK);
    EXPECT_EQ(outcome.reply, 250);
    // Counts the bytes of the text as sent, without either line of the Bcc header.
    EXPECT_EQ(outcome.written, static_cast<std::int64_t>(strip_bcc_header(text).size()));
    EXPECT_TRUE(outcome.whole);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(bodies, 1);
    EXPECT_EQ(copy_at_accept, text) << "the copy to file keeps the Bcc line";
    EXPECT_THAT(sent_at_accept, Not(HasSubstr(id))) << "filed before on_accepted ran";

    const auto got = delivered(id);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].mail_from, alice().name);
    EXPECT_THAT(got[0].rcpt_tos,
                ElementsAre("ona@brindlet.test", "bob@brindlet.test", "slaptas@brindlet.test"));
    EXPECT_THAT(got[0].data, Not(HasSubstr("slaptas@")));
    EXPECT_THAT(got[0].data, Not(HasSubstr("sulankstytas@")));
    EXPECT_THAT(got[0].data, HasSubstr("Subject: Bandymas"));
    // Only headers are stripped; a body line that begins with Bcc: has to survive.
    EXPECT_THAT(got[0].data, HasSubstr("Bcc: body line"));

    const std::string copy = sent_copies(alice().name, id);
    EXPECT_THAT(copy, HasSubstr("Bcc: Slaptas <slaptas@brindlet.test>,"));
    EXPECT_THAT(copy, HasSubstr(" sulankstytas@brindlet.test"));
    EXPECT_EQ(load_imap_state(*db).names.at("sent"), "Sent");
}

// Only the SMTP host decides, after lower-casing.
TEST_F(SmtpSendTest, HostsThatFileSentMailGetNoAppend) {
    const std::string outlook = unique_id("outlook");
    ASSERT_TRUE(smtp_send_and_file(alice_account("OUTLOOK.brindlet.test"), "ona@brindlet.test", "",
                                   message(outlook), *db, env())
                    .ok());
    // Delivery is checked first, because a missing copy proves something only if the message went
    // out.
    ASSERT_EQ(delivered(outlook).size(), 1U);
    EXPECT_THAT(sent_copies(alice().name, outlook), Not(HasSubstr(outlook)));

    const std::string ours = unique_id("imap-gmail");
    ImapCredentials creds = alice_account();
    // A gmail name on the IMAP side must not stop the filing. The connection still reaches
    // Dovecot, as the map goes by port 993.
    creds.imap_host = "gmail.brindlet.test";
    ASSERT_TRUE(smtp_send_and_file(creds, "ona@brindlet.test", "", message(ours), *db, env()).ok());
    EXPECT_THAT(sent_copies(alice().name, ours), HasSubstr(ours));
}

// A server with no Sent folder (the fake lists INBOX alone) gets "Sent" created, the copy
// appended there with \Seen, and the new folder recorded.
TEST_F(SmtpSendTest, MissingSentFolderIsCreatedAndRecorded) {
    auto fake = test_mail::FakeImap::start({.tls = true});
    ASSERT_TRUE(fake) << fake.error();
    ImapCredentials creds = alice_account();
    creds.imap_host = "127.0.0.1";
    // This port has no entry in the map, so the filing goes to the fake server and not to the
    // shared Dovecot.
    creds.imap_port = static_cast<std::uint16_t>((*fake)->port());
    ASSERT_TRUE(smtp_send_and_file(creds, "ona@brindlet.test", "", message(unique_id("new-sent")),
                                   *db, env())
                    .ok());
    const std::string log = (*fake)->log_text();
    EXPECT_THAT(log, HasSubstr("CREATE Sent")) << log;
    EXPECT_THAT(log, HasSubstr("APPEND Sent (\\Seen)"));
    EXPECT_EQ(load_imap_state(*db).names.at("sent"), "Sent");
}

// Once the SMTP server accepted, the send is done whatever happens to the IMAP side.
TEST_F(SmtpSendTest, ImapGoneAfterTheAcceptStillSucceeds) {
    // Uses a server of its own, since stopping the shared one would break the tests that run
    // later.
    auto own = test_mail::Dovecot::start();
    BRINDLET_REQUIRE_SERVER(own);
    ImapCredentials creds = alice_account();
    creds.imap_host = "127.0.0.1";
    creds.imap_port = static_cast<std::uint16_t>((*own)->imaps_port());
    const std::string id = unique_id("gone");
    int accepted = 0;
    SmtpHooks hooks;
    // The hook runs after the accept and before the filing, so the append meets a server that is
    // already gone.
    hooks.on_accepted = [&](std::string_view) {
        ++accepted;
        (*own)->stop();
    };
    const SmtpOutcome outcome =
        smtp_send_and_file(creds, "ona@brindlet.test", "", message(id), *db, env(), hooks);
    // A failure reported here would invite a retry, and the recipient would get the message twice.
    EXPECT_TRUE(outcome.ok()) << outcome.text;
    EXPECT_EQ(outcome.reply, 250);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(delivered(id).size(), 1U);
    // No folder name was recorded, so the IMAP side did not get as far as settling on a Sent
    // folder.
    EXPECT_TRUE(load_imap_state(*db).names.empty());
}

// Covers failures before and after the message body. The first four cases end while connecting,
// with nothing written and on_body not called. In the last four the sink takes the whole message
// and then misbehaves in the way the recipient's address selects.
TEST_F(SmtpSendTest, OutcomeOfEachFailure) {
    struct Case {
        std::string name;
        std::string host;
        std::uint16_t port;
        std::string to;
        CURLcode curl;
        // Zero means that the reply is not compared, not that it has to be zero.
        long reply;
        // Checked against both written and whole: in these cases the body is either not begun or
        // handed over completely.
        bool wrote;
        std::string text; // the start of the outcome's text
        int bodies = 1;   // on_body calls
    };
    // Each connection stage has the text IMAP gives it; the rest are SMTP failures.
    test_mail::HangUpListener hang_up;
    // The listener's port is not 465, so the session starts without TLS and the hang-up surfaces
    // as CURLE_RECV_ERROR. Under implicit TLS the same hang-up gives CURLE_SSL_CONNECT_ERROR, as
    // AHangUpBeforeTheHandshakeIsAConnectionFailure shows.
    const auto hung = static_cast<std::uint16_t>(hang_up.port());
    const std::vector<Case> cases = {
        {"closed port", "127.0.0.1", 1, "ona@brindlet.test", CURLE_COULDNT_CONNECT, 0, false,
         "Nepavyko prisijungti prie 127.0.0.1:1: Connection refused", 0},
        {"hung up", "127.0.0.1", hung, "ona@brindlet.test", CURLE_RECV_ERROR, 0, false,
         fmt::format("Nepavyko prisijungti prie 127.0.0.1:{}: the server closed the connection",
                     hung),
         0},
        {"unknown host", "nowhere.invalid", 2626, "ona@brindlet.test", CURLE_COULDNT_RESOLVE_HOST,
         0, false, "Nerastas serveris nowhere.invalid: ", 0},
        {"refused certificate", std::string(test_mail::kWrongNameHost), 465, "ona@brindlet.test",
         CURLE_PEER_FAILED_VERIFICATION, 0, false, "TLS klaida: ", 0},
        {"cut after the message", "gmail.brindlet.test", 465, "smtp-drop@brindlet.test",
         CURLE_RECV_ERROR, 0, true, "SMTP klaida: "},
        {"451", "gmail.brindlet.test", 465, "smtp-451@brindlet.test", CURLE_WEIRD_SERVER_REPLY, 451,
         true, "SMTP klaida: "},
        {"550", "gmail.brindlet.test", 465, "smtp-550@brindlet.test", CURLE_WEIRD_SERVER_REPLY, 550,
         true, "SMTP klaida: "},
        {"hang", "gmail.brindlet.test", 465, "smtp-hang@brindlet.test", CURLE_OPERATION_TIMEDOUT,
         354, true, "SMTP klaida: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int accepted = 0;
        int bodies = 0;
        SmtpHooks hooks;
        hooks.on_body = [&] {
            ++bodies;
            return true;
        };
        hooks.on_accepted = [&](std::string_view) {
            ++accepted;
        };
        const SmtpOutcome outcome = smtp_send_and_file(
            alice_account(c.host, c.port), c.to, "", message(unique_id("fail")), *db, env(), hooks);
        EXPECT_TRUE(outcome.text.starts_with(c.text)) << outcome.text;
        EXPECT_EQ(bodies, c.bodies);
        EXPECT_EQ(outcome.whole, c.wrote) << "a reply or a cut after the whole body";
        EXPECT_EQ(outcome.curl, c.curl) << outcome.text;
        // The text has to quote the code after a bracket, as in "(451 ". In the hang case that is
        // 354, the go-ahead for the message, because no later reply came before the timeout.
        if (c.reply != 0) {
            EXPECT_EQ(outcome.reply, c.reply);
            EXPECT_THAT(outcome.text, HasSubstr(fmt::format("({} ", c.reply)));
        }
        EXPECT_EQ(outcome.written > 0, c.wrote) << outcome.written;
        // The hook must stay silent, since a message the server did not take may not be treated as
        // sent.
        EXPECT_EQ(accepted, 0);
    }
}

// Implicit TLS to a forwarder that drops the connection: the server was not reached, which is
// no TLS failure.
TEST_F(SmtpSendTest, AHangUpBeforeTheHandshakeIsAConnectionFailure) {
    test_mail::HangUpListener hang_up;
    // Copied into a string, because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string suite_map = std::getenv("BRINDLET_TEST_CONNECT_TO");
    setenv("BRINDLET_TEST_CONNECT_TO", fmt::format("465=127.0.0.1:{}", hang_up.port()).c_str(), 1);
    const SmtpOutcome outcome = smtp_send_and_file(alice_account(), "ona@brindlet.test", "",
                                                   message(unique_id("hung")), *db, env());
    const auto probed = smtp_probe(alice_account(), env());
    // Put back before the first check: a failed ASSERT leaves the test at once, and later tests
    // would then run into the hang-up listener.
    setenv("BRINDLET_TEST_CONNECT_TO", suite_map.c_str(), 1);
    const std::string text =
        "Nepavyko prisijungti prie smtp.brindlet.test:465: the server closed the connection";
    EXPECT_EQ(outcome.text, text);
    // The code from curl still speaks of TLS, because the handshake was what noticed the closed
    // connection; the text must nevertheless name the connection. The send and the probe have to
    // agree on it.
    EXPECT_EQ(outcome.curl, CURLE_SSL_CONNECT_ERROR);
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error(), text);
}

// The asynchronous form takes the Microsoft token on the blocking pool, as it must.
TEST_F(SmtpSendTest, SendImapMessageRunsOnTheBlockingPool) {
    Runtime runtime(RuntimeOptions{2, 2, nullptr});
    const std::string id = unique_id("async");
    int accepted = 0;
    SmtpHooks hooks;
    hooks.on_accepted = [&](std::string_view) {
        ++accepted;
    };
    // No BlockingJobMark is set here, unlike in the tests that use a Microsoft account directly:
    // the call has to move the work onto the runtime's blocking pool itself before it asks for the
    // token.
    const SmtpOutcome outcome = send_imap_message(runtime, microsoft_account(), "ona@brindlet.test",
                                                  "", message(id), db, hooks, env());
    EXPECT_TRUE(outcome.ok()) << outcome.text;
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(delivered(id).size(), 1U);
}

TEST_F(SmtpSendTest, MicrosoftOffersXoauth2AloneAndExplainsTheTenantSwitchOff) {
    detail::BlockingJobMark mark; // the token is taken on the blocking pool only
    const std::string id = unique_id("ms");
    const SmtpOutcome sent =
        smtp_send_and_file(microsoft_account(), "ona@brindlet.test", "", message(id), *db, env());
    ASSERT_TRUE(sent.ok()) << sent.text;
    const auto got = delivered(id);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].mechanism, "XOAUTH2");
    EXPECT_EQ(got[0].login, ms_token().user);
    // The token source is asked once for the whole send.
    EXPECT_EQ(token_calls, 1);

    // This token makes the sink answer as for an organisation that has switched SMTP logins off.
    // To curl it is a denied login like a wrong password, yet the text must name the switch-off
    // and keep the server's 5.7.139.
    const SmtpOutcome refused = smtp_send_and_file(
        microsoft_account(465), "ona@brindlet.test", "", message(unique_id("ms-off")), *db,
        env(std::string(test_mail::kSmtpAuthDisabledToken)));
    EXPECT_TRUE(refused.text.starts_with("Organizacija išjungusi siuntimą per SMTP"))
        << refused.text;
    EXPECT_THAT(refused.text, HasSubstr("5.7.139"));
    EXPECT_EQ(refused.curl, CURLE_LOGIN_DENIED);
    EXPECT_EQ(refused.reply, 535);
    EXPECT_EQ(refused.written, 0);
}

TEST_F(SmtpSendTest, Probes) {
    // The two good probes cover both TLS modes: implicit TLS on the default port 465, then
    // STARTTLS on 587.
    EXPECT_TRUE(smtp_probe(alice_account(), env()).ok());
    EXPECT_TRUE(imap_smtp_probe(alice_account("smtp.brindlet.test", 587), env()).ok());

    ImapCredentials wrong = alice_account();
    wrong.password = "not-the-password";
    auto refused = smtp_probe(wrong, env());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(
        refused.error().starts_with("Neteisingas vartotojas arba slaptažodis (Login denied"))
        << refused.error();
    // The kind lets a caller tell a refused login from other failures without reading the text.
    EXPECT_EQ(refused.failure().kind, ErrorKind::auth) << refused.error();

    // A Microsoft account is not tested over SMTP.
    detail::BlockingJobMark mark;
    // The sink's list of logins spans the suite, so only the difference counts: an unchanged
    // number shows that the probe succeeded without an SMTP login.
    const auto logins_before = smtp_->logins().size();
    EXPECT_TRUE(imap_smtp_probe(microsoft_account(), env()).ok());
    EXPECT_EQ(smtp_->logins().size(), logins_before);
}

} // namespace
} // namespace brindlet::imap_acc
