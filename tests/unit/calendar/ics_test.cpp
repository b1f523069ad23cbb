// The invitation reader over small fixtures and inline texts; runs under TZ=Europe/Vilnius.
#include "calendar/ics.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace brindlet::calendar {
namespace {

using namespace std::chrono_literals;
using date::local_days;
using date::year_month_day;

// Binary mode keeps CR LF pairs, mixed line ends and split letters as they are on disk. A missing
// file reads as an empty string, which parse_ics refuses, so the tests stop at their ASSERT.
std::string fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(BRINDLET_ICS_FIXTURES) / name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// One event around the given lines, LF line ends.
std::string event(const std::string& lines, const std::string& outside = "") {
    // Each line passed in must end with its own newline, otherwise END:VEVENT joins the last
    // property. The outside text lands in the calendar but before the event.
    return "BEGIN:VCALENDAR\n" + outside + "BEGIN:VEVENT\n" + lines + "END:VEVENT\nEND:VCALENDAR\n";
}

// The utc flag is set and no zone name is given, which is how the parser reports a time ending in
// Z.
IcsDateTime utc(int y, unsigned m, unsigned d, int h, int min) {
    return {local_days{year_month_day{date::year{y}, date::month{m}, date::day{d}}} +
                std::chrono::hours{h} + std::chrono::minutes{min},
            std::nullopt, true};
}

year_month_day day(int y, unsigned m, unsigned d) {
    return year_month_day{date::year{y}, date::month{m}, date::day{d}};
}

TEST(Ics, WeeklyInvitationReadsEveryField) {
    const auto invite = parse_ics(fixture("weekly_fle.ics"));
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->method, "REQUEST");
    EXPECT_EQ(invite->uid, "weekly-1@example.lt");
    EXPECT_EQ(invite->sequence, 2);
    // Text escapes are already resolved here: the value holds a real line break and a single
    // backslash.
    EXPECT_EQ(invite->summary, "Planavimas, kas savaitę; su\nkava\\");
    EXPECT_EQ(invite->description, "Darbotvarkė"); // the alarm's DESCRIPTION is not the event's
    EXPECT_EQ(invite->location, "Salė");
    EXPECT_EQ(invite->organizer_email, "ruta@example.lt");
    EXPECT_EQ(invite->organizer_name, "Rūta Petraitė");
    const std::vector<IcsAttendee> attendees{{"jane.doe@example.com", "Doe, Jane", "ACCEPTED"},
                                             {"me@example.lt", "", "NEEDS-ACTION"}};
    EXPECT_EQ(invite->attendees, attendees);
    const auto& start = std::get<IcsDateTime>(invite->start);
    // The Windows zone name "FLE Standard Time" is mapped to an IANA zone for calculations, while
    // reply_lines below keep the original name. 10:00 in Vilnius in July is 07:00Z, which is
    // 1719817200000.
    EXPECT_EQ(start.tzid, "Europe/Vilnius");
    EXPECT_EQ(ics_time_to_ms(invite->start), 1719817200000);
    EXPECT_EQ(ics_time_to_ms(invite->end), 1719820800000);
    const std::vector<std::string> recurrence{"RRULE:FREQ=WEEKLY;COUNT=5",
                                              "EXDATE;TZID=Europe/Berlin:20240708T100000",
                                              "EXDATE;TZID=Europe/Berlin:20240715T100000"};
    EXPECT_EQ(invite->recurrence, recurrence);
    // These lines are kept as received, with the sender's zone name and the capitals in the
    // address, because a reply repeats them. organizer_email above is the lower-cased form, meant
    // for comparing.
    const std::vector<std::string> reply_lines{
        "DTSTART;TZID=FLE Standard Time:20240701T100000",
        "DTEND;TZID=FLE Standard Time:20240701T110000",
        "ORGANIZER;CN=\"Rūta Petraitė\":mailto:Ruta@Example.LT"};
    EXPECT_EQ(invite->reply_lines, reply_lines);
    ASSERT_EQ(invite->vtimezones.size(), 1u);
    // 39 is the length of the expected text: 15 for BEGIN:VTIMEZONE, 2 for CR LF and 22 for the
    // TZID line. The block is stored with CR LF between lines and none after the last one.
    EXPECT_EQ(invite->vtimezones[0].substr(0, 39), "BEGIN:VTIMEZONE\r\nTZID:FLE Standard Time");
    EXPECT_TRUE(invite->vtimezones[0].ends_with("END:STANDARD\r\nEND:VTIMEZONE"));
}

