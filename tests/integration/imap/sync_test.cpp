// Synchronisation against Dovecot: first run, the no-op, new mail, flags, deletions, a new
// UIDVALIDITY, an emptied folder, threads, and batches that are written whole or not at all.
#include "db/labels.h"
#include "db/messages.h"
#include "db/settings.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"
#include "mail/imap_fixture.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

namespace brindlet::imap_acc::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds one CRLF message whose sender, subject, Message-ID and body all carry n. The minute is n
// % 60, so message(100) is dated 10:40 and the Date header stays valid. Each line in extra_headers
// must end with its own CRLF, because the template adds only the blank line that separates headers
// from body.
std::string message(int n, std::string extra_headers = {}) {
    return fmt::format("From: Sender {0} <s{0}@brindlet.test>\r\nTo: me@brindlet.test\r\n"
                       "Subject: Message {0}\r\nDate: Tue, 14 Nov 2023 10:{1:02}:00 +0200\r\n"
                       "Message-ID: <m{0}@brindlet.test>\r\n{2}\r\nBody {0}\r\n",
                       n, n % 60, extra_headers);
}

// The helpers share one server user and one database, so repeated sync() calls in a test are
// successive runs of the same account, each starting from the state the previous one saved.
class SyncTest : public ImapServerTest {
protected:
    void save(const std::string& mailbox, const std::string& text) {
        auto saved = server().save(user_, mailbox, text);
        // A failed ASSERT returns from this helper only; the calling test is marked as failed but
        // carries on.
        ASSERT_TRUE(saved.ok()) << saved.error();
    }
    // Returns (id, labels) pairs for ids that start with the prefix. They sort as text, so uid 10
    // comes before uid 2. A failed read is recorded as a test failure and yields an empty list.
    std::vector<std::pair<std::string, std::string>> rows(const std::string& prefix) {
        auto found = db::messages_by_prefix(db(), prefix);
        EXPECT_TRUE(found.ok());
        auto out = found.value_or({});
        std::sort(out.begin(), out.end());
        return out;
    }
    Result<ImapSyncReport> sync() { return imap_sync_account(creds(), db(), env()); }
};

// Three runs over one mailbox. The counts and uids expected later rest on what the earlier runs
// stored, so the order of the steps matters.
TEST_F(SyncTest, FirstRunThenIncremental) {
    auto seeded = server().seed_fixtures(user_);
    ASSERT_TRUE(seeded.ok()) << seeded.error();
    save("Sent", message(100));

    auto first = sync();
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(first->refetched);
    // A first run fills the store without announcing old mail as new, even though every row is new
    // to the database.
    EXPECT_TRUE(first->new_unread.empty());
    // The extra one is the message saved to Sent.
    EXPECT_EQ(first->changes, seeded->size() + 1);
    const auto state = load_imap_state(db());
    EXPECT_EQ(state.names.at("sent"), "Sent");
    EXPECT_EQ(state.names.at("trash"), "Trash");
    EXPECT_EQ(state.names.at("archive"), "Archyvas");
    // The server numbers a fresh mailbox from 1, so the last uid equals the number of seeded
    // messages.
    EXPECT_EQ(state.folders.at("inbox").last_uid, seeded->size());
    ASSERT_EQ(rows("i:sent:").size(), 1u);
    EXPECT_EQ(rows("i:sent:")[0].second, "SENT");

    // Nothing new: no UID FETCH for new mail, only the flag window.
    log_->clear();
    auto quiet = sync();
    ASSERT_TRUE(quiet.ok()) << quiet.error();
    EXPECT_EQ(quiet->changes, 0u);
    EXPECT_FALSE(quiet->refetched);
    // The closing bracket matters: "(UID)" does not match the "(UID FLAGS)" request expected on
    // the next line.
    EXPECT_THAT(log_->all(), Not(HasSubstr("(UID)")));
    EXPECT_THAT(log_->all(), HasSubstr("(UID FLAGS)"));
    EXPECT_THAT(log_->all(), Not(HasSubstr("u-Secret-7")));

    // New mail, a flag change and a deletion.
    save("INBOX", message(1));
    ASSERT_TRUE(server().flags(user_, "add", "\\Flagged \\Seen", "INBOX", "uid 1").ok());
    ASSERT_TRUE(server().expunge(user_, "INBOX", "uid 2").ok());
    auto next = sync();
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_FALSE(next->refetched);
    ASSERT_EQ(next->new_unread.size(), 1u);
    // Uids are not reused within one validity, so expunging uid 2 does not lower the number given
    // to the new message.
    const auto uid = seeded->size() + 1;
    EXPECT_EQ(next->new_unread[0].id,
              fmt::format("i:inbox:{}:{}", state.folders.at("inbox").validity, uid));
    EXPECT_EQ(next->new_unread[0].subject, "Message 1");
    // One new message, one flag change and one deletion.
    EXPECT_EQ(next->changes, 3u);
    const std::string v = std::to_string(state.folders.at("inbox").validity);
    auto inbox = rows("i:inbox:" + v + ":");
    // One row arrived and one left, so the total is the seeded count again.
    EXPECT_EQ(inbox.size(), seeded->size());
    // The id ending in ":1" sorts first, since it is a prefix of ids such as ":10". \Flagged shows
    // up as STARRED, and \Seen adds no label.
    EXPECT_EQ(inbox[0], std::make_pair("i:inbox:" + v + ":1", std::string("INBOX,STARRED")));
    EXPECT_EQ(load_imap_state(db()).folders.at("inbox").last_uid, uid);
}

