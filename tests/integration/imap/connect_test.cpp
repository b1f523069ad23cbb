// Connecting: ports, certificates, passwords, XOAUTH2, dead addresses, and no secret in the log.
#include "imap_acc/session.h"
#include "mail/dead_ends.h"
#include "mail/imap_fixture.h"
#include "util/test_env.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

namespace brindlet::imap_acc::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using ConnectTest = ImapServerTest;

// Each round opens a session, selects a mailbox and logs out, so a port counts as working only
// when commands run over it, not merely when it accepts a connection.
TEST_F(ConnectTest, PortsChooseTheTransport) {
    for (std::uint16_t port : {0, 993, 143, 1143}) {
        SCOPED_TRACE(port);
        // The log gathers every connection of the test. Without this, the STARTTLS of the 143
        // round would still be found in the 1143 round and fail it.
        log_->clear();
        auto session = ImapSession::connect(creds(port), env());
        ASSERT_TRUE(session.ok()) << session.error();
        auto box = session->select("INBOX");
        ASSERT_TRUE(box.ok()) << box.error();
        session->logout();
        // Comparing two booleans checks both directions: 143 must upgrade, and the other three
        // ports must not.
        EXPECT_EQ(log_->all().find("STARTTLS") != std::string::npos, port == 143);
    }
}

TEST_F(ConnectTest, TheCertificateMustNameTheHost) {
    auto c = creds();
    c.imap_host = std::string(test_mail::kWrongNameHost);
    auto session = ImapSession::connect(c, env());
    ASSERT_FALSE(session.ok());
    EXPECT_THAT(session.error(), StartsWith("TLS klaida: "));
    // No LOGIN in the log means the connection ended at the certificate, before the credentials
    // were sent.
    EXPECT_THAT(log_->all(), Not(HasSubstr("LOGIN")));

    auto untrusted = env();
    untrusted.trust_file = std::nullopt; // the system store does not know the test CA
    // Port 143 takes the certificate check through the STARTTLS upgrade, while the case above uses
    // the port creds() gives by default.
    auto refused = ImapSession::connect(creds(143), untrusted);
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error(), StartsWith("TLS klaida: "));
}

TEST_F(ConnectTest, PasswordsWithQuotesBackslashesAnd8BitBytes) {
    auto c = creds();
    c.username = test_mail::zygis().name;
    c.password = test_mail::zygis().password;
    for (std::uint16_t port : {993, 143}) {
        // The comma expression sets the port and then passes c. The assignment outlasts the loop,
        // so the wrong-password attempt below still goes to 143, the last port of the list.
        auto session = ImapSession::connect((c.imap_port = port, c), env());
        ASSERT_TRUE(session.ok()) << session.error();
        session->logout();
    }
    const std::string log = log_->all();
    // LOGIN must be present first; on an empty log the next check would pass without proving
    // anything.
    EXPECT_THAT(log, HasSubstr("LOGIN"));
    // The two escaped bytes are the UTF-8 form of ž, so this looks for a piece of the password
    // that includes its 8-bit part.
    EXPECT_THAT(log, Not(HasSubstr("ss-\xC5\xBE-Zr9")));

    c.password = "wrong";
    auto refused = ImapSession::connect(c, env());
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error(), StartsWith("Neteisingas vartotojas arba slaptažodis ("));
    EXPECT_EQ(refused.failure().kind, ErrorKind::auth);
}

// The three connects share one set of credentials with an empty password, so only the token source
// decides how each of them ends.
TEST_F(ConnectTest, Xoauth2AndAFreshTokenAfterARefusal) {
    auto c = creds();
    c.username = test_mail::ms_token().user;
    c.password.clear();
    c.microsoft = MicrosoftLogin{"client", "ms_refresh_token:acc1"};
    auto session = ImapSession::connect(c, env());
    ASSERT_TRUE(session.ok()) << session.error();
    session->logout();
    EXPECT_TRUE(dropped_.empty());
    EXPECT_THAT(log_->all(), Not(HasSubstr(test_mail::ms_token().token)));

    auto stale = env();
    // Only the token getter is replaced; the rest of the fixture's environment stays, and the
    // dropped key still reaches dropped_.
    stale.tokens.access_token = [](const std::string&, const std::string&) -> Result<std::string> {
        return std::string("expired-token");
    };
    auto refused = ImapSession::connect(c, stale);
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error(), StartsWith("Microsoft nepriėmė prisijungimo."));
    // Exactly one entry: the accepted login dropped nothing, and the refused one drops its key
    // once, not once per attempt.
    EXPECT_EQ(dropped_, std::vector<std::string>{"ms_refresh_token:acc1"});

    auto no_token = env();
    no_token.tokens.access_token = [](const std::string&,
                                      const std::string&) -> Result<std::string> {
        return fail("Nepavyko atnaujinti Microsoft prisijungimo");
    };
    auto failed = ImapSession::connect(c, no_token);
    ASSERT_FALSE(failed.ok());
    // Compared whole, because the token source's message must come through without a prefix.
    EXPECT_EQ(failed.error(), "Nepavyko atnaujinti Microsoft prisijungimo");
}

