// The answer to an invitation on an SMTP account: one REPLY message to the organizer alone,
// with the account's own From, Date and Message-ID lines, as the aiosmtpd sink receives it.
#include "accounts/store.h"
#include "cmd/invites/respond.h"
#include "db/invites.h"
#include "invite_env.h"
#include "mail/accounts.h"
#include "mail/require.h"
#include "mail/smtp_server.h"
#include "secrets/secret_store.h"
#include "smtp_mailbox.h"
#include "support/test_folder.h"

#include <cstdlib>
#include <fmt/format.h>

namespace brindlet::cmd::invites {
namespace {

// The sink and the folder live for the whole suite in static raw pointers owned by the two suite
// functions, while each test gets a new InviteEnv and adds the s1 account to it.
class ImapReply : public InviteEnv {
protected:
    static void SetUpTestSuite() {
        auto started = test_mail::SmtpServer::start();
        // Nothing is asserted here: smtp_ stays null, and SetUp turns that into a failure or a
        // skip for each test.
        if (!started)
            return;
        smtp_ = std::move(started).value().release();
        folder_ = new testing::TestFolder(testing::FolderEnv::pointed);
        // The secrets path has to point into the folder before the password is stored, or
        // set_secret would write elsewhere.
        state::secrets_path_slot().set(folder_->path() / "secrets.json");
        ASSERT_TRUE(
            secrets::process_secrets().set_secret("imap_password:s1", test_mail::alice().password));
        setenv("BRINDLET_TEST_CONNECT_TO",
               fmt::format("465=127.0.0.1:{}", smtp_->implicit_tls_port()).c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The environment belongs to the whole process, so the redirect is taken back before other
        // suites run. Deleting null pointers does nothing, which covers a sink that did not start.
        unsetenv("BRINDLET_TEST_CONNECT_TO");
        delete folder_;
        delete smtp_;
        smtp_ = nullptr;
    }
    void SetUp() override {
        if (!smtp_) {
            if (test_mail::launcher_failure_fails())
                GTEST_FAIL() << "the SMTP sink did not start";
            GTEST_SKIP() << "the SMTP sink did not start";
        }
        add_account(testing::smtp_mailbox());
        // Makes s1 the current account, so current_db in the test gives its database and not the
        // one of main.
        ASSERT_TRUE(accounts::activate_account(*state, "s1"));
    }
    imap_acc::SmtpEnv smtp_env() const {
        // The defaults stay, except for trust in the sink's own authority, without which its
        // certificate would be refused, and time limits of five seconds.
        imap_acc::SmtpEnv env = imap_acc::default_smtp_env();
        env.imap.trust_file = smtp_->ca_file();
        env.timeouts = {std::chrono::seconds(5), std::chrono::seconds(5)};
        return env;
    }

    static inline test_mail::SmtpServer* smtp_ = nullptr;
    static inline testing::TestFolder* folder_ = nullptr;
};

TEST_F(ImapReply, OneMessageToTheOrganizer) {
    // The invitation goes to an alias of the account's address.
    const std::string text = ics("s-1", "REQUEST", "boss@x.lt", "NEEDS-ACTION",
                                 "DTSTART:20240710T100000Z\r\nDTEND:20240710T110000Z\r\n");
    records::MessageView m;
    m.id = "inv";
    m.thread_id = "inv";
    m.from_addr = "Boss <boss@x.lt>";
    m.internal_date = kNow;
    m.attachments.push_back(
        {"data:" + base64::encode(text), "invite.ics", "text/calendar", 10, std::nullopt});
    db::DbHandle db = accounts::current_db(ctx());
    ASSERT_TRUE(db::upsert_message(*db, m));

    const auto view = respond_invite(env(), runtime, "inv", "accepted", smtp_env());
    ASSERT_TRUE(view.ok()) << view.error();
    EXPECT_EQ(view->invite.status, "accepted");
    const auto sent = smtp_->messages();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].rcpt_tos, std::vector<std::string>{"boss@x.lt"});
    EXPECT_EQ(sent[0].mail_from, test_mail::alice().name);
    const std::string& data = sent[0].data;
    // The message must bring its own From and Date lines, unlike the Gmail path, where the sender
    // is filled in.
    EXPECT_TRUE(data.starts_with("From: Alisa <" + test_mail::alice().name + ">\r\nDate: "))
        << data.substr(0, 200);
    EXPECT_NE(data.find("\r\nMessage-ID: <"), std::string::npos);
    EXPECT_NE(data.find("method=REPLY"), std::string::npos);
    EXPECT_EQ(db::get_invite(*db, "inv")->status, "accepted");
}

} // namespace
} // namespace brindlet::cmd::invites
