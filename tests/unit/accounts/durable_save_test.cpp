// accounts.json survives a crash or a power loss: the new text is on disk before it replaces
// the old one, and a write that fails late (at the close) replaces nothing. A binary of its own:
// it stands in for the C library's fsync, close and rename to watch and fail them.
#include "accounts/store.h"
#include "support/test_folder.h"

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::mutex seen_lock;
std::vector<std::string> seen; // "fsync <path>", "close <path>", "rename <from> <to>"
bool watching = false;
std::string fail_close_of; // a path whose close reports a lost write

std::string fd_path(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

template <class F> F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void note(std::string event) {
    std::lock_guard guard(seen_lock);
    if (watching)
        seen.push_back(std::move(event));
}

} // namespace

extern "C" int fsync(int fd) {
    note("fsync " + fd_path(fd));
    return real<int (*)(int)>("fsync")(fd);
}

extern "C" int close(int fd) {
    const std::string path = watching ? fd_path(fd) : std::string();
    note("close " + path);
    const int rc = real<int (*)(int)>("close")(fd);
    if (!path.empty() && path == fail_close_of) {
        errno = EIO;
        return -1;
    }
    return rc;
}

extern "C" int rename(const char* from, const char* to) {
    note(std::string("rename ") + from + " " + to);
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}

namespace brindlet::accounts {
namespace {

using brindlet::testing::read_file;
using brindlet::testing::TestFolder;
namespace fs = std::filesystem;

std::vector<std::string> watched(const std::function<void()>& run) {
    {
        std::lock_guard guard(seen_lock);
        seen.clear();
        watching = true;
    }
    run();
    std::lock_guard guard(seen_lock);
    watching = false;
    return seen;
}

std::ptrdiff_t at(const std::vector<std::string>& events, const std::string& event) {
    auto it = std::find(events.begin(), events.end(), event);
    EXPECT_NE(it, events.end()) << event;
    return it - events.begin();
}

TEST(DurableSave, TheNewFileIsOnDiskBeforeItReplacesTheOldAndTheFolderAfter) {
    TestFolder dir;
    const std::string folder = fs::canonical(dir.path()).string();
    const std::string file = folder + "/accounts.json", tmp = file + ".tmp";
    Store store = load_store(dir.path());
    const auto events = watched([&] { ASSERT_TRUE(save_store(store, folder).ok()); });
    const auto synced = at(events, "fsync " + tmp), closed = at(events, "close " + tmp),
               renamed = at(events, "rename " + tmp + " " + file),
               folder_synced = at(events, "fsync " + folder);
    EXPECT_LT(synced, closed);
    EXPECT_LT(closed, renamed);
    EXPECT_LT(renamed, folder_synced);
}

TEST(DurableSave, AFailedCloseReplacesNothing) {
    TestFolder dir;
    const std::string folder = fs::canonical(dir.path()).string();
    Store store = load_store(dir.path());
    ASSERT_TRUE(save_store(store, folder).ok());
    const std::string before = read_file(dir / "accounts.json");

    store.active = "a1";
    store.accounts.push_back(store.accounts.front());
    store.accounts.back().id = "a1";
    fail_close_of = folder + "/accounts.json.tmp";
    Status saved = Status{};
    watched([&] { saved = save_store(store, folder); });
    fail_close_of.clear();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Input/output error");
    EXPECT_EQ(read_file(dir / "accounts.json"), before);
}

} // namespace
} // namespace brindlet::accounts
