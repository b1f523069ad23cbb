/*
 * Runs raw messages through parse_message and prepare_row and checks the resulting row: headers,
 * labels, body text, snippet and attachments. Fixture files cover charsets, a calendar and a
 * nested message, while texts built in the code cover odd header forms, dates and lengths. The
 * last test adds a real database, because resolve_thread looks for stored messages before it
 * derives a thread id.
 */
#include "db/db.h"
#include "db/messages.h"
#include "imap_acc/fill.h"
#include "imap_acc/mime_parse.h"
#include "support/test_folder.h"
#include "util/text.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace brindlet::imap_acc {
namespace {

std::string fixture(const std::string& name) {
    // Binary mode keeps the bytes as they are, which matters for line ends and for fixtures in
    // other charsets.
    std::ifstream in(std::string(BRINDLET_IMAP_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// The numbers 9 and 3 end up in the row's id, as in i:inbox:9:3, and the last argument is the
// arrival time in milliseconds.
records::MessageView row_of(const std::string& bytes, std::string_view role = "inbox",
                            std::vector<std::string> flags = {}) {
    return prepare_row(parse_message(bytes), role, 9, 3, flags, 1700000000000).view;
}

TEST(Fill, PlainFixture) {
    auto m = row_of(fixture("01-plain.eml"), "inbox", {"\\Flagged"});
    EXPECT_EQ(m.id, "i:inbox:9:3");
    EXPECT_EQ(m.from_addr, "Ona Petraitienė <ona@brindlet.test>");
    EXPECT_EQ(m.to_addr, "alice@brindlet.test");
    EXPECT_EQ(m.subject, "Plain hello");
    EXPECT_EQ(m.date, "Tue, 14 Nov 2023 10:15:00 +0200");
    // UNREAD is there because no \Seen flag was passed; \Flagged gives STARRED.
    EXPECT_EQ(m.labels, "INBOX,UNREAD,STARRED");
    EXPECT_TRUE(m.is_unread);
    EXPECT_EQ(m.message_id_header, "<plain-1@brindlet.test>");
    // The arrival time passed in wins over the Date header, which would be 08:15 UTC on that day.
    EXPECT_EQ(m.internal_date, 1700000000000);
    EXPECT_EQ(m.snippet, "Labas, Alice. Šis laiškas yra paprastas tekstas.");
    EXPECT_EQ(m.bulk, "none");
    EXPECT_TRUE(m.attachments.empty());
}

TEST(Fill, HtmlOnlyGivesPlainText) {
    auto m = row_of(fixture("02-html-only.eml"));
    EXPECT_NE(m.body_html.find("<b>HTML</b>"), std::string::npos);
    // The message has no plain part, so body_text is made from the HTML.
    EXPECT_NE(m.body_text.find("Only HTML here."), std::string::npos);
    EXPECT_NE(m.body_text.find("Second paragraph – with a dash."), std::string::npos);
}

TEST(Fill, InlineCalendarBecomesDataInvite) {
    auto m = row_of(fixture("03-calendar.eml"));
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].filename, "invite.ics");
    EXPECT_EQ(m.attachments[0].mime_type, "text/calendar");
    // The invite's id starts with data:, while the attachments in the next test are numbered by
    // position.
    EXPECT_TRUE(m.attachments[0].attachment_id.starts_with("data:"));
    EXPECT_EQ(m.body_text.substr(0, 30), "You are invited to the review.");
}

TEST(Fill, UnnamedNestedMessageIsListedUnderItsSubject) {
    const std::string bytes = fixture("04-rfc822-unnamed.eml");
    auto m = row_of(bytes);
    ASSERT_EQ(m.attachments.size(), 2u);
    EXPECT_EQ(m.attachments[0].attachment_id, "0");
    EXPECT_EQ(m.attachments[0].filename, "The original.eml");
    EXPECT_EQ(m.attachments[0].mime_type, "message/rfc822");
    EXPECT_EQ(m.attachments[1].attachment_id, "1");
    EXPECT_EQ(m.attachments[1].filename, "report.pdf");
    EXPECT_EQ(m.attachments[1].mime_type, "application/pdf");
    // Its text is part of the body, so search finds it.
    EXPECT_NE(m.body_text.find("See the message below."), std::string::npos);
    EXPECT_NE(m.body_text.find("Original text."), std::string::npos);
    // The fetch by position reads the same list.
    auto parsed = parse_message(bytes);
    // An attachment id is an index into this list, so the row and a later parse must agree on
    // order: "1" has to be report.pdf in both.
    ASSERT_EQ(parsed.attachments.size(), 2u);
    EXPECT_TRUE(parsed.attachments[1].content.starts_with("%PDF-1.4"));
    EXPECT_EQ(static_cast<std::int64_t>(parsed.attachments[1].content.size()),
              m.attachments[1].size);
}

TEST(Fill, InvalidUtf8HeaderStaysReadable) {
    auto m = row_of(fixture("05-invalid-utf8-header.eml"));
    // Only the readable start is compared; what the broken bytes turn into is left open.
    EXPECT_TRUE(m.subject.starts_with("Bad "));
    // The unreadable List-Unsubscribe does not count as one.
    EXPECT_EQ(m.bulk, "none");
    EXPECT_EQ(m.body_text.substr(0, 11), "The headers");
}

TEST(Fill, Windows1257) {
    auto m = row_of(fixture("06-windows-1257.eml"));
    EXPECT_EQ(m.from_addr, "Gintarė <gintare@brindlet.test>");
    EXPECT_EQ(m.subject, "Šventės žinutė");
    // The body keeps its CRLF line ends, so the first line is what stands before the first \r.
    EXPECT_EQ(m.body_text.substr(0, m.body_text.find('\r')), "Šiandien žiema, ąčiū už laiką.");
}

TEST(Fill, InlineCases) {
    // One message packs many cases together: an address group, a blank display name, folded
    // References, a plain part of spaces only, doubled brackets around a Content-ID, a reaction
    // part and a part without a Content-Type.
    const std::string text =
        "From: undisclosed-recipients:;\r\n"
        "To: Team: Ann <ann@ex.com>, bob@ex.com;, \"  \" <c@ex.com>\r\n"
        "Subject: =?utf-8?q?Sveiki?=\r\n"
        "Date: Mon, 6 Jan 2025 23:59:01 -0330\r\n"
        "In-Reply-To: <p@ex.com> <q@ex.com>\r\n"
        "References: <r@ex.com>\r\n <p@ex.com>\r\n"
        "List-Id: <team.ex.com>\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\n  \r\n"
        "--b\r\nContent-Type: text/html\r\n\r\n<p>Fallback\xEF\xBF\xBC body</p>\r\n"
        "--b\r\nContent-Type: image/png; name=a.png\r\nContent-ID: <<img1>>\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\niVBORw==\r\n"
        "--b\r\nContent-Type: text/vnd.google.email-reaction+json\r\n"
        "Content-Disposition: inline\r\n\r\n{\"version\":1,\"emoji\":\"\xF0\x9F\x91\x8D\"}\r\n"
        "--b\r\n\r\nno content type here\r\n--b--\r\n";
    const auto m = prepare_row(parse_message(text), "sent", 1, 2, {}, 0).view;
    EXPECT_EQ(m.from_addr, "");
    EXPECT_EQ(m.to_addr, "Ann <ann@ex.com>, bob@ex.com, c@ex.com");
    EXPECT_EQ(m.date, "Mon, 6 Jan 2025 23:59:01 -0330");
    // The arrival time passed is 0, so the header counts: 23:59:01 at -0330 is 03:29:01 UTC on 7
    // January, or 1736220541 s, times 1000.
    EXPECT_EQ(m.internal_date, 1736220541000); // from the Date header
    EXPECT_EQ(m.labels, "SENT");
    // A sent message is not unread, even though no flags were passed.
    EXPECT_FALSE(m.is_unread);
    // Only the first of the two ids is kept.
    EXPECT_EQ(m.in_reply_to, "<p@ex.com>");
    EXPECT_EQ(m.references, "<r@ex.com> <p@ex.com>");
    EXPECT_EQ(m.body_text.find("\xEF\xBF\xBC"), std::string::npos);
    // The plain part is blank, so the text comes from the HTML part, with the U+FFFC character
    // taken out.
    EXPECT_NE(m.body_text.find("Fallback body"), std::string::npos);
    EXPECT_EQ(m.reaction, "\xF0\x9F\x91\x8D");
    EXPECT_EQ(m.bulk, "list");
    // Only the image is listed: the reaction has its own field, and a part without a Content-Type
    // is plain text by the MIME default.
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].attachment_id, "0");
    EXPECT_EQ(m.attachments[0].content_id, "img1");
    // The size is that of the decoded data: iVBORw== holds 4 bytes.
    EXPECT_EQ(m.attachments[0].size, 4);
}

