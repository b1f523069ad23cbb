// The SMTP sink: each listener with each mechanism, the recorded envelope and data, the
// XOAUTH2 refusal, and the reply cues, driven by the system curl.
#include "mail/require.h"
#include "mail/smtp_server.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brindlet::test_mail {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Sends mail to one SmtpServer that the whole suite shares, then compares what the server recorded
// with what was sent. Most sends go through send(), which runs curl with the login arguments that
// password() or bearer() builds; the last test also speaks SMTP over a plain socket. Messages and
// logins pile up in the server from test to test, so a test looks at the newest record or at the
// growth in their number. The server is made before the first test and deleted after the last one.
class SmtpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto started = SmtpServer::start();
        BRINDLET_REQUIRE_SERVER(started);
        // From here the static pointer owns the server, until TearDownTestSuite deletes it.
        server_ = std::move(started).value().release();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        // The pointer is still null if the suite setup did not reach its last line; skipping keeps
        // the tests from using it.
        if (server_ == nullptr)
            GTEST_SKIP() << "no SMTP server";
    }

    // Runs curl once for one message. The text goes to curl's standard input, which "-T -" uploads
    // as the mail data.
    static Result<std::string> send(const std::string& url, std::vector<std::string> auth,
                                    const std::vector<std::string>& recipients,
                                    const std::string& message) {
        std::vector<std::string> argv{"/usr/bin/curl", "-sS", "--max-time", "10", "--cacert",
                                      server_->ca_file(), "--mail-from", "alice@brindlet.test",
                                      "-T", "-",
                                      // Every host name to loopback, the port kept.
                                      "--connect-to", "::127.0.0.1:"};
        // One option for each recipient, in the given order, which is the order the first test
        // expects in the recorded envelope.
        for (const std::string& to : recipients)
            argv.insert(argv.end(), {"--mail-rcpt", to});
        argv.insert(argv.end(), auth.begin(), auth.end());
        argv.push_back(url);
        return run_program(argv, message, server_->folder());
    }
    // The AUTH= option pins the mechanism; without it curl would choose among those the server
    // offers.
    static std::vector<std::string> password(const MailUser& user, const std::string& mech) {
        return {"-u", user.name + ":" + user.password, "--login-options", "AUTH=" + mech};
    }
    // The colon with nothing after it gives an empty password, so curl does not stop to ask for
    // one.
    static std::vector<std::string> bearer(const std::string& user, std::string_view token) {
        return {"-u", user + ":", "--oauth2-bearer", std::string(token)};
    }

    static SmtpServer* server_;
};

SmtpServer* SmtpTest::server_ = nullptr;

// A whole SMTP reply: its last line has a space after the code.
bool complete(const std::string& reply) {
    // The length check also keeps size() - 3 below from wrapping round.
    if (reply.size() < 4 || !reply.ends_with("\r\n"))
        return false;
    // Starts before the closing line break, so it finds the one that ends the line before. In
    // "250-a\r\n250 b\r\n" that is at 5, the last line starts at 7, and the space at 10 makes the
    // reply whole. "250-a\r\n" alone has '-' at 3 and is not.
    std::size_t start = reply.rfind("\r\n", reply.size() - 3);
    start = start == std::string::npos ? 0 : start + 2;
    return reply.size() > start + 3 && reply[start + 3] == ' ';
}

// The line with a leading dot tests that the dot curl doubles for the transfer is single again in
// the record. The final line break lets a lone "." follow directly when the text is sent by hand.
constexpr const char* kMessage = "From: alice@brindlet.test\r\n"
                                 "To: to@brindlet.test\r\n"
                                 "Subject: hello\r\n\r\n"
                                 ".leading dot\r\nbody\r\n";

