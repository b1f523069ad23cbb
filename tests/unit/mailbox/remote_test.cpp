// Opening threads, older pages and server search against the fake Gmail.
#include "cmd/mail/fill.h"
#include "cmd/mail/open.h"
#include "cmd/mail/search.h"
#include "db/labels.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"
#include "gmail/request.h"
#include "unit/mailbox/mailbox_fixture.h"
#include "util/http.h"
#include "util/runtime.h"

#include <gtest/gtest.h>

namespace brindlet::cmd::mail {
namespace {

using Labels = std::vector<std::string>;

// A query key's decoded value in a raw request target.
std::optional<std::string> param(const std::string& target, const std::string& key) {
    auto at = target.find(key + "=");
    // The key must start a parameter. For "q" in "?seq=1&q=x" the first "q=" is the tail of
    // "seq=", preceded by "e", so the search moves on to the one after "&".
    while (at != std::string::npos && at > 0 && target[at - 1] != '?' && target[at - 1] != '&')
        at = target.find(key + "=", at + 1);
    if (at == std::string::npos)
        return std::nullopt;
    std::string raw = target.substr(at + key.size() + 1);
    // For the last parameter find() gives npos, and substr then keeps the whole rest.
    raw = raw.substr(0, raw.find('&'));
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // "%3A" becomes ":"; the two extra steps plus the loop's own pass the whole escape. An
        // escape without both digits is copied as it stands.
        if (raw[i] == '%' && i + 2 < raw.size()) {
            out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += raw[i] == '+' ? ' ' : raw[i];
        }
    }
    return out;
}

// Runs the real GmailApi and HTTP client against a fake server, with rows kept in the main
// database. on_server() fills only the server and store() only the database, so a test can make
// the two sides disagree and see which one wins.
class GmailRemote : public testing::MailboxFixture {
protected:
    GmailRemote() {
        // The slot reads `offline` at each call, so a test can go offline and come back midway. A
        // token failure of kind network stands for the lost connection.
        state->mailbox.google_token = [this](const std::string&) -> Result<std::string> {
            if (offline)
                return fail("Nepavyko prisijungti", ErrorKind::network);
            return std::string("test-token");
        };
    }

    void on_server(const std::string& id, const std::string& thread, const Labels& labels,
                   std::int64_t at, const std::string& text = "Labas") {
        fake::SeedMessage seed{id, thread, labels};
        seed.internal_date = at;
        seed.text = text;
        cloud.gmail().add_message(fake::gmail_message(seed));
    }
    std::string stored_labels(const std::string& id) {
        return db::join_labels(db::message_labels(*state->main_db, id));
    }
    std::vector<fake::RecordedRequest> calls(const std::string& route) const {
        return cloud.requests_of(fake::gmail_route(route));
    }
    Result<std::vector<records::MessageView>> open(const std::string& thread, bool mark) {
        return open_thread(ctx(), api, thread, mark);
    }
    std::vector<std::string> ids_of(const std::vector<records::MessageView>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows)
            out.push_back(row.id);
        return out;
    }

    // Members are built in this order: the cloud must exist before its base address is read, and
    // client and runtime before the api that is given them.
    fake::FakeCloud cloud;
    ManualClock clock;
    Runtime runtime{RuntimeOptions{2, 16, &clock}};
    http::Client client;
    gmail::GmailApi api{cloud.gmail_base(), client, runtime};
    bool offline = false;
};

TEST_F(GmailRemote, OpenMarksReadUnlessTold) {
    // With the mark one modify call goes out and UNREAD disappears from the answered row and from
    // the server. Without it nothing is sent and both keep it.
    struct Case {
        bool mark;
        const char* labels;
        std::size_t modifies;
    } cases[] = {{true, "INBOX", 1}, {false, "INBOX,UNREAD", 0}};
    int n = 0;
    for (const auto& c : cases) {
        // A thread of its own for each case, since the first case leaves its message read.
        const std::string thread = "t" + std::to_string(n++);
        on_server(thread + "a", thread, {"INBOX", "UNREAD"}, 1000);
        store("main", testing::mail(thread + "a", thread, 1000, "INBOX,UNREAD"));
        // Drops what was recorded so far, so that the modify calls counted below belong to this
        // case.
        cloud.clear_requests();
        auto rows = open(thread, c.mark);
        ASSERT_TRUE(rows) << rows.error();
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ(rows->front().labels, c.labels);
        EXPECT_EQ(rows->front().is_unread, !c.mark);
        EXPECT_EQ(calls("POST /threads/{id}/modify").size(), c.modifies);
        auto server = cloud.gmail().message(thread + "a");
        EXPECT_EQ((*server)["labelIds"].dump().find("UNREAD") == std::string::npos, c.mark);
    }
}