TEST(Fill, DateLineIgnoresTheUserLocale) {
    const char* old_locale = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string saved = old_locale ? old_locale : "C";
    ::setenv("TZ", "Europe/Vilnius", 1);
    ::tzset();
    ASSERT_NE(std::setlocale(LC_ALL, "lt_LT.UTF-8"), nullptr) << "lt_LT.UTF-8 locale missing";
    // Vilnius is at +0300 in July, so formatting in local time would show 11:52:37; the header's
    // own offset must survive.
    auto m = row_of("Date: Tue, 1 Jul 2003 10:52:37 +0200\r\nSubject: x\r\n\r\nbody\r\n");
    // In Vilnius this is already 01:00 on 1 January 2024, so a slip into local time would change
    // even the year.
    auto late = row_of("Date: Sun, 31 Dec 2023 23:00:00 -0000\r\n\r\nbody\r\n");
    std::setlocale(LC_ALL, saved.c_str());
    ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(m.date, "Tue, 1 Jul 2003 10:52:37 +0200");
    EXPECT_EQ(late.date, "Sun, 31 Dec 2023 23:00:00 +0000");
}

TEST(Fill, SnippetIsTwoHundredScalars) {
    std::string body;
    // ž takes two bytes in UTF-8, so a cut at 200 bytes would give fewer than 200 scalars.
    for (int i = 0; i < 150; ++i)
        body += "ž \r\n\t";
    auto m = row_of("Subject: s\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body);
    EXPECT_EQ(text::scalar_length(m.snippet), 200u);
}

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = db::open_db(dir_.path() / "t.db");
        ASSERT_TRUE(opened.ok()) << opened.error();
        db_ = *opened;
    }
    // Only asks for the thread and does not store the row itself; stored messages come from
    // store().
    std::string resolve(const std::string& bytes) {
        auto row = prepare_row(parse_message(bytes), "inbox", 1, 1, {}, 0);
        return db_->with_writer([&](db::Connection& c) { return resolve_thread(c, row); });
    }
    void store(const std::string& mid, const std::string& thread) {
        records::MessageView m;
        m.id = "i:inbox:1:" + mid;
        m.thread_id = thread;
        m.message_id_header = "<" + mid + ">";
        ASSERT_TRUE(db::upsert_message(*db_, m).ok());
    }
    testing::TestFolder dir_;
    db::DbHandle db_;
};

