/*
 * Decides whether a local file named by its path may be read, and holds later reads to that same
 * file. attach_path_guard() resolves the path, notes the file's device and inode, and accepts it
 * if it lies in a folder the program writes to, or if it was picked in a dialog and lies in no
 * refused place. read_guarded() and guarded_size() open the result through GuardedFd, which
 * compares device and inode again on the open descriptor. The folder tests compare path parts as
 * they stand, so they need canonical paths, with links and ".." already resolved.
 */
#include "cmd/attachments/guard.h"

#include "db/picked_files.h"
#include "platform/config.h"
#include "platform/paths.h"
#include "shell/scratch.h"
#include "state/app_state.h"
#include "util/text.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlet::cmd::attachments {
namespace {

namespace fs = std::filesystem;

// Parts of a path that hold keys, passwords, cookies or shell history, compared whole and
// without ASCII case.
constexpr std::array<std::string_view, 21> kRefusedParts{
    ".ssh",       ".gnupg",          ".aws",
    ".azure",     ".kube",           ".docker",
    ".config",    "Keychains",       "Cookies",
    "Login Data", ".password-store", "1Password",
    "Bitwarden",  "keyrings",        ".mozilla",
    ".pki",       ".netrc",          ".git-credentials",
    ".pgpass",    ".Xauthority",     ".bash_history",
};

// Matched against a lower-cased path, so entries must be lower case. The closing slash keeps
// "/etc/" from matching "/etcetera/x"; "c:/program files" has none and so also covers "c:/program
// files (x86)".
constexpr std::array<std::string_view, 19> kRefusedBeginnings{
    "/etc/",       "/private/etc/",    "/system/",  "/usr/", "/bin/",   "/sbin/", "/var/db/",
    "c:/windows/", "c:/program files", "/proc/",    "/sys/", "/dev/",   "/run/",  "/boot/",
    "/root/",      "/var/lib/",        "/var/log/", "/lib/", "/lib64/",
};

// A folder that cannot be resolved, such as one not created yet, is returned as given. Without
// resolving, a folder reached through a link would not match the canonical paths it is compared
// with.
fs::path resolved(const fs::path& folder) {
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    return ec ? folder : canonical;
}

// Its parts begin with all the parts of the folder.
bool inside(const fs::path& path, const fs::path& folder) {
    if (folder.empty())
        return false;
    auto p = path.begin();
    // Compares part by part, not as text, so "/a/bc" is not inside "/a/b", while a folder is
    // inside itself.
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end())
            return true; // a trailing separator
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

std::vector<fs::path> protected_folders(const state::AppState& state) {
    std::vector<fs::path> folders{resolved(state.data_dir)};
    if (auto user = platform::user_folders()) {
        folders.push_back(resolved(user->state_home / platform::kAppId));
        folders.push_back(resolved(user->config_home / platform::kAppId));
    }
    return folders;
}

bool refused_part(const fs::path& path) {
    for (const fs::path& part : path) {
        const std::string text = part.string();
        for (std::string_view refused : kRefusedParts)
            if (text::iequals_ascii(text, refused))
                return true;
    }
    return false;
}

bool refused_beginning(const fs::path& path) {
    const std::string lower = text::ascii_lower(path.string());
    for (std::string_view refused : kRefusedBeginnings)
        if (std::string_view(lower).substr(0, refused.size()) == refused)
            return true;
    return false;
}

bool written_by_program(const state::AppState& state, const fs::path& canonical) {
    if (inside(canonical, resolved(outbox_root(state))))
        return true;
    auto root = shell::scratch_root();
    return root && inside(canonical, resolved(*root));
}

bool picked(state::AppState& state, const fs::path& canonical) {
    if (!state.main_db)
        return false;
    // A failed lookup counts as not picked, as does having no database above.
    for (const char* purpose : {"read", "save"})
        if (db::is_picked_file(*state.main_db, canonical.string(), purpose).value_or(false))
            return true;
    return false;
}

std::string system_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// An open descriptor of the checked file, closed at the end of its scope.
class GuardedFd {
public:
    static Result<GuardedFd> open(const GuardedPath& file) {
        int fd = ::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return fail(
                fmt::format("Nepavyko perskaityti {}: {}", file.path.string(), system_text(errno)));
        // Takes ownership before the checks, so the early returns below close the descriptor.
        GuardedFd held(fd);
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return fail(
                fmt::format("Nepavyko perskaityti {}: {}", file.path.string(), system_text(errno)));
        // The facts come from the open descriptor, not the path: if the path has come to name
        // another inode since attach_path_guard(), the file is refused.
        if (info.st_dev != file.device || info.st_ino != file.inode || !S_ISREG(info.st_mode))
            return fail(kRefusedText);
        held.size_ = static_cast<std::uintmax_t>(info.st_size);
        return held;
    }
    // The source is left with -1, so the descriptor is closed once, by its last holder.
    GuardedFd(GuardedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
    GuardedFd& operator=(GuardedFd&&) = delete;
    ~GuardedFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const { return fd_; }
    std::uintmax_t size() const { return size_; }

private:
    explicit GuardedFd(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::uintmax_t size_ = 0;
};

} // namespace

fs::path outbox_root(const state::AppState& state) {
    return state.data_dir / "outbox";
}

bool refused_place(state::AppState& state, const fs::path& canonical) {
    for (const fs::path& folder : protected_folders(state))
        if (inside(canonical, folder))
            return true;
    return refused_part(canonical) || refused_beginning(canonical);
}

Result<GuardedPath> attach_path_guard(state::AppState& state, std::string_view path) {
    std::error_code ec;
    // Fails for a path that does not exist, and follows links, so the checks below judge the real
    // file.
    fs::path canonical = fs::canonical(fs::path(std::string(path)), ec);
    if (ec)
        return fail(fmt::format("Failas nerastas: {}", ec.message()));
    struct stat info {};
    if (::stat(canonical.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail("Tai ne failas");
    GuardedPath checked{canonical, info.st_dev, info.st_ino};
    // Asked before refused_place(): the outbox lies under state.data_dir, which is a protected
    // folder, so the other order would refuse the program's own outbox files.
    if (written_by_program(state, canonical))
        return checked;
    if (refused_place(state, canonical) || !picked(state, canonical))
        return fail(kRefusedText);
    return checked;
}

Result<std::string> read_guarded(const GuardedPath& file) {
    BRINDLET_TRY_ASSIGN(GuardedFd fd, GuardedFd::open(file));
    std::string bytes;
    // Only a hint: the loop reads to the end of the file, so one that grew or shrank since fstat
    // is returned as found.
    bytes.reserve(fd.size());
    char buffer[1 << 16];
    while (true) {
        ssize_t n = ::read(fd.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(
                fmt::format("Nepavyko perskaityti {}: {}", file.path.string(), system_text(errno)));
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

Result<std::uintmax_t> guarded_size(const GuardedPath& file) {
    BRINDLET_TRY_ASSIGN(GuardedFd fd, GuardedFd::open(file));
    return fd.size();
}

} // namespace brindlet::cmd::attachments
