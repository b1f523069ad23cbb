/*
 * Checks outgoing mail twice over: build_mime and build_reaction_mime must give the exact bytes of
 * a golden file, and GMime must read those bytes back as the intended tree of parts. Exact bytes
 * are possible only because each build gets a fresh counting_random, so boundaries and content ids
 * repeat. Most tests start from reply_base and change the fields they care about. The later ones
 * cover header injection through each input field and the small encoding and folding helpers.
 */
#include "gmail/mime.h"
#include "support/gmime_reader.h"
#include "util/base64.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace brindlet::gmail {
namespace {

// The same byte sequence on every run, so boundaries and content ids are fixed.
RandomFill counting_random() {
    // The counter sits behind a shared pointer so that copies of the callable go on with one
    // sequence. The first byte is 1, and after 255 it wraps to 0.
    auto next = std::make_shared<unsigned char>(0);
    return [next](void* buffer, std::size_t size) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = ++*next;
    };
}

// The length is explicit because the data holds NUL bytes, and construction from the bare literal
// would stop after the first 8 bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR-pixel", 23);
const std::string kGif = "GIF89a-tiny-image";

std::string data_url(std::string_view type, std::string_view bytes) {
    return "data:" + std::string(type) + ";base64," + base64::encode(bytes);
}

// The text ends in spaces and a newline, and the replied-to id is not yet in the references, so
// trimming and extending the chain both show in the output.
MimeInput reply_base() {
    MimeInput in;
    in.to = "Jonas <jonas@y.lt>";
    in.subject = "Re: Susitikimas";
    in.text = "Labas,\niki pirmadienio.  \n";
    in.in_reply_to = "<a1@y.lt>";
    in.references = "<r0@y.lt>";
    return in;
}

const std::vector<std::string> kLead = {"From: Ona <ona@x.lt>"};

