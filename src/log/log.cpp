/*
 * Writes timestamped one-line records to a log file and exports the tail of that file as text.
 * Ordinary lines go through log_line under one lock; until set_log_file has stored the path they
 * are dropped. Panics and fatal signals have their own paths, which must get a line out even when
 * the lock is held, and share a flag so that a signal after a logged panic adds nothing. The file
 * is opened and closed for each record, so no descriptor is kept between calls.
 */
#include "log/log.h"

#include "log/log_detail.h"
#include "util/once_slot.h"
#include "util/utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <thread>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unistd.h>

namespace brindlet::applog {
namespace {

constexpr std::string_view kReturnSymbol = " \u23CE ";
constexpr std::string_view kReplacement = "\uFFFD";

OnceSlot<std::filesystem::path>& log_path_slot() {
    static OnceSlot<std::filesystem::path> slot;
    return slot;
}

// The log lock and the thread holding it: a panic raised while a line is being written
// must not wait for its own thread.
std::mutex log_lock;
// The default id stands for no thread, so it equals no running thread's id.
std::atomic<std::thread::id> log_lock_owner{};
std::atomic<bool> panic_logged{false};

// O_APPEND puts each write at the current end of the file. The loop continues after a partial
// write and retries one interrupted by a signal; a result of 0 counts as failure, so it cannot
// spin. Mode 0600 applies only when the file is created.
bool append_bytes(const char* path, const char* data, std::size_t size) {
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

std::tm local_now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void write_line(const std::filesystem::path& path, std::string_view level,
                std::string_view message) {
    std::string line = detail::format_line(local_now(), level, message);
    (void)append_bytes(path.c_str(), line.data(), line.size());
}

} // namespace

bool set_log_file(const std::filesystem::path& data_dir) {
    // Rotation comes before the path is first stored, while log_line still drops its lines, so
    // none is being written during the rename.
    detail::rotate_if_large(data_dir);
    return log_path_slot().set(data_dir / "brindlet.log");
}

const std::filesystem::path* log_file() {
    return log_path_slot().get();
}

void log_line(std::string_view level, std::string_view message) {
    const auto* path = log_path_slot().get();
    if (path == nullptr)
        return;
    std::lock_guard guard(log_lock);
    // Stored only with the lock held, so a panic raised inside write_line finds its own thread's
    // id here.
    log_lock_owner.store(std::this_thread::get_id());
    write_line(*path, level, message);
    log_lock_owner.store(std::thread::id{});
}

void log_client(std::string_view level, std::string_view msg) {
    auto upper = icu::UnicodeString::fromUTF8(
        icu::StringPiece(level.data(), static_cast<int32_t>(level.size())));
    // The root locale keeps the result independent of the user's language: "info" becomes
    // "UI-INFO", where Turkish rules would give a dotted capital I.
    upper.toUpper(icu::Locale::getRoot());
    std::string text = "UI-";
    upper.toUTF8String(text);
    log_line(text, msg);
}

void panic_line(std::string_view message) {
    const auto* path = log_path_slot().get();
    if (path == nullptr)
        return;
    panic_logged.store(true);
    // This thread already holds the lock and would wait for itself, so the line is written without
    // taking it again.
    if (log_lock_owner.load() == std::this_thread::get_id()) {
        write_line(*path, "PANIC", message);
        return;
    }
    std::unique_lock guard(log_lock, std::defer_lock);
    // Up to 100 tries 10 ms apart, about one second. The line is then written whether or not the
    // lock was obtained, since its holder may never let go.
    for (int attempt = 0; attempt < 100 && !guard.try_lock(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    write_line(*path, "PANIC", message);
}

// Does not take log_lock, because the interrupted thread may hold it. The exchange lets one caller
// through, so further signals write nothing.
void signal_panic_line(const char* signal_name) {
    const auto* path = log_path_slot().get();
    if (path == nullptr || panic_logged.exchange(true))
        return;
    char stamp[32];
    std::tm local = local_now();
    std::size_t len = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char line[128];
    int n = std::snprintf(line, sizeof line, "%.*s [PANIC] fatal signal %s\n",
                          static_cast<int>(len), stamp, signal_name);
    // snprintf returns the length it wanted, not what fitted: "SIGSEGV" gives 49 bytes, while a
    // very long name is capped at the 127 that the buffer holds besides its NUL.
    if (n > 0)
        (void)append_bytes(path->c_str(), line,
                           std::min(static_cast<std::size_t>(n), sizeof line - 1));
}

void panic(std::string_view message) {
    panic_line(message);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    // Ends the process without running destructors or exit handlers, which could block or fail
    // after a panic. Stdio is not flushed by it, hence the fflush before.
    std::_Exit(101);
}

namespace detail {

// Keeps one older log: the rename replaces an earlier brindlet.old.log. A missing file sets ec and
// nothing happens; a failed rename is ignored and the log goes on growing.
void rotate_if_large(const std::filesystem::path& data_dir) {
    auto path = data_dir / "brindlet.log";
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > kRotateAboveBytes)
        std::filesystem::rename(path, data_dir / "brindlet.old.log", ec);
}

// Makes the text fit on one line and cuts it at kMaxMessageChars, counted in characters, not
// bytes. CR and LF are replaced separately, so "a\r\nb" becomes 8 characters: two letters and two
// symbols of three.
std::string clean_message(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    std::size_t chars = 0;
    for (std::size_t i = 0; i < message.size() && chars < kMaxMessageChars;) {
        char c = message[i];
        // A NUL would make the file binary to the tools that read it.
        if (c == '\0') {
            out.append(kReplacement);
            ++i;
            ++chars;
            continue;
        }
        if (c == '\r' || c == '\n') {
            // The symbol's three scalars may cross the limit; only whole scalars are kept.
            for (std::size_t k = 0; k < kReturnSymbol.size() && chars < kMaxMessageChars;) {
                auto step = utf8::step(kReturnSymbol, k);
                out.append(kReturnSymbol.substr(k, step.length));
                k += step.length;
                ++chars;
            }
            ++i;
            continue;
        }
        auto step = utf8::step(message, i);
        out.append(message.substr(i, step.length));
        i += step.length;
        ++chars;
    }
    return out;
}

// With both parts cleaned, the final newline is the only one in the record. Level and message each
// have the full length limit to themselves.
std::string format_line(const std::tm& local_time, std::string_view level,
                        std::string_view message) {
    char stamp[32];
    std::size_t len = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local_time);
    // The level can come from a page as well: it may no more start a line than the message.
    return fmt::format("{} [{}] {}\n", std::string_view(stamp, len), clean_message(level),
                       clean_message(message));
}

namespace {

// A missing file and a failed read both give an empty string; bytes read before an error are
// discarded.
std::string read_bytes(const std::filesystem::path& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? std::string() : bytes;
}

Status write_file(const std::filesystem::path& path, std::string_view content) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return fail(std::strerror(errno));
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // Saved at once, because fclose may change errno. Buffered data can also fail to reach the
    // disk only at fclose, so its result counts too, but the first error is the one reported.
    int write_errno = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        write_errno = errno;
    }
    if (!ok)
        return fail(std::strerror(write_errno));
    return {};
}

} // namespace

std::string export_text(const std::optional<std::filesystem::path>& log_path) {
    if (!log_path)
        return {};
    std::string bytes = read_bytes(*log_path);
    bool cut = bytes.size() > kExportTailBytes;
    std::string_view kept(bytes);
    if (cut)
        kept.remove_prefix(bytes.size() - kExportTailBytes);
    std::string text = utf8::replace_invalid(kept);
    // The cut can fall inside a line or a multi-byte character, so everything through the first
    // newline is dropped. A tail without a newline is kept whole.
    if (cut) {
        if (auto lf = text.find('\n'); lf != std::string::npos)
            text.erase(0, lf + 1);
    }
    return text;
}

// An existing folder is no error, and an earlier export there is overwritten. Without a readable
// log the export still succeeds, with an empty file.
Result<std::string> export_log(const std::filesystem::path& folder,
                               const std::optional<std::filesystem::path>& log_path) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return fail(ec.message());
    auto target = folder / "brindlet-log.txt";
    BRINDLET_TRY(write_file(target, export_text(log_path)));
    return target.string();
}

} // namespace detail
} // namespace brindlet::applog
