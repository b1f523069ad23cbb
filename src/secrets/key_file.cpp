#include "secrets/key_file.h"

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

namespace {

fs::path home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

} // namespace

fs::path default_key_file_path() {
    fs::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute())
        config = xdg;
    else
        config = home_dir() / ".config";
    return config / "xq.brindlet.app" / "secrets.key";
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
    auto got = read_all(fd.get(), key.size() + 1);
    if (!got)
        return std::move(got).take_error();
    if (got->size() != key.size())
        return fail("key file has the wrong size");
    std::copy(got->begin(), got->end(), key.begin());
    sodium_memzero(got->data(), got->size());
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