TEST_F(GmailRemote, OpenSendsTheSecondMarkForServerUnread) {
    on_server("a", "t", {"INBOX", "UNREAD"}, 1000);
    // The stored row is already read while the server still has it unread. Opening must notice
    // that from the fetched thread, send the mark once, and not bring UNREAD back into the
    // database.
    store("main", testing::mail("a", "t", 1000, "INBOX"));
    auto rows = open("t", true);
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(calls("POST /threads/{id}/modify").size(), 1u);
    EXPECT_EQ(stored_labels("a"), "INBOX");
    EXPECT_EQ((*cloud.gmail().message("a"))["labelIds"], nlohmann::json::array({"INBOX"}));
}

TEST_F(GmailRemote, OpenDropsWhatTheServerDeleted) {
    on_server("a", "t", {"INBOX"}, 1000);
    store("main", testing::mail("a", "t", 1000));
    // Only the database knows "b"; as the server's thread comes back without it, the row is
    // deleted.
    store("main", testing::mail("b", "t", 2000));
    auto rows = open("t", true);
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(ids_of(*rows), std::vector<std::string>{"a"});

    // An empty thread from the server deletes nothing.
    store("main", testing::mail("c", "u", 1000));
    // The count of 1 scripts a single reply. An answer with no messages must not be taken as "all
    // deleted", or "c" would be lost.
    cloud.script(fake::gmail_route("GET /threads/{id}"), 1,
                 fake::Reply{200, R"({"id":"u","messages":[]})"});
    rows = open("u", true);
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(ids_of(*rows), std::vector<std::string>{"c"});
}

TEST_F(GmailRemote, OpenOfflineAnswersTheStoredRows) {
    store("main", testing::mail("a", "t", 1000, "INBOX,UNREAD"));
    offline = true;
    auto rows = open("t", true);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    // Still unread although the mark was asked for: with no token no request leaves, and the
    // stored state is answered unchanged.
    EXPECT_TRUE(rows->front().is_unread);
    EXPECT_TRUE(cloud.requests().empty());

    offline = false;
    // A server error on the thread read falls back to the stored rows just as a missing token
    // does.
    cloud.script(fake::gmail_route("GET /threads/{id}"), 1, fake::Reply{500, "{}"});
    rows = open("t", false);
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_TRUE(rows->front().is_unread);
}

