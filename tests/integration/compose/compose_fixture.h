// One AppState with a Gmail account ("g1", the fake Gmail share) and an SMTP account ("s1",
// alice on the aiosmtpd sink with its Sent copy in Dovecot), a fake host and a manual clock.
#pragma once

#include "accounts/scope.h"
#include "accounts/store.h"
#include "cmd/send/compose.h"
#include "db/settings.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"
#include "fake_cloud/introspect.h"
#include "mail/dovecot.h"
#include "mail/require.h"
#include "mail/smtp_server.h"
#include "platform/fake/fake_framework.h"
#include "platform/state_manager.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "support/test_folder.h"
#include "util/http.h"
#include "util/runtime.h"

#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace brindlet::testing {

// The servers and the secrets file, once for the whole program: both suites share them.
class ComposeServers : public ::testing::Environment {
public:
    // The cloud is created first because Dovecot needs its introspection address. If either mail
    // server fails to start, the mail server pointers stay null and ready stays false, which
    // ComposeFixture checks before using them.
    void SetUp() override {
        cloud = new fake::FakeCloud;
        auto started_smtp = test_mail::SmtpServer::start();
        auto started_dovecot =
            test_mail::Dovecot::start({.introspection_url = fake::introspection_url(*cloud)});
        if (!started_smtp || !started_dovecot)
            return; // the tests skip
        smtp = std::move(started_smtp).value().release();
        dovecot = std::move(started_dovecot).value().release();
        // The servers' folders stay outside; then one set of XDG folders for the program, so
        // the secrets key stays where it was made.
        folder = new TestFolder(FolderEnv::pointed);
        // The path is set before the first use of the process secrets below, so the password is
        // stored in this program's own folder.
        state::secrets_path_slot().set(folder->path() / "secrets.json");
        // True only once the password is stored: without it the SMTP account could not log in.
        ready = secrets::process_secrets()
                    .set_secret("imap_password:s1", test_mail::alice().password)
                    .ok();
        // From here on, the accounts' ports lead to the local servers, and TLS accepts the
        // certificate authority of the test sink.
        setenv("BRINDLET_TEST_CONNECT_TO", connect_map().c_str(), 1);
        setenv("SSL_CERT_FILE", smtp->ca_file().c_str(), 1);
        setenv("BRINDLET_TEST_REMOTE_BASE", cloud->url().c_str(), 1);
    }
    void TearDown() override {
        // The variables go first, then the folder and the servers in the reverse order of their
        // creation. Pointers never set are null, which delete accepts.
        unsetenv("BRINDLET_TEST_CONNECT_TO");
        unsetenv("SSL_CERT_FILE");
        unsetenv("BRINDLET_TEST_REMOTE_BASE");
        delete folder;
        delete dovecot;
        delete smtp;
        delete cloud;
    }
    static std::string connect_map() {
        return fmt::format("465=127.0.0.1:{},993=127.0.0.1:{}", smtp->implicit_tls_port(),
                           dovecot->imaps_port());
    }

    static inline fake::FakeCloud* cloud = nullptr;
    static inline test_mail::SmtpServer* smtp = nullptr;
    static inline test_mail::Dovecot* dovecot = nullptr;
    static inline TestFolder* folder = nullptr;
    static inline bool ready = false;
};

// GoogleTest takes ownership of the environment. Being an inline variable, it is registered once
// for the program, however many suites include this header.
inline ::testing::Environment* const kComposeServers =
    ::testing::AddGlobalTestEnvironment(new ComposeServers);

class ComposeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ComposeServers::ready)
            GTEST_SKIP() << "no mail servers";
        // The cloud is shared by the whole program, so each test starts by dropping what the
        // earlier ones left in it.
        cloud_->reset();
        auto main = db::open_db(dir.path() / accounts::kMainDbFile);
        ASSERT_TRUE(main) << main.error();
        Store store;
        store.active = "g1";
        store.accounts = {gmail_account(), smtp_account()};
        state = state::make_app_state(*main, store, dir.path() / "data");
        std::filesystem::create_directories(state->data_dir);
        // Gives the mailbox a fixed token, so Gmail commands need no refresh.
        state->mailbox.google_token = [](const std::string&) -> Result<std::string> {
            return std::string("test-token");
        };
        // Reads the member on each call, so a test moves the mailbox's time by assigning now_ms.
        // The runtime's waits follow the separate ManualClock.
        state->mailbox.clock = [this] {
            return now_ms;
        };
        // Each account database records its own address, as both accounts are used without a
        // sign-in.
        for (const char* id : {"g1", "s1"})
            ASSERT_TRUE(db::db_set_setting(*db_of(id), "account_email", email_of(id)));
        app.state = std::make_shared<platform::StateManager>();
        app.state->manage(state);
        app.windows = windows;
        app.notifications = std::make_shared<platform::fake::FakeNotifications>(recorder);
        app.opener = std::make_shared<platform::fake::FakeOpener>(recorder);
    }

    static Account gmail_account() {
        Account a;
        a.id = "g1";
        a.kind = AccountKind::gmail;
        a.email = "ona@x.lt";
        a.db_file = accounts::account_db_file("g1");
        return a;
    }
    static Account smtp_account() {
        Account a;
        a.id = "s1";
        a.kind = AccountKind::imap;
        a.email = test_mail::alice().name;
        a.db_file = accounts::account_db_file("s1");
        a.imap = ImapConfig{"imap.brindlet.test",    993, "smtp.brindlet.test", 465,
                            test_mail::alice().name, ""};
        return a;
    }
    static std::string email_of(const std::string& id) {
        return id == "g1" ? "ona@x.lt" : test_mail::alice().name;
    }
    Account account(const std::string& id) { return id == "g1" ? gmail_account() : smtp_account(); }

    db::DbHandle db_of(const std::string& id) {
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value;
        // the failure is recorded and a null handle returned.
        auto db = accounts::account_db(*state, account(id));
        EXPECT_TRUE(db) << db.error();
        return db ? *db : nullptr;
    }
    void activate(const std::string& id) {
        // The active account is changed under the exclusive lock, since other threads may be
        // reading the store.
        std::unique_lock lock(state->store_lock);
        state->store.active = id;
    }
    imap_acc::SmtpEnv smtp_env() {
        imap_acc::SmtpEnv env = imap_acc::default_smtp_env();
        // The IMAP side, which files the Sent copy, is given the sink's authority file as well.
        // The short timeouts keep a test of a dead connection brief.
        env.imap.trust_file = smtp_->ca_file();
        env.timeouts = {std::chrono::seconds(2), std::chrono::seconds(2)};
        return env;
    }
    // Builds the compose context directly, without going through a command, so a test can pick
    // either account whichever one is active.
    cmd::send::ComposeCtx ctx(const std::string& id) {
        cmd::send::ComposeCtx c{
            accounts::StoreCtx{*state, accounts::AccountScope{account(id), db_of(id)}},
            gmail::GmailApi(cloud_->gmail_base(), client, runtime)};
        c.smtp = smtp_env();
        return c;
    }
    std::vector<std::string> notifications() const {
        std::vector<std::string> out;
        for (const std::string& call : recorder.calls())
            if (call.rfind("notifications.show ", 0) == 0)
                out.push_back(call.substr(19));
        return out;
    }
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto& event : windows->events())
            out.push_back(event.event + " " + event.payload);
        return out;
    }
    std::size_t gmail_sends() const {
        return cloud_->requests_of(fake::gmail_route("POST /messages/send")).size();
    }
    // The sink's deliveries whose text holds the marker.
    std::vector<test_mail::SmtpMessage> delivered(const std::string& marker) const {
        // The sink is not cleared between tests, so the marker, usually a subject, has to be
        // unique in the program.
        std::vector<test_mail::SmtpMessage> out;
        for (auto& m : smtp_->messages())
            if (m.data.find(marker) != std::string::npos)
                out.push_back(std::move(m));
        return out;
    }

    // Copied when the fixture is constructed, after the environment's SetUp has run. The mail
    // server pointers may be null, in which case the test is skipped.
    fake::FakeCloud* cloud_ = ComposeServers::cloud;
    test_mail::SmtpServer* smtp_ = ComposeServers::smtp;
    test_mail::Dovecot* dovecot_ = ComposeServers::dovecot;
    TestFolder dir;
    std::shared_ptr<state::AppState> state;
    // A fixed start in milliseconds, so a due time can be compared exactly.
    std::int64_t now_ms = 1'700'000'000'000;
    ManualClock clock;
    Runtime runtime{RuntimeOptions{2, 4, &clock}};
    http::Client client;
    platform::fake::Recorder recorder;
    // Held by its concrete type as well, so events() can read back what the app emitted through
    // the general interface.
    std::shared_ptr<platform::fake::FakeWindows> windows =
        std::make_shared<platform::fake::FakeWindows>(recorder);
    platform::AppHandle app;
};

inline records::SendInput mail_to(std::string to, std::string subject) {
    records::SendInput input;
    input.to = std::move(to);
    input.subject = std::move(subject);
    input.body = "Sveiki";
    return input;
}

} // namespace brindlet::testing
