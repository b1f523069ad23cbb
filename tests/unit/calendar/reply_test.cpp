// The REPLY message: golden files compared byte for byte, then read back by GMime.
#include "calendar/reply.h"
#include "support/gmime_reader.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace brindlet::calendar {
namespace {

std::filesystem::path fixtures() {
    return BRINDLET_ICS_FIXTURES;
}

// Binary mode matters here: the golden messages hold CR LF line ends, and the comparison is byte
// for byte.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Compares with the golden file; BRINDLET_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& name, const std::string& message) {
    const auto path = fixtures() / "replies" / name;
    // The temporary stream is closed at the end of the statement, so the read below sees the new
    // file and a rewriting run compares equal. Check the changed golden files by eye after such a
    // run, because the test itself cannot tell a wanted change from a mistake.
    if (std::getenv("BRINDLET_UPDATE_GOLDEN") != nullptr)
        std::ofstream(path, std::ios::binary) << message;
    EXPECT_EQ(message, read_file(path)) << name;
}

// Fills the buffer with A0, A1, A2 and so on, so the boundary is the same in each run. With real
// random bytes the golden files could never match.
const gmail::RandomFill kFixedRandom = [](void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(0xA0 + i);
};

const std::chrono::sys_seconds kNow{std::chrono::seconds{1717228800}}; // 2024-06-01 08:00 UTC

// Finished header lines without line ends, passed to the builder as input. NoHeaderCanBeInjected
// counts on their number.
const std::vector<std::string> kLead{"From: me@example.lt", "Date: Sat, 01 Jun 2024 08:00:00 +0000",
                                     "Message-ID: <r1@example.lt>"};

// Summary and name are set after parsing, so raw line breaks and quotes reach the reply builder
// without being escaped for the calendar text first. The ORGANIZER line kept for the reply still
// comes from the text and has no name.
ParsedInvite simple(std::string summary, std::string organizer_name) {
    const std::string text = "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:simple-1\nSEQUENCE:3\n"
                             "DTSTART:20240610T090000Z\nDTEND:20240610T100000Z\n"
                             "ORGANIZER:mailto:boss@example.com\nEND:VEVENT\nEND:VCALENDAR\n";
    ParsedInvite invite = *parse_ics(text);
    invite.summary = std::move(summary);
    invite.organizer_name = std::move(organizer_name);
    return invite;
}

// One reply with what a mail reader should get from it. An empty line field means the text part is
// checked through the golden file alone.
struct Golden {
    std::string file;
    ParsedInvite invite;
    ReplyInput input;
    std::string subject; // as GMime decodes it
    std::string line;    // the text part
};

std::vector<Golden> goldens() {
    // "ž" takes two bytes. After "SUMMARY:" (8) and 65 letters it fills octets 74 and 75, right
    // across the 74-octet line limit, so folding has to cope with a letter at the edge.
    const std::string long_summary = std::string(65, 'a') + "\xC5\xBE" + std::string(133, 'b');
    // An empty language gives Lithuanian. An unknown answer is treated as a refusal: "no such
    // answer" leads to "Abgelehnt". Line breaks in a summary become spaces in the subject but stay
    // in the text part.
    return {
        {"accepted_lt.eml",
         *parse_ics(read_file(fixtures() / "weekly_fle.ics")),
         {"me@example.lt", "Jonas Jonaitis", "accepted", "", kLead},
         "Priimta: Planavimas, kas savaitę; su kava\\",
         "Jonas Jonaitis priėmė kvietimą: Planavimas, kas savaitę; su\nkava\\"},
        {"tentative_en.eml",
         simple("Plan, a; b\\c\nd", "Big \"Boss\""),
         {"me@example.lt", "Ona \"O\" Onaitė", "tentative", "en", kLead},
         "Tentative: Plan, a; b\\c d",
         "Ona \"O\" Onaitė might attend: Plan, a; b\\c\nd"},
        {"declined_de.eml",
         simple(long_summary, ""),
         {"me@example.lt", "  ", "no such answer", "de", kLead},
         "Abgelehnt: " + long_summary,
         ""},
    };
}

