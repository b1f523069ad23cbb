// A stored message's attachment, and an image pasted into a message being
// composed.
#pragma once

#include "records/codec.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brindlet::records {

struct Attachment {
    std::string attachment_id;
    std::string filename;
    std::string mime_type;
    std::int64_t size = 0;
    // Unset is written as null, and both null and a missing key read back as unset.
    std::optional<std::string> content_id;
    bool operator==(const Attachment&) const = default;
};

template <> struct RecordDef<Attachment> {
    static constexpr std::string_view name = "Attachment";
    // The four required fields come first, so the array form may have four elements or five, the
    // fifth being content_id.
    static constexpr auto fields = std::tuple{
        required("attachment_id", &Attachment::attachment_id),
        required("filename", &Attachment::filename), required("mime_type", &Attachment::mime_type),
        required("size", &Attachment::size), defaulted("content_id", &Attachment::content_id)};
};

struct InlineImage {
    std::string token;
    std::string name;
    std::string data_url;
    // Stays 0 when the key is absent; the reader accepts 0 to 4294967295.
    std::uint32_t width = 0;
    bool operator==(const InlineImage&) const = default;
};

template <> struct RecordDef<InlineImage> {
    static constexpr std::string_view name = "InlineImage";
    // Only width may be left out, and as it comes last, an array of three elements is enough.
    static constexpr auto fields = std::tuple{
        required("token", &InlineImage::token), required("name", &InlineImage::name),
        required("data_url", &InlineImage::data_url), defaulted("width", &InlineImage::width)};
};

} // namespace brindlet::records
