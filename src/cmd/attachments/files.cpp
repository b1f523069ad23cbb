/*
 * Turns attachment names into ones the file system takes, writes files whole or not at all, and
 * gets the Gmail token of an account scope. A name is cleaned character by character, then swapped
 * for a fixed one if nothing usable is left, then cut to length. A write goes to a random name in
 * the target's folder and takes the target's place only after the bytes are flushed, so a failed
 * write leaves the old target as it was.
 */
#include "cmd/attachments/files.h"

#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "util/text.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

namespace brindlet::cmd::attachments {
namespace {

std::string system_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

bool control_character(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

} // namespace

void sanitize_file_name(std::string_view text, std::string& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 1;
        // The length set here covers the whole character, so multi-byte letters are copied intact
        // and i moves from character to character.
        char32_t c = text::decode_at(text, i, length);
        if (c == '/' || c == ':' || c == '\\' || control_character(c))
            out += '_';
        else if (c == 0xFFFD)
            out += "\uFFFD"; // also for an invalid sequence
        else
            out.append(text.substr(i, length));
        i += length;
    }
}

namespace {

// The bytes of `text` that fit in `most`, cut before a UTF-8 continuation byte.
std::string_view utf8_prefix(std::string_view text, std::size_t most) {
    if (text.size() <= most)
        return text;
    while (most > 0 && (static_cast<unsigned char>(text[most]) & 0xC0) == 0x80)
        --most;
    return text.substr(0, most);
}

// A name the file system takes: a longer one loses the end of its stem, never its extension.
std::string fitted_file_name(const std::string& name) {
    if (name.size() <= kLongestFileName)
        return name;
    std::size_t dot = name.rfind('.');
    // The length counted includes the dot. A leading dot starts no extension, and an extension
    // past kLongestExtension counts as part of the stem, so the cut then falls at the very end.
    if (dot == std::string::npos || dot == 0 || name.size() - dot > kLongestExtension)
        dot = name.size();
    const std::string_view extension = std::string_view(name).substr(dot);
    // A 300-byte name ending in ".pdf" keeps at most 251 bytes of its front plus the 4 of the
    // extension, 255 in all.
    return std::string(utf8_prefix(name, kLongestFileName - extension.size())) +
           std::string(extension);
}

} // namespace

std::string attachment_file_name(std::string_view name) {
    std::string cleaned;
    sanitize_file_name(name, cleaned);
    // Trimming serves the blank test alone; the name returned keeps its outer spaces.
    if (text::trim(cleaned).empty() || cleaned == "." || cleaned == "..")
        return "priedas";
    return fitted_file_name(cleaned);
}

Status write_private_file(const std::filesystem::path& target, std::string_view bytes,
                          unsigned mode) {
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    std::string suffix;
    for (unsigned char byte : random)
        suffix += fmt::format("{:02x}", byte);
    // Of fixed length beside the target, so any name that fits the folder fits here too.
    const std::filesystem::path temporary = target.parent_path() / (".tmp-" + suffix);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(mode));
    if (fd < 0)
        return fail(system_text(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, since close and unlink may overwrite errno.
            int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return fail(system_text(error));
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that after a crash the target's name does not lead to bytes
    // still unwritten.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return fail(system_text(error));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return fail(system_text(error));
    }
    return {};
}

Result<std::string> gmail_token(const accounts::StoreCtx& ctx) {
    return state::mailbox_google_token(ctx.state.mailbox,
                                       secrets::secret_key_for(accounts::current_account(ctx)));
}

} // namespace brindlet::cmd::attachments
