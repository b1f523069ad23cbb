// An RFC 5322 message (an .eml fixture) as the Gmail API serves it in format full: headers
// decoded, text parts inline as Base64url, named parts as attachments fetched by id.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::fake {

struct EmlSeed {
    std::string id;
    std::string thread_id{}; // empty: the id
    std::vector<std::string> labels = {"INBOX"};
    std::optional<std::int64_t> internal_date{}; // ms; nothing: the Date header, else 0
};

struct GmailEml {
    nlohmann::json message;
    std::vector<std::pair<std::string, std::string>> attachments; // id, Base64url data
};

// Nothing when the text is not a message.
std::optional<GmailEml> eml_to_gmail(std::string_view eml, const EmlSeed& seed);

} // namespace brindlet::fake