TEST_F(SyncTest, NewValidityRebuildsAndEmptiedFolderLosesItsRows) {
    for (int n = 1; n <= 3; ++n)
        save("INBOX", message(n));
    ASSERT_TRUE(sync().ok());
    ASSERT_EQ(rows("i:inbox:").size(), 3u);

    // The messages stay on the server and only the validity changes. Row ids contain the validity,
    // so every stored id is out of date after this.
    ASSERT_TRUE(server().set_uid_validity(user_, "INBOX", 777).ok());
    auto rebuilt = sync();
    ASSERT_TRUE(rebuilt.ok()) << rebuilt.error();
    EXPECT_TRUE(rebuilt->refetched);
    // Mail that is fetched again because of a new validity must not be announced a second time.
    EXPECT_TRUE(rebuilt->new_unread.empty());
    auto inbox = rows("i:inbox:");
    ASSERT_EQ(inbox.size(), 3u);
    for (const auto& [id, labels] : inbox)
        EXPECT_TRUE(id.starts_with("i:inbox:777:")) << id;

    ASSERT_TRUE(server().expunge(user_, "INBOX", "all").ok());
    auto emptied = sync();
    ASSERT_TRUE(emptied.ok()) << emptied.error();
    // Each row removed counts as a change.
    EXPECT_EQ(emptied->changes, 3u);
    EXPECT_TRUE(rows("i:inbox:").empty());
}

// All three messages arrive in one run, so the parent of message 2 cannot have been stored by an
// earlier sync.
TEST_F(SyncTest, AReplyFindsItsParentInTheSameBatch) {
    save("INBOX", message(1));
    save("INBOX",
         message(2, "In-Reply-To: <m1@brindlet.test>\r\nReferences: <m1@brindlet.test>\r\n"));
    // Neither referenced id exists in the store, so this message has to get a thread of its own.
    save("INBOX", message(3, "References: <root-not-stored@x> <m9@x>\r\n"));
    ASSERT_TRUE(sync().ok());
    auto all = db::messages_by_prefix(db(), "i:inbox:");
    ASSERT_TRUE(all.ok());
    // Keyed by subject, because row ids contain a validity that the server chooses.
    std::map<std::string, std::string> thread_of;
    for (const auto& [id, labels] : *all) {
        auto m = db::get_message(db(), id);
        ASSERT_TRUE(m.ok() && *m);
        thread_of[(*m)->subject] = (*m)->thread_id;
    }
    EXPECT_EQ(thread_of["Message 1"], thread_of["Message 2"]);
    EXPECT_NE(thread_of["Message 1"], thread_of["Message 3"]);
}

TEST_F(SyncTest, AFailedBatchLeavesNoneOfItsRowsAndTheOldMark) {
    for (int n = 1; n <= 10; ++n)
        save("INBOX", message(n));
    // The seventh row of the batch fails.
    auto trigger = db().with_writer([](db::Connection& c) {
        // The trigger runs before each insert and also counts rows that are not yet committed. Six
        // rows go in, then the seventh insert sees a count of 6 and aborts.
        return db::exec(c, "CREATE TRIGGER fail_seventh BEFORE INSERT ON messages "
                           "WHEN (SELECT count(*) FROM messages) >= 6 "
                           "BEGIN SELECT RAISE(ABORT, 'injected'); END");
    });
    ASSERT_TRUE(trigger.ok()) << trigger.error();
    auto failed = sync();
    ASSERT_FALSE(failed.ok());
    EXPECT_THAT(failed.error(), HasSubstr("injected"));
    // The six rows already inserted must be rolled back together with the seventh.
    EXPECT_TRUE(rows("i:").empty());
    // No state may be saved after the failure. A mark that had moved forward would make the next
    // run skip mail that was not stored.
    EXPECT_FALSE(db::db_get_setting(db(), "imap_state").has_value());

    ASSERT_TRUE(
        db().with_writer([](db::Connection& c) { return db::exec(c, "DROP TRIGGER fail_seventh"); })
            .ok());
    auto again = sync();
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(rows("i:inbox:").size(), 10u);
    EXPECT_EQ(load_imap_state(db()).folders.at("inbox").last_uid, 10u);
}