TEST(Ics, LineEndsFoldsAndKeys) {
    const auto invite = parse_ics(fixture("allday_mixed_ends.ics"));
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->summary, "Ilgas vardas"); // a blank line does not break the fold
    // A date without a time comes back as a plain year_month_day. std::get throws if the parser
    // chose the date-time form, so this also checks the type.
    EXPECT_EQ(std::get<year_month_day>(invite->start), day(2024, 3, 31));
    EXPECT_EQ(std::get<year_month_day>(invite->end), day(2024, 4, 1));
    // A DST day at local midnights lasts 23 hours.
    EXPECT_EQ(ics_time_to_ms(invite->end) - ics_time_to_ms(invite->start), 23 * 3600000LL);
}

TEST(Ics, FoldInsideAMultiByteCharacterIsRestored) {
    // "ž" is C5 BE; the fold falls between its two bytes.
    const auto invite = parse_ics(fixture("fold_in_letter.ics"));
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->summary, "Pasitarimas džiaugsmui");
    // A lone C5 with no second byte cannot be restored and becomes U+FFFD (EF BF BD). Decoding
    // therefore has to follow unfolding; in the other order both halves of the folded "ž" would be
    // lost.
    const auto broken = parse_ics(event("UID:u\nDTSTART:20240101T100000Z\nSUMMARY:a\xC5\n"));
    EXPECT_EQ(broken->summary, "a\xEF\xBF\xBD");
}

// One meeting's request, update, cancellation and an attendee's reply, and a weekly meeting.
TEST(Ics, InvitationFixtures) {
    struct Case {
        const char* file;
        const char* method;
        std::int64_t sequence;
        const char* status;
        const char* summary;
        std::int64_t start_ms;
        std::int64_t end_ms;
    };
    // An empty status means the file has no STATUS line. The first start, 1720605600000, is 10
    // July 2024 10:00Z, and the update moves it to 12:00Z the next day with a higher sequence. The
    // recurring start, 1720420200000, is 06:30Z on 8 July, or 09:30 in Vilnius.
    const Case cases[] = {
        {"request.ics", "REQUEST", 0, "", "Planavimas", 1720605600000, 1720609200000},
        {"update.ics", "REQUEST", 1, "", "Planavimas (perkelta)", 1720699200000, 1720702800000},
        {"cancel.ics", "CANCEL", 2, "CANCELLED", "Planavimas (atšaukta)", 1720699200000,
         1720702800000},
        {"reply.ics", "REPLY", 0, "", "Planavimas", 1720605600000, 1720609200000},
        // The master, though a moved instance follows it; local times in Vilnius (UTC+3).
        {"recurring.ics", "REQUEST", 0, "", "Rytinis susirinkimas", 1720420200000, 1720421100000},
    };
    for (const Case& c : cases) {
        const auto invite = parse_ics(fixture(c.file));
        // The lines after this one dereference the result, so a file that does not parse ends the
        // whole test instead of moving on to the next case.
        ASSERT_TRUE(invite) << c.file;
        EXPECT_EQ(invite->method, c.method) << c.file;
        EXPECT_EQ(invite->sequence, c.sequence) << c.file;
        EXPECT_EQ(invite->status, c.status) << c.file;
        EXPECT_EQ(invite->summary, c.summary) << c.file;
        EXPECT_EQ(invite->organizer_email, "boss@x.lt") << c.file;
        EXPECT_EQ(ics_time_to_ms(invite->start), c.start_ms) << c.file;
        EXPECT_EQ(ics_time_to_ms(invite->end), c.end_ms) << c.file;
    }
    const auto request = parse_ics(fixture("request.ics"));
    EXPECT_EQ(request->uid, "planning-7@x.lt");
    EXPECT_EQ(request->description, "Darbotvarkė:\n1. Biudžetas");
    EXPECT_EQ(request->location, "Salė 2");
    const std::vector<IcsAttendee> attendees{{"me@example.lt", "Me", "NEEDS-ACTION"},
                                             {"jonas@y.lt", "Jonas", "ACCEPTED"}};
    EXPECT_EQ(request->attendees, attendees);
    EXPECT_TRUE(request->recurrence.empty());
    // The rule and the excluded date are kept as whole property lines, with names and parameters,
    // not split into fields.
    const std::vector<std::string> weekly{"RRULE:FREQ=WEEKLY;BYDAY=MO;UNTIL=20240930T063000Z",
                                          "EXDATE;TZID=Europe/Vilnius:20240715T093000"};
    EXPECT_EQ(parse_ics(fixture("recurring.ics"))->recurrence, weekly);
}