std::string fixture_text(std::string_view name) {
    // Binary mode keeps the CRLF line ends as they are. A file that cannot be opened yields an
    // empty string, so the comparison fails instead of throwing.
    std::ifstream file(std::filesystem::path(BRINDLET_FIXTURES_DIR) / "mime" / name,
                       std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Compares with the golden file; BRINDLET_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(std::string_view name, const std::string& message) {
    if (std::getenv("BRINDLET_UPDATE_GOLDEN") != nullptr) {
        // The stream is a temporary that closes at the end of this statement, so the comparison
        // below already reads the new content.
        std::ofstream(std::filesystem::path(BRINDLET_FIXTURES_DIR) / "mime" / name,
                      std::ios::binary)
            << message;
    }
    EXPECT_EQ(message, fixture_text(name)) << name;
}

using gmime::content_of;
using gmime::Parsed;
using gmime::type_of;

GMimeObject* child(GMimeObject* object, int index) {
    // The object must be a multipart. The returned part still belongs to its parent, so callers do
    // not release it.
    return g_mime_multipart_get_part(GMIME_MULTIPART(object), index);
}

int child_count(GMimeObject* object) {
    return g_mime_multipart_get_count(GMIME_MULTIPART(object));
}

std::string subject_of(const Parsed& parsed) {
    // GMime returns null when there is no subject, and a std::string must not be built from null.
    const char* subject = g_mime_message_get_subject(parsed.message);
    return subject == nullptr ? "" : subject;
}

void collect_header_names(GMimeObject* object, std::vector<std::string>& names) {
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    for (int i = 0; i < g_mime_header_list_get_count(list); ++i)
        names.emplace_back(g_mime_header_get_name(g_mime_header_list_get_header_at(list, i)));
    // Headers of the object come first, then those of its children, at any depth. Only multiparts
    // are entered, so a header added to an attachment is found too.
    if (GMIME_IS_MULTIPART(object)) {
        for (int i = 0; i < child_count(object); ++i)
            collect_header_names(child(object, i), names);
    }
}

TEST(MimeGolden, PlainText) {
    std::string message = build_mime(reply_base(), kLead, counting_random());
    expect_golden("plain.eml", message);
    Parsed parsed(message);
    ASSERT_NE(parsed.message, nullptr);
    EXPECT_EQ(type_of(parsed.root()), "text/plain");
    // The trailing spaces and newline are gone, and the inner newline is sent as CRLF.
    EXPECT_EQ(content_of(parsed.root()), "Labas,\r\niki pirmadienio.");
    EXPECT_EQ(subject_of(parsed), "Re: Susitikimas");
    // The id being replied to is appended after the existing references, which keeps the thread in
    // order.
    EXPECT_STREQ(g_mime_object_get_header(GMIME_OBJECT(parsed.message), "References"),
                 "<r0@y.lt> <a1@y.lt>");
}

TEST(MimeGolden, LinkMakesAlternative) {
    MimeInput in = reply_base();
    // A link in the text is what turns a single text/plain into an alternative with HTML.
    in.text = "Žiūrėk https://x.lt/darbotvarke.\nIki";
    in.subject = "Darbotvarkė";
    std::string message = build_mime(in, kLead, counting_random());
    expect_golden("link.eml", message);
    Parsed parsed(message);
    ASSERT_EQ(type_of(parsed.root()), "multipart/alternative");
    ASSERT_EQ(child_count(parsed.root()), 2);
    EXPECT_EQ(content_of(child(parsed.root(), 0)), "Žiūrėk https://x.lt/darbotvarke.\r\nIki");
    // The full stop stays outside the anchor, and the newline that is CRLF in the plain part
    // becomes a br here.
    EXPECT_EQ(content_of(child(parsed.root(), 1)),
              "<div dir=\"ltr\">Žiūrėk <a href=\"https://x.lt/darbotvarke\">"
              "https://x.lt/darbotvarke</a>.<br>Iki</div>");
    EXPECT_EQ(subject_of(parsed), "Darbotvarkė");
}

TEST(MimeGolden, GivenHtml) {
    MimeInput in = reply_base();
    in.in_reply_to.clear();
    in.text = "Labas Jonai";
    // HTML supplied by the caller is trimmed at both ends and wrapped in the div, but the newline
    // inside it is left alone.
    in.html = "  <p>Labas\n<b>Jonai</b></p>\n";
    std::string message = build_mime(in, kLead, counting_random());
    expect_golden("html.eml", message);
    Parsed parsed(message);
    ASSERT_EQ(type_of(parsed.root()), "multipart/alternative");
    EXPECT_EQ(content_of(child(parsed.root(), 1)),
              "<div dir=\"ltr\"><p>Labas\n<b>Jonai</b></p></div>");
    // An empty in_reply_to leaves the header out rather than writing it empty.
    EXPECT_EQ(g_mime_object_get_header(GMIME_OBJECT(parsed.message), "In-Reply-To"), nullptr);
}

TEST(MimeGolden, SignatureQuoteAndTwoImages) {
    MimeInput in = reply_base();
    in.text = "Štai planas: [[img1]]\nIki";
    // The marker ties the text to the image: the plain part shows "[planas.gif]" in its place, the
    // HTML part an img of width 320.
    in.inline_images = {{"[[img1]]", "planas.gif", data_url("image/gif", kGif), 320}};
    in.signature_html = "<b>Ona</b><br><img src=\"" + data_url("image/png", kPng) + "\">";
    in.quote_html = "<blockquote>Senas laiškas</blockquote>";
    in.quote_text = "> Senas laiškas\n";
    std::string message = build_mime(in, kLead, counting_random());
    expect_golden("signature.eml", message);

    Parsed parsed(message);
    GMimeObject* related = parsed.root();
    ASSERT_EQ(type_of(related), "multipart/related");
    ASSERT_EQ(child_count(related), 3);
    GMimeObject* alternative = child(related, 0);
    ASSERT_EQ(type_of(alternative), "multipart/alternative");
    // Body, signature and quote are joined by blank lines. The signature is reduced to its text,
    // and its picture leaves nothing behind.
    EXPECT_EQ(content_of(child(alternative, 0)),
              "Štai planas: [planas.gif]\r\nIki\r\n\r\nOna\r\n\r\n> Senas laiškas");
    std::string html = content_of(child(alternative, 1));
    // The last image of the document (the signature's) is treated first, as n = 0.
    GMimeObject* png = child(related, 1);
    GMimeObject* gif = child(related, 2);
    EXPECT_EQ(type_of(png), "image/png");
    EXPECT_EQ(content_of(png), kPng);
    EXPECT_EQ(content_of(gif), kGif);
    std::string png_id = g_mime_part_get_content_id(GMIME_PART(png));
    std::string gif_id = g_mime_part_get_content_id(GMIME_PART(gif));
    EXPECT_TRUE(png_id.starts_with("sig0.") && png_id.ends_with("@brindlet")) << png_id;
    EXPECT_TRUE(gif_id.starts_with("sig1.")) << gif_id;
    // The src must carry the same id as the part's Content-ID, or a mail reader could not match
    // the picture to its place.
    EXPECT_NE(html.find("src=\"cid:" + png_id + "\""), std::string::npos);
    EXPECT_NE(html.find("src=\"cid:" + gif_id + "\" alt=\"planas.gif\" width=\"320\""),
              std::string::npos);
}

TEST(MimeGolden, MixedWithFileNames) {
    MimeInput in = reply_base();
    // One name needs percent-encoding for its letters, the other needs escaping for its quotes.
    in.attachments = {{"ataskaita-ąčę.pdf", "application/pdf", "%PDF-1.4 bytes"},
                      {"say \"hi\".txt", "text/plain", "hi"}};
    std::string message = build_mime(in, kLead, counting_random());
    expect_golden("mixed.eml", message);

    Parsed parsed(message);
    GMimeObject* mixed = parsed.root();
    ASSERT_EQ(type_of(mixed), "multipart/mixed");
    ASSERT_EQ(child_count(mixed), 3);
    EXPECT_EQ(type_of(child(mixed, 0)), "text/plain");
    EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(child(mixed, 1))), "ataskaita-ąčę.pdf");
    EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(child(mixed, 2))), "say \"hi\".txt");
    EXPECT_EQ(content_of(child(mixed, 1)), "%PDF-1.4 bytes");
    // Each UTF-8 byte is encoded separately, so "ą" becomes %C4%85. GMime decodes it back to the
    // same name above.
    EXPECT_NE(message.find("filename*=UTF-8''ataskaita-%C4%85%C4%8D%C4%99.pdf"), std::string::npos);
    EXPECT_NE(message.find("name=\"say \\\"hi\\\".txt\""), std::string::npos);
}

