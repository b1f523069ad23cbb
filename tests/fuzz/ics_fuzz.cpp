// Fuzz target over the invitation reader and what is built from its result: the instants, the
// Google times and the REPLY message. Built with -fsanitize=fuzzer it is a libFuzzer target;
// otherwise a replay main runs it over the files of the given folders.

#include "calendar/events.h"
#include "calendar/ics.h"
#include "calendar/reply.h"
#include "util/base64.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace brindlet;
using namespace brindlet::calendar;

void check(bool ok, const char* what, std::string_view detail) {
    if (ok)
        return;
    std::fprintf(stderr, "ics_fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

const std::vector<std::string> kLead{"From: me@example.lt", "Message-ID: <f@example.lt>"};

std::size_t count_of(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Every physical line ends in CR LF, holds no other CR or LF and at most 74 octets.
void check_calendar_text(std::string_view ics) {
    check(ics.ends_with("\r\n"), "calendar text without a final CR LF", ics);
    for (std::size_t from = 0; from < ics.size();) {
        const auto end = ics.find("\r\n", from);
        const std::string_view line = ics.substr(from, end - from);
        check(line.find_first_of("\r\n") == std::string_view::npos, "bare CR or LF", line);
        check(line.size() <= 74, "calendar line over 74 octets", line);
        from = end + 2;
    }
}

void check_reply(const std::string& message) {
    const auto head_end = message.find("\r\n\r\n");
    check(head_end != std::string::npos, "no header block", message);
    const std::string_view head(message.data(), head_end);
    // The lead lines, To, Subject, MIME-Version and Content-Type: nothing more.
    check(count_of(head, "\r\n") + 1 == kLead.size() + 4, "header block gained a line", head);
    check(count_of(head, "\n") == count_of(head, "\r\n") &&
              count_of(head, "\r") == count_of(head, "\r\n"),
          "bare CR or LF in the header block", head);
    const std::string_view marker = "method=REPLY\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const auto body = message.find(marker);
    check(body != std::string::npos, "no calendar part", message);
    const auto from = body + marker.size();
    const auto to = message.find("\r\n--", from);
    std::string encoded;
    for (char c : message.substr(from, to - from))
        if (c != '\r' && c != '\n')
            encoded += c;
    const auto ics = base64::decode_strict(encoded);
    check(ics.ok(), "calendar part is not Base64", encoded);
    check_calendar_text(*ics);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto invite = parse_ics(text);
    if (!invite)
        return 0;
    (void)ics_time_to_ms(invite->start);
    (void)ics_time_to_ms(invite->end);
    (void)format_event_time(invite->start, !invite->recurrence.empty()).dump();
    (void)format_event_time(invite->end, !invite->recurrence.empty()).dump();
    const gmail::RandomFill fixed = [](void* buffer, std::size_t length) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    };
    const std::chrono::sys_seconds now{std::chrono::seconds{1717228800}};
    for (const char* response : {"accepted", "tentative"}) {
        const ReplyInput input{"me@example.lt", invite->summary, response, "en", kLead};
        if (const auto message = invite_reply_mime(*invite, input, now, fixed))
            check_reply(*message);
    }
    return 0;
}
