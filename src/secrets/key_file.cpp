/*
 * Keeps the sealing key as a raw file that must belong to the current user. A lookup tells a
 * missing file, which means no key yet, from a file that cannot be used, which is an error.
 * Creation goes through a temporary file beside the target, so the final name appears once the
 * content is complete. Repair clears a file of the wrong length out of the way, after which a
 * lookup finds no key and a new one can be made.
 */
#include "secrets/key_file.h"

#include "log/log.h"
#include "platform/config.h"
#include "platform/paths.h"
#include "secrets/posix_file.h"
#include "util/durable_file.h"
#include "util/test_env.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brindlet::secrets {
namespace fs = std::filesystem;

namespace {

Error key_file_error(const fs::path& path, std::string_view what) {
    return fail(fmt::format("rakto failas {}: {}", path.string(), what));
}

std::int64_t epoch_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

fs::path default_key_file_path() {
    auto folders = platform::user_folders();
    if (!folders)
        return {};
    return folders->config_home / platform::kAppId / "secrets.key";
}

Result<std::optional<SecretKey>> KeyFileSource::find() {
    // O_NOFOLLOW makes a symbolic link at this path an error instead of reading whatever it points
    // to.
    UniqueFd fd(open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Just this errno means "no key"; any other failure must stay an error, or the caller
        // could go on to make a second key.
        if (errno == ENOENT)
            return std::optional<SecretKey>{};
        return key_file_error(path_, os_error_text(errno));
    }
    struct stat st {};
    // Asks about the open descriptor, not the path, so the checks apply to the very file that is
    // read below.
    if (fstat(fd.get(), &st) != 0)
        return key_file_error(path_, os_error_text(errno));
    // Someone else's or a non-regular file must never be trusted as our key.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return key_file_error(path_, "ne naudotojo failas");
    if ((st.st_mode & 0777) != 0600 && fchmod(fd.get(), 0600) != 0)
        return key_file_error(path_, os_error_text(errno));
    SecretKey key{};
    // One byte more than the key, so a file that is too long shows: 33 bytes come back as 33 and
    // fail the length test.
    BRINDLET_TRY_ASSIGN(auto got, read_all(fd.get(), key.size() + 1));
    if (got.size() != key.size())
        return key_file_error(path_, "netinkamas ilgis");
    std::copy(got.begin(), got.end(), key.begin());
    sodium_memzero(got.data(), got.size());
    return std::optional<SecretKey>{key};
}

Status KeyFileSource::create(const SecretKey& key) {
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);
    if (!ec)
        fs::permissions(path_.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec)
        return key_file_error(path_.parent_path(), ec.message());
    fs::path tmp = path_;
    tmp += ".tmp";
    Status written = durable::write_synced(
        tmp, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), 0600);
    if (!written)
        return key_file_error(tmp, written.error());
    // The key is now in the temporary file alone. A stop here leaves path_ absent, and find() does
    // not look at the temporary name.
    test_env::kill_point("key_file_written");
    // On failure the temporary file is removed, so an unused key does not stay on disk.
    if (Status placed = durable::rename_new_synced(tmp, path_); !placed) {
        ::unlink(tmp.c_str());
        return key_file_error(path_, placed.error());
    }
    return {};
}

void KeyFileSource::repair(const std::function<bool()>& may_hold_secrets) {
    struct stat st {};
    // Leaves alone what is missing, not a regular file, another user's, or already of the right
    // length; the callback is not asked in those cases.
    if (lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        st.st_size == static_cast<off_t>(SecretKey{}.size()))
        return;
    if (!may_hold_secrets()) {
        if (::unlink(path_.c_str()) == 0)
            applog::log_line("WARN", "Pažeistas rakto failas pašalintas; bus sukurtas naujas");
        return;
    }
    // The time in the name keeps files set aside at different moments apart.
    fs::path aside = path_;
    aside += fmt::format(".bad-{}", epoch_ms());
    if (std::rename(path_.c_str(), aside.c_str()) == 0)
        applog::log_line("ERROR", fmt::format("Pažeistas rakto failas perkeltas į {}",
                                              aside.filename().string()));
}

} // namespace brindlet::secrets
