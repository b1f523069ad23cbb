/*
 * Turns pasted Base64 data into a new file in the scratch folder and hands back its path as text.
 * Decoding comes first, so bad data fails before a folder or file is made. The given name is then
 * cleaned, and the file is created under that name or, on a clash, under a numbered variant.
 * Failures travel back as results with a message.
 */
#include "shell/paste.h"

#include "shell/scratch.h"
#include "util/base64.h"
#include "util/text.h"
#include "util/utf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace brindlet::shell {
namespace {

// Attempt 1 uses the plain name, so the numbered variants run from 2 to 10000.
constexpr int kMaxNumber = 10000;

// Expects a complete, valid sequence of 1 to 4 bytes; the caller checks step.valid first.
char32_t decode_scalar(std::string_view s, std::size_t length) {
    auto byte = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[k]));
    };
    if (length == 1)
        return byte(0);
    // The shift leaves just the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3, 0x07
    // for 4.
    char32_t c = byte(0) & (0xFFu >> (length + 1));
    for (std::size_t k = 1; k < length; ++k)
        c = (c << 6) | (byte(k) & 0x3Fu);
    return c;
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(std::strerror(errno));
        // write may accept fewer bytes than asked, so the loop goes on with what is left.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace

std::string paste_file_name(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        auto step = utf8::step(name, i);
        std::string_view piece = name.substr(i, step.length);
        i += step.length;
        if (step.valid && step.length == 1 &&
            (piece[0] == '-' || piece[0] == '.' || piece[0] == '_')) {
            out += piece;
            continue;
        }
        if (step.valid && text::is_letter_or_digit(decode_scalar(piece, piece.size())))
            out += piece;
        else
            out += '_';
    }
    // Also true for an empty result. Without this, "." or ".." would name a directory instead of a
    // file.
    if (out.find_first_not_of('.') == std::string::npos)
        return "image.png";
    return out;
}

std::string numbered_name(std::string_view name, int number) {
    // An extension is letters and digits after the last dot; in ".._.._etc_x" (from
    // "../../etc/x") that dot only stands between cleaned parts.
    const auto dot = name.rfind('.');
    // "a.tar.gz" with 2 gives "a.tar-2.gz"; ".png" has its dot at index 0, so it becomes ".png-2".
    const bool extension = dot != std::string_view::npos && dot != 0 && dot + 1 < name.size() &&
                           name.find_first_of("-._", dot + 1) == std::string_view::npos;
    if (!extension)
        return fmt::format("{}-{}", name, number);
    return fmt::format("{}-{}{}", name.substr(0, dot), number, name.substr(dot));
}

Result<std::filesystem::path> write_new_file(const std::filesystem::path& dir,
                                             std::string_view name, std::string_view bytes) {
    for (int number = 1; number <= kMaxNumber; ++number) {
        auto path = dir / (number == 1 ? std::string(name) : numbered_name(name, number));
        // O_EXCL makes the existence check and the creation one step, so two concurrent pastes
        // cannot get the same file.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
        Status written = write_all(fd, bytes);
        // close can report a late write error; an earlier error from write_all is kept instead.
        if (::close(fd) != 0 && written)
            written = fail(std::strerror(errno));
        if (!written) {
            ::unlink(path.c_str());
            return fail(fmt::format("{}: {}", path.string(), written.error()));
        }
        return path;
    }
    return fail(fmt::format("{}: too many files of this name", (dir / std::string(name)).string()));
}

Result<std::string> save_pasted_file(std::string_view name, std::string_view data_b64) {
    BRINDLET_TRY_ASSIGN(auto bytes, base64::decode_strict(data_b64));
    BRINDLET_TRY_ASSIGN(auto dir, scratch_dir("brindlet-paste"));
    BRINDLET_TRY_ASSIGN(auto path, write_new_file(dir, paste_file_name(name), bytes));
    return utf8::replace_invalid(path.string());
}

} // namespace brindlet::shell
