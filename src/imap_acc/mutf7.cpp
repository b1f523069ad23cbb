/*
 * Converts mailbox names between the IMAP wire form and UTF-8 through an ICU converter, with
 * UTF-16 as the step between. Each call opens its own converter, so calls share no state, and a
 * failed conversion hands the input back unchanged.
 */
#include "imap_acc/mutf7.h"

#include <memory>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

namespace brindlet::imap_acc {
namespace {

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

Converter open_converter() {
    UErrorCode status = U_ZERO_ERROR;
    Converter conv(ucnv_open("IMAP-mailbox-name", &status));
    if (U_FAILURE(status))
        return nullptr;
    // Refuse malformed input instead of substituting, so a bad name stays as sent.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    // One check covers both callback calls: ICU functions do nothing when entered with a failure
    // code, so an earlier error is still in `status` here.
    return U_FAILURE(status) ? nullptr : std::move(conv);
}

} // namespace

std::string mailbox_name_to_utf8(std::string_view wire) {
    auto conv = open_converter();
    if (!conv)
        return std::string(wire);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decoded(wire.data(), static_cast<int32_t>(wire.size()), conv.get(), status);
    if (U_FAILURE(status))
        return std::string(wire);
    std::string out;
    decoded.toUTF8String(out);
    return out;
}

std::string mailbox_name_from_utf8(std::string_view utf8) {
    auto conv = open_converter();
    if (!conv)
        return std::string(utf8);
    auto text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    // With no buffer this only measures: ICU returns the length and reports
    // U_BUFFER_OVERFLOW_ERROR, which is the expected outcome for a non-empty name.
    int32_t needed = text.extract(nullptr, 0, conv.get(), status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::string(utf8);
    std::string out(static_cast<std::size_t>(needed), '\0');
    // The overflow code must be cleared, or the second extract would return without writing.
    status = U_ZERO_ERROR;
    text.extract(out.data(), needed, conv.get(), status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return std::string(utf8);
    return out;
}

} // namespace brindlet::imap_acc
