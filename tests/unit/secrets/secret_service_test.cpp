/*
 * Runs the real key lookup against a live Secret Service on the session bus, and against setups
 * where the service cannot be reached. Stores are built afresh for each step, so each one must
 * find the key again as a new process would. The bus is chosen through environment variables,
 * which the helpers change for a scope and then restore. The keyring and the default key file are
 * shared by all tests in the process, so their order matters, and the test that locks the keyring
 * has to come last.
 */
#include "secrets/key_file.h"
#include "secrets/secret_service.h"
#include "secrets/secret_store.h"
#include "support/test_folder.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brindlet::secrets {
namespace {

namespace fs = std::filesystem;

// Reads the item with an outside tool, independently of the code under test. An empty result means
// no item or a tool that did not run. Longer output is joined from several fgets() chunks.
std::string lookup_item() {
    std::string out;
    FILE* p = popen("secret-tool lookup purpose secrets-key 2>/dev/null", "r");
    if (!p)
        return out;
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), p))
        out += buf.data();
    pclose(p);
    return out;
}

SecretStore store_at(const fs::path& path) {
    // The store keeps a getter, not the path, so the path must outlive it. Holding each one by
    // unique_ptr keeps its address fixed when the vector grows.
    static std::vector<std::unique_ptr<fs::path>> paths;
    paths.push_back(std::make_unique<fs::path>(path));
    return SecretStore([p = paths.back().get()] { return p; }, make_user_protector());
}

TEST(SecretService, KeepsTheKeyAndReadsItBackInANewInstance) {
    ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS")) << "run through with_keyring.sh";
    testing::TestFolder dir;
    const fs::path file = dir / "secrets.json";
    ASSERT_TRUE(store_at(file).set_secret("k", "v").ok());
    EXPECT_FALSE(lookup_item().empty()) << "the key is a Secret Service item";
    EXPECT_FALSE(fs::exists(default_key_file_path())) << "no key file beside the item";
    EXPECT_EQ(store_at(file).get_secret("k"), "v");
}

// Points the process at no bus (or at `bus`) for its lifetime.
class BusSwitch {
public:
    // Both variables must be set beforehand, because a std::string cannot be built from a null
    // pointer.
    explicit BusSwitch(const std::string& bus = "")
        : bus_(std::getenv("DBUS_SESSION_BUS_ADDRESS")), runtime_(std::getenv("XDG_RUNTIME_DIR")) {
        if (bus.empty())
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        // Unsetting the address is not enough: D-Bus clients may fall back to a socket named bus
        // in the runtime folder, so that is pointed at an empty one.
        setenv("XDG_RUNTIME_DIR", empty_runtime_.path().c_str(), 1);
    }
    // Runs before the members are destroyed, so the runtime folder variable no longer names the
    // temporary folder when that is deleted.
    ~BusSwitch() {
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }

private:
    std::string bus_, runtime_;
    testing::TestFolder empty_runtime_;
};