// Bytes that are not UTF-8 are unfolded first, then each bad byte reads as U+FFFD.
TEST(Ics, WindowsBalticBytesReadAsReplacementCharacters) {
    const auto invite = parse_ics(fixture("cp1257.ics"));
    ASSERT_TRUE(invite);
    // The form an invitation row keeps.
    EXPECT_NE(unfolded_text(fixture("cp1257.ics")).find("\r\nSUMMARY:\xEF\xBF\xBDkis\r\n"),
              std::string::npos);
    EXPECT_EQ(invite->summary, "\xEF\xBF\xBDkis");
    EXPECT_EQ(invite->location, "Sal\xEF\xBF\xBD");
    EXPECT_EQ(invite->uid, "cp1257@x.lt");
}

TEST(Ics, ChoiceOfTheEvent) {
    // The event without a RECURRENCE-ID is chosen even though an override of one instance stands
    // before it.
    const auto master = parse_ics(fixture("override_first.ics"));
    ASSERT_TRUE(master);
    EXPECT_EQ(master->summary, "master");
    EXPECT_EQ(std::get<IcsDateTime>(master->end), utc(2024, 1, 1, 11, 30));

    // With no master at all, the first override is taken. Its RECURRENCE-ID goes to the front of
    // reply_lines, so an answer names that one instance and not the series.
    const auto only_override = parse_ics(
        event("UID:o\nRECURRENCE-ID:20240102T100000Z\nDTSTART:20240102T100000Z\nSUMMARY:first\n") +
        event("UID:o\nRECURRENCE-ID:20240103T100000Z\nDTSTART:20240103T100000Z\nSUMMARY:second\n"));
    EXPECT_EQ(only_override->summary, "first");
    EXPECT_EQ(only_override->reply_lines.front(), "RECURRENCE-ID:20240102T100000Z");

    // A second BEGIN:VEVENT discards the first, unclosed one.
    const auto repeated = parse_ics("BEGIN:VEVENT\nUID:a\nDTSTART:20240101T100000Z\n"
                                    "BEGIN:VEVENT\nUID:b\nDTSTART:20240101T100000Z\nEND:VEVENT\n");
    EXPECT_EQ(repeated->uid, "b");
    // An event that is never closed does not count, even when its UID and start are complete.
    EXPECT_FALSE(parse_ics("BEGIN:VEVENT\nUID:a\nDTSTART:20240101T100000Z\n"));
}

TEST(Ics, UnreadableInvitations) {
    // In order: no UID, no start, a date with dashes, a letter inside the date, a time without
    // seconds, a numeric offset, and empty text. None of them is repaired by guessing.
    for (const std::string& text :
         {event("DTSTART:20240101T100000Z\n"), event("UID:u\n"),
          event("UID:u\nDTSTART:2024-01-01\n"), event("UID:u\nDTSTART;VALUE=DATE:2024013x\n"),
          event("UID:u\nDTSTART:20240101T1000\n"), event("UID:u\nDTSTART:20240101T100000+0200\n"),
          std::string()})
        EXPECT_FALSE(parse_ics(text)) << text;
    // A UID line whose value is blank passes where a missing line does not: it reads as an empty
    // string.
    EXPECT_EQ(parse_ics(event("UID: \nDTSTART:20240101T100000Z\n"))->uid, "");
}

