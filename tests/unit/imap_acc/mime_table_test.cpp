// The MIME case table through the IMAP reader alone (parser and row), and the Date forms.
#include "imap_acc/fill.h"
#include "imap_acc/mime_parse.h"
#include "support/fixtures/mime_cases.h"

#include <gtest/gtest.h>

namespace brindlet::imap_acc {
namespace {

// Runs the shared cases through parse_message and prepare_row, then compares the finished row with
// the fields the case expects. Cases not marked for IMAP are passed over.
TEST(MimeTable, EveryFieldOfEveryCase) {
    for (const mime_cases::Case& c : mime_cases::cases()) {
        if (!c.imap)
            continue;
        // The expectations below don't say which case they belong to, so the trace adds its name
        // to their failures.
        SCOPED_TRACE(c.name);
        const ParsedMessage parsed = parse_message(c.eml);
        const records::MessageView m = prepare_row(parsed, "inbox", 1, 1, {}, 0).view;
        EXPECT_EQ(m.subject, c.subject);
        EXPECT_EQ(m.from_addr, c.from);
        EXPECT_EQ(m.to_addr, c.to);
        EXPECT_EQ(m.date, c.date);
        EXPECT_EQ(m.body_text, c.text);
        EXPECT_EQ(m.body_html, c.html);
        // The loop below indexes both lists with one counter, so unequal lengths must stop here.
        // ASSERT leaves the whole test, and the cases after this one then don't run.
        ASSERT_EQ(m.attachments.size(), c.attachments.size());
        for (std::size_t i = 0; i < c.attachments.size(); ++i) {
            const auto& want = c.attachments[i];
            EXPECT_EQ(m.attachments[i].filename, want.filename);
            EXPECT_EQ(m.attachments[i].mime_type, want.mime_type);
            // Size means the decoded bytes, not the length of the encoded part in the message.
            EXPECT_EQ(m.attachments[i].size, static_cast<std::int64_t>(want.bytes.size()));
            // The fetch by position reads the same list.
            const std::size_t position = std::stoul(m.attachments[i].attachment_id);
            // The id is a decimal index into parsed.attachments, so "0" names the first entry. It
            // is checked against the list before it is used.
            ASSERT_LT(position, parsed.attachments.size());
            EXPECT_EQ(parsed.attachments[position].content, want.bytes);
        }
    }
}

// Dates are rewritten to one form: weekday, day without a leading zero, four-digit year, seconds
// and numeric zone. "01 Jan 2001 00:01+0000" thus gains "Mon,", loses the zero and gets ":00". The
// sender's zone is kept, not converted to UTC.
TEST(MimeTable, DateForms) {
    struct Case {
        const char* header;
        const char* row; // empty: unreadable
    };
    const Case cases[] = {
        {"Tue, 1 Jul 2003 10:52:37 +0200", "Tue, 1 Jul 2003 10:52:37 +0200"},
        {"Tue, 01 Jul 2003 10:52:37 +0200", "Tue, 1 Jul 2003 10:52:37 +0200"},
        {"1 Jul 2003 10:52:37 +0200", "Tue, 1 Jul 2003 10:52:37 +0200"},
        {"Tue, 1 Jul 2003 10:52 +0200", "Tue, 1 Jul 2003 10:52:00 +0200"},
        {"Tue, 1 Jul 2003 10:52:37 -0330", "Tue, 1 Jul 2003 10:52:37 -0330"},
        {"Tue, 1 Jul 2003 10:52:37 GMT", "Tue, 1 Jul 2003 10:52:37 +0000"},
        {"Tue, 1 Jul 2003 10:52:37 EDT", "Tue, 1 Jul 2003 10:52:37 -0400"},
        {"Tue, 1 Jul 2003 10:52:37 +0200 (EET)", "Tue, 1 Jul 2003 10:52:37 +0200"},
        {"Tue,  1 Jul 03 10:52:37 +0200", "Tue, 1 Jul 2003 10:52:37 +0200"},
        {"01 Jan 2001 00:01+0000", "Mon, 1 Jan 2001 00:01:00 +0000"},
        {"01 Jan 2001 00:01:30+0100", "Mon, 1 Jan 2001 00:01:30 +0100"},
        {"Mon, 1 Jan 2001 23:59:59GMT", "Mon, 1 Jan 2001 23:59:59 +0000"},
        {"not a date", ""},
    };
    for (const Case& c : cases) {
        // The smallest message that carries the header: one header line, the blank line that ends
        // the headers, and a short body.
        const auto m =
            prepare_row(parse_message(std::string("Date: ") + c.header + "\r\n\r\nx\r\n"), "inbox",
                        1, 1, {}, 0)
                .view;
        // Several headers share one expected row, so a failure prints the header to tell them
        // apart.
        EXPECT_EQ(m.date, c.row) << c.header;
    }
}

} // namespace
} // namespace brindlet::imap_acc
