// The runners with the real process runner and the fake tools on a test search path.
#include "ai/claude_runner.h"
#include "ai/codex_runner.h"
#include "state/ai_state.h"
#include "support/fake_cli/fake_cli.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace brindlet::ai {
namespace {

using Json = nlohmann::json;
using std::chrono::milliseconds;

// Ended: no such process, or a zombie its new parent has not reaped yet.
bool ended(int pid) {
    // Signal 0 delivers nothing and just tests whether the process can be signalled.
    if (::kill(pid, 0) != 0)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text{std::istreambuf_iterator<char>(stat), {}};
    // In the stat file the state letter follows the process name, which stands in parentheses. If
    // the file could not be read, the text is empty and the process counts as still running until
    // the next check.
    return text.find(") Z ") != std::string::npos;
}

// A group kill is delivered asynchronously, so give the process a moment to end.
bool gone(int pid) {
    // Waits at most about 5 seconds, 500 rounds of 10 ms, and returns as soon as the process has
    // ended.
    for (int i = 0; i < 500 && !ended(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ended(pid);
}

// The search path given to the runners is the fake tools' folder alone, so a real claude or codex
// installed on the machine is not picked up.
class Runners : public ::testing::Test {
protected:
    ClaudeRun claude(std::string token = "", milliseconds limit = milliseconds(20'000)) {
        return {cli.bin().string(), limit, std::move(token)};
    }
    CodexRun codex(milliseconds limit = milliseconds(20'000)) {
        return {cli.bin().string(), limit, state};
    }

    testing::FakeCli cli{{"claude", "codex"}};
    // Shared by the codex runs of one test, including those started from several threads.
    state::AiState state;
};

TEST_F(Runners, ClaudeGetsItsArgumentsPrivateFolderAndCleanProcess) {
    ::signal(SIGPIPE, SIG_IGN); // as the program sets it; the child must not inherit it
    cli.scenario({{"claude", {{"stdout", R"({"result":"Labas","total_cost_usd":0.5})"}}}});
    // The length is given explicitly because building the string from the bare literal would stop
    // at the NUL and pass just "Sys".
    auto done = run_claude_code(claude("  tok  "), " ", std::string("Sys\0tem", 7), "user text");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->text, "Labas");
    EXPECT_EQ(done->cost_usd, 0.5);
    auto runs = cli.runs("claude");
    ASSERT_EQ(runs.size(), 1u);
    const Json& run = runs[0];
    // The 16 entries of claude_args plus the program path at index 0, so the positions below are
    // one higher than in that list.
    ASSERT_EQ(run["argv"].size(), 17u);
    EXPECT_EQ(run["argv"][0], (cli.bin() / "claude").string());
    EXPECT_EQ(run["argv"][5], "haiku");
    EXPECT_EQ(run["argv"][7], "System"); // the NUL removed, nothing cut
    EXPECT_EQ(run["argv"][12], "");
    EXPECT_EQ(run["stdin"], "user text");
    EXPECT_TRUE(run["cwd"].get<std::string>().ends_with("/brindlet-cli"));
    EXPECT_EQ(run["env"]["PATH"], cli.bin().string());
    // The token is handed over with its spaces. A blank token, tried further down, leaves the
    // variable out of the environment altogether.
    EXPECT_EQ(run["env"]["CLAUDE_CODE_OAUTH_TOKEN"], "  tok  ");
    EXPECT_FALSE(run["sigpipe_ignored"].get<bool>());
    EXPECT_EQ(run["fds"], Json::array({0, 1, 2, 3})); // 3 is its own listing

    ASSERT_TRUE(run_claude_code(claude("   "), "m", "s", "u"));
    EXPECT_FALSE(cli.runs("claude")[1]["env"].contains("CLAUDE_CODE_OAUTH_TOKEN"));
}

TEST_F(Runners, ClaudeRetriesOnceOnAnUnknownOption) {
    // Three refusals are prepared although two runs are expected, so a second retry would show up
    // as an extra run rather than as a lack of scripted answers.
    const Json refuse = {{"exit", 1}, {"stderr", "error: unknown option '--tools'"}};
    cli.scenario({{"claude", Json::array({refuse, refuse, refuse})}});
    auto done = run_claude_code(claude(), "m", "s", "u");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Claude Code klaida: error: unknown option '--tools'");
    auto runs = cli.runs("claude");
    ASSERT_EQ(runs.size(), 2u);
    // The 11 entries of the retry list plus the program path. The prompt has to be sent again,
    // since the first process had its own input.
    EXPECT_EQ(runs[1]["argv"].size(), 12u);
    EXPECT_EQ(runs[1]["stdin"], "u");

    // The same words on stderr do not cause a retry when the run succeeds. The count goes from two
    // to three because earlier runs stay on record.
    cli.scenario({{"claude", {{"stdout", "ok"}, {"stderr", "unknown option"}}}});
    ASSERT_TRUE(run_claude_code(claude(), "m", "s", "u"));
    EXPECT_EQ(cli.runs("claude").size(), 3u);
}

TEST_F(Runners, LimitKillsTheToolAndWhatItStarted) {
    // Both tools would sleep for 30 seconds and start a child of their own. With limits of 500 ms,
    // staying under 10 seconds in total shows that neither sleep was waited out.
    cli.scenario({{"claude", {{"sleep_ms", 30'000}, {"grandchild", true}}},
                  {"codex", {{"sleep_ms", 30'000}, {"grandchild", true}}}});
    const auto started = std::chrono::steady_clock::now();
    auto slow = run_claude_code(claude("", milliseconds(500)), "m", "s", "u");
    // The minutes in the message are fixed text and do not follow the limit passed in.
    EXPECT_EQ(slow.error(), "Claude Code neatsakė per 3 min. – patikrink interneto ryšį");
    auto stuck = run_codex(codex(milliseconds(500)), "m", "system", "u");
    EXPECT_EQ(stuck.error(), "Codex neatsakė per 2 min. – patikrink interneto ryšį");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    for (const char* name : {"claude", "codex"}) {
        const int grandchild = cli.runs(name).at(0).value("grandchild", 0);
        // Must stop here on 0, because kill with pid 0 addresses the caller's own process group
        // instead of one process.
        ASSERT_GT(grandchild, 0);
        EXPECT_TRUE(gone(grandchild)) << name;
    }
    const std::string file = cli.runs("codex")[0]["argv"][11];
    EXPECT_TRUE(cli.runs("codex")[0]["instructions"] == "system");
    // The argument is model_instructions_file="…". The text up to and including the opening quote
    // is 25 characters, and one more is the closing quote, hence the 26. What remains is the path,
    // and the file must be gone even after a killed run.
    EXPECT_FALSE(std::filesystem::exists(file.substr(25, file.size() - 26)));
}

TEST_F(Runners, CodexInstructionFilesArePrivateAndApart) {
    cli.scenario(
        {{"codex",
          {{"stdout",
            R"({"type":"item.completed","item":{"type":"agent_message","text":"ok"}})"}}}});
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([this, i] {
            // System and user text carry the same number, so each run can be checked by itself in
            // whatever order the threads finish.
            auto done =
                run_codex(codex(), "", "system " + std::to_string(i), "user " + std::to_string(i));
            EXPECT_TRUE(done) << done.error();
        });
    for (auto& t : threads)
        t.join();
    auto runs = cli.runs("codex");
    ASSERT_EQ(runs.size(), 3u);
    for (const auto& run : runs) {
        ASSERT_EQ(run["argv"].size(), 29u);
        const std::string user = run["stdin"];
        // Dropping the 5 characters of "user " leaves the number, which must match the
        // instructions this run read. A shared file would mix them up.
        EXPECT_EQ(run["instructions"], "system " + user.substr(5)) << user;
        // Octal 0600: the owner may read and write, nobody else has access.
        EXPECT_EQ(run["instructions_mode"], 0600);
        EXPECT_TRUE(run["cwd"].get<std::string>().ends_with("/brindlet-codex"));
        const std::string arg = run["argv"][11];
        EXPECT_FALSE(std::filesystem::exists(arg.substr(25, arg.size() - 26)));
    }
    EXPECT_NE(runs[0]["argv"][11], runs[1]["argv"][11]);
}

TEST_F(Runners, PipesNeverDeadlockAndOversizeFailsUnstarted) {
    // The first run produces a megabyte of output while being sent 300,000 bytes of input, both
    // more than a default Linux pipe holds. Writing all the input before reading the output could
    // leave both processes waiting for each other.
    cli.scenario({{"claude", Json::array({{{"stdout_bytes", 1'000'000}, {"stdout", ""}},
                                          {{"early_exit", true}, {"exit", 0}}})}});
    const std::string big_input(300'000, 'u');
    auto flood = run_claude_code(claude(), "m", "s", big_input);
    ASSERT_TRUE(flood) << flood.error();
    EXPECT_EQ(flood->text.size(), 1'000'000u);
    EXPECT_EQ(cli.runs("claude")[0]["stdin"].get<std::string>().size(), big_input.size());
    auto unread = run_claude_code(claude(), "m", "s", big_input);
    EXPECT_FALSE(unread); // exited without reading: no reply, and reaped

    // Linux caps a single argument at 128 KiB with the usual page size, so 200,000 bytes make the
    // start itself fail. The run count stays at two, as the tool never ran.
    auto huge = run_claude_code(claude(), "m", std::string(200'000, 's'), "u");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "Nepavyko paleisti Claude Code: Argument list too long");
    EXPECT_EQ(cli.runs("claude").size(), 2u);

    EXPECT_EQ(
        run_claude_code({"/nonexistent:relative", milliseconds(1000), ""}, "m", "s", "u").error(),
        "Nerastas Claude Code. Nustatymai → AI → spausk „Įdiegti Claude Code“ ir prisijunk "
        "su savo Claude paskyra.");
}

} // namespace
} // namespace brindlet::ai