TEST(Ics, EndsFromDtendDurationAndDefaults) {
    struct Case {
        std::string lines;
        IcsTime end;
    };
    const auto start = "DTSTART:20240101T100000Z\n";
    // P1W2DT3H is 9 days and 3 hours, so 1 January 10:00 ends on 10 January 13:00. "P" and "PT"
    // hold no parts and last zero time. P1M, P1Y, P1H and numbers too large to count give the
    // default hour. A bad DTEND falls through to DURATION. All-day events default to the next
    // date, also when the duration has no whole day; -P3D moves 1 May to 4 May just as P3D does.
    const std::vector<Case> cases{
        {start + std::string("DURATION:PT1H30M\n"), utc(2024, 1, 1, 11, 30)},
        {start + std::string("DURATION:-PT1H\n"), utc(2024, 1, 1, 11, 0)},
        {start + std::string("DURATION:P1M\n"), utc(2024, 1, 1, 11, 0)},
        {start + std::string("DURATION:P1Y\n"), utc(2024, 1, 1, 11, 0)},
        {start + std::string("DURATION:P1H\n"), utc(2024, 1, 1, 11, 0)},
        {start + std::string("DURATION:P\n"), utc(2024, 1, 1, 10, 0)},
        {start + std::string("DURATION:PT\n"), utc(2024, 1, 1, 10, 0)},
        {start + std::string("DURATION:P1W2DT3H\n"), utc(2024, 1, 10, 13, 0)},
        {start + std::string("DURATION:PT99999999999999999999S\n"), utc(2024, 1, 1, 11, 0)},
        {start + std::string("DURATION:P9000000000000000W\n"), utc(2024, 1, 1, 11, 0)},
        {start + std::string("DTEND:bad\nDURATION:PT2H\n"), utc(2024, 1, 1, 12, 0)},
        {start + std::string("DTEND;VALUE=DATE:20240105\n"), day(2024, 1, 5)},
        {"DTSTART;VALUE=DATE:20240501\n", day(2024, 5, 2)},
        {"DTSTART;VALUE=DATE:20240501\nDURATION:PT1H\n", day(2024, 5, 2)},
        {"DTSTART;VALUE=DATE:20240501\nDURATION:P3D\n", day(2024, 5, 4)},
        {"DTSTART;VALUE=DATE:20240501\nDURATION:-P3D\n", day(2024, 5, 4)},
        {"DTSTART;VALUE=date:20240501extra\n", day(2024, 5, 2)},
    };
    for (const auto& c : cases) {
        // Each case is the UID plus its own lines, so the start and the lines after it alone
        // decide the end.
        const auto invite = parse_ics(event("UID:u\n" + c.lines));
        ASSERT_TRUE(invite) << c.lines;
        EXPECT_EQ(invite->end, c.end) << c.lines;
    }
    // Past the calendar's end even the default hour does not fit: unreadable, never a crash.
    EXPECT_FALSE(parse_ics(event("UID:u\nDTSTART:99991231T233000Z\nDURATION:PT2H\n")));
}

