/*
 * Builds messages in the JSON shape of the Gmail API and checks what message_from_gmail makes of
 * them. The small builders nest: data_body fills a part, parts fill a multipart, and message wraps
 * the payload with ids and labels. Most tests map a whole message and look at the resulting view,
 * while others call the helpers for charsets, bulk mail, calendars and reactions directly. Mapping
 * has two forms: one returns a view at once, the other takes a fetch callback for bytes known only
 * by id and returns a Result.
 */
#include "gmail/mapping.h"
#include "util/base64.h"
#include "util/charset.h"

#include <gtest/gtest.h>

namespace brindlet::gmail {
namespace {

using nlohmann::json;

// The data is URL-safe base64, while size counts the raw bytes before encoding, as the attachment
// sizes in the tests expect.
json data_body(std::string_view bytes) {
    return {{"data", base64::encode_url(bytes)}, {"size", bytes.size()}};
}

json part(std::string mime, json body, std::string filename = "", json headers = json::array(),
          json parts = nullptr) {
    // A null parts argument leaves the "parts" key out altogether, so a leaf differs from a
    // multipart with an empty list.
    json out = {{"mimeType", mime}, {"filename", filename}, {"headers", headers}, {"body", body}};
    if (!parts.is_null())
        out["parts"] = parts;
    return out;
}

// The lower-case header name, upper-case CHARSET, quotes and the format parameter in front make
// the lookup ignore case and step over other parameters.
json charset_header(std::string_view label) {
    return json::array(
        {{{"name", "content-type"},
          {"value", "text/plain; format=flowed; CHARSET=\"" + std::string(label) + "\""}}});
}

// Keys in extra replace the defaults, which is how a test swaps the INBOX label list or adds an
// internalDate.
json message(json payload, json extra = json::object()) {
    json out = {{"id", "m1"}, {"threadId", "t1"}, {"labelIds", {"INBOX"}}, {"payload", payload}};
    out.update(extra);
    return out;
}

TEST(Mapping, HtmlOnlyMessage) {
    // Header names come in mixed case on purpose. The In-Reply-To value ends in U+3000, an
    // ideographic space, which has to be trimmed like an ordinary one.
    json headers = json::array({{{"name", "From"}, {"value", "Jonas <j@y.lt>"}},
                                {{"name", "subject"}, {"value", "Sveiki"}},
                                {{"name", "In-Reply-To"}, {"value", " <a@b>\u3000"}},
                                {{"name", "Message-ID"}, {"value", "<m1@y.lt>"}}});
    // With no text/plain part the text is derived from this HTML: title, style and script content
    // vanish, the entity is decoded, and the closing U+FFFC object replacement character is
    // dropped.
    json payload = part("text/html",
                        data_body("<head><title>x</title></head><style>p{}</style><p>Labas &amp; "
                                  "iki</p><script>alert(1)</script>\xEF\xBF\xBC"),
                        "", headers);
    records::MessageView view = message_from_gmail(
        message(payload, {{"snippet", "A &amp; B&#39;s"}, {"internalDate", "1700000000123"}}));
    EXPECT_EQ(view.body_text, "Labas & iki");
    // Only the derived text loses the script. The HTML body still holds it, so code that shows
    // body_html cannot assume that mapping removed it.
    EXPECT_NE(view.body_html.find("<script>"), std::string::npos);
    EXPECT_EQ(view.from_addr, "Jonas <j@y.lt>");
    EXPECT_EQ(view.subject, "Sveiki");
    EXPECT_EQ(view.in_reply_to, "<a@b>");
    EXPECT_EQ(view.message_id_header, "<m1@y.lt>");
    EXPECT_EQ(view.snippet, "A & B's");
    EXPECT_EQ(view.internal_date, 1700000000123);
    EXPECT_EQ(view.bulk, "none");
    EXPECT_EQ(view.reaction, "");
}

TEST(Mapping, DepthFirstBodiesAndAttachments) {
    // "QR" is refused as base64 because its unused low bits are not zero, so "pirmas" becomes the
    // plain text of this alternative.
    json alternative = part(
        "multipart/alternative", json::object(), "", json::array(),
        json::array({part("text/plain", {{"data", "QR"}}), part("text/plain", data_body("pirmas")),
                     part("text/html", data_body("<b>pirmas</b>"))}));
    json forwarded = part("text/plain", data_body("persiųstas"));
    json attached_text = part("text/plain", {{"attachmentId", "A1"}, {"size", 5}}, "notes.txt");
    // A named text part with its bytes in place and no attachment id appears in neither the body
    // nor the attachment list.
    json inline_named = part("text/plain", data_body("ignored"), "inline.txt");
    // The Content-ID loses its spaces and both pairs of angle brackets, giving "img1". Without a
    // file name the attachment is called "priedas" plus an extension, here from image/png.
    json image = part("image/png", {{"attachmentId", "A2"}, {"size", 99}}, "",
                      json::array({{{"name", "Content-ID"}, {"value", " <<img1>> "}}}));
    // The form of message_from_gmail without a callback cannot load A3, so this part adds no text,
    // and being unnamed it is not listed as an attachment.
    json fetched_body = part("text/plain", {{"attachmentId", "A3"}});
    json payload = part(
        "multipart/mixed", json::object(), "", json::array(),
        json::array({alternative, forwarded, attached_text, inline_named, image, fetched_body}));
    records::MessageView view = message_from_gmail(message(payload));
    // An undecodable first text/plain leaves the slot free for the next one; the text part
    // after the alternative is shown too, in the HTML as an escaped block.
    EXPECT_EQ(view.body_text, "pirmas\n\npersiųstas");
    EXPECT_EQ(view.body_html, "<b>pirmas</b><pre style=\"white-space: pre-wrap\">persiųstas</pre>");
    ASSERT_EQ(view.attachments.size(), 2u);
    EXPECT_EQ(view.attachments[0],
              (records::Attachment{"A1", "notes.txt", "text/plain", 5, std::nullopt}));
    EXPECT_EQ(view.attachments[1],
              (records::Attachment{"A2", "priedas.png", "image/png", 99, "img1"}));
}

// Text that shows but whose bytes are only by id (a named inline part, a long body) is fetched
// once per id; a failed fetch fails the message rather than storing it without its text.
TEST(Mapping, ShownTextByIdIsFetched) {
    json inline_header = json::array({{{"name", "Content-Disposition"}, {"value", "inline"}}});
    // The four parts cover the choices: text in place, a named part shown because its disposition
    // is inline, an unnamed body by id, and a named part without a disposition, which stays a
    // plain attachment.
    json payload =
        part("multipart/mixed", json::object(), "", json::array(),
             json::array({part("text/plain", data_body("Labas")),
                          part("text/plain", {{"attachmentId", "A1"}, {"size", 7}}, "notes.txt",
                               inline_header),
                          part("text/html", {{"attachmentId", "A2"}, {"size", 9}}),
                          part("text/plain", {{"attachmentId", "A3"}, {"size", 3}}, "kept.txt")}));
    std::vector<std::string> asked;
    Result<records::MessageView> view =
        message_from_gmail(message(payload), [&](const std::string& id) -> Result<std::string> {
            // Recording each id proves both the order of fetching and that A3, which is not shown,
            // is not requested.
            asked.push_back(id);
            // The callback answers in URL-safe base64, the same encoding as body data, so the
            // mapping does the decoding.
            return base64::encode_url(id == "A1" ? "Užrašai" : "<p>Ilgas</p>");
        });
    ASSERT_TRUE(view.ok()) << view.error();
    EXPECT_EQ(asked, (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(view->body_text, "Labas\n\nUžrašai\n\nIlgas");
    // A1 is both shown and listed, since it has a file name. The unnamed A2 only supplies text.
    ASSERT_EQ(view->attachments.size(), 2u);
    EXPECT_EQ(view->attachments[0].attachment_id, "A1");
    EXPECT_EQ(view->attachments[0].filename, "notes.txt");
    EXPECT_EQ(view->attachments[1].filename, "kept.txt");

    Result<records::MessageView> failed = message_from_gmail(
        message(payload), [](const std::string&) -> Result<std::string> { return fail("Klaida"); });
    ASSERT_FALSE(failed.ok());
    // The callback's error comes through unchanged.
    EXPECT_EQ(failed.error(), "Klaida");
}

// A nested message is one attachment, named after its subject; its text joins the body and
// its own parts (a picture, an invitation, a reaction) stay its own.
TEST(Mapping, NestedMessagesAndOtherTextTypes) {
    // Each child tests one rule of nesting: the text should surface in the outer body, while A9,
    // the calendar and the reaction should leave no trace in the outer view.
    json inner =
        part("multipart/mixed", json::object(), "",
             json::array({{{"name", "Subject"}, {"value", " Ataskaita / birželis "}}}),
             json::array({part("text/plain", data_body("Vidinis")),
                          part("image/png", {{"attachmentId", "A9"}, {"size", 3}}, "x.png"),
                          part("text/calendar", data_body("BEGIN:VCALENDAR")),
                          part("text/vnd.google.email-reaction+json",
                               data_body(R"({"version":1,"emoji":"\u2764"})"))}));
    // The wrapper has no file name, so the name comes from the inner Subject: it is trimmed, its
    // slash becomes an underscore, and ".eml" is added.
    json nested = part("message/rfc822", {{"attachmentId", "N1"}, {"size", 50}}, "", json::array(),
                       json::array({inner}));
    json payload = part("multipart/mixed", json::object(), "", json::array(),
                        json::array({part("text/plain", data_body("Žiūrėk")), nested,
                                     part("text/enriched", data_body("<bold>Labas</bold>\r\n")),
                                     part("text/x-vcard", data_body("BEGIN:VCARD"))}));
    records::MessageView view = message_from_gmail(message(payload));
    // The enriched text loses its tags and its CRLF becomes a plain newline, which is kept at the
    // end of the body.
    EXPECT_EQ(view.body_text, "Žiūrėk\n\nVidinis\n\nLabas\n");
    EXPECT_EQ(view.reaction, "");
    ASSERT_EQ(view.attachments.size(), 2u);
    EXPECT_EQ(view.attachments[0], (records::Attachment{"N1", "Ataskaita _ birželis.eml",
                                                        "message/rfc822", 50, std::nullopt}));
    // The vCard has no attachment id, so one is made from its bytes. Its extension is the subtype
    // "x-vcard", and 11 is the byte length of "BEGIN:VCARD".
    EXPECT_EQ(view.attachments[1],
              (records::Attachment{inline_data_id("BEGIN:VCARD"), "priedas.x-vcard", "text/x-vcard",
                                   11, std::nullopt}));
}

TEST(Mapping, Charsets) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* label; // null: no charset parameter
        const char* expected;
    };
    // Byte order is visible in the UTF-16 rows: AC 20 read little-endian is U+20AC, the euro sign,
    // while after the big-endian mark FE FF the bytes 01 05 give U+0105. In the malformed row E2
    // opens a three-byte sequence that 28 cannot continue, so E2 alone is replaced and the bracket
    // survives.
    const Case cases[] = {
        {"valid UTF-8 wins over its label", "ąčę", "iso-8859-2", "ąčę"},
        {"no label means windows-1257", "\xE0", nullptr, "ą"},
        {"unknown label means windows-1257", "\xE0", "x-nonsense", "ą"},
        {"latin1 is windows-1252", "\x80", "latin1", "€"},
        {"iso-8859-2", "\xB1", " ISO-8859-2 ", "ą"},
        {"utf-16 is little-endian", std::string("\xAC\x20\x05\x01", 4), "utf-16", "€ą"},
        {"a BOM decides over the label", std::string("\xFE\xFF\x01\x05", 4), "windows-1257", "ą"},
        {"malformed becomes U+FFFD", "a\xE2\x28", "utf-8", "a\xEF\xBF\xBD("},
        {"an escape-based charset is decoded though its bytes are valid UTF-8",
         "\x1B$B$3$s$K$A$O\x1B(B", "ISO-2022-JP", "こんにちは"},
    };
    for (const Case& c : cases) {
        json headers = c.label ? charset_header(c.label) : json::array();
        EXPECT_EQ(decode_part_body(part("text/plain", data_body(c.bytes), "", headers)),
                  std::optional<std::string>(c.expected))
            << c.what;
    }
    EXPECT_EQ(charset::encoding_for_label("LATIN1"), "windows-1252");
    // Strictness of the base64 step: "QR" has stray low bits and "+w" uses the standard alphabet,
    // so both fail. "YQ" decodes to "a" with or without padding.
    EXPECT_EQ(decode_part_body(part("text/plain", {{"data", "QR"}})), std::nullopt);
    EXPECT_EQ(decode_part_body(part("text/plain", {{"data", "+w"}})), std::nullopt);
    EXPECT_EQ(decode_part_body(part("text/plain", {{"data", "YQ"}})), "a");
    EXPECT_EQ(decode_part_body(part("text/plain", {{"data", "YQ=="}})), "a");
    // A body without data gives no value rather than an empty string, so callers can tell the two
    // apart.
    EXPECT_EQ(decode_part_body(part("text/plain", json::object())), std::nullopt);
}

TEST(Mapping, CalendarAttachments) {
    // Invitations often carry the same event twice under different types, so the view should list
    // a single calendar attachment.
    json ics = part("application/ics", {{"attachmentId", "C1"}}, "a.ics");
    json calendar = part("text/calendar", {{"attachmentId", "C2"}}, "b.ics");
    json ics2 = part("application/ics", {{"attachmentId", "C3"}}, "c.ics");
    json pdf = part("application/pdf", {{"attachmentId", "P1"}}, "x.pdf");
    auto ids = [](const json& parts) {
        records::MessageView view = message_from_gmail(
            message(part("multipart/mixed", json::object(), "", json::array(), parts)));
        std::vector<std::string> out;
        for (const records::Attachment& a : view.attachments)
            out.push_back(a.attachment_id);
        return out;
    };
    // text/calendar wins over application/ics even when it comes later, and other files stay.
    // Between two application/ics parts the first one is kept.
    EXPECT_EQ(ids(json::array({ics, pdf, calendar})), (std::vector<std::string>{"P1", "C2"}));
    EXPECT_EQ(ids(json::array({ics, ics2})), (std::vector<std::string>{"C1"}));

    records::MessageView view = message_from_gmail(
        message(part("multipart/mixed", json::object(), "", json::array(),
                     json::array({part("text/plain", data_body("kvietimas")),
                                  part("text/calendar", data_body("BEGIN:VCALENDAR"))}))));
    ASSERT_EQ(view.attachments.size(), 1u);
    EXPECT_EQ(view.attachments[0].filename, "invite.ics");
    // An invitation with its bytes in place gets an id that carries them, "data:" plus standard
    // base64 and not the URL-safe form used for the part itself.
    EXPECT_EQ(view.attachments[0].attachment_id, "data:" + base64::encode("BEGIN:VCALENDAR"));
    // The extension is enough, in any case, even when the media type is generic.
    EXPECT_TRUE(is_calendar_attachment({"x", "INVITE.ICS", "application/octet-stream", 0, {}}));
    EXPECT_FALSE(is_calendar_attachment({"x", "a.txt", "text/plain", 0, {}}));
}

TEST(Mapping, InternalDatesAndLabels) {
    struct Case {
        json value;
        std::int64_t expected;
    };
    // Only a string that is a whole decimal number counts. A JSON number, trailing letters or a
    // lone sign give 0, and so does one above the 64-bit maximum, while the minimum itself is
    // still accepted.
    const Case cases[] = {{"+123", 123},
                          {"-5", -5},
                          {1700000000000, 0},
                          {"12a", 0},
                          {"", 0},
                          {"+", 0},
                          {"9223372036854775807", 9223372036854775807},
                          {"9223372036854775808", 0},
                          {"-9223372036854775808", INT64_MIN}};
    for (const Case& c : cases) {
        // The payload is null here, so this also shows that a message without one can be mapped.
        EXPECT_EQ(message_from_gmail(message(nullptr, {{"internalDate", c.value}})).internal_date,
                  c.expected)
            << c.value;
    }
    // The number 7 is skipped in the joined list, and "unread" is kept as a label but does not
    // mark the message unread, because the match is case-sensitive.
    records::MessageView view =
        message_from_gmail(message(nullptr, {{"labelIds", {"INBOX", 7, "unread"}}}));
    EXPECT_FALSE(view.is_unread);
    EXPECT_EQ(view.labels, "INBOX,unread");
    EXPECT_TRUE(message_from_gmail(message(nullptr, {{"labelIds", {"UNREAD"}}})).is_unread);
}

TEST(Mapping, BulkKinds) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        const char* gmail;
        const char* imap;
    };
    // The two expected values differ in one row: " bulk" with a leading space is not recognised by
    // the Gmail variant but is by the IMAP one. A blank List-Id and an Auto-Submitted of "no"
    // count as absent, and "junk" means auto where "bulk" means list.
    const Case cases[] = {
        {{{"List-Unsubscribe", " <mailto:x> "}}, "list", "list"},
        {{{"List-Id", "  "}}, "none", "none"},
        {{{"Precedence", "Bulk"}}, "list", "list"},
        {{{"Precedence", "junk"}, {"Auto-Submitted", "no"}}, "auto", "auto"},
        {{{"Auto-Submitted", "No"}}, "none", "none"},
        {{{"Auto-Submitted", "auto-replied"}}, "auto", "auto"},
        {{{"Precedence", " bulk"}}, "none", "list"},
        {{{"X-Autoreply", "yes"}}, "auto", "auto"},
    };
    for (const Case& c : cases) {
        json headers = json::array();
        for (const auto& [name, value] : c.headers)
            headers.push_back({{"name", name}, {"value", value}});
        EXPECT_EQ(bulk_kind(headers), c.gmail) << headers;
        // The IMAP variant asks for headers by name through a callback, so this adapter lets both
        // variants judge the same list.
        EXPECT_EQ(bulk_kind_imap([&](std::string_view name) {
                      return std::optional<std::string>([&] {
                          return gmail_header_value(headers, name);
                      }());
                  }),
                  c.imap)
            << headers;
    }
}

