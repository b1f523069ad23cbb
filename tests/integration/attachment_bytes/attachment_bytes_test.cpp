// One road per kind of attachment id: content in the id, an IMAP position fetched from
// Dovecot, a Gmail id from the fake Gmail share.
#include "attachment_bytes/attachment_bytes.h"
#include "db/settings.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"
#include "fake_cloud/introspect.h"
#include "imap_acc/credentials.h"
#include "imap_acc/state.h"
#include "mail/dovecot.h"
#include "mail/oauth_dovecot.h"
#include "mail/require.h"
#include "state/app_state.h"
#include "util/base64.h"
#include "util/http.h"
#include "util/runtime.h"

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace brindlet::attachment_bytes {
namespace {

using test_mail::ms_token;

// The bytes, or the error text marked as such.
std::string outcome(const Result<std::string>& r) {
    // A failure carries the "error: " mark, so one string comparison can check both outcomes, as
    // in "error: Priedas nerastas" for a position that does not exist.
    return r ? *r : "error: " + r.error();
}

// Hands out a fixed token without a request, so the Gmail road can be tested without a sign-in.
class Tokens final : public gmail::GmailTokenProvider {
public:
    Result<std::string> gmail_access_token() override { return std::string("test-token"); }
};

// Three parts: an unnamed text body, then two attachments. a.txt travels as plain text, b.bin as
// base64, where YW50cmFz decodes to "antras"; reading both shows that the transfer encoding is
// undone per part.
const std::string kMessage =
    "From: a@brindlet.test\r\nTo: b@brindlet.test\r\nSubject: Priedai\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nTekstas\r\n"
    "--b\r\nContent-Type: text/plain; name=a.txt\r\n"
    "Content-Disposition: attachment; filename=a.txt\r\n\r\npirmas\r\n"
    "--b\r\nContent-Type: application/octet-stream; name=b.bin\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nYW50cmFz\r\n--b--\r\n";

class AttachmentBytesTest : public ::testing::Test {
protected:
    // The cloud comes first because Dovecot is started against it. The token allowed for
    // introspection must be the same one that the faked Microsoft token answer gives the client,
    // or the IMAP login would be refused.
    static void SetUpTestSuite() {
        cloud_ = new fake::FakeCloud;
        cloud_->share<fake::IntrospectShare>().allow(ms_token().token, ms_token().user);
        auto started = test_mail::start_pointed_dovecot(*cloud_);
        BRINDLET_REQUIRE_SERVER(started);
        // The suite owns the server through a raw pointer from here until TearDownTestSuite. A
        // pointer that is still null tells SetUp that no server started.
        dovecot_ = std::move(started).value().release();
        test_mail::answer_ms_tokens_with(ms_token().token);
    }
    // Undoes the setup in reverse: the client is unpointed first, then Dovecot goes before the
    // cloud it was started against.
    static void TearDownTestSuite() {
        test_mail::unpoint_imap_client();
        delete dovecot_;
        delete cloud_;
        dovecot_ = nullptr;
    }
    void SetUp() override {
        if (dovecot_ == nullptr)
            GTEST_SKIP() << "no Dovecot";
        // The process id and the test name keep the folders of parallel runs and of different
        // tests apart.
        dir = std::filesystem::temp_directory_path() /
              fmt::format("attachment-bytes-{}-{}", ::getpid(),
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        auto main_db = db::open_db(dir / "main.sqlite3");
        ASSERT_TRUE(main_db) << main_db.error();
        auto account_db = db::open_db(dir / "account.sqlite3");
        ASSERT_TRUE(account_db) << account_db.error();
        // Kept as a member because the account's database is passed separately from the main one:
        // scoped() puts it next to the account, and the IMAP test saves its folder state in it.
        db = *account_db;
        app = state::make_app_state(*main_db, Store{}, dir);
    }
    void TearDown() override {
        // The state and the database handle are let go before the folder holding their files is
        // removed.
        app.reset();
        db.reset();
        std::filesystem::remove_all(dir);
    }

    accounts::StoreCtx scoped(const Account& account) {
        // Either account is paired with the same account database, so a test changes only the
        // account kind to choose the road.
        return accounts::StoreCtx{*app, accounts::AccountScope{account, db}};
    }
    static Account gmail_account() {
        Account a;
        a.id = "g1";
        a.kind = AccountKind::gmail;
        a.email = "g@gmail.com";
        return a;
    }
    // A Microsoft login needs no stored password, only the client id setting.
    static Account imap_account() {
        Account a;
        a.id = "ms1";
        a.kind = AccountKind::imap;
        a.email = ms_token().user;
        // The user is both the mailbox address and the login, and it is the one allowed in the
        // introspection share.
        a.imap = ImapConfig{"outlook.office365.com", 993,        "smtp.office365.com", 587,
                            ms_token().user,         "microsoft"};
        return a;
    }
    std::size_t gmail_attachment_calls() const {
        // The route is a template, so calls for any message count. The cloud lives as long as the
        // suite and is not reset between tests, so compare with an earlier count instead of
        // expecting zero.
        return cloud_->requests_of(fake::gmail_route("GET /messages/{id}/attachments/{id}")).size();
    }

    static fake::FakeCloud* cloud_;
    static test_mail::Dovecot* dovecot_;
    std::filesystem::path dir;
    db::DbHandle db;
    std::shared_ptr<state::AppState> app;
    ManualClock clock;
    // Members are destroyed in reverse order, so the clock declared above outlives the runtime
    // that points to it.
    Runtime runtime{RuntimeOptions{2, 4, &clock}};
    http::Client client;
    // Reads cloud_ while the fixture is being constructed. That works because SetUpTestSuite
    // creates the cloud before anything that can fail, so the pointer is set even when Dovecot is
    // not.
    gmail::GmailApi api{cloud_->gmail_base(), client, runtime};
    Tokens tokens;
};

fake::FakeCloud* AttachmentBytesTest::cloud_ = nullptr;
test_mail::Dovecot* AttachmentBytesTest::dovecot_ = nullptr;

// Inline content is read with no request and no credentials: this IMAP account has no
// client id, so any road to its server would fail.
TEST_F(AttachmentBytesTest, InlineIdsNeedNoServerForEitherKind) {
    const std::string id = "data:" + base64::encode("kvietimas");
    const std::size_t before = gmail_attachment_calls();
    for (const Account& account : {gmail_account(), imap_account()}) {
        SCOPED_TRACE(account.id);
        auto bytes = attachment_bytes(scoped(account), api, tokens, "m1", id);
        ASSERT_TRUE(bytes) << bytes.error();
        EXPECT_EQ(*bytes, "kvietimas");
    }
    EXPECT_EQ(gmail_attachment_calls(), before);
}

TEST_F(AttachmentBytesTest, GmailIdsGoToTheGmailApi) {
    // The id begins with the inline prefix, yet the bytes stored at Gmail are expected: the prefix
    // alone must not choose the inline road.
    cloud_->gmail().set_attachment("m1", "data:QR", base64::encode_url("neįprastas"));
    cloud_->gmail().set_attachment("m1", "att1", base64::encode_url("gmail"));
    EXPECT_EQ(outcome(attachment_bytes(scoped(gmail_account()), api, tokens, "m1", "data:QR")),
              "neįprastas");
    EXPECT_EQ(outcome(attachment_bytes(scoped(gmail_account()), api, tokens, "m1", "att1")),
              "gmail");
}

TEST_F(AttachmentBytesTest, ImapPositionsAreFetchedFromTheServer) {
    const std::string user = ms_token().user;
    ASSERT_TRUE(dovecot_->save(user, "INBOX", kMessage));
    auto status = dovecot_->doveadm(
        {"-f", "flow", "mailbox", "status", "-u", user, "uidvalidity uidnext", "INBOX"});
    ASSERT_TRUE(status) << status.error();
    // Reads the number after "key=" in the flow output; std::stoul stops at the first character
    // that is not a digit. With "uidnext=8 uidvalidity=5", the key uidnext gives 8. A missing key
    // gives 0.
    auto field = [&](const std::string& key) {
        const std::size_t at = status->find(key + "=");
        return at == std::string::npos ? 0UL : std::stoul(status->substr(at + key.size() + 1));
    };
    // UIDNEXT is the UID the next message will get, so the message just saved has the one before
    // it: uidnext 8 means UID 7. This holds while nothing else is delivered to this INBOX in
    // between.
    const std::string message_id =
        fmt::format("i:inbox:{}:{}", field("uidvalidity"), field("uidnext") - 1);
    records::State state;
    // The id names the folder by the key "inbox"; this map turns it into the server's own name, so
    // it has to be saved before the fetch.
    state.names["inbox"] = "INBOX";
    ASSERT_TRUE(imap_acc::save_imap_state(*db, {}, state));
    // The client id is a setting of the active mailbox.
    ASSERT_TRUE(db::db_set_setting(*app->active_db, "ms_client_id", "client-id"));

    const auto ctx = scoped(imap_account());
    // Positions count attachments from zero and leave out the text body: 0 is a.txt, 1 is b.bin,
    // and 2 is past the end.
    EXPECT_EQ(outcome(attachment_bytes(ctx, api, tokens, message_id, "0")), "pirmas");
    EXPECT_EQ(outcome(attachment_bytes(ctx, api, tokens, message_id, "1")), "antras");
    EXPECT_EQ(outcome(attachment_bytes(ctx, api, tokens, message_id, "2")),
              "error: Priedas nerastas");
    // The same position behind a "p:" prefix stands for a message still being moved, so the answer
    // asks to try again after a sync instead of fetching.
    EXPECT_EQ(outcome(attachment_bytes(ctx, api, tokens, "p:inbox:" + message_id, "0")),
              "error: Laiškas dar perkeliamas – pabandyk po sinchronizacijos");
}

} // namespace
} // namespace brindlet::attachment_bytes
