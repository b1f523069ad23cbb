#include "secrets/key_file.h"

#include "platform/config.h"
#include "platform/paths.h"
#include "secrets/posix_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brindlet::secrets {
namespace fs = std::filesystem;

fs::path default_key_file_path() {
    auto folders = platform::user_folders();
    if (!folders)
        return {};
    return folders->config_home / platform::kAppId / "secrets.key";
}

Result<std::optional<SecretKey>> KeyFileSource::find() {
    UniqueFd fd(open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return std::optional<SecretKey>{};
        return fail(os_error_text(errno));
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        return fail(os_error_text(errno));
    // Someone else's or a non-regular file must never be trusted as our key.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return fail("key file not owned by the user");
    if ((st.st_mode & 0777) != 0600 && fchmod(fd.get(), 0600) != 0)
        return fail(os_error_text(errno));
    SecretKey key{};
    BRINDLET_TRY_ASSIGN(auto got, read_all(fd.get(), key.size() + 1));
    if (got.size() != key.size())
        return fail("key file has the wrong size");
    std::copy(got.begin(), got.end(), key.begin());
    sodium_memzero(got.data(), got.size());
    return std::optional<SecretKey>{key};
}

Status KeyFileSource::create(const SecretKey& key) {
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);
    if (ec)
        return fail(ec.message());
    fs::permissions(path_.parent_path(), fs::perms::owner_all, ec);
    if (ec)
        return fail(ec.message());
    UniqueFd fd(open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return fail(os_error_text(errno));
    BRINDLET_TRY(write_all(
        fd.get(), std::string_view(reinterpret_cast<const char*>(key.data()), key.size())));
    if (fsync(fd.get()) != 0)
        return fail(os_error_text(errno));
    return {};
}

} // namespace brindlet::secrets