TEST(Reply, GoldenMessages) {
    for (const Golden& golden : goldens()) {
        const auto message = invite_reply_mime(golden.invite, golden.input, kNow, kFixedRandom);
        ASSERT_TRUE(message) << golden.file;
        expect_golden(golden.file, *message);

        gmime::Parsed parsed(*message);
        ASSERT_NE(parsed.message, nullptr) << golden.file;
        const char* subject = g_mime_message_get_subject(parsed.message);
        // The long subject is compared only as bytes in its golden file; the other two are also
        // compared as GMime decodes them.
        if (golden.file != "declined_de.eml") {
            EXPECT_EQ(std::string(subject), golden.subject) << golden.file;
        }
        GMimeObject* root = parsed.root();
        // Plain text comes first and the calendar last, since in multipart/alternative the later
        // part is the preferred one. The two part lookups below rely on the count of two.
        ASSERT_EQ(gmime::type_of(root), "multipart/alternative");
        ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(root)), 2);
        GMimeObject* text = g_mime_multipart_get_part(GMIME_MULTIPART(root), 0);
        GMimeObject* calendar = g_mime_multipart_get_part(GMIME_MULTIPART(root), 1);
        if (!golden.line.empty()) {
            EXPECT_EQ(gmime::content_of(text), golden.line) << golden.file;
        }
        EXPECT_EQ(gmime::type_of(calendar), "text/calendar");
        const std::string ics = gmime::content_of(calendar);
        ASSERT_TRUE(ics.ends_with("END:VCALENDAR\r\n")) << golden.file;
        // Every physical line ends CR LF and holds at most 74 octets.
        for (std::size_t from = 0; from < ics.size();) {
            const auto end = ics.find("\r\n", from);
            ASSERT_NE(end, std::string::npos);
            EXPECT_LE(end - from, 74u) << golden.file << ": " << ics.substr(from, end - from);
            EXPECT_EQ(ics.substr(from, end - from).find('\n'), std::string::npos);
            from = end + 2;
        }
        // What we wrote reads back as the same meeting.
        const auto again = parse_ics(ics);
        ASSERT_TRUE(again) << golden.file;
        EXPECT_EQ(again->method, "REPLY");
        EXPECT_EQ(again->uid, golden.invite.uid);
        EXPECT_EQ(again->summary, golden.invite.summary);
        EXPECT_EQ(again->sequence, golden.invite.sequence);
        EXPECT_EQ(again->reply_lines, golden.invite.reply_lines);
        EXPECT_EQ(again->vtimezones, golden.invite.vtimezones);
    }
}

// Counts the lines before the first empty one. It starts at 1 because the cut removes the last
// header's line end. A folded header counts once for each physical line.
std::size_t header_lines(const std::string& message) {
    const std::string head = message.substr(0, message.find("\r\n\r\n"));
    std::size_t lines = 1;
    for (std::size_t at = head.find("\r\n"); at != std::string::npos;
         at = head.find("\r\n", at + 2))
        ++lines;
    return lines;
}

TEST(Reply, NoHeaderCanBeInjected) {
    // Both the meeting title and the organizer's name carry a line break followed by a header.
    // Neither may begin a new header line in the reply.
    const auto message =
        invite_reply_mime(simple("x\nBcc: spy@evil.lt", "A\r\nBcc: spy@evil.lt"),
                          {"me@example.lt", "", "accepted", "lt", kLead}, kNow, kFixedRandom);
    ASSERT_TRUE(message);
    // The builder adds four header lines to those it was given; a fifth would mean that a line
    // break got through. GMime then confirms that there is no Bcc recipient.
    EXPECT_EQ(header_lines(*message), kLead.size() + 4);
    gmime::Parsed parsed(*message);
    EXPECT_EQ(g_mime_message_get_addresses(parsed.message, GMIME_ADDRESS_TYPE_BCC)->array->len, 0u);
}

TEST(Reply, OnlyASingleOrganizerAddressGetsAReply) {
    // Lists, a missing address, a display name and half addresses are all refused. The value is
    // set directly because the ICS reader would already have lower-cased and trimmed it.
    for (const std::string organizer :
         {"a@x.lt, b@y.lt", "", "a@x.lt b@y.lt", "Name <a@x.lt>", "a@x.lt;b@y.lt", "@x.lt", "a@"}) {
        ParsedInvite invite = simple("s", "");
        invite.organizer_email = organizer;
        EXPECT_FALSE(invite_reply_mime(invite, {"me@example.lt", "", "accepted", "", {}}, kNow,
                                       kFixedRandom))
            << organizer;
    }
}

TEST(Reply, BoundariesDiffer) {
    const ParsedInvite invite = simple("s", "");
    const ReplyInput input{"me@example.lt", "", "accepted", "", {}};
    // Both calls get the same input and time, so the random source alone can make the boundaries
    // differ.
    const auto first = invite_reply_mime(invite, input, kNow, gmail::system_random());
    const auto second = invite_reply_mime(invite, input, kNow, gmail::system_random());
    ASSERT_TRUE(first && second);
    const auto boundary = [](const std::string& m) {
        // 10 is the length of boundary=" including the quote, so the cut starts at the value and
        // runs to the closing quote.
        const auto at = m.find("boundary=\"") + 10;
        return m.substr(at, m.find('"', at) - at);
    };
    EXPECT_NE(boundary(*first), boundary(*second));
    // The fixed prefix has 13 characters and the random part 16, which makes 29.
    EXPECT_EQ(boundary(*first).size(), std::string("=_vorlen_cal_").size() + 16);
    EXPECT_TRUE(boundary(*first).starts_with("=_vorlen_cal_"));
}

TEST(Reply, TheAttendeeIsTheInvitedAlias) {
    const ParsedInvite invite = *parse_ics(read_file(fixtures() / "weekly_fle.ics"));
    // The first alias is not among the invited people, so list order does not decide: the answer
    // comes from the address the organizer knows. If none of ours was invited, the main address is
    // used.
    EXPECT_EQ(reply_attendee(invite, {"alias@example.lt", "me@example.lt"}, "main@example.lt"),
              "me@example.lt");
    EXPECT_EQ(reply_attendee(invite, {"other@example.lt"}, "main@example.lt"), "main@example.lt");
}

} // namespace
} // namespace brindlet::calendar
