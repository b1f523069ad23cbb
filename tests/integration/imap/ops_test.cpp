// Thread actions, fetches, older pages, deletion, server search and the probe against Dovecot.
#include "db/labels.h"
#include "db/messages.h"
#include "db/settings.h"
#include "imap_acc/fill.h"
#include "imap_acc/ops.h"
#include "imap_acc/search.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"
#include "mail/imap_fixture.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

namespace brindlet::imap_acc::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The number is also the minute of the date, so later messages are newer: mail(3) is dated 10:03.
// It has to stay below 60. Extra headers must end with their own line break, because the next one
// in the text is the blank line before the body.
std::string mail(int n, const std::string& extra = {}) {
    return fmt::format("From: Ann <ann@brindlet.test>\r\nTo: me@brindlet.test\r\n"
                       "Subject: Topic {0}\r\nDate: Tue, 14 Nov 2023 10:{0:02}:00 +0200\r\n"
                       "Message-ID: <t{0}@brindlet.test>\r\n{1}\r\nText {0} žodis\r\n",
                       n, extra);
}

class OpsTest : public ImapServerTest {
protected:
    // An ASSERT in a helper returns from the helper only. After a failed save the test is marked
    // as failed but still runs on.
    void save(const std::string& mailbox, const std::string& text) {
        auto saved = server().save(user_, mailbox, text);
        ASSERT_TRUE(saved.ok()) << saved.error();
    }
    // Three inbox messages of one thread (1, its reply 2, its reply 3), synchronised.
    void seed_thread() {
        save("INBOX", mail(1));
        save("INBOX", mail(2, "In-Reply-To: <t1@brindlet.test>\r\n"));
        save("INBOX", mail(3, "In-Reply-To: <t2@brindlet.test>\r\n"));
        // The rows come from a real sync, not from direct inserts, so ids, labels and thread are
        // those the program itself would write. The tests count on UIDs 1, 2 and 3 in the order of
        // saving.
        auto synced = imap_sync_account(creds(), db(), env());
        ASSERT_TRUE(synced.ok()) << synced.error();
        auto first = db::get_message(db(), inbox_id(1));
        ASSERT_TRUE(first.ok() && *first);
        thread_ = (*first)->thread_id;
    }
    std::string inbox_id(std::uint32_t uid) {
        // Usable only after a sync has recorded the inbox: at() throws when the state has no such
        // folder. The validity is part of the id, so an id made before a validity change no longer
        // fits the server.
        return imap_message_id("inbox", load_imap_state(db()).folders.at("inbox").validity, uid);
    }
    // Ids and labels are returned together, so comparing two results notices a renamed row as well
    // as a changed label.
    std::vector<std::pair<std::string, std::string>> thread_rows() {
        auto rows = db::thread_messages(db(), thread_);
        EXPECT_TRUE(rows.ok());
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& m : rows.value_or({}))
            out.emplace_back(m.id, m.labels);
        return out;
    }
    // Asks the server through its own tool, so the outcome is not judged by the client code under
    // test.
    Result<std::string> uids_in(const std::string& mailbox) {
        return server().doveadm({"search", "-u", user_, "mailbox", mailbox, "all"});
    }
    std::size_t count_in(const std::string& mailbox) {
        auto found = uids_in(mailbox);
        EXPECT_TRUE(found.ok()) << found.error();
        const std::string text = found.value_or("");
        // The search prints one line for each message, so the line breaks are the count.
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    std::string thread_;
};