TEST(Mapping, Reactions) {
    // Spaces around the JSON and inside the emoji value are trimmed. The version must be the
    // integer 1, so 1.0 is refused, as are plain letters and an overlong run of emoji.
    EXPECT_EQ(parse_reaction(" {\"version\":1,\"emoji\":\" 👍 \"} "), "👍");
    EXPECT_EQ(parse_reaction("{\"version\":1.0,\"emoji\":\"👍\"}"), std::nullopt);
    EXPECT_EQ(parse_reaction("{\"version\":2,\"emoji\":\"👍\"}"), std::nullopt);
    EXPECT_EQ(parse_reaction("{\"version\":1,\"emoji\":\"ok\"}"), std::nullopt);
    EXPECT_EQ(parse_reaction("{\"version\":1,\"emoji\":\"👍👍👍👍👍👍👍👍👍👍👍👍👍\"}"), std::nullopt);
    EXPECT_EQ(parse_reaction("not json"), std::nullopt);

    // The upper-case TEXT checks that the media type is compared without regard to case.
    json reaction = part("TEXT/vnd.google.email-reaction+json",
                         data_body("{\"version\":1,\"emoji\":\"❤️\"}"));
    records::MessageView view = message_from_gmail(
        message(part("multipart/alternative", json::object(), "", json::array(),
                     json::array({part("text/plain", data_body("❤️")), reaction}))));
    EXPECT_EQ(view.reaction, "❤️");
}

} // namespace
} // namespace brindlet::gmail