TEST_F(SyncTest, SmallBatchesStoreEachMessageOnce) {
    for (int n = 1; n <= 7; ++n)
        save("INBOX", message(n));
    auto session = ImapSession::connect(creds(), env());
    ASSERT_TRUE(session.ok()) << session.error();
    records::State state;
    // The folder is synchronised directly, without the account run, so the test supplies the
    // mailbox name that goes with the "inbox" key.
    state.names = {{"inbox", "INBOX"}};
    ImapSyncReport report;
    // With at most three messages to a batch, seven are written as 3, 3 and 1. The total of 7
    // below shows that none is lost or doubled at a batch edge.
    ASSERT_TRUE(imap_sync_folder(*session, db(), state, "inbox", 200, report, {3, 1 << 20}).ok());
    EXPECT_EQ(report.changes, 7u);
    EXPECT_EQ(rows("i:inbox:").size(), 7u);
    // A FETCH failure still writes what was parsed before it.
    const auto validity = state.folders.at("inbox").validity;
    ASSERT_TRUE(server().expunge(user_, "INBOX", "all").ok());
    ASSERT_TRUE(db::delete_messages_by_prefix(db(), "i:inbox:").ok());
    session->logout();
    // The session has logged out, so the fetch must report an error and not an empty success.
    EXPECT_FALSE(imap_fetch_bodies(*session, db(), "inbox", validity, {1}).ok());
}

// Every column of every row, in id order.
std::vector<std::vector<std::string>> stored_rows(db::Db& store) {
    std::vector<std::vector<std::string>> out;
    auto read = store.with_reader([&](db::Connection& c) {
        // SELECT * brings a newly added column into the comparison by itself, and ordering by id
        // makes the order of insertion irrelevant.
        return db::query(c, "SELECT * FROM messages ORDER BY id", [&](const db::Statement& row) {
            std::vector<std::string> columns;
            // Nulls are written as the text "NULL" so that they differ from empty strings when two
            // stores are compared.
            for (int i = 0; i < row.column_count(); ++i)
                columns.push_back(row.column_is_null(i) ? "NULL" : row.column_text(i));
            out.push_back(std::move(columns));
        });
    });
    EXPECT_TRUE(read.ok()) << read.error();
    return out;
}

// Every (message, column, position, term) of the full-text index.
std::vector<std::string> index_entries(db::Db& store) {
    std::vector<std::string> out;
    // Creating the temp table needs the writer connection, although the index itself is only read.
    auto read = store.with_writer([&](db::Connection& c) -> Status {
        // The vocabulary table lives in temp while the index is in main, so the schema has to be
        // named as the first argument. The instance type gives one row for each occurrence of a
        // term.
        BRINDLET_TRY(db::exec(c, "CREATE VIRTUAL TABLE IF NOT EXISTS temp.vocab USING "
                                 "fts5vocab(main, msg_fts, instance)"));
        // The index knows a message only by rowid, which depends on insertion order. Joining to
        // the message id makes the entries of two databases comparable.
        return db::query(c,
                         "SELECT m.id || ' ' || v.col || ' ' || v.offset || ' ' || v.term FROM "
                         "temp.vocab v JOIN messages m ON m.rowid = v.doc ORDER BY 1",
                         [&](const db::Statement& row) { out.push_back(row.column_text(0)); });
    });
    EXPECT_TRUE(read.ok()) << read.error();
    return out;
}

