/*
 * Turns raw mail text into the fake cloud's Gmail message JSON with eml_to_gmail and checks the
 * result from both ends. The table test hands that JSON to gmail::message_from_gmail, the client's
 * own mapping, so fake and client have to agree on one shape. The other tests look at the JSON
 * itself, at the attachment list returned beside it, and at refused input.
 */
#include "fake_cloud/eml_to_gmail.h"
#include "gmail/mapping.h"
#include "util/base64.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace brindlet::fake {
namespace {

// Reads in binary mode so the line ends arrive unchanged. A fixture that cannot be opened gives an
// empty string, which eml_to_gmail refuses, so the test then stops at its ASSERT_TRUE(converted).
std::string fixture(const std::string& name) {
    std::ifstream file(std::filesystem::path(BRINDLET_FIXTURES_DIR) / "mime" / name,
                       std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Encoded words, a folded header and a Date, as other mailers send them.
constexpr const char* kEncoded = "From: =?UTF-8?B?xaBhcsWrbmFz?= <sarunas@y.lt>\r\n"
                                 "To: ona@x.lt\r\n"
                                 "Subject: =?UTF-8?Q?Su=C5=BEinok?=\r\n"
                                 " daugiau\r\n"
                                 "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n"
                                 "Content-Type: text/plain; charset=UTF-8\r\n"
                                 "\r\n"
                                 "Labas   \r\n\r\nrytas\r\n";

TEST(EmlToGmail, MessagesReadBackThroughTheClientsMapping) {
    struct Case {
        const char* name;
        std::string eml;
        const char* from;
        const char* subject;
        const char* text;
        const char* snippet;
        std::vector<std::string> attachments;
        std::int64_t date;
    };
    // In the encoded case the trailing spaces and the blank line stay in the text, while the
    // snippet folds each run of white space to one space and drops it at the end. The expected
    // date is the Date header's 1700000000 seconds times 1000, as internalDate is in milliseconds.
    const Case cases[] = {
        {"plain",
         fixture("plain.eml"),
         "Ona <ona@x.lt>",
         "Re: Susitikimas",
         "Labas,\r\niki pirmadienio.",
         "Labas, iki pirmadienio.",
         {},
         0},
        {"alternative",
         fixture("html.eml"),
         "Ona <ona@x.lt>",
         "Re: Susitikimas",
         "Labas Jonai",
         "Labas Jonai",
         {},
         0},
        {"mixed",
         fixture("mixed.eml"),
         "Ona <ona@x.lt>",
         "Re: Susitikimas",
         "Labas,\r\niki pirmadienio.",
         "Labas, iki pirmadienio.",
         {"ataskaita-ąčę.pdf", "say \"hi\".txt"},
         0},
        {"encoded",
         kEncoded,
         "Šarūnas <sarunas@y.lt>",
         "Sužinok daugiau",
         "Labas   \r\n\r\nrytas\r\n",
         "Labas rytas",
         {},
         1700000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<GmailEml> converted = eml_to_gmail(c.eml, {"m1", "t1", {"INBOX", "UNREAD"}});
        ASSERT_TRUE(converted);
        const nlohmann::json& message = converted->message;
        EXPECT_EQ(message["snippet"], c.snippet);
        // internalDate is a decimal string in the JSON, not a number, so the expected value is
        // turned into text first.
        EXPECT_EQ(message["internalDate"], std::to_string(c.date));
        records::MessageView view = gmail::message_from_gmail(message);
        EXPECT_EQ(view.id, "m1");
        EXPECT_EQ(view.thread_id, "t1");
        EXPECT_TRUE(view.is_unread);
        EXPECT_EQ(view.from_addr, c.from);
        EXPECT_EQ(view.subject, c.subject);
        EXPECT_EQ(view.body_text, c.text);
        std::vector<std::string> names;
        for (const records::Attachment& attachment : view.attachments)
            names.push_back(attachment.filename);
        EXPECT_EQ(names, c.attachments);
        // The names come from the message JSON and the contents from a separate list; both must
        // have the same number of entries.
        ASSERT_EQ(converted->attachments.size(), c.attachments.size());
    }
}

TEST(EmlToGmail, AttachmentsAreServedByIdNotInline) {
    std::optional<GmailEml> converted = eml_to_gmail(fixture("mixed.eml"), {"m1"});
    ASSERT_TRUE(converted);
    const nlohmann::json& pdf = converted->message["payload"]["parts"][1];
    EXPECT_EQ(pdf["partId"], "1");
    EXPECT_EQ(pdf["mimeType"], "application/pdf");
    EXPECT_FALSE(pdf["body"].contains("data"));
    // The size counts decoded bytes: "%PDF-1.4 bytes" is 14 characters, though its Base64 form is
    // longer.
    EXPECT_EQ(pdf["body"]["size"], 14);
    ASSERT_EQ(converted->attachments.front().first, pdf["body"]["attachmentId"]);
    EXPECT_EQ(base64::decode_url(converted->attachments.front().second).value(), "%PDF-1.4 bytes");
    // No thread id was given, so the message gets its own id as the thread id.
    EXPECT_EQ(converted->message["threadId"], "m1");
}

TEST(EmlToGmail, TextThatIsNoMessageIsRefused) {
    EXPECT_FALSE(eml_to_gmail("", {"m1"}));
}

} // namespace
} // namespace brindlet::fake
