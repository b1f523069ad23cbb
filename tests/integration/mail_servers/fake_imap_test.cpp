// The fake IMAP server: TLS with the test CA, literals, scripts by prefix, the canned broken
// dialogs, and a log without credentials.
#include "mail/accounts.h"
#include "mail/fake_imap.h"
#include "mail/process.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brindlet::test_mail {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A plain client that speaks raw lines; reads wait at most a few seconds.
class RawClient {
public:
    // Connects to the loopback address in the constructor; a failure is only recorded, so callers
    // check connected(). The close-on-exec flag keeps the socket out of programs the tests start.
    explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { close(fd_); }

    bool connected() const { return connected_; }
    void send(const std::string& bytes) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and end the whole test program. The check also catches a partial write.
        EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Everything received until `text` shows up, the peer closes or `wait_ms` of silence.
    std::string read_until(const std::string& text, int wait_ms = 5000) {
        // Searches the whole buffer after every read, so a text split over two packets is still
        // found.
        while (received_.find(text) == std::string::npos) {
            pollfd readable{fd_, POLLIN, 0};
            // The wait starts anew with each chunk, so it limits silence and not the total time. A
            // timeout leaves closed_ unchanged, which lets a test tell a quiet server from one
            // that hung up.
            if (poll(&readable, 1, wait_ms) <= 0)
                break;
            char buffer[4096];
            ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                closed_ = true;
                break;
            }
            received_.append(buffer, static_cast<std::size_t>(got));
        }
        std::string out;
        // Hands over the entire buffer, including bytes after the wanted text, and leaves it
        // empty. A later call cannot find anything that arrived together with an earlier match.
        out.swap(received_);
        return out;
    }
    bool closed() const { return closed_; }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    std::string received_;
};

TEST(FakeImap, ServesCurlOverTlsWithAScriptedListAndRedactsTheLogin) {
    // Without AUTH= capabilities curl falls back to LOGIN with quoted strings.
    auto server = FakeImap::start({.tls = true, .capabilities = "IMAP4rev1"});
    ASSERT_TRUE(server.ok()) << server.error();
    (*server)->on("LIST", "* LIST (\\Noselect) \"/\" \"\"\r\n"
                          "* LIST (\\HasNoChildren \\Sent) \"/\" \"I&AWE-si&AXM-sti\"\r\n"
                          "{tag} OK LIST done\r\n");
    TestFolder scratch;
    auto listed = run_program({"/usr/bin/curl", "-sS", "--max-time", "10", "--cacert",
                               test_certs().ca, "-u", zygis().name + ":" + zygis().password,
                               fmt::format("imaps://localhost:{}/", (*server)->port())},
                              "", scratch.path());
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_THAT(*listed, HasSubstr("I&AWE-si&AXM-sti"));

    std::string log = (*server)->log_text();
    EXPECT_THAT(log, HasSubstr("LOGIN <redacted>"));
    EXPECT_THAT(log, HasSubstr("S: * LIST (\\Noselect)"));
    EXPECT_THAT(log, Not(HasSubstr(zygis().password)));
    // The whole password would not match if it had been logged with quoting escapes inside, so a
    // short run of characters is looked for as well.
    EXPECT_THAT(log, Not(HasSubstr("Zr9")));
}

TEST(FakeImap, TakesLiteralsAndRedactsSaslResponses) {
    auto server = FakeImap::start();
    ASSERT_TRUE(server.ok()) << server.error();
    RawClient client((*server)->port());
    ASSERT_TRUE(client.connected());
    EXPECT_THAT(client.read_until("\r\n"), HasSubstr("* OK"));
    // A literal announces its byte count and the client must wait for the server's plus line
    // before sending the bytes. The command goes on after them, so the user name is followed by
    // the next announcement.
    client.send("a1 LOGIN {5}\r\n");
    EXPECT_THAT(client.read_until("\r\n"), HasSubstr("+ Ready"));
    client.send("alice {13}\r\n");
    client.read_until("\r\n");
    // The count is in bytes, not letters: the second letter takes two bytes in UTF-8, so these 12
    // letters make 13 bytes. The line end is outside the literal and finishes the command.
    client.send("p\xC5\xBEss-Qx8word\r\n");
    EXPECT_THAT(client.read_until("a1 OK"), HasSubstr("a1 OK"));
    client.send("a2 AUTHENTICATE XOAUTH2\r\n");
    // The server's empty challenge. The token response then travels on a line of its own, with no
    // command name that would mark it as secret, so the log has to follow the dialog to redact it.
    EXPECT_THAT(client.read_until("+ \r\n"), HasSubstr("+ "));
    client.send("dXNlcj1hbGljZQFhdXRoPUJlYXJlciBzZWNyZXQBAQ==\r\n");
    EXPECT_THAT(client.read_until("a2 OK"), HasSubstr("a2 OK"));
    // Here the response comes on the command line itself, so the log must keep the mechanism name
    // and hide only what follows.
    client.send("a3 AUTHENTICATE PLAIN AGFsaWNlAHNlY3JldA==\r\n");
    EXPECT_THAT(client.read_until("a3 OK"), HasSubstr("a3 OK"));

    std::string log = (*server)->log_text();
    EXPECT_THAT(log, HasSubstr("C: a2 AUTHENTICATE XOAUTH2\nS: + \nC: <redacted>"));
    EXPECT_THAT(log, HasSubstr("C: a3 AUTHENTICATE PLAIN <redacted>"));
    // Pieces of the three secrets sent above: the end of the literal password and the beginnings
    // of the two encoded responses.
    for (const char* secret : {"Qx8word", "dXNlcj1", "AGFsaWNl"})
        EXPECT_THAT(log, Not(HasSubstr(secret))) << secret;
}

