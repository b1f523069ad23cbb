// Names and writes of the scratch copies of attachments, and the Gmail token of a scope.
#pragma once

#include "accounts/scope.h"
#include "gmail/attachments.h"
#include "util/result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace brindlet::cmd::attachments {

// "/", ":", "\" and control characters become "_"; everything else is kept.
void sanitize_file_name(std::string_view text, std::string& out);
// The longest file name of the file systems the program writes to (NAME_MAX), and the longest
// extension a shortened name keeps.
inline constexpr std::size_t kLongestFileName = 255;
inline constexpr std::size_t kLongestExtension = 16;

// Never empty, never "." or "..": those, and blank names, become "priedas". A name past
// kLongestFileName bytes is shortened before its extension.
std::string attachment_file_name(std::string_view name);

// Writes the bytes (0600 unless asked otherwise) through a fresh temporary name beside the target,
// then renames it over the target; a link at the target is replaced, never followed. Error: the
// system's text.
Status write_private_file(const std::filesystem::path& target, std::string_view bytes,
                          unsigned mode = 0600);

// The access token of the scope's Gmail account, through the mailbox's token slot.
Result<std::string> gmail_token(const accounts::StoreCtx& ctx);

class ScopeTokens final : public gmail::GmailTokenProvider {
public:
    explicit ScopeTokens(const accounts::StoreCtx& ctx) : ctx_(ctx) {}
    Result<std::string> gmail_access_token() override { return gmail_token(ctx_); }

private:
    const accounts::StoreCtx& ctx_;
};

} // namespace brindlet::cmd::attachments
