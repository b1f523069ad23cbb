// The iTIP REPLY that tells an organizer the user's answer, as a complete message text.
#pragma once

#include "calendar/ics.h"
#include "gmail/mime.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::calendar {

struct ReplyInput {
    std::string address;   // the attendee: used unchanged, and as the name when the name is blank
    std::string user_name; // may be empty
    std::string response;  // "accepted", "tentative"; anything else declines
    std::string language;  // ui_lang: empty or "lt" is Lithuanian
    std::vector<std::string> lead_lines; // From, Date, Message-ID ..., without line ends
};

// True for one bare addr-spec: no list, no display name, no blanks.
bool single_addr_spec(std::string_view address);

// The address the reply answers as: the first of `mine` that the invitation invites, else
// `sending`, so an invitation sent to an alias is answered by that alias.
std::string reply_attendee(const ParsedInvite& invite, const std::vector<std::string>& mine,
                           std::string_view sending);

// The multipart/alternative message with CR LF line ends; nothing when the organizer is not a
// single address, so a reply never goes to a list or to nobody.
std::optional<std::string> invite_reply_mime(const ParsedInvite& invite, const ReplyInput& input,
                                             std::chrono::sys_seconds now,
                                             const gmail::RandomFill& random);

} // namespace brindlet::calendar
