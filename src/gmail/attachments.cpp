/*
 * Turns an attachment id into bytes, from the id itself when it carries them and through the Gmail
 * API otherwise. The inline form is tried first, so it costs neither an access token nor a
 * request.
 */
#include "gmail/attachments.h"

#include "util/base64.h"

namespace brindlet::gmail {

std::optional<std::string> inline_attachment_bytes(std::string_view attachment_id) {
    if (!attachment_id.starts_with("data:"))
        return std::nullopt;
    // The 5 skips "data:". Content that does not decode gives nothing rather than an error, and
    // attachment_bytes then asks Gmail with the whole id.
    Result<std::string> bytes = base64::decode_strict(attachment_id.substr(5));
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

Result<std::string> attachment_data(const GmailApi& api, std::string_view token,
                                    std::string_view message_id, std::string_view attachment_id) {
    BRINDLET_TRY_ASSIGN(
        nlohmann::json resource,
        api.gmail_get_json(token, api.url("/messages/" + path_segment(message_id) +
                                          "/attachments/" + path_segment(attachment_id))));
    // Only a missing or non-string field fails here; an empty string is passed on as data.
    if (!resource.is_object() || !resource.contains("data") || !resource["data"].is_string())
        return fail("Priedas tuščias");
    // Taken by reference so the text is moved out of the JSON, not copied.
    return std::move(resource["data"].get_ref<std::string&>());
}

Result<std::string> attachment_bytes(const GmailApi& api, GmailTokenProvider& tokens,
                                     std::string_view message_id, std::string_view attachment_id) {
    if (std::optional<std::string> bytes = inline_attachment_bytes(attachment_id))
        return std::move(*bytes);
    BRINDLET_TRY_ASSIGN(std::string token, tokens.gmail_access_token());
    BRINDLET_TRY_ASSIGN(std::string data, attachment_data(api, token, message_id, attachment_id));
    return base64::decode_url(data);
}

} // namespace brindlet::gmail
