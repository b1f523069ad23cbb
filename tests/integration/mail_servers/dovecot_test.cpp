// The Dovecot launcher: logins over both ports with the test CA, the wrong-name certificate,
// and the doveadm helpers the IMAP tests change mailboxes with.
#include "fake_cloud/introspect.h"
#include "mail/dovecot.h"
#include "mail/require.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brindlet::test_mail {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One server and one fake cloud serve the whole suite, so a mailbox change made by one test is
// still there for the next. A test that alters mail should therefore use a mailbox user of its
// own.
class DovecotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cloud_ = new fake::FakeCloud;
        // The token is registered together with its user, and the registration comes before the
        // server starts with this cloud's introspection address.
        cloud_->share<fake::IntrospectShare>().allow(ms_token().token, ms_token().user);
        auto started = Dovecot::start({.introspection_url = fake::introspection_url(*cloud_)});
        BRINDLET_REQUIRE_SERVER(started);
        // Ownership moves from the smart pointer to the static member, and TearDownTestSuite
        // deletes it. If setup ends before this line, server_ stays null and SetUp skips the
        // tests.
        server_ = std::move(started).value().release();
    }
    static void TearDownTestSuite() {
        // The server goes first because it was given the address of the cloud deleted next.
        // Deleting a null server_ does nothing.
        delete server_;
        delete cloud_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (server_ == nullptr)
            GTEST_SKIP() << "no Dovecot";
    }

    // The system curl (an OpenSSL build, independent of ours) against the server.
    static Result<std::string> curl(const std::string& url, const MailUser& user,
                                    std::vector<std::string> extra = {}) {
        // The test CA is passed explicitly because the system's own store would not vouch for the
        // server's certificate. The time limit keeps a stuck login from hanging the suite.
        std::vector<std::string> argv{"/usr/bin/curl",   "-sS", "--max-time", "10", "--cacert",
                                      server_->ca_file()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), {"-u", user.name + ":" + user.password, url});
        return run_program(argv, "", server_->folder());
    }

    static fake::FakeCloud* cloud_;
    static Dovecot* server_;
};

fake::FakeCloud* DovecotTest::cloud_ = nullptr;
Dovecot* DovecotTest::server_ = nullptr;

TEST_F(DovecotTest, LogsInOverImplicitTlsAndStarttlsWithEveryPassword) {
    for (const MailUser& user : test_users()) {
        SCOPED_TRACE(user.name);
        // With no mailbox in the URL curl lists the folders, so the output shows both that the
        // login worked and which names and special-use flags the server reports.
        auto tls = curl(fmt::format("imaps://localhost:{}/", server_->imaps_port()), user);
        ASSERT_TRUE(tls.ok()) << tls.error();
        EXPECT_THAT(*tls, HasSubstr("\\Sent"));
        EXPECT_THAT(*tls, HasSubstr("\\Trash"));
        EXPECT_THAT(*tls, HasSubstr("Archyvas"));
        // A folder name in IMAP's modified UTF-7, where each non-ASCII run sits between an
        // ampersand and a hyphen.
        EXPECT_THAT(*tls, HasSubstr("I&AWE-si&AXM-sti"));
        // The flag makes curl fail when STARTTLS is not available instead of carrying on in plain
        // text. This also covers the certificate for the bare address, as the first login used
        // localhost.
        auto starttls =
            curl(fmt::format("imap://127.0.0.1:{}/", server_->imap_port()), user, {"--ssl-reqd"});
        ASSERT_TRUE(starttls.ok()) << starttls.error();
        EXPECT_THAT(*starttls, HasSubstr("INBOX"));
    }
}