// The dialogs the client's error paths are tested with, each on a fresh connection.
TEST(FakeImap, PlaysTheScriptedBrokenDialogs) {
    struct Case {
        std::string name;
        FakeImapOptions options;
        // Pairs of a command prefix and the steps played when a command starts with it. When
        // empty, the server answers with its built-in replies.
        std::vector<std::pair<std::string, std::vector<Step>>> scripts;
        std::string command;
        std::string expected; // in what arrives after the command
        bool closes;
    };
    // The {tag} mark in a script is replaced by the tag of the client's command, so the first case
    // sends m1 and expects m1 BAD. Keep the tags in command and expected the same.
    const std::vector<Case> cases{
        {"UID MOVE refused",
         {},
         {{"UID MOVE", {Step::send("{tag} BAD Unknown command\r\n")}}},
         "m1 UID MOVE 3 Trash\r\n",
         "m1 BAD Unknown command",
         false},
        {"IDLE then a close",
         {},
         {{"IDLE", FakeImap::idle_then_close()}},
         "i1 IDLE\r\n",
         "+ idling",
         true},
        {"keep-alive and change together",
         {},
         {{"IDLE", FakeImap::idle_keepalive_and_change()}},
         "i2 IDLE\r\n",
         "* OK Still here\r\n* 2 EXISTS\r\n",
         false},
        {"plaintext after STARTTLS",
         {},
         {{"STARTTLS", FakeImap::starttls_with_plaintext()}},
         "s1 STARTTLS\r\n",
         "s1 OK Begin TLS negotiation now\r\n* OK injected before TLS",
         false},
        {"no UIDNEXT or UIDVALIDITY",
         {},
         {{"SELECT", {Step::send(FakeImap::select_without_uid_codes(4))}}},
         "s2 SELECT INBOX\r\n",
         "* 4 EXISTS\r\n* 0 RECENT\r\ns2 OK",
         false},
        {"no IDLE capability",
         {.capabilities = "IMAP4rev1 MOVE"},
         {},
         "c1 CAPABILITY\r\n",
         "* CAPABILITY IMAP4rev1 MOVE\r\nc1 OK",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps one case's scripts and options from reaching the next.
        auto server = FakeImap::start(c.options);
        ASSERT_TRUE(server.ok()) << server.error();
        for (const auto& [prefix, steps] : c.scripts)
            (*server)->on(prefix, steps);
        RawClient client((*server)->port());
        // Takes the greeting off first, so that what is read later is the answer to the command.
        client.read_until("\r\n");
        client.send(c.command);
        std::string got = client.read_until(c.expected);
        EXPECT_THAT(got, HasSubstr(c.expected));
        if (c.closes) {
            // Waits for a text that does not come, so the call ends at the close or after five
            // seconds of silence. Only the close sets closed(), so a server that merely goes quiet
            // fails the case.
            client.read_until("never sent");
            EXPECT_TRUE(client.closed());
        }
    }
}

TEST(FakeImap, SendsNoGreetingWhenToldAndHoldsUntilReleased) {
    auto server = FakeImap::start({.greeting = ""});
    ASSERT_TRUE(server.ok()) << server.error();
    (*server)->on("NOOP", {Step::hold(), Step::send("{tag} OK after the hold\r\n")}, 1);
    RawClient client((*server)->port());
    client.send("n1 NOOP\r\n");
    // The log proves that the command has reached the server. Without this wait, the silence
    // checked next could just mean that it was still on its way.
    ASSERT_TRUE((*server)->wait_for_log("C: n1 NOOP"));
    // Covers two things at once: no greeting was sent, and the reply is being held. The short wait
    // is used because silence is the expected result and is waited out in full.
    EXPECT_EQ(client.read_until("\r\n", 200), "");
    (*server)->release();
    EXPECT_EQ(client.read_until("\r\n"), "n1 OK after the hold\r\n");
    // The script was registered for a single use, so the second NOOP gets the built-in reply at
    // once, with no hold.
    client.send("n2 NOOP\r\n");
    EXPECT_EQ(client.read_until("\r\n"), "n2 OK completed\r\n");
}

} // namespace
} // namespace brindlet::test_mail
