// Every case of the MIME table delivered through Dovecot and through the fake Gmail share, read
// back as stored rows and attachment bytes, and compared field by field.
#include "db/messages.h"
#include "fake_cloud/eml_to_gmail.h"
#include "fake_cloud/gmail.h"
#include "gmail/attachments.h"
#include "imap_acc/fill.h"
#include "imap_acc/ops.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"
#include "mail/imap_fixture.h"
#include "support/fixtures/mime_cases.h"
#include "sync/pipeline.h"
#include "util/http.h"
#include "util/runtime.h"

#include <fmt/format.h>

namespace brindlet::imap_acc::test {
namespace {

// Gives attachment_bytes a provider that answers at once with the same token string the test
// passes to store_missing_messages.
class Tokens final : public gmail::GmailTokenProvider {
public:
    Result<std::string> gmail_access_token() override { return std::string("test-token"); }
};

using Fetch = std::function<Result<std::string>(const std::string& attachment_id)>;

// Both tests share this comparison. They differ in the date they expect and in how attachment
// bytes are fetched, so the caller passes those two in; fetch gets the attachment id found in the
// stored row.
void expect_fields(const mime_cases::Case& c, const records::MessageView& m,
                   const std::string& date, const Fetch& fetch) {
    EXPECT_EQ(m.subject, c.subject);
    EXPECT_EQ(m.from_addr, c.from);
    EXPECT_EQ(m.to_addr, c.to);
    EXPECT_EQ(m.date, date);
    EXPECT_EQ(m.body_text, c.text);
    EXPECT_EQ(m.body_html, c.html);
    // Attachments are compared by position, so the counts must agree before the loop indexes both
    // lists. A failed ASSERT returns from this helper only, and the caller goes on with its next
    // case.
    ASSERT_EQ(m.attachments.size(), c.attachments.size());
    for (std::size_t i = 0; i < c.attachments.size(); ++i) {
        const mime_cases::ExpectedAttachment& want = c.attachments[i];
        EXPECT_EQ(m.attachments[i].filename, want.filename);
        EXPECT_EQ(m.attachments[i].mime_type, want.mime_type);
        // The stored size has to be the length of the decoded content the table holds, the same
        // bytes the fetch below must return.
        EXPECT_EQ(m.attachments[i].size, static_cast<std::int64_t>(want.bytes.size()));
        Result<std::string> bytes = fetch(m.attachments[i].attachment_id);
        ASSERT_TRUE(bytes.ok()) << want.filename << ": " << bytes.error();
        EXPECT_EQ(*bytes, want.bytes) << want.filename;
    }
}

class MimeTableTest : public ImapServerTest {
protected:
    // A failed read is recorded as a test failure here and then returned as nullopt, the same as a
    // missing row, so callers have one condition to check.
    std::optional<records::MessageView> stored(db::Db& db, const std::string& id) {
        Result<std::optional<records::MessageView>> row = db::get_message(db, id);
        EXPECT_TRUE(row.ok()) << row.error();
        return row.value_or(std::nullopt);
    }
};

TEST_F(MimeTableTest, ImapRowsMatchTheTable) {
    const std::vector<mime_cases::Case> cases = mime_cases::cases();
    // Holds pointers into cases, which must therefore stay unchanged for as long as delivered is
    // used.
    std::vector<const mime_cases::Case*> delivered;
    for (const mime_cases::Case& c : cases) {
        if (!c.imap)
            continue;
        // The order of saving matters: it fixes the UID each message gets in INBOX, and the ids
        // below are worked out from it.
        ASSERT_TRUE(server().save(user_, "INBOX", c.eml).ok()) << c.name;
        delivered.push_back(&c);
    }
    auto report = imap_sync_account(creds(), db(), env());
    ASSERT_TRUE(report.ok()) << report.error();
    // Every delivered message is stored, none skipped.
    EXPECT_EQ(report->changes, delivered.size());
    // The message id contains the folder's UID validity, which is read from the saved state and so
    // only after the sync.
    const std::uint32_t validity = load_imap_state(db()).folders.at("inbox").validity;
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        const mime_cases::Case& c = *delivered[i];
        SCOPED_TRACE(c.name);
        // UIDs count from 1 and follow delivery, not the table. If the table's second case is not
        // for IMAP, its third is delivered[1] and has UID 2. This holds only while nothing else
        // was put in the inbox first.
        const std::string id =
            imap_message_id("inbox", validity, static_cast<std::uint32_t>(i + 1));
        std::optional<records::MessageView> m = stored(db(), id);
        if (!m) {
            ADD_FAILURE() << "not stored";
            // Goes on to the next case, so one missing row does not hide the results of the
            // others.
            continue;
        }
        expect_fields(c, *m, c.date, [&](const std::string& attachment_id) {
            return imap_fetch_message(id, creds(), attachment_id, db(), env());
        });
    }
}

TEST_F(MimeTableTest, GmailRowsMatchTheTable) {
    ManualClock clock;
    // The runtime gets the clock's address, so the clock is declared first and destroyed after it.
    Runtime runtime{RuntimeOptions{2, 8, &clock}};
    http::Client client;
    gmail::GmailApi api{cloud_->gmail_base(), client, runtime};
    Tokens tokens;
    const std::vector<mime_cases::Case> cases = mime_cases::cases();
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!cases[i].gmail)
            continue;
        // The id carries the table index, not a running count, so skipped cases leave gaps: with
        // case 1 left out, the ids are "case0" and "case2". The second loop rebuilds the same ids
        // from the same index.
        const std::string id = fmt::format("case{}", i);
        fake::EmlSeed seed;
        seed.id = id;
        ASSERT_TRUE(cloud_->gmail().add_eml(cases[i].eml, seed)) << cases[i].name;
        ids.push_back(id);
    }
    Result<sync::StoredMessages> fetched =
        sync::store_missing_messages(api, "test-token", ids, db(), false);
    ASSERT_TRUE(fetched.ok()) << fetched.error();
    // All ids are new to the store, so each one must come back as a row.
    EXPECT_EQ(fetched->rows.size(), ids.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const mime_cases::Case& c = cases[i];
        if (!c.gmail)
            continue;
        SCOPED_TRACE(c.name);
        const std::string id = fmt::format("case{}", i);
        std::optional<records::MessageView> m = stored(db(), id);
        if (!m) {
            ADD_FAILURE() << "not stored";
            continue;
        }
        // A case can name a date of its own for Gmail; without one, the date expected over IMAP
        // applies here too.
        expect_fields(c, *m, c.gmail_date.value_or(c.date), [&](const std::string& attachment_id) {
            return gmail::attachment_bytes(api, tokens, id, attachment_id);
        });
    }
}

} // namespace
} // namespace brindlet::imap_acc::test
