// One outgoing message as the composer, a stored payload or the
// unsubscribe-by-mail path gives it.
#pragma once

#include "records/attachment.h"
#include "records/codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::records {

// The optional members keep a value that was not given apart from an empty text, so test them
// before use.
struct SendInput {
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string body;
    std::optional<std::string> thread_id;
    std::optional<std::string> reply_to_message_id;
    std::vector<std::string> attachments;
    std::optional<std::string> forward_from;
    std::optional<std::string> forward_head;
    std::optional<std::string> quote_html;
    std::optional<std::string> quote_text;
    std::optional<std::string> quote_head;
    std::optional<std::string> quote_from;
    std::optional<std::string> draft_id;
    std::optional<std::string> signature_html;
    std::vector<InlineImage> inline_images;
    std::optional<std::string> body_html;
    // Unset differs from 0, and the unsigned type cannot hold a negative number of days.
    std::optional<std::uint32_t> followup_days;
    bool operator==(const SendInput&) const = default;
};

template <> struct RecordDef<SendInput> {
    using I = SendInput;
    static constexpr std::string_view name = "SendInput";
    // The array form must reach `reply_to_message_id`.
    static constexpr std::size_t min_array = 7;
    // The order matters as well as the names, because the array form goes by position: `to` is the
    // first entry and `reply_to_message_id` the seventh, hence the minimum of 7. Inserting an
    // entry among them would shift the meaning of existing arrays. `cc` has to be given even when
    // empty, while `bcc` may be missing.
    static constexpr auto fields =
        std::tuple{required("to", &I::to),
                   required("cc", &I::cc),
                   defaulted("bcc", &I::bcc),
                   required("subject", &I::subject),
                   required("body", &I::body),
                   defaulted("thread_id", &I::thread_id),
                   defaulted("reply_to_message_id", &I::reply_to_message_id),
                   defaulted("attachments", &I::attachments),
                   defaulted("forward_from", &I::forward_from),
                   defaulted("forward_head", &I::forward_head),
                   defaulted("quote_html", &I::quote_html),
                   defaulted("quote_text", &I::quote_text),
                   defaulted("quote_head", &I::quote_head),
                   defaulted("quote_from", &I::quote_from),
                   defaulted("draft_id", &I::draft_id),
                   defaulted("signature_html", &I::signature_html),
                   defaulted("inline_images", &I::inline_images),
                   defaulted("body_html", &I::body_html),
                   defaulted("followup_days", &I::followup_days)};
};

// For input that is still text; a failure is carried in the Result, so check it before taking the
// value.
inline Result<SendInput> send_input_from_text(std::string_view text) {
    return read_text<SendInput>(text);
}
// For JSON that is already parsed, which saves writing it out and reading it again.
inline Result<SendInput> send_input_from_value(const nlohmann::json& value) {
    return read_value<SendInput>(value);
}
// Writes by the same definition that the two readers use, so a change to `fields` affects both
// directions.
inline std::string send_input_json(const SendInput& input) {
    return write(input);
}
// Looks the key up in the record's own definition, so callers need no second list of names; test
// the optional before using the index.
inline std::optional<std::size_t> send_input_field(std::string_view key) {
    return field_index<SendInput>(key);
}

} // namespace brindlet::records
