// The ways a list mail offers to unsubscribe, read from its List-Unsubscribe and
// List-Unsubscribe-Post headers, and the mail a mailto target asks for. Nothing here sends.
#pragma once

#include "records/results.h"

#include <optional>
#include <string>
#include <string_view>

namespace brindlet::unsub {

// The first occurrence's value, folded lines joined with one blank; "" when absent. The whole
// name before the first colon must match (ASCII case ignored).
std::string header_value(std::string_view raw_headers, std::string_view name);

// The first web and the first mailto target, white space removed; one-click needs an https web
// target and the Post header's "List-Unsubscribe=One-Click".
records::UnsubMethod parse_list_unsubscribe(std::string_view list_unsubscribe,
                                            std::string_view list_unsubscribe_post);

struct MailtoUnsubscribe {
    std::string to;
    std::string subject;
    std::string body;
};

// Nothing unless the target is a mailto URL naming exactly one plain address.
std::optional<MailtoUnsubscribe> parse_mailto_unsubscribe(std::string_view target);

} // namespace brindlet::unsub
