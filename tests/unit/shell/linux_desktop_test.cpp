/*
 * Checks the Linux desktop layer against the real system: the text of .desktop entries, the
 * autostart file, child processes and the socket that keeps one instance running. The entry text
 * is compared directly, while the autostart and socket tests first create a pointed TestFolder and
 * work inside its "config" and "run" folders. The process tests start real programs such as sh,
 * sleep and grep, so these must be on the machine. The handover test plays both instances in one
 * process, the second on its own thread while the main thread turns GLib's default context.
 */
#include "platform/linux/desktop_entry.h"
#include "platform/linux/single_instance.h"
#include "platform/process.h"
#include "support/test_folder.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace brindlet::platform::linux_desktop {
namespace {

TEST(DesktopEntry, ExecQuoting) {
    // The space forces quotes, and inside them the dollar needs a backslash. Quoting is per
    // argument, so --hidden stays bare.
    EXPECT_EQ(exec_line("/opt/my app/$bin", {"--hidden"}), R"("/opt/my app/\$bin" --hidden)");
    EXPECT_EQ(exec_line("/usr/bin/brindlet", {"--hidden"}), "/usr/bin/brindlet --hidden");
    // A percent sign starts a field code in an Exec line, so a literal one is doubled. That alone
    // calls for no quotes.
    EXPECT_EQ(exec_line("/opt/100%/brindlet", {}), "/opt/100%%/brindlet");
    // The input is /a"b`c\d%e once C++ has read the literal. Quote, backtick and backslash each
    // gain a backslash, the percent is doubled and the whole is quoted.
    EXPECT_EQ(exec_line("/a\"b`c\\d%e", {}), R"("/a\"b\`c\\d%%e")");
    const std::string entry = handler_entry("/opt/a b/x", "");
    // %u has to stay outside the quotes, because field codes are not allowed within a quoted
    // argument.
    EXPECT_NE(entry.find(R"(Exec="/opt/a b/x" %u)"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/mailto;x-scheme-handler/brindlet;"),
              std::string::npos);
    EXPECT_NE(entry.find("\nComment=Lokali el. pašto programa su Gmail ir AI\n"),
              std::string::npos);
    // The key-file layer doubles each backslash once more.
    EXPECT_NE(handler_entry("/a\\b", "").find(R"(Exec="/a\\\\b" %u)"), std::string::npos);
}

TEST(DesktopEntry, AutostartOffOnOff) {
    testing::TestFolder folder{testing::FolderEnv::pointed};
    XdgAutostart autostart("/opt/a b/brindlet", {"--hidden"});
    // Nothing is written yet, and a missing file counts as a plain "off", not as an error.
    EXPECT_EQ(autostart.is_enabled().value(), false);
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(autostart.is_enabled().value(), true);
    std::ifstream in(folder.path() / "config" / "autostart" / "brindlet.desktop");
    std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(text.find(R"(Exec="/opt/a b/brindlet" --hidden)"), std::string::npos) << text;
    ASSERT_TRUE(autostart.disable());
    EXPECT_EQ(autostart.is_enabled().value(), false);
    ASSERT_TRUE(autostart.enable());
    // Hidden=true is the standard way to mark an autostart entry as deleted, so the file being
    // there is not enough to count as enabled. The temporary stream closes at the end of the
    // statement, which puts the line on disk before is_enabled reads it.
    std::ofstream(folder.path() / "config" / "autostart" / "brindlet.desktop", std::ios::app)
        << "Hidden=true\n";
    EXPECT_EQ(autostart.is_enabled().value(), false);
}

TEST(Process, CapturesOutputsStatusAndLimit) {
    // cat ends only at end of input, so this run also needs the runner to close the child's stdin
    // once the text is written.
    auto ran = run_process({{"sh", "-c", "cat; echo err >&2; exit 3"},
                            {{"X", "1"}},
                            std::nullopt,
                            std::string("piped in"),
                            std::chrono::milliseconds(10'000)});
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->out, "piped in");
    EXPECT_EQ(ran->err, "err\n");
    EXPECT_EQ(ran->exit_code, 3);
    auto env = run_process({{"sh", "-c", "printf %s \"$X\""},
                            {{"X", "a b"}},
                            std::nullopt,
                            std::nullopt,
                            std::chrono::milliseconds(10'000)});
    EXPECT_EQ(env->out, "a b");
    // A program that cannot be started gives a failed result, whereas a run stopped by its limit
    // is a good result with timed_out set.
    EXPECT_FALSE(run_process(
        {{"/no/such/program"}, {}, std::nullopt, std::nullopt, std::chrono::milliseconds(1000)}));
    auto slow = run_process(
        {{"sleep", "5"}, {}, std::nullopt, std::nullopt, std::chrono::milliseconds(100)});
    ASSERT_TRUE(slow);
    EXPECT_TRUE(slow->timed_out);
}

// A grandchild that keeps the output pipe open cannot hold the run past the child's exit,
// nor past the limit; the child starts with SIGPIPE at its default and only 0-2 open.
TEST(Process, GroupSignalsDescriptorsAndSizes) {
    const auto ms = [](int n) {
        return std::chrono::milliseconds(n);
    };
    // One clock spans both runs. Waiting for a 30-second sleep in either of them would break the
    // ten-second bound below.
    const auto started = std::chrono::steady_clock::now();
    auto left = run_process({{"sh", "-c", "sleep 30 & echo parent"}, {}, {}, {}, ms(20'000)});
    ASSERT_TRUE(left);
    EXPECT_EQ(left->out, "parent\n");
    EXPECT_EQ(left->exit_code, 0);
    EXPECT_FALSE(left->timed_out);
    // Here the shell itself is still waiting when the 300 ms are over, so there is no exit status
    // to report and exit_code is -1.
    auto hung = run_process({{"sh", "-c", "sleep 30 & sleep 30"}, {}, {}, {}, ms(300)});
    ASSERT_TRUE(hung);
    EXPECT_TRUE(hung->timed_out);
    EXPECT_EQ(hung->exit_code, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    ::signal(SIGPIPE, SIG_IGN);
    // An ignored signal stays ignored across exec, so the child would inherit the SIG_IGN set
    // above unless the runner resets it first.
    auto sig = run_process(
        {{"sh", "-c", "grep SigIgn /proc/self/status; ls /proc/self/fd"}, {}, {}, {}, ms(10'000)});
    ASSERT_TRUE(sig);
    // Bit 13 (SIGPIPE) would be 0x1000 in the ignored mask.
    const auto mask = std::stoull(sig->out.substr(sig->out.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask & 0x1000ULL, 0u) << sig->out;
    // The first line is grep's; what follows is the folder listing.
    std::string fds = sig->out.substr(sig->out.find('\n') + 1);
    EXPECT_EQ(fds, "0\n1\n2\n3\n") << fds; // 3 is ls's own listing of /proc/self/fd

    // The explicit length of 3 keeps the zero byte in the string; the literal alone would end at
    // "a". The runner drops that byte, so printf gets "ab".
    auto nul = run_process({{"printf", std::string("a\0b", 3)}, {}, {}, {}, ms(10'000)});
    ASSERT_TRUE(nul);
    EXPECT_EQ(nul->out, "ab");
    // Linux limits a single argument to 32 pages, 131,072 bytes with 4 KiB pages. 200,000 bytes
    // make exec fail with E2BIG, and the system's text for it must reach the caller.
    auto big = run_process({{"true", std::string(200'000, 'x')}, {}, {}, {}, ms(10'000)});
    ASSERT_FALSE(big);
    EXPECT_NE(big.error().find(std::strerror(E2BIG)), std::string::npos);
}

TEST(SingleInstance, WireFormKeepsBytes) {
    // The last arguments hold a byte that is not valid UTF-8 and an empty string, and other fields
    // hold spaces. The wire form may therefore neither split on spaces, drop empty fields nor
    // demand valid text.
    Launch launch{{"/usr/bin/brindlet", "mailto:a@b.lt?subject=Labas rytas", "ąčę\xff", ""},
                  "/tmp/x y"};
    auto back = SingleInstance::decode(SingleInstance::encode(launch));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->args, launch.args);
    EXPECT_EQ(back->cwd, launch.cwd);
    // Losing the first byte must make decoding fail instead of shifting the fields.
    EXPECT_FALSE(SingleInstance::decode(SingleInstance::encode(launch).substr(1)));
    EXPECT_FALSE(SingleInstance::decode(""));
}

TEST(SingleInstance, SecondLaunchHandsOverToTheFirst) {
    testing::TestFolder folder{testing::FolderEnv::pointed};
    const auto dir = folder.path() / "run";
    auto first = SingleInstance::acquire(dir, {{"brindlet"}, "/"});
    ASSERT_EQ(first->role(), SingleInstance::Role::first);
    std::vector<Launch> received;
    first->listen([&](Launch l) { received.push_back(std::move(l)); });

    // done is atomic because this thread polls it while the other writes it. second_role can be
    // plain, as it is read only after join.
    std::atomic<bool> done = false;
    SingleInstance::Role second_role = SingleInstance::Role::unavailable;
    std::thread second([&] {
        second_role =
            SingleInstance::acquire(dir, {{"brindlet", "mailto:ą b@x.lt"}, "/w d"})->role();
        done = true;
    });
    // The first instance's sources run only while this thread turns the context. The loop ends as
    // soon as done is set, so the launch must have reached the callback before the second acquire
    // returns.
    while (!done)
        g_main_context_iteration(nullptr, FALSE);
    second.join();
    EXPECT_EQ(second_role, SingleInstance::Role::handed_over);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"brindlet", "mailto:ą b@x.lt"}));
    EXPECT_EQ(received[0].cwd, "/w d");
}

TEST(SingleInstance, StaleSocketAndLongPath) {
    testing::TestFolder folder{testing::FolderEnv::pointed};
    const auto dir = folder.path() / "run";
    {
        // bind creates the socket file, and closing the descriptor does not remove it.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (dir / "instance.sock").c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd); // bound, never listening: a leftover of a crashed instance
    }
    // Connecting to such a file is refused, and acquire must then take the place over.
    EXPECT_EQ(SingleInstance::acquire(dir, {{"b"}, "/"})->role(), SingleInstance::Role::first);
    // sun_path holds 108 bytes on Linux, so a 120-character folder name can never fit. The folder
    // is created first, which leaves the length as the only reason for "unavailable".
    const auto deep = dir / std::string(120, 'd');
    std::filesystem::create_directories(deep);
    EXPECT_EQ(SingleInstance::acquire(deep, {{"b"}, "/"})->role(),
              SingleInstance::Role::unavailable);
}

} // namespace
} // namespace brindlet::platform::linux_desktop