TEST_F(OpsTest, ReadUnreadAndStar) {
    seed_thread();
    ASSERT_TRUE(imap_thread_action(thread_, creds(), "read", db(), false, env()).ok());
    // One command covers the whole thread.
    EXPECT_THAT(log_->all(), HasSubstr("UID STORE 1,2,3 +FLAGS.SILENT (\\Seen)"));
    for (const auto& [id, labels] : thread_rows())
        EXPECT_EQ(labels, "INBOX") << id;

    log_->clear();
    ASSERT_TRUE(imap_thread_action(thread_, creds(), "unread", db(), false, env()).ok());
    // Unlike "read", this touches only the newest message: reopening the thread should not mark
    // everything in it as new.
    EXPECT_THAT(log_->all(), HasSubstr("UID STORE 3 -FLAGS.SILENT (\\Seen)"));
    auto rows = thread_rows();
    EXPECT_EQ(rows.back().second, "INBOX,UNREAD");
    EXPECT_EQ(rows.front().second, "INBOX");

    ASSERT_TRUE(imap_thread_action(thread_, creds(), "star", db(), false, env()).ok());
    EXPECT_EQ(thread_rows().back().second, "INBOX,UNREAD,STARRED");
    // The next sync agrees with what the server now holds.
    auto again = imap_sync_account(creds(), db(), env());
    ASSERT_TRUE(again.ok()) << again.error();
    // Zero changes shows that the labels written locally by the actions match the flags set on the
    // server; any difference would be counted here.
    EXPECT_EQ(again->changes, 0u);

    // Action names are matched exactly, so a capital letter makes an unknown action.
    auto unknown = imap_thread_action(thread_, creds(), "Read", db(), false, env());
    EXPECT_EQ(unknown.error(), "Nežinomas veiksmas: Read");
}

TEST_F(OpsTest, ArchiveTrashAndBack) {
    seed_thread();
    ASSERT_TRUE(imap_thread_action(thread_, creds(), "archive", db(), false, env()).ok());
    auto rows = thread_rows();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& [id, labels] : rows) {
        // The MOVE's COPYUID answer names the new UIDs, so no placeholder is needed.
        EXPECT_THAT(id, StartsWith("i:archive:"));
        // There is no archive label: an archived message is one that has lost INBOX.
        EXPECT_EQ(labels, "UNREAD");
    }
    EXPECT_EQ(count_in("INBOX"), 0u);
    // Reading from the server with the new id proves that the UID in it is the real one, which the
    // prefix alone does not.
    auto headers = imap_fetch_headers(rows[0].first, creds(), db(), env());
    ASSERT_TRUE(headers.ok()) << headers.error();
    EXPECT_THAT(*headers, HasSubstr("Subject: Topic 1"));
    // The archive sync keeps the rows as they are.
    ASSERT_TRUE(imap_sync_account(creds(), db(), env()).ok());
    // Rows stored under a wrong UID would be dropped or doubled by that sync, and this comparison
    // would fail.
    EXPECT_EQ(thread_rows(), rows);

    ASSERT_TRUE(imap_thread_action(thread_, creds(), "trash", db(), false, env()).ok());
    for (const auto& [id, labels] : thread_rows()) {
        EXPECT_THAT(id, StartsWith("i:trash:"));
        EXPECT_EQ(labels, "UNREAD,TRASH");
    }
    ASSERT_TRUE(imap_thread_action(thread_, creds(), "inbox", db(), true, env()).ok());
    for (const auto& [id, labels] : thread_rows()) {
        EXPECT_THAT(id, StartsWith("i:inbox:"));
        // Labels are compared as text, so order counts. INBOX was removed and added again, and now
        // stands after UNREAD; after the first sync it stood before it.
        EXPECT_EQ(labels, "UNREAD,INBOX");
    }
}