// The pipelined fetch against its literal twin: the same rows stored and returned, threads
// resolved across chunks and batches alike, and a store failure leaving the same rows.
TEST_F(SyncTest, PipelinedFetchStoresWhatTheLiteralOneStores) {
    auto seeded = server().seed_fixtures(user_);
    ASSERT_TRUE(seeded.ok()) << seeded.error();
    for (int n = 1; n <= 45; ++n) {
        const int parent = n > 1 ? n - 1 : 1;
        // Every third message is a reply to the one before it: message 6 answers 5 and refers to 1
        // and 5. Some of these links cross a batch edge, so parents have to be found there too.
        save("INBOX", message(n, n % 3 == 0 ? fmt::format("In-Reply-To: <m{0}@brindlet.test>\r\n"
                                                          "References: <m1@brindlet.test> "
                                                          "<m{0}@brindlet.test>\r\n",
                                                          parent)
                                            : std::string{}));
    }
    // The second store receives the literal fetch, while both fetches use the same session and the
    // same uid list.
    auto opened = db::open_db(dir_.path() / "literal.db");
    ASSERT_TRUE(opened.ok()) << opened.error();
    db::Db& literal = **opened;
    auto session = ImapSession::connect(creds(), env());
    ASSERT_TRUE(session.ok()) << session.error();
    auto selected = session->select("INBOX");
    ASSERT_TRUE(selected.ok()) << selected.error();
    auto uids = session->uid_search_all();
    ASSERT_TRUE(uids.ok()) << uids.error();
    ASSERT_GT(uids->size(), 40u);
    // Newest first, as a first fetch asks, in batches that end inside fetch chunks.
    std::vector<std::uint32_t> wanted(uids->rbegin(), uids->rend());
    const FetchOptions options{{7, 1 << 20}, std::nullopt};
    const auto validity = selected->uidvalidity;

    auto piped = imap_fetch_bodies(*session, db(), "inbox", validity, wanted, options);
    auto plain = imap_fetch_bodies_literal(*session, literal, "inbox", validity, wanted, options);
    ASSERT_TRUE(piped.ok()) << piped.error();
    ASSERT_TRUE(plain.ok()) << plain.error();
    ASSERT_EQ(piped->size(), plain->size());
    // Compared position by position, so the order of the returned messages has to agree as well as
    // their content.
    for (std::size_t i = 0; i < piped->size(); ++i) {
        EXPECT_EQ((*piped)[i].ref, (*plain)[i].ref);
        EXPECT_EQ((*piped)[i].unread, (*plain)[i].unread);
    }
    EXPECT_EQ(stored_rows(db()), stored_rows(literal));
    // Both fill the full-text index alike.
    EXPECT_EQ(index_entries(db()), index_entries(literal));
    // Two empty results would also compare equal, so these checks make sure that there was
    // something to compare.
    ASSERT_FALSE(index_entries(literal).empty());
    ASSERT_FALSE(stored_rows(literal).empty());

    // The 24th row fails: three batches of seven stay in both stores.
    for (db::Db* store : {&db(), &literal}) {
        // The trigger counts all rows in the table, so both stores must be empty before the
        // failing run.
        ASSERT_TRUE(db::delete_messages_by_prefix(*store, "i:").ok());
        ASSERT_TRUE(store
                        ->with_writer([](db::Connection& c) {
                            // The 24th insert finds 23 rows and aborts. Rows 22 and 23 belong to
                            // the same fourth batch and are rolled back with it, which leaves 3 *
                            // 7 = 21.
                            return db::exec(c, "CREATE TRIGGER fail_late BEFORE INSERT ON messages "
                                               "WHEN (SELECT count(*) FROM messages) >= 23 "
                                               "BEGIN SELECT RAISE(ABORT, 'injected'); END");
                        })
                        .ok());
    }
    auto piped_failed = imap_fetch_bodies(*session, db(), "inbox", validity, wanted, options);
    auto plain_failed =
        imap_fetch_bodies_literal(*session, literal, "inbox", validity, wanted, options);
    ASSERT_FALSE(piped_failed.ok());
    ASSERT_FALSE(plain_failed.ok());
    EXPECT_EQ(piped_failed.error(), plain_failed.error());
    EXPECT_EQ(stored_rows(db()).size(), 21u);
    EXPECT_EQ(stored_rows(db()), stored_rows(literal));
    // The session is still usable after the helpers stopped.
    EXPECT_TRUE(session->uid_fetch({wanted.front()}, FetchItems::flags).ok());
    session->logout();
}

// A folder that cannot be opened is passed over, but a missing inbox makes the whole run fail.
TEST_F(SyncTest, OnlyTheInboxFailsTheRun) {
    save("INBOX", message(1));
    records::State broken;
    broken.names = {{"inbox", "INBOX"}, {"trash", "No Such Folder"}, {"sent", "Sent"}};
    // Writing the state by hand makes the run use these mailbox names, including the one that does
    // not exist on the server.
    ASSERT_TRUE(db::db_set_setting(db(), "imap_state", records::write(broken)).ok());
    auto done = sync();
    ASSERT_TRUE(done.ok()) << done.error();
    auto state = load_imap_state(db());
    EXPECT_TRUE(state.folders.contains("inbox"));
    EXPECT_TRUE(state.folders.contains("sent"));
    // The skipped folder gets no entry, so no mark is recorded for mail that was not read.
    EXPECT_FALSE(state.folders.contains("trash"));

    // This object holds names only, so saving it again also drops the folder marks left by the run
    // above.
    broken.names["inbox"] = "Missing Inbox";
    ASSERT_TRUE(db::db_set_setting(db(), "imap_state", records::write(broken)).ok());
    auto failed = sync();
    ASSERT_FALSE(failed.ok());
    EXPECT_THAT(failed.error(), ::testing::StartsWith("IMAP klaida: "));
}

} // namespace
} // namespace brindlet::imap_acc::test
