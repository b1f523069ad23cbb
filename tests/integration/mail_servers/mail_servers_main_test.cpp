// mail_servers_main as a browser test runs it: one ready line that describes working servers,
// and after SIGTERM no process and no folder of it left.
#include "mail/accounts.h"
#include "mail/process.h"
#include "mail/require.h"

#include <dirent.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <thread>

namespace brindlet::test_mail {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// "pid (name) S ppid ..."; the name may hold spaces and parentheses.
std::map<pid_t, std::pair<pid_t, char>> process_table() {
    // Keyed by process id; each value holds the parent's id and the state letter.
    std::map<pid_t, std::pair<pid_t, char>> table;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        // /proc also has entries such as "self" and "meminfo"; only names made wholly of digits
        // are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = read_file(entry.path() / "stat");
        // The last ')' ends the name even when the name holds one itself. In "7 (sh) S 1" it is at
        // index 5, so the state is at 7 and the parent's id starts at 9.
        std::size_t close = stat.rfind(')');
        // A text with no ')' or one that ends before the parent's id is skipped, which keeps the
        // two offsets below in range.
        if (close == std::string::npos || close + 4 >= stat.size())
            continue;
        char state = stat[close + 2];
        pid_t parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
        table[static_cast<pid_t>(std::atol(name.c_str()))] = {parent, state};
    }
    return table;
}

// Walks the process tree breadth first over one process_table() snapshot. The vector is both the
// result and the queue, with root itself as its first element.
std::vector<pid_t> descendants(pid_t root) {
    auto table = process_table();
    std::vector<pid_t> found{root};
    // Goes by index and reads the size each round, because push_back makes the vector longer and
    // may move its elements.
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (const auto& [pid, info] : table) {
            if (info.first == found[i])
                found.push_back(pid);
        }
    }
    return found;
}

// Gone, or a zombie nobody reaps yet: it runs nothing.
bool alive(pid_t pid) {
    // Reads /proc anew on each call, so a caller can poll it.
    auto table = process_table();
    auto it = table.find(pid);
    return it != table.end() && it->second.second != 'Z';
}

// Polls the output file until it holds a full first line, and returns that line parsed. Bad JSON,
// a line without a true "ready", an early exit and the timeout each give an error.
Result<nlohmann::json> ready_line(ChildProcess& child, const fs::path& output) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = read_file(output);
        // Without the newline the child may still be in the middle of its write, so nothing is
        // parsed yet.
        if (std::size_t end = text.find('\n'); end != std::string::npos) {
            // With exceptions off, bad JSON gives a discarded value; is_object() is false for it
            // and the text goes into the error.
            auto line = nlohmann::json::parse(text.substr(0, end), nullptr, false);
            if (line.is_object() && line.value("ready", false))
                return line;
            return fail("not a ready line: " + text);
        }
        // An exit ends the wait at once instead of using up the 30 s.
        if (!child.running())
            return fail("mail_servers_main ended: " + text);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fail("no ready line in 30 s");
}

TEST(MailServersMain, PrintsWorkingServersAndLeavesNothingAfterSigterm) {
    TestFolder scratch;
    fs::path output = scratch / "output";
    auto child = ChildProcess::spawn({MAIL_SERVERS_MAIN}, output);
    ASSERT_TRUE(child.ok()) << child.error();
    auto ready = ready_line(*child, output);
    BRINDLET_REQUIRE_SERVER(ready);

    // A missing key reads as 0, so it fails the same way as a port of 0.
    for (const char* port :
         {"imaps_port", "imap_port", "smtps_port", "submission_port", "smtp_plain_port"})
        EXPECT_GT(ready->value(port, 0), 0) << port;
    // MatchesRegex has to match the whole string, so the order of the four pairs counts and
    // nothing may follow them.
    EXPECT_THAT(ready->value("connect_to", ""),
                MatchesRegex("993=127.0.0.1:[0-9]+,143=127.0.0.1:[0-9]+,"
                             "465=127.0.0.1:[0-9]+,587=127.0.0.1:[0-9]+"));
    for (const char* file : {"ca_file", "server_cert", "server_key", "accounts_file"})
        EXPECT_TRUE(fs::exists(ready->value(file, ""))) << file;
    fs::path accounts_folder = fs::path(ready->value("accounts_file", "")).parent_path();
    EXPECT_EQ(fs::status(accounts_folder).permissions() & fs::perms::others_all, fs::perms::none);
    // Searches all the output so far, not only the ready line.
    for (const MailUser& user : test_users())
        EXPECT_THAT(read_file(output), Not(HasSubstr(user.password)));
    EXPECT_THAT(read_file(output), Not(HasSubstr(ms_token().token)));
    // The ready line gives the command as an argument list; the subcommand is added to its end.
    std::vector<std::string> doveadm = (*ready)["doveadm"];
    doveadm.insert(doveadm.end(), {"mailbox", "list", "-u", "anyone@brindlet.test"});
    auto boxes = run_program(doveadm, "", scratch.path());
    ASSERT_TRUE(boxes.ok()) << boxes.error();
    EXPECT_THAT(*boxes, HasSubstr("Sent"));

    // Taken before stop(): once a parent is gone its children get another parent, and a walk from
    // this pid would miss them.
    std::vector<pid_t> tree = descendants(child->pid());
    EXPECT_GE(tree.size(), 4u); // itself, Dovecot's master and its children, the sink
    std::vector<std::string> folders = (*ready)["folders"];
    child->stop();

    for (const std::string& folder : folders)
        EXPECT_FALSE(fs::exists(folder)) << folder;
    // Dovecot's children leave just after their master.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Counts over the saved pids, so a process stays in view after its parent has ended.
    auto left = [&] {
        return std::count_if(tree.begin(), tree.end(), [](pid_t pid) { return alive(pid); });
    };
    while (left() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Counted once more, so running into the deadline shows up as a failure here.
    EXPECT_EQ(left(), 0);
}

} // namespace
} // namespace brindlet::test_mail