TEST(MimeGolden, Reaction) {
    std::string message = build_reaction_mime(kLead, "jonas@y.lt", "Re: Planas", "<a1@y.lt>", "",
                                              "👍", "👍", counting_random());
    expect_golden("reaction.eml", message);
    Parsed parsed(message);
    ASSERT_EQ(type_of(parsed.root()), "multipart/alternative");
    ASSERT_EQ(child_count(parsed.root()), 3);
    EXPECT_EQ(type_of(child(parsed.root(), 1)), "text/vnd.google.email-reaction+json");
    // The JSON is compared as text, so the key order and the lack of spaces are part of the check.
    EXPECT_EQ(content_of(child(parsed.root(), 1)), "{\"emoji\":\"👍\",\"version\":1}");
    EXPECT_EQ(content_of(child(parsed.root(), 2)), "<p>👍</p>");
}

TEST(MimeHeaders, NoValueAddsAHeader) {
    // Written out unchanged, each line break here would end the current header and start a new
    // one.
    const std::string evil = "x\r\nX-Evil: 1\nBcc: spy@z.lt";
    struct Case {
        const char* what;
        std::function<std::string()> build;
    };
    auto with = [](auto change) {
        // The change is captured by value because the returned builder runs after this call has
        // ended. The changes themselves refer to the evil string, which lives until the end of the
        // test.
        return [change] {
            MimeInput in = reply_base();
            change(in);
            return build_mime(in, kLead, counting_random());
        };
    };
    const Case cases[] = {
        {"lead line",
         [&] {
             return build_mime(reply_base(), {"From: a@x.lt" + evil}, counting_random());
         }},
        {"to", with([&](MimeInput& in) { in.to = "b@y.lt" + evil; })},
        {"cc", with([&](MimeInput& in) { in.cc = evil; })},
        {"subject", with([&](MimeInput& in) { in.subject = evil; })},
        {"in-reply-to", with([&](MimeInput& in) { in.in_reply_to = evil; })},
        {"references", with([&](MimeInput& in) { in.references = evil; })},
        {"file name", with([&](MimeInput& in) {
             in.attachments = {{"a" + evil, "text/plain", "x"}};
         })},
        {"media type", with([&](MimeInput& in) {
             in.attachments = {{"a.txt", "text/plain" + evil, "x"}};
         })},
        {"image type", with([&](MimeInput& in) {
             // The media type inside a data URL also reaches a part header, so it needs the same
             // check as an attachment's type.
             in.signature_html = "<img src=\"data:image/png" + evil + ";base64,AAAA\">";
         })},
        {"reaction",
         [&] {
             return build_reaction_mime(kLead, "b@y.lt" + evil, evil, evil, evil, "👍", "👍",
                                        counting_random());
         }},
    };
    for (const Case& c : cases) {
        std::string message = c.build();
        Parsed parsed(message);
        ASSERT_NE(parsed.message, nullptr) << c.what;
        std::vector<std::string> names;
        // The text of the value may still appear inside another header. What must not exist is a
        // header of that name, in the message or in any part.
        collect_header_names(GMIME_OBJECT(parsed.message), names);
        for (const std::string& name : names) {
            EXPECT_NE(name, "X-Evil") << c.what;
            EXPECT_NE(name, "Bcc") << c.what;
        }
    }
}