TEST_F(ConnectTest, OnlyTheFirstAddressIsTried) {
    auto e = env();
    const int tls = server().imaps_port();
    // 192.0.2.1 (TEST-NET-1) never answers; the live second address must not be used.
    e.resolve = [tls](const std::string&, int) -> Result<std::vector<ResolvedAddress>> {
        ResolvedAddress dead = loopback(9);
        reinterpret_cast<sockaddr_in*>(&dead.address)->sin_addr.s_addr = htonl(0xC0000201);
        return std::vector<ResolvedAddress>{dead, loopback(tls)};
    };
    // Nothing answers at that address, so this limit is how long the test waits here.
    e.timeouts.connect = std::chrono::seconds(1);
    auto session = ImapSession::connect(creds(), e);
    ASSERT_FALSE(session.ok());
    // The text names the host and port that were asked for, 993, not port 9 that was really
    // dialled.
    EXPECT_THAT(session.error(), StartsWith("Nepavyko prisijungti prie localhost:993: "));

    e.resolve = [](const std::string&, int) -> Result<std::vector<ResolvedAddress>> {
        return std::vector<ResolvedAddress>{};
    };
    // An empty list carries no cause, so the text stops at the host name; a failing resolver,
    // below, has its own message added after a colon.
    EXPECT_EQ(ImapSession::connect(creds(), e).error(), "Nerastas serveris localhost");
    e.resolve = [](const std::string&, int) -> Result<std::vector<ResolvedAddress>> {
        return fail("Name or service not known");
    };
    EXPECT_EQ(ImapSession::connect(creds(), e).error(),
              "Nerastas serveris localhost: Name or service not known");
}

// A refused connection, and one a forwarder takes and drops, are connection failures; only a
// server that answers with something other than TLS is a TLS one.
TEST_F(ConnectTest, EachStageOfAFailedConnectHasItsOwnText) {
    test_mail::HangUpListener hang_up;
    // The plain port is dialled while the credentials say 993, so the client begins a TLS
    // handshake with a server that speaks plain IMAP.
    const int plain = server().imap_port();
    const struct {
        const char* name;
        int to;
        std::string error;
    } cases[] = {
        {"refused", test_mail::closed_port(),
         "Nepavyko prisijungti prie localhost:993: Connection refused"},
        {"hung up", hang_up.port(),
         "Nepavyko prisijungti prie localhost:993: the server closed the connection"},
        {"no TLS", plain, "TLS klaida: handshake failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = env();
        e.resolve = [to = c.to](const std::string&, int) -> Result<std::vector<ResolvedAddress>> {
            return std::vector<ResolvedAddress>{loopback(to)};
        };
        auto failed = ImapSession::connect(creds(993), e);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), c.error);
        // The kind is the same for all three stages, the TLS one included, so only the text tells
        // them apart.
        EXPECT_EQ(failed.failure().kind, ErrorKind::network);
    }
}

TEST_F(ConnectTest, ThePortMapOfTestBuilds) {
    if (!test_env::enabled())
        GTEST_SKIP() << "no test switches in this build";
    ::setenv("BRINDLET_TEST_CONNECT_TO",
             fmt::format("993=127.0.0.1:{},143=127.0.0.1:{}", server().imaps_port(),
                         server().imap_port())
                 .c_str(),
             1);
    auto e = env();
    // The fixture's own resolver would lead to the server without the map, and the test would then
    // prove nothing about it.
    e.resolve = system_resolve;
    auto c = creds();
    c.imap_host = "imap.brindlet.test"; // no such host: the map skips the lookup
    auto session = ImapSession::connect(c, e);
    ::unsetenv("BRINDLET_TEST_CONNECT_TO");
    // Checked after the variable is removed: a failing ASSERT returns at once and would leave the
    // map set for later tests in this process.
    ASSERT_TRUE(session.ok()) << session.error();
    session->logout();
}

} // namespace
} // namespace brindlet::imap_acc::test