TEST_F(ThreadTest, Resolution) {
    // Nothing stored: the root reference, the Message-ID, or subject|from|INTERNALDATE.
    EXPECT_EQ(resolve("References: <root@example.com> <mid@x>\r\nIn-Reply-To: <mid@x>\r\n"
                      "Message-ID: <c@x>\r\n\r\n"),
              "tf7f0c35ba6b570d0");
    // The reply takes its thread from the parent's id a@b, not from its own c@x, and the parent on
    // the next line gets the same id, so either may arrive first.
    EXPECT_EQ(resolve("In-Reply-To: <a@b>\r\nMessage-ID: <c@x>\r\n\r\n"), "tfd42a84f5894fff5");
    EXPECT_EQ(resolve("Message-ID: <a@b>\r\n\r\n"), "tfd42a84f5894fff5");
    EXPECT_EQ(resolve("Subject: Hello\r\nFrom: Ann <ann@example.com>\r\n\r\n"),
              "ta919bc34deaa5f47");
    // The direct parent wins, then the nearest stored reference.
    store("root@example.com", "t-root");
    store("mid@x", "t-mid");
    // The root is stored as well, so t-mid shows that the parent is asked first.
    EXPECT_EQ(resolve("References: <root@example.com> <gone@x>\r\nIn-Reply-To: <mid@x>\r\n\r\n"),
              "t-mid");
    // gone@x is not stored, so neither the parent nor the last reference helps, and the root's
    // stored thread is used.
    EXPECT_EQ(resolve("References: <root@example.com> <gone@x>\r\nIn-Reply-To: <gone@x>\r\n\r\n"),
              "t-root");
}

} // namespace
} // namespace brindlet::imap_acc