// Undo runs the moment the action answered, before any sync.
TEST_F(OpsTest, UndoAtOnceBringsTheThreadBackOnTheServer) {
    seed_thread();
    // Undoing a trash takes two steps, in this order. Each round ends with the thread back in the
    // inbox, which is where the next round has to begin.
    const struct {
        const char* action;
        std::vector<std::string> undo;
        const char* folder;
    } cases[] = {
        {"archive", {"inbox"}, "Archyvas"},
        {"trash", {"untrash", "inbox"}, "Trash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_TRUE(imap_thread_action(thread_, creds(), c.action, db(), false, env()).ok());
        // Confirms that the messages really left, or the counts after the undo would hold even if
        // nothing had moved.
        ASSERT_EQ(count_in(c.folder), 3u);
        for (const auto& step : c.undo) {
            auto undone = imap_thread_action(thread_, creds(), step, db(), false, env());
            ASSERT_TRUE(undone.ok()) << step << ": " << undone.error();
        }
        EXPECT_EQ(count_in(c.folder), 0u);
        EXPECT_EQ(count_in("INBOX"), 3u);
        for (const auto& [id, labels] : thread_rows()) {
            EXPECT_THAT(id, StartsWith("i:inbox:"));
            EXPECT_EQ(labels, "UNREAD,INBOX");
        }
    }
}

TEST_F(OpsTest, AMovedRowWithoutItsNewUidIsFoundByMessageIdOrFailsTheAction) {
    seed_thread();
    // As after a server that named no new UIDs: the rows carry placeholders.
    auto to_placeholders = [&] {
        // thread_rows() returns a copy, so changing the ids inside the loop does not disturb it.
        // The old id is kept behind the prefix to keep the placeholders distinct.
        for (const auto& [id, labels] : thread_rows())
            ASSERT_TRUE(db::rekey_message(db(), id, "p:archive:" + id, labels).ok());
    };
    ASSERT_TRUE(imap_thread_action(thread_, creds(), "archive", db(), false, env()).ok());
    to_placeholders();
    log_->clear();
    ASSERT_TRUE(imap_thread_action(thread_, creds(), "inbox", db(), false, env()).ok());
    // A placeholder holds no UID to move, so each message is first looked up in the archive by its
    // Message-ID.
    EXPECT_THAT(log_->all(), HasSubstr("UID SEARCH HEADER \"Message-ID\" \"<t1@brindlet.test>\""));
    EXPECT_EQ(count_in("Archyvas"), 0u);
    EXPECT_EQ(count_in("INBOX"), 3u);
    for (const auto& [id, labels] : thread_rows())
        EXPECT_THAT(id, StartsWith("i:inbox:"));

    // A placeholder whose message left that folder on the server fails the action, and
    // nothing is moved.
    ASSERT_TRUE(imap_thread_action(thread_, creds(), "archive", db(), false, env()).ok());
    to_placeholders();
    ASSERT_TRUE(server()
                    .doveadm({"expunge", "-u", user_, "mailbox", "Archyvas", "header", "Message-ID",
                              "<t2@brindlet.test>"})
                    .ok());
    auto lost = imap_thread_action(thread_, creds(), "inbox", db(), false, env());
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error(), "Laiškas nerastas serveryje");
    // Two is the three archived less the one expunged. The two that could still be found stayed as
    // well, so all messages are located before the first is moved.
    EXPECT_EQ(count_in("Archyvas"), 2u);
    EXPECT_EQ(count_in("INBOX"), 0u);
}

TEST_F(OpsTest, MissingArchiveIsCreatedOnceAndAnExistingOneReused) {
    seed_thread();
    // A state that lost its archive name (another run, an old save) must not fail on CREATE.
    auto state = load_imap_state(db());
    // Only the name is forgotten. The mailbox created below exists on the server, so the action
    // has to find it there and record it again.
    state.names.erase("archive");
    ASSERT_TRUE(db::db_set_setting(db(), "imap_state", records::write(state)).ok());
    ASSERT_TRUE(server().doveadm({"mailbox", "create", "-u", user_, "Archive"}).ok());
    ASSERT_TRUE(imap_thread_action(thread_, creds(), "archive", db(), false, env()).ok());
    EXPECT_EQ(load_imap_state(db()).names.at("archive"), "Archive");
    EXPECT_THAT(uids_in("Archive").value_or(""), HasSubstr("3"));
    // The merge kept the inbox mark written by the sync.
    EXPECT_TRUE(load_imap_state(db()).folders.contains("inbox"));
}