// A second session bus on which no Secret Service runs or can be started.
class BareBus {
public:
    BareBus() {
        int out[2];
        // On failure the address stays empty and pid_ stays -1; the test checks the address before
        // using the bus.
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // --print-address=1 writes to descriptor 1, so the pipe has to be in its place before
            // the exec.
            dup2(out[1], STDOUT_FILENO);
            const std::string config =
                std::string("--config-file=") + std::getenv("DBUS_TEST_CONF");
            // --nofork keeps the daemon under the pid returned by fork(), which is the one the
            // destructor signals and waits for.
            execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--print-address=1",
                   nullptr);
            // Reached only if the exec fails. _exit() skips the exit handlers and stdio buffers
            // the child copied from the test process.
            _exit(127);
        }
        // The parent must drop its own write end, or the loop below would never see end of file if
        // the child died without printing.
        close(out[1]);
        char c = 0;
        // Blocks until the daemon has printed its address line, so the bus is up when the
        // constructor returns. The newline is not kept.
        while (read(out[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        close(out[0]);
    }
    ~BareBus() {
        // The guard matters after a failed fork(): kill() with -1 would signal every process this
        // user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

std::vector<fs::path> set_aside(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".bad-") != std::string::npos)
            out.push_back(e.path());
    return out;
}

// The key sits in the keyring. Starts that cannot ask it read nothing, refuse every write with
// a text that says why, and leave the sealed file as it is; back with the keyring, all is there.
TEST(SecretService, AKeyringThatCannotBeAskedKeepsTheSealedFile) {
    ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS")) << "run through with_keyring.sh";
    testing::TestFolder dir;
    const fs::path file = dir / "secrets.json";
    ASSERT_TRUE(store_at(file).set_secret("token", "v").ok());
    const std::string sealed = testing::read_file(file);
    // Lives outside the loop so that its daemon is still running while the second round points at
    // it.
    BareBus bare;
    ASSERT_FALSE(bare.address().empty());
    for (const std::string& bus : {std::string(), bare.address()}) {
        SCOPED_TRACE(bus.empty() ? "no bus" : "a bus without the service");
        // Restores the real bus at the end of each round, which the final read after the loop
        // relies on.
        BusSwitch elsewhere(bus);
        EXPECT_FALSE(SecretServiceSource().find().ok()) << "unreachable, not empty";
        SecretStore store = store_at(file);
        EXPECT_FALSE(store.get_secret("token").has_value());
        const Status written = store.set_secret("other", "x");
        ASSERT_FALSE(written.ok());
        EXPECT_TRUE(written.error().starts_with("Nepavyko užšifruoti raktų (Secret Service"))
            << written.error();
        // delete_secret() returns nothing to check, so the unchanged bytes below show that it
        // wrote neither a removal nor a marker.
        store.delete_secret("token");
        EXPECT_EQ(testing::read_file(file), sealed);
        EXPECT_TRUE(set_aside(dir.path()).empty());
        EXPECT_FALSE(fs::exists(default_key_file_path())) << "no second key beside the first";
    }
    EXPECT_EQ(store_at(file).get_secret("token"), "v");
}

// Without a bus the key file holds the key; lost while the keyring cannot be asked, the sealed
// file is kept; only a keyring that answers and has no key for it makes it a lost one.
TEST(SecretService, WithoutABusTheKeyFileIsUsed) {
    testing::TestFolder dir;
    const fs::path file = dir / "secrets.json";
    {
        // Ends with this block; the write after it talks to the real keyring again.
        BusSwitch none;
        ASSERT_TRUE(store_at(file).set_secret("k", "v").ok());
        EXPECT_TRUE(fs::exists(default_key_file_path()));
        EXPECT_EQ(store_at(file).get_secret("k"), "v");
        // Loses the only copy of the key. The keyring still cannot be asked and might hold it, so
        // the next write is refused and the file stays.
        fs::remove(default_key_file_path());
        EXPECT_FALSE(store_at(file).set_secret("k", "w").ok());
        EXPECT_TRUE(set_aside(dir.path()).empty());
    }
    // The keyring may hold a key from an earlier test, but that one does not open this file
    // either, so the file is set aside and a new one begun.
    ASSERT_TRUE(store_at(file).set_secret("k", "w").ok()) << "the keyring answered: a lost key";
    EXPECT_EQ(set_aside(dir.path()).size(), 1u);
    EXPECT_EQ(store_at(file).get_secret("k"), "w");
}

// Last: the keyring stays locked for the rest of the run.
TEST(SecretService, ALockedKeyringIsUnreachableNotEmpty) {
    testing::TestFolder dir;
    const fs::path file = dir / "secrets.json";
    // Has to come before the lock, so that the key is already in the keyring and the file is
    // sealed under it.
    ASSERT_TRUE(store_at(file).set_secret("token", "v").ok());
    const std::string sealed = testing::read_file(file);
    ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                          "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                          "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null"),
              0);
    auto locked = SecretServiceSource(std::chrono::seconds(2)).find();
    EXPECT_FALSE(locked.ok()) << "a locked keyring is unreachable, not empty";
    // A new store has no cached key, so it must ask the locked keyring. It may not fall back to
    // making a key file, which would orphan the sealed data.
    EXPECT_FALSE(store_at(file).set_secret("other", "x").ok());
    EXPECT_EQ(testing::read_file(file), sealed);
}

} // namespace
} // namespace brindlet::secrets