TEST(MimeHelpers, AddressesAndNames) {
    // A semicolon between addresses becomes a comma, while the comma inside the quoted name is not
    // taken as a separator. The name outside ASCII becomes a base64 encoded word.
    EXPECT_EQ(normalize_address_list("\"Jonas, J.\" <j@y.lt>; Ąžuolas <a@y.lt>"),
              "\"Jonas, J.\" <j@y.lt>, =?UTF-8?B?xITFvnVvbGFz?= <a@y.lt>");
    EXPECT_EQ(format_address("Jonas, J.", "j@y.lt"), "\"Jonas, J.\" <j@y.lt>");
    // A blank name gives the bare address. Quotes inside a name are removed rather than escaped.
    EXPECT_EQ(format_address("  ", "j@y.lt"), "j@y.lt");
    EXPECT_EQ(format_address("Ona \"O\"", "o@y.lt"), "Ona O <o@y.lt>");
    EXPECT_EQ(mime_type_for_extension("archive.tar.gz"), "application/octet-stream");
    EXPECT_EQ(mime_type_for_extension("REPORT.PDF"), "application/pdf");
    // A bare extension without a dot is accepted as well as a file name, and an unknown one falls
    // back to octet-stream.
    EXPECT_EQ(mime_type_for_extension("pdf"), "application/pdf");
    EXPECT_EQ(mime_type_for_extension("README"), "application/octet-stream");
    EXPECT_EQ(percent_encode("a b~ą"), "a%20b~%C4%85");
    EXPECT_EQ(encode_header_word("a\tb"), "a\tb");
}

TEST(MimeHelpers, Base64Lines) {
    // 57 bytes make exactly 76 characters, one full line with no break after it. The 58th byte
    // starts a second line.
    EXPECT_EQ(base64_lines(std::string(57, 'a')).size(), 76u);
    std::string two = base64_lines(std::string(58, 'a'));
    EXPECT_EQ(two.find("\r\n"), 76u);
    EXPECT_EQ(base64_lines(""), "");
    // A lone newline becomes CRLF and an existing CRLF is not doubled, but a lone carriage return
    // passes through.
    EXPECT_EQ(text_part("a\r\nb\nc\rd"), "Content-Type: text/plain; charset=UTF-8\r\n"
                                         "Content-Transfer-Encoding: base64\r\n\r\n" +
                                             base64_lines("a\r\nb\r\nc\rd") + "\r\n");
}

TEST(FoldIcs, OctetsAndCharacters) {
    std::vector<std::string> lines = fold_ics_lines({std::string(200, 'a')});
    // Folding adds breaks inside the string, so one long line remains one element.
    ASSERT_EQ(lines.size(), 1u);
    // The leading space counts towards the limit of 74 octets, so continuation lines carry 73: 74
    // + 73 + 53 = 200.
    EXPECT_EQ(lines[0], std::string(74, 'a') + "\r\n " + std::string(73, 'a') + "\r\n " +
                            std::string(53, 'a'));
    // "ą" (2 octets) would end at octet 75, so it moves whole to the next line.
    std::string folded = fold_ics_line(std::string(73, 'b') + "ąc");
    EXPECT_EQ(folded, std::string(73, 'b') + "\r\n ąc");
    // An element that already holds a CRLF is split into separate content lines, not treated as a
    // fold.
    EXPECT_EQ(fold_ics_lines({"A:1\r\nB:2", "C:3"}),
              (std::vector<std::string>{"A:1", "B:2", "C:3"}));
}

} // namespace
} // namespace brindlet::gmail