TEST_F(SmtpTest, AcceptsEveryListenerAndMechanismAndRecordsEnvelopeAndData) {
    // The first two fields go into the send; the other three are what the record must hold.
    struct Case {
        std::string url;
        std::vector<std::string> auth;
        std::string listener;
        std::string mechanism;
        std::string login;
    };
    // The host names differ, but curl connects to loopback for each and still checks the
    // certificate against the name in the URL. The last case does not log in, so its mechanism and
    // login stay empty.
    const std::vector<Case> cases{
        {fmt::format("smtps://localhost:{}", server_->implicit_tls_port()),
         password(zygis(), "PLAIN"), "implicit_tls", "PLAIN", zygis().name},
        {fmt::format("smtp://smtp.brindlet.test:{}", server_->starttls_port()),
         password(alice(), "LOGIN"), "starttls", "LOGIN", alice().name},
        {fmt::format("smtps://smtp.office365.com:{}", server_->implicit_tls_port()),
         bearer(ms_token().user, ms_token().token), "implicit_tls", "XOAUTH2", ms_token().user},
        {fmt::format("smtp://127.0.0.1:{}", server_->plain_port()), {}, "plain", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::vector<std::string> auth = c.auth;
        // Makes curl fail if the connection can't be upgraded to TLS, rather than go on in plain
        // text.
        if (c.listener == "starttls")
            auth.push_back("--ssl-reqd");
        std::size_t before = server_->messages().size();
        auto sent = send(c.url, auth, {"one@brindlet.test", "two@brindlet.test"}, kMessage);
        ASSERT_TRUE(sent.ok()) << sent.error();
        // A copy of its own, so the reference to its last element stays valid through the checks.
        std::vector<SmtpMessage> messages = server_->messages();
        ASSERT_EQ(messages.size(), before + 1);
        const SmtpMessage& got = messages.back();
        EXPECT_EQ(got.listener, c.listener);
        EXPECT_EQ(got.mechanism, c.mechanism);
        EXPECT_EQ(got.login, c.login);
        EXPECT_EQ(got.mail_from, "alice@brindlet.test");
        EXPECT_THAT(got.rcpt_tos, ElementsAre("one@brindlet.test", "two@brindlet.test"));
        EXPECT_EQ(got.data, kMessage);
        EXPECT_EQ(got.reply, 250);
    }
}

// Two refusals at different stages: the token fails at login, which the server records, while the
// wrong name already fails in curl's certificate check.
TEST_F(SmtpTest, RefusesTheDisabledTenantTokenAndTheWrongNameHost) {
    std::string url = fmt::format("smtps://localhost:{}", server_->implicit_tls_port());
    EXPECT_FALSE(
        send(url, bearer(ms_token().user, kSmtpAuthDisabledToken), {"x@brindlet.test"}, kMessage)
            .ok());
    // Stops the test here if there is no login, since back() on an empty list is undefined.
    ASSERT_FALSE(server_->logins().empty());
    EXPECT_EQ(server_->logins().back().mechanism, "XOAUTH2");
    EXPECT_FALSE(server_->logins().back().ok);

    std::string host(kWrongNameHost);
    int port = server_->implicit_tls_port();
    auto refused =
        send(fmt::format("smtps://{}:{}", host, port), {}, {"x@brindlet.test"}, kMessage);
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error(), HasSubstr("certificate"));
}

// The recipient's name picks the reply: smtp-451 gets 451 after the data, smtp-550 gets 550. The
// message is recorded with that code even though curl reports a failure.
TEST_F(SmtpTest, CuedRecipientsGetTheirReplyAfterData) {
    std::string url = fmt::format("smtp://127.0.0.1:{}", server_->plain_port());
    for (int code : {451, 550}) {
        auto sent = send(url, {}, {fmt::format("smtp-{}@brindlet.test", code)}, kMessage);
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(server_->messages().back().reply, code);
    }
    // curl waits its fixed 120 s for a DATA reply, so this one is spoken by hand.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server_->plain_port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string said;
    // Sends one line and collects the answer until complete() accepts it, the peer closes, or a
    // second passes without data. An empty line sends nothing and only reads, as the greeting
    // needs.
    auto say = [&](const std::string& line) {
        if (!line.empty()) {
            EXPECT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        }
        pollfd readable{fd, POLLIN, 0};
        std::string reply;
        // The second starts again for each read, so it limits a silence and not the whole reply.
        while (poll(&readable, 1, 1000) > 0) {
            char buffer[512];
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            reply.append(buffer, static_cast<std::size_t>(got));
            if (complete(reply))
                break;
        }
        return reply;
    };
    EXPECT_THAT(say(""), HasSubstr("220"));
    // The space after the code matches only the last line of the EHLO reply, so the whole list has
    // been read.
    EXPECT_THAT(say("EHLO client\r\n"), HasSubstr("250 "));
    EXPECT_THAT(say("MAIL FROM:<alice@brindlet.test>\r\n"), HasSubstr("250"));
    EXPECT_THAT(say("RCPT TO:<smtp-hang@brindlet.test>\r\n"), HasSubstr("250"));
    EXPECT_THAT(say("DATA\r\n"), HasSubstr("354"));
    // The lone dot ends the data. The empty result means that no reply text came within the wait.
    EXPECT_EQ(say(std::string(kMessage) + ".\r\n"), "");
    close(fd);
    EXPECT_EQ(server_->messages().back().rcpt_tos,
              std::vector<std::string>{"smtp-hang@brindlet.test"});
    // The message is on record although no reply was sent; 0 stands in the place of a code.
    EXPECT_EQ(server_->messages().back().reply, 0);
}

} // namespace
} // namespace brindlet::test_mail