TEST_F(DovecotTest, LogsInWithAnIntrospectedTokenOnly) {
    std::string url = fmt::format("imaps://localhost:{}/", server_->imaps_port());
    // The password is empty, so nothing but the bearer token can let this user in.
    MailUser ms{ms_token().user, ""};
    auto accepted = curl(url, ms, {"--oauth2-bearer", ms_token().token});
    ASSERT_TRUE(accepted.ok()) << accepted.error();
    EXPECT_THAT(*accepted, HasSubstr("INBOX"));
    EXPECT_FALSE(curl(url, ms, {"--oauth2-bearer", "unknown-token"}).ok());
    // A valid token is still refused under another user's name, since introspection ties it to its
    // own user.
    EXPECT_FALSE(curl(url, MailUser{alice().name, ""}, {"--oauth2-bearer", ms_token().token}).ok());
    // Shows that the server really asked the cloud about the tokens rather than deciding by
    // itself.
    EXPECT_FALSE(cloud_->requests_of("POST /introspect").empty());
}

TEST_F(DovecotTest, RefusesAWrongPasswordAndShowsTheWrongNameCertificateToItsHost) {
    MailUser wrong{alice().name, "not-the-password"};
    EXPECT_FALSE(curl(fmt::format("imaps://localhost:{}/", server_->imaps_port()), wrong).ok());

    std::string host(kWrongNameHost);
    // Alice's correct password is used, so a failure cannot come from the login. The resolve
    // option sends the host name to the local server without DNS, while curl still checks the
    // certificate against that name.
    auto refused = curl(fmt::format("imaps://{}:{}/", host, server_->imaps_port()), alice(),
                        {"--resolve", fmt::format("{}:{}:127.0.0.1", host, server_->imaps_port())});
    ASSERT_FALSE(refused.ok());
    // Pins the reason: a refused connection or a timeout would fail too, but without this word.
    EXPECT_THAT(refused.error(), HasSubstr("certificate"));
}

TEST_F(DovecotTest, DoveadmChangesWhatTheServerShows) {
    const std::string user = "doveadm-case@brindlet.test";
    auto seeded = server_->seed_fixtures(user);
    ASSERT_TRUE(seeded.ok()) << seeded.error();
    ASSERT_GE(seeded->size(), 6u);

    auto ids =
        server_->doveadm({"fetch", "-u", user, "uid hdr.message-id", "mailbox", "INBOX", "all"});
    ASSERT_TRUE(ids.ok()) << ids.error();
    // UIDs follow the fixtures' name order.
    EXPECT_LT(ids->find("<plain-1@brindlet.test>"), ids->find("<cp1257-1@brindlet.test>"));
    EXPECT_THAT(*ids, HasSubstr("uid: 1"));

    ASSERT_TRUE(
        server_->save(user, "Archyvas", "From: a@brindlet.test\r\nSubject: saved\r\n\r\nbody\r\n")
            .ok());
    ASSERT_TRUE(server_->flags(user, "add", "\\Seen", "INBOX", "uid 2").ok());
    // Message 1 goes and message 2 keeps its UID, as IMAP never renumbers UIDs, so the flag set
    // above can still be found under 2.
    ASSERT_TRUE(server_->expunge(user, "INBOX", "uid 1").ok());
    ASSERT_TRUE(server_->set_uid_validity(user, "INBOX", 4242).ok());

    auto status = server_->doveadm(
        {"-f", "flow", "mailbox", "status", "-u", user, "messages uidvalidity", "INBOX"});
    ASSERT_TRUE(status.ok()) << status.error();
    // One message was expunged, and the one saved to Archyvas does not count here: six seeded
    // messages would give messages=5.
    EXPECT_THAT(*status, HasSubstr("messages=" + std::to_string(seeded->size() - 1)));
    EXPECT_THAT(*status, HasSubstr("uidvalidity=4242"));
    auto seen = server_->doveadm({"search", "-u", user, "mailbox", "INBOX", "seen"});
    ASSERT_TRUE(seen.ok()) << seen.error();
    EXPECT_THAT(*seen, HasSubstr(" 2"));
    auto archived =
        server_->doveadm({"fetch", "-u", user, "hdr.subject", "mailbox", "Archyvas", "all"});
    ASSERT_TRUE(archived.ok()) << archived.error();
    EXPECT_THAT(*archived, HasSubstr("saved"));
    EXPECT_THAT(*archived, Not(HasSubstr("Plain hello")));
}

} // namespace
} // namespace brindlet::test_mail
