// One Dovecot (with the token introspection share) per test program, and the client
// environment that reaches it: the port map, the test CA and a protocol log.
#pragma once

#include "db/db.h"
#include "fake_cloud/introspect.h"
#include "imap_acc/credentials.h"
#include "imap_acc/session.h"
#include "mail/dovecot.h"
#include "mail/require.h"
#include "support/test_folder.h"
#include "util/bounded_gather.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace brindlet::imap_acc::test {

// The protocol lines a session wrote and read, shared with the session's logger.
struct ProtocolLog {
    // Guards text. The session's logger and the test share this object, so each method takes the
    // lock for its whole body.
    std::mutex lock;
    std::string text;
    // Adds no line end of its own: add("X", "a1 NOOP\r\n") appends "X: a1 NOOP\r\n", and data
    // without a line end runs into the next entry.
    void add(std::string_view direction, std::string_view data) {
        std::lock_guard guard(lock);
        text += direction;
        text += ": ";
        text += data;
    }
    // Returns a copy, so the caller can search it unlocked while a session goes on logging.
    std::string all() {
        std::lock_guard guard(lock);
        return text;
    }
    void clear() {
        std::lock_guard guard(lock);
        text.clear();
    }
};

// Builds an IPv4 address in network byte order and copies it into the larger address storage;
// length tells connect how much of it counts.
inline ResolvedAddress loopback(int port) {
    ResolvedAddress out;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<std::uint16_t>(port));
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(&out.address, &in, sizeof in);
    out.length = sizeof in;
    return out;
}

// Tests of suites derived from this share one server and one cloud but have their own account
// database and mailbox. SetUpTestSuite starts the server, SetUp picks the user, and a test then
// builds its session from env() and creds().
class ImapServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // GoogleTest calls this once for each suite; later suites find the server running and keep
        // it.
        if (server_ != nullptr)
            return;
        // The cloud comes first because Dovecot's options need its introspection URL. The token
        // allowed here is the one env() hands to the client.
        cloud_ = new fake::FakeCloud;
        cloud_->share<fake::IntrospectShare>().allow(test_mail::ms_token().token,
                                                     test_mail::ms_token().user);
        test_mail::DovecotOptions options{.introspection_url = fake::introspection_url(*cloud_)};
        for (int i = 1; i <= kUsers; ++i)
            options.users.push_back(test_mail::MailUser{user_name(i), "u-Secret-7"});
        auto started = test_mail::Dovecot::start(options);
        // On failure this returns with server_ still null, which SetUp checks before it touches
        // the server.
        BRINDLET_REQUIRE_SERVER(started);
        server_ = std::move(started).value().release();
    }
    void SetUp() override {
        if (server_ == nullptr)
            GTEST_SKIP() << "no Dovecot";
        auto opened = db::open_db(dir_.path() / "account.db");
        ASSERT_TRUE(opened.ok()) << opened.error();
        db_ = *opened;
        // Every test gets a mailbox of its own, so no test sees another's mail.
        static std::atomic<int> counter{0};
        const int n = ++counter;
        ASSERT_LE(n, kUsers) << "more tests than test mailboxes";
        user_ = user_name(n);
    }

    static constexpr int kUsers = 80;
    static std::string user_name(int n) { return "u" + std::to_string(n) + "@brindlet.test"; }

    static test_mail::Dovecot& server() { return *server_; }

    // 993 and 1143 go to the implicit-TLS port, 143 to the STARTTLS one.
    ImapEnv env() {
        ImapEnv e;
        const int tls = server_->imaps_port();
        const int plain = server_->imap_port();
        // The host name is ignored, so any name leads to loopback. The ports are captured by
        // value, so the resolver needs nothing from the fixture.
        e.resolve = [tls, plain](const std::string&,
                                 int port) -> Result<std::vector<ResolvedAddress>> {
            return std::vector<ResolvedAddress>{loopback(port == 143 ? plain : tls)};
        };
        e.trust_file = server_->ca_file();
        e.timeouts = {std::chrono::seconds(5), std::chrono::seconds(20), std::chrono::seconds(20)};
        e.tokens.access_token = [](const std::string&, const std::string&) -> Result<std::string> {
            return test_mail::ms_token().token;
        };
        // Captures the fixture itself: this callback must not run after the test object is gone.
        e.tokens.drop_cached = [this](const std::string& key) {
            dropped_.push_back(key);
        };
        // The callback holds its own shared pointer, so the log lives as long as the logger does.
        auto log = log_;
        e.log = [log](std::string_view d, std::string_view t) {
            log->add(d, t);
        };
        return e;
    }

    // The test's own mailbox.
    ImapCredentials creds(std::uint16_t port = 993) {
        ImapCredentials c;
        c.imap_host = "localhost";
        c.imap_port = port;
        c.username = user_;
        // Must equal the password SetUpTestSuite gives each user.
        c.password = "u-Secret-7";
        c.email = c.username;
        return c;
    }

    db::Db& db() { return *db_; }

    // Declared before db_: members are destroyed in reverse order, so the database handle goes
    // before the folder that holds its file.
    testing::TestFolder dir_;
    db::DbHandle db_;
    std::string user_;
    std::shared_ptr<ProtocolLog> log_ = std::make_shared<ProtocolLog>();
    std::vector<std::string> dropped_;
    detail::BlockingJobMark on_blocking_thread_;

    static inline fake::FakeCloud* cloud_ = nullptr;
    static inline test_mail::Dovecot* server_ = nullptr;

    friend class ImapServerEnd;
};

// The suites share one server; it stops, and its folder goes, when the program's tests end.
class ImapServerEnd : public ::testing::Environment {
public:
    void TearDown() override {
        // The server goes before the cloud, because its introspection URL points there. Both
        // pointers are null when no suite ran, and deleting null does nothing.
        delete ImapServerTest::server_;
        ImapServerTest::server_ = nullptr;
        delete ImapServerTest::cloud_;
        ImapServerTest::cloud_ = nullptr;
    }
};
// Registered during static initialization, before the tests run. As an inline variable it
// registers once however many sources include this header; GoogleTest owns and deletes the object.
inline ::testing::Environment* const kImapServerEnd =
    ::testing::AddGlobalTestEnvironment(new ImapServerEnd);

} // namespace brindlet::imap_acc::test