TEST_F(GmailRemote, FillQueries) {
    // The cursor is in milliseconds and the query in seconds: 1700000000999 gives
    // before:1700000000, and -1 gives before:0. A label travels in labelIds instead of q, so
    // without a cursor that request has no q at all.
    struct Case {
        const char* folder;
        std::optional<std::int64_t> before;
        std::optional<std::string> q;
        std::optional<std::string> label;
    } cases[] = {
        {"all", std::nullopt, "-in:trash -in:spam -in:drafts", std::nullopt},
        {"unread", 1700000000999, "in:inbox before:1700000000", std::nullopt},
        {"inbox", -1, "in:inbox before:0", std::nullopt},
        {"label:Label_3", std::nullopt, std::nullopt, "Label_3"},
        {"label:Label_3", 5000, "before:5", "Label_3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        cloud.clear_requests();
        ASSERT_TRUE(fill_folder(ctx(), api, c.folder, c.before));
        auto listed = calls("GET /messages");
        ASSERT_EQ(listed.size(), 1u);
        const std::string& target = listed[0].target;
        EXPECT_EQ(param(target, "q"), c.q) << target;
        EXPECT_EQ(param(target, "labelIds"), c.label) << target;
    }
    // These folders have no query on the server: the answer is zero stored and no request is sent.
    for (const char* folder : {"snoozed", "scheduled", "project:1", "cat:info"}) {
        cloud.clear_requests();
        auto none = fill_folder(ctx(), api, folder, std::nullopt);
        ASSERT_TRUE(none);
        EXPECT_EQ(*none, 0);
        EXPECT_TRUE(cloud.requests().empty()) << folder;
    }
}

TEST_F(GmailRemote, FillStoresOnePageOfTheMissing) {
    for (int i = 0; i < 120; ++i)
        on_server("m" + std::to_string(i), "t" + std::to_string(i), {"INBOX"}, 1000 + i);
    for (int i = 119; i >= 110; --i)
        store("main", testing::mail("m" + std::to_string(i), "t" + std::to_string(i), 1000 + i));
    auto stored = fill_folder(ctx(), api, "inbox", std::nullopt);
    ASSERT_TRUE(stored) << stored.error();
    // The page lists the 50 newest, m119 down to m70. Ten of them are stored already, which leaves
    // 40 to fetch, and m69 is the first one beyond the page.
    EXPECT_EQ(*stored, 40);
    EXPECT_TRUE(db::message_exists(*state->main_db, "m70"));
    EXPECT_FALSE(db::message_exists(*state->main_db, "m69"));
}

TEST_F(GmailRemote, SearchPagesInTheServersOrder) {
    for (int i = 0; i < 60; ++i)
        on_server("s" + std::to_string(i), "st" + std::to_string(i), {"INBOX"}, 1000 + i,
                  "body only raktazodis");
    // The newest message of all, but without the searched word; if it were matched it would head
    // the first page.
    on_server("other", "other", {"INBOX"}, 5000);
    // 12 of the first page's threads are stored already.
    for (int i = 59; i >= 48; --i)
        store("main", testing::mail("s" + std::to_string(i), "st" + std::to_string(i), 1000 + i));
    cloud.reset_peak();
    std::optional<std::string> page;
    std::vector<std::size_t> sizes;
    std::vector<std::string> order;
    do {
        auto found = search_remote(ctx(), api, "raktazodis", page);
        ASSERT_TRUE(found) << found.error();
        sizes.push_back(found->items.size());
        for (const auto& row : found->items)
            order.push_back(row.thread_id);
        // The token of one answer asks for the next page, and its absence ends the search. The
        // bound of five pages stops the loop if a token kept coming back.
        page = found->next_page;
    } while (page && sizes.size() < 5);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{25, 25, 10}));
    ASSERT_EQ(order.size(), 60u);
    // Newest first across page borders, st59 down to st0, although stored and fetched threads are
    // mixed in the first page.
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], "st" + std::to_string(59 - i));
    // Thread fetches run side by side, at most ten at a time. reset_peak() above keeps earlier
    // traffic out of this figure.
    EXPECT_LE(cloud.peak_in_flight(), 10);
    // 60 matches less the 12 threads already in the database.
    EXPECT_EQ(calls("GET /threads/{id}").size(), 48u);
    const auto first = calls("GET /threads").front().target;
    EXPECT_LT(first.find("q="), first.find("maxResults=25"));
}

TEST_F(GmailRemote, SearchLeavesOutThreadsThatCannotBeFetched) {
    on_server("a", "ta", {"INBOX"}, 2000, "zodis");
    on_server("b", "tb", {"INBOX"}, 1000, "zodis");
    // The last argument limits the failure to requests for "ta"; "tb" is answered as usual. One
    // thread that fails is left out and does not fail the search.
    cloud.script(fake::gmail_route("GET /threads/{id}"), 1, fake::Reply{500, "{}"}, "ta");
    auto found = search_remote(ctx(), api, "zodis", std::nullopt);
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->items.size(), 1u);
    EXPECT_EQ(found->items[0].thread_id, "tb");
    EXPECT_FALSE(found->next_page);
}

} // namespace
} // namespace brindlet::cmd::mail
