// The real program started twice under one temporary home, and its start-up clean-up of the
// scratch folders. Run under Xvfb, a private bus and the launcher:
// program_tests [gtest flags].
#include "integration/shell/bus_fixture.h"
#include "platform/linux/single_instance.h"
#include "shell/paste.h"
#include "shell/scratch.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace brindlet::shell {
namespace {

namespace fs = std::filesystem;
using brindlet::testing::pump_until;
using platform::linux_desktop::SingleInstance;

const std::string program = BRINDLET_PROGRAM; // the real binary

class Program {
public:
    explicit Program(std::vector<std::string> args) {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Program() { stop(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool running() {
        int status = 0;
        if (!status_ && pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = status;
        return pid_ > 0 && !status_;
    }

    // The exit status once the program has ended by itself; nullopt while it runs on.
    std::optional<int> exit_status() {
        pump_until([this] { return !running(); }, std::chrono::seconds(30));
        if (!status_ || !WIFEXITED(*status_))
            return std::nullopt;
        return WEXITSTATUS(*status_);
    }

    void stop() {
        if (!running())
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = status;
    }

    // True once the program, as the first instance, acknowledges a later launch: a bare one,
    // which only brings its main window forward.
    bool serving() {
        auto root = scratch_root();
        if (!root)
            return false;
        return pump_until(
                   [&] {
                       if (!running())
                           return true;
                       // Before the socket exists a probe could become the first instance itself.
                       if (!fs::exists(*root / "instance.sock"))
                           return false;
                       return SingleInstance::acquire(*root, {{program}, "/"})->role() ==
                              SingleInstance::Role::handed_over;
                   },
                   std::chrono::seconds(60)) &&
               running();
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

TEST(TwoPrograms, TheSecondHandsOverItsLinkAndEnds) {
    Program first({});
    ASSERT_TRUE(first.serving());
    Program second({"mailto:a@b.lt?subject=Labas"});
    EXPECT_EQ(second.exit_status(), 0);
    EXPECT_TRUE(first.running()) << "one program stays";
    first.stop();
}

bool any_retired_folder(const fs::path& root) {
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.path().filename().string().find(".old-") != std::string::npos)
            return true;
    }
    return false;
}

TEST(Housekeeping, AStartEmptiesTheScratchFoldersAndSparesAPasteMadeRightAfter) {
    auto root = scratch_root();
    ASSERT_TRUE(root) << root.error();
    // Many files keep the clean-up busy, so the paste below likely lands while it runs.
    constexpr int kFiles = 2000;
    for (auto name : kScratchFolders) {
        const fs::path folder = *root / std::string(name);
        fs::create_directories(folder);
        for (int i = 0; i < kFiles; ++i)
            std::ofstream(folder / ("old-" + std::to_string(i))) << "old";
    }
    for (const char* other : {"keep-me", "brindlet-kita"}) {
        fs::create_directories(*root / other);
        std::ofstream(*root / other / "a.txt") << "kept";
    }

    Program started({});
    ASSERT_TRUE(pump_until([&] { return !fs::exists(*root / "brindlet-paste" / "old-0"); },
                           std::chrono::seconds(60)))
        << "the start retires the paste folder";
    auto paste = save_pasted_file("clip.png", "aGVsbG8=");
    ASSERT_TRUE(paste) << paste.error();
    ASSERT_TRUE(pump_until([&] { return !any_retired_folder(*root); }, std::chrono::seconds(60)));
    EXPECT_TRUE(started.running());
    started.stop();

    for (auto name : kScratchFolders)
        EXPECT_FALSE(fs::exists(*root / std::string(name) / "old-0")) << name;
    std::ifstream pasted(*paste);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(pasted), {}), "hello");
    for (const char* other : {"keep-me", "brindlet-kita"})
        EXPECT_TRUE(fs::exists(*root / other / "a.txt")) << other;
}

} // namespace
} // namespace brindlet::shell
