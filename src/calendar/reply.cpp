/*
 * Builds the answer to an invitation in two layers: an iCalendar REPLY object, then a MIME message
 * carrying it beside a readable sentence. invite_reply_mime refuses a bad organizer address first,
 * then turns the response into one Answer, whose fields feed the subject, the sentence and the
 * PARTSTAT, so the three agree. reply_attendee is a separate step: its result is not fed into the
 * message here, which uses input.address as given. No state is kept, and the clock and random
 * source come in as arguments.
 */
#include "calendar/reply.h"

#include "shell/localize.h"
#include "util/text.h"

#include <date/date.h>
#include <fmt/format.h>

namespace brindlet::calendar {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// One row of wording per answer; the views point at string literals, so copies stay valid.
// lt_phrase is a predicate set between name and title, while en_text is a whole pattern with both
// placeholders.
struct Answer {
    std::string_view partstat, lt_word, lt_phrase, en_word, en_text;
};

// The match is exact and case-sensitive, so "Accepted" falls through to a decline.
Answer answer_for(std::string_view response) {
    if (response == "accepted")
        return {"ACCEPTED", "Priimta", "priėmė kvietimą", "Accepted",
                "{0} accepted the invitation: {1}"};
    if (response == "tentative")
        return {"TENTATIVE", "Galbūt", "galbūt dalyvaus", "Tentative", "{0} might attend: {1}"};
    return {"DECLINED", "Atmesta", "atmetė kvietimą", "Declined",
            "{0} declined the invitation: {1}"};
}

// iCalendar has no backslash escape for a quote inside a quoted parameter, so quotes are dropped:
// A "B" C becomes A B C.
std::string without_quotes(std::string_view s) {
    return text::replace_all(s, "\"", "");
}

// Without the cast a signed char holds 0x80 and above as negative numbers and the test would miss
// them.
bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string recipient(const ParsedInvite& invite) {
    const std::string name = gmail::header_safe(invite.organizer_name);
    const std::string email = gmail::header_safe(invite.organizer_email);
    const std::string plain =
        name.empty() ? email : fmt::format("\"{}\" <{}>", without_quotes(name), email);
    if (is_ascii(plain))
        return plain;
    // An encoded word is not decoded inside quotes, so this form leaves them out.
    return fmt::format("{} <{}>", gmail::encode_header_word(name), email);
}

// Backslashes go first, or those added for the other characters would be doubled: "a;b" must
// become "a\;b", not "a\\;b". A line break becomes the two characters "\n", which keeps the value
// on one content line.
std::string escape_text(std::string_view s) {
    std::string out = text::replace_all(s, "\\", "\\\\");
    out = text::replace_all(out, ";", "\\;");
    out = text::replace_all(out, ",", "\\,");
    return text::replace_all(out, "\n", "\\n");
}

std::string calendar_text(const ParsedInvite& invite, const ReplyInput& input, const Answer& answer,
                          std::chrono::sys_seconds now) {
    std::vector<std::string> entries{"BEGIN:VCALENDAR", "PRODID:-//Brindlet//LT", "VERSION:2.0",
                                     "METHOD:REPLY"};
    // An entry here is a whole zone block with its own inner line ends, unlike the single-line
    // entries around it.
    entries.insert(entries.end(), invite.vtimezones.begin(), invite.vtimezones.end());
    entries.push_back("BEGIN:VEVENT");
    entries.push_back("UID:" + invite.uid);
    // Whole seconds in UTC give the form 20250304T050607Z; a finer clock type would print a
    // fraction.
    entries.push_back(date::format("DTSTAMP:%Y%m%dT%H%M%SZ", now));
    // Echoed without an increment, since the reply answers that revision of the event.
    entries.push_back(fmt::format("SEQUENCE:{}", invite.sequence));
    entries.insert(entries.end(), invite.reply_lines.begin(), invite.reply_lines.end());
    if (!invite.summary.empty())
        entries.push_back("SUMMARY:" + escape_text(invite.summary));
    std::string attendee = fmt::format("ATTENDEE;PARTSTAT={}", answer.partstat);
    // A line break in the name or address would end the content line early.
    if (!text::trim(input.user_name).empty())
        attendee += fmt::format(";CN=\"{}\"", without_quotes(gmail::header_safe(input.user_name)));
    entries.push_back(attendee + ":mailto:" + gmail::header_safe(input.address));
    entries.push_back("END:VEVENT");
    entries.push_back("END:VCALENDAR");
    std::string out;
    for (const std::string& line : gmail::fold_ics_lines(entries)) {
        out += line;
        out += kCrLf;
    }
    return out;
}

} // namespace

// "a@b" passes; "@b", "a@" and "a@b@c" fail.
bool single_addr_spec(std::string_view address) {
    const auto at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size() ||
        address.find('@', at + 1) != std::string_view::npos)
        return false;
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        // The lower bound also catches tabs, CR and LF, so an accepted address cannot start
        // another header line. Bytes of 0x80 and above pass.
        if (u <= 0x20 || u == 0x7F ||
            std::string_view(",;<>\"()[]\\:").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

std::string reply_attendee(const ParsedInvite& invite, const std::vector<std::string>& mine,
                           std::string_view sending) {
    // The order of `mine` decides, not that of the invitation: with mine {a, b} and attendees {b,
    // a} the answer is a, in the spelling `mine` has.
    for (const std::string& address : mine)
        for (const IcsAttendee& attendee : invite.attendees)
            if (text::iequals_ascii(attendee.email, address))
                return address;
    return std::string(sending);
}

std::optional<std::string> invite_reply_mime(const ParsedInvite& invite, const ReplyInput& input,
                                             std::chrono::sys_seconds now,
                                             const gmail::RandomFill& random) {
    if (!single_addr_spec(invite.organizer_email))
        return std::nullopt;
    const Answer answer = answer_for(input.response);
    const std::string_view trimmed = text::trim(input.user_name);
    const std::string display(trimmed.empty() ? std::string_view(input.address) : trimmed);
    std::string line, subject;
    // Lithuanian is put together here; other languages look up the English text and fill {0} with
    // the name and {1} with the title.
    if (input.language.empty() || input.language == "lt") {
        line = fmt::format("{} {}: {}", display, answer.lt_phrase, invite.summary);
        subject = fmt::format("{}: {}", answer.lt_word, invite.summary);
    } else {
        line = shell::notification_texts(input.language, answer.en_text, {display, invite.summary});
        subject = fmt::format("{}: {}", shell::notification_texts(input.language, answer.en_word),
                              invite.summary);
    }
    const std::string boundary = gmail::mime_boundary("=_vorlen_cal_", random);

    std::string out;
    for (const std::string& lead : input.lead_lines)
        out += gmail::header_safe(lead) + std::string(kCrLf);
    out += fmt::format("To: {}\r\nSubject: {}\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/alternative; boundary=\"{}\"\r\n\r\n",
                       recipient(invite), gmail::encode_header_word(gmail::header_safe(subject)),
                       boundary);
    // The parts of multipart/alternative run from plainest to richest, so the sentence comes
    // before the calendar object.
    out += fmt::format("--{}\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n{}\r\n",
                       boundary, gmail::base64_lines(line));
    // The method parameter has to agree with the METHOD line inside the object.
    out += fmt::format("--{}\r\nContent-Type: text/calendar; charset=UTF-8; method=REPLY\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n{}\r\n--{}--\r\n",
                       boundary, gmail::base64_lines(calendar_text(invite, input, answer, now)),
                       boundary);
    return out;
}

} // namespace brindlet::calendar