TEST_F(OpsTest, AChangedValidityStopsActionsAndDeletes) {
    seed_thread();
    // UIDs mean something only together with their validity. After this change UID 1 could be a
    // different message, so acting on the stored ids could hit the wrong mail.
    ASSERT_TRUE(server().set_uid_validity(user_, "INBOX", 4242).ok());
    EXPECT_EQ(imap_thread_action(thread_, creds(), "read", db(), false, env()).error(),
              "Aplankas pasikeitė – sinchronizuok iš naujo");
    // The action has to stop before the first change on the server, not only report an error
    // afterwards.
    EXPECT_THAT(log_->all(), Not(HasSubstr("UID STORE")));
    EXPECT_EQ(imap_delete_message(inbox_id(1), creds(), db(), env()).error(),
              "Aplankas pasikeitė – sinchronizuok iš naujo");
    EXPECT_EQ(imap_fetch_headers(inbox_id(1), creds(), db(), env()).error(),
              "Aplankas pasikeitė – sinchronizuok iš naujo");
}

TEST_F(OpsTest, FetchByAttachmentPositionAndHeaders) {
    auto seeded = server().seed_fixtures(user_);
    ASSERT_TRUE(seeded.ok()) << seeded.error();
    ASSERT_TRUE(imap_sync_account(creds(), db(), env()).ok());
    // Relies on the fixtures being saved in the order of their file names, so file 04 has UID 4.
    const std::string id = inbox_id(4); // 04-rfc822-unnamed.eml
    auto row = db::get_message(db(), id);
    ASSERT_TRUE(row.ok() && *row);
    // The forwarded message, listed under its subject, then the PDF.
    ASSERT_EQ((*row)->attachments.size(), 2u);
    auto nested =
        imap_fetch_message(id, creds(), (*row)->attachments[0].attachment_id, db(), env());
    ASSERT_TRUE(nested.ok()) << nested.error();
    EXPECT_THAT(*nested, StartsWith("From: Original <orig@brindlet.test>\r\n"));
    // The fetched bytes must be as many as the size stored at sync, so both count the part in the
    // same form.
    EXPECT_EQ(static_cast<std::int64_t>(nested->size()), (*row)->attachments[0].size);
    auto pdf = imap_fetch_message(id, creds(), (*row)->attachments[1].attachment_id, db(), env());
    ASSERT_TRUE(pdf.ok()) << pdf.error();
    EXPECT_THAT(*pdf, StartsWith("%PDF-1.4"));
    EXPECT_EQ(static_cast<std::int64_t>(pdf->size()), (*row)->attachments[1].size);
    // Attachment ids are positions from zero. With two attachments "2" is well formed but one past
    // the end, while "x" is no number and gets a different error.
    EXPECT_EQ(imap_fetch_message(id, creds(), "2", db(), env()).error(), "Priedas nerastas");
    EXPECT_EQ(imap_fetch_message(id, creds(), "x", db(), env()).error(), "Neteisingas priedo ID");
    // The next three ids fail at different stages: a wrong validity, a right validity with an
    // unknown UID, and a role that has no folder.
    EXPECT_EQ(
        imap_fetch_message(imap_message_id("inbox", 1, 999), creds(), "0", db(), env()).error(),
        "Aplankas pasikeitė – sinchronizuok iš naujo");
    EXPECT_EQ(imap_fetch_message(inbox_id(999), creds(), "0", db(), env()).error(),
              "Laiškas nerastas serveryje");
    EXPECT_EQ(imap_fetch_message("i:junk:1:1", creds(), "0", db(), env()).error(),
              "Nerastas aplankas");
    auto headers = imap_fetch_headers(id, creds(), db(), env());
    ASSERT_TRUE(headers.ok()) << headers.error();
    EXPECT_THAT(*headers, HasSubstr("Message-ID: <rfc822-1@brindlet.test>"));
    // A line of the body must not appear: only the header part is wanted.
    EXPECT_THAT(*headers, Not(HasSubstr("See the message below")));
}