TEST(Ics, PropertyLines) {
    // Bundles several oddities: an unknown zone in quotes, a sequence that is no number, padded
    // values, a METHOD inside the event, a line without a colon, a parameter without "=", and a
    // quoted name holding ";" and ":". None of them makes the event unreadable.
    const auto invite = parse_ics(event(
        "UID:u\nDTSTART;TZID=\"Foo\":20240101T100000\nSEQUENCE:x\nSTATUS: confirmed \n"
        "METHOD:CANCEL\nno colon here\nATTENDEE;CN=\"A;B:C\";BADPARAM;PARTSTAT=Tentative:"
        "mailto:X@Y.LT\nORGANIZER:  MAILTO: Boss@Example.LT \nSUMMARY:first\nSUMMARY:second\n",
        "METHOD:request\nMETHOD:publish\n"));
    ASSERT_TRUE(invite);
    // The METHOD:CANCEL inside the event is ignored; otherwise a stray line there could turn a
    // publication into a cancellation.
    EXPECT_EQ(invite->method, "PUBLISH"); // the last one outside events
    EXPECT_EQ(invite->status, "CONFIRMED");
    EXPECT_EQ(invite->sequence, 0);
    // Repeated lines are settled differently by place: the first SUMMARY in the event wins, while
    // for METHOD the later one wins.
    EXPECT_EQ(invite->summary, "first");
    EXPECT_EQ(invite->organizer_email, "boss@example.lt");
    ASSERT_EQ(invite->attendees.size(), 1u);
    // The quotes protect the ";" and ":" in the name from being taken as separators, and BADPARAM
    // is skipped without losing the PARTSTAT that follows.
    EXPECT_EQ(invite->attendees[0], (IcsAttendee{"x@y.lt", "A;B:C", "TENTATIVE"}));
    const auto& start = std::get<IcsDateTime>(invite->start);
    EXPECT_FALSE(start.tzid); // a name nobody knows floats
    EXPECT_FALSE(start.utc);

    // A calendar without a METHOD line counts as PUBLISH.
    EXPECT_EQ(parse_ics(event("UID:u\nDTSTART:20240101T100000Z\n"))->method, "PUBLISH");
    // The sequence is a signed 64-bit number with an optional sign. One past the maximum gives 0
    // instead of being held at the limit, the minimum itself still fits, and an empty value or a
    // bare "+" is 0.
    for (const auto& [text, value] :
         std::vector<std::pair<std::string, std::int64_t>>{{"+5", 5},
                                                           {"-3", -3},
                                                           {"9223372036854775807", INT64_MAX},
                                                           {"9223372036854775808", 0},
                                                           {"-9223372036854775808", INT64_MIN},
                                                           {"", 0},
                                                           {"+", 0}})
        EXPECT_EQ(
            parse_ics(event("UID:u\nDTSTART:20240101T100000Z\nSEQUENCE:" + text + "\n"))->sequence,
            value)
            << text;
}

TEST(Ics, UtcIgnoresTzid) {
    // The final z, here in lower case, wins over the zone name. Read as Vilnius time in January,
    // 10:00 would be 08:00Z, two hours before the expected value.
    const auto invite = parse_ics(event("UID:u\nDTSTART;TZID=Europe/Vilnius:20240101T100000z\n"));
    EXPECT_EQ(std::get<IcsDateTime>(invite->start), utc(2024, 1, 1, 10, 0));
    EXPECT_EQ(ics_time_to_ms(invite->start), 1704103200000);
}

TEST(Ics, SmallHelpers) {
    // Both \n and \N become a line break, a doubled backslash becomes one, and the single
    // backslash left at the end is dropped.
    EXPECT_EQ(unescape_ics_text("a\\,b\\;c\\nd\\Ne\\\\f\\"), "a,b;c\nd\ne\\f");
    // Lower-casing has to handle more than ASCII: "Ą" becomes "ą". The mailto prefix is matched
    // whatever its letter case, and outer spaces go first.
    EXPECT_EQ(strip_mailto("  MailTo: Ąžuolas@Example.LT "), "ąžuolas@example.lt");
    // The quoted name holds its own <b>, so taking the first bracket pair would give the wrong
    // address; the extra ">" at the end is dropped too. Without brackets the whole text is trimmed
    // and lower-cased, and no value stays no value.
    EXPECT_EQ(strip_angle_brackets(std::string("\"A <b>\" <Boss@X.LT>>")), "boss@x.lt");
    EXPECT_EQ(strip_angle_brackets(std::string(" Boss@X.LT ")), "boss@x.lt");
    EXPECT_FALSE(strip_angle_brackets(std::nullopt));
}

} // namespace
} // namespace brindlet::calendar