TEST_F(OpsTest, OlderPagesAndDeletion) {
    for (int n = 1; n <= 5; ++n)
        save("INBOX", mail(n));
    auto session = ImapSession::connect(creds(), env());
    ASSERT_TRUE(session.ok());
    records::State state;
    state.names = {{"inbox", "INBOX"}};
    ImapSyncReport report;
    // The limit of 2 takes the newest messages, UIDs 5 and 4, and leaves 3, 2 and 1 for the older
    // pages.
    ASSERT_TRUE(imap_sync_folder(*session, db(), state, "inbox", 2, report).ok());
    session->logout();
    // The filling below opens its own connection and reads the folder state from the database, so
    // the state built here by hand has to be saved first.
    ASSERT_TRUE(db::db_set_setting(db(), "imap_state", records::write(state)).ok());
    auto filled = imap_fill_folder(creds(), "inbox", db(), 2, env());
    ASSERT_TRUE(filled.ok()) << filled.error();
    EXPECT_EQ(*filled, 2u);
    // Older pages go on downwards from the lowest UID already held: 3 and 2 now, then 1, then
    // nothing.
    EXPECT_THAT(log_->all(), HasSubstr("UID FETCH 3,2 "));
    EXPECT_EQ(*imap_fill_folder(creds(), "inbox", db(), 50, env()), 1u);
    EXPECT_EQ(*imap_fill_folder(creds(), "inbox", db(), 50, env()), 0u);
    // A role without a known folder has nothing to fill and is no error.
    EXPECT_EQ(*imap_fill_folder(creds(), "drafts", db(), 50, env()), 0u);

    ASSERT_TRUE(imap_delete_message(inbox_id(2), creds(), db(), env()).ok());
    // The UID stands at the end of each line, so the space and the line break keep a 2 inside
    // another number from matching.
    EXPECT_THAT(uids_in("INBOX").value_or(""), Not(HasSubstr(" 2\n")));
    // A placeholder with no message behind it on the server can still be deleted without an error.
    EXPECT_TRUE(imap_delete_message("p:sent:x", creds(), db(), env()).ok());
}

TEST_F(OpsTest, ServerSearchSendsUtf8AsALiteral) {
    save("INBOX", mail(1));
    save("INBOX", mail(2, "In-Reply-To: <t1@brindlet.test>\r\n"));
    save("Sent", mail(3));
    ASSERT_TRUE(imap_sync_account(creds(), db(), env()).ok());
    ASSERT_TRUE(db::delete_message(db(), inbox_id(1)).ok()); // found again and fetched
    log_->clear();
    auto found = imap_search("\"žodis\"", creds(), db(), env());
    ASSERT_TRUE(found.ok()) << found.error();
    // The literal's length is in bytes: the word has five letters, but ž takes two bytes, which
    // makes six. The quotes typed around it are not sent.
    EXPECT_THAT(log_->all(), HasSubstr("UID SEARCH CHARSET UTF-8 TEXT {6}"));
    ASSERT_EQ(found->size(), 2u); // the thread of 1 and 2 once, and 3
    // The row deleted above is back, so a hit that is missing locally is fetched and stored, not
    // skipped.
    EXPECT_TRUE(db::get_message(db(), inbox_id(1)).value_or(std::nullopt).has_value());
    log_->clear();
    auto ascii = imap_search("Text 3", creds(), db(), env());
    ASSERT_TRUE(ascii.ok());
    // Plain ASCII needs neither a charset nor a literal, and goes out as a quoted string.
    EXPECT_THAT(log_->all(), HasSubstr("UID SEARCH TEXT \"Text 3\""));
    EXPECT_EQ(ascii->size(), 1u);
}

TEST_F(OpsTest, Probe) {
    // The right password goes first, to show that the refusal below is due to the password and not
    // to the connection.
    EXPECT_TRUE(imap_probe(creds(), env()).ok());
    auto c = creds();
    c.password = "nope";
    EXPECT_THAT(imap_probe(c, env()).error(), StartsWith("Neteisingas vartotojas"));
}

} // namespace
} // namespace brindlet::imap_acc::test
