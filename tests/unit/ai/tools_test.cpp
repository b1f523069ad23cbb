// Installing, signing in and the pasted token, with the fake tools and a real secret store.
#include "ai/cli_tools.h"
#include "ai/tool_packages.h"
#include "support/fake_cli/fake_cli.h"
#include "unit/store/store_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace brindlet::ai {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class Tools : public testing::StoreEnv {
protected:
    ToolsEnv env(std::string search_path = "") {
        if (search_path.empty())
            search_path = cli.bin().string() + ":" + (home / ".local" / "bin").string();
        return {search_path, dir.path() / "data", home, limits, *secret_store, state->ai};
    }
    // The detached terminal records itself a moment after it was started.
    std::vector<Json> wait_runs(const std::string& name) {
        for (int i = 0; i < 500 && cli.runs(name).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return cli.runs(name);
    }

    testing::FakeCli cli{{"npm", "x-terminal-emulator"}};
    fs::path home = dir.path() / "home";
    AiLimits limits;
};

TEST_F(Tools, LockFilesPinEveryPackage) {
    for (const ToolPackage& package : {claude_code_package(), codex_package()}) {
        const Json lock = Json::parse(package.lock_file);
        ASSERT_EQ(lock["lockfileVersion"], 3);
        std::size_t checked = 0;
        for (const auto& [path, entry] : lock["packages"].items()) {
            if (path.empty())
                continue;
            EXPECT_TRUE(entry.value("resolved", "").starts_with("https://registry.npmjs.org/"))
                << path;
            EXPECT_TRUE(entry.value("integrity", "").starts_with("sha512-")) << path;
            EXPECT_FALSE(entry.value("hasInstallScript", false)) << path;
            ++checked;
        }
        EXPECT_GT(checked, 0u);
        EXPECT_EQ(Json::parse(package.manifest)["dependencies"].size(), 1u);
    }
}

TEST_F(Tools, InstallRunsNpmCiAndLinksTheTool) {
    cli.scenario({{"npm", {{"files", {{"node_modules/.bin/claude", "#!/bin/sh\n"}}}}}});
    ASSERT_TRUE(install_tool(env(), CliTool::claude_code));
    auto run = cli.runs("npm").at(0);
    EXPECT_EQ(run["argv"], Json::array({(cli.bin() / "npm").string(), "ci", "--ignore-scripts",
                                        "--no-audit", "--no-fund"}));
    const fs::path folder = run["cwd"].get<std::string>();
    EXPECT_EQ(folder.parent_path(), dir.path() / "data" / "ai-tools");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::ifstream lock(folder / "package-lock.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lock), {}),
              claude_code_package().lock_file);
    const fs::path link = home / ".local" / "bin" / "claude";
    EXPECT_EQ(fs::read_symlink(link), folder / "node_modules" / ".bin" / "claude");
    EXPECT_TRUE(tool_installed(CliTool::claude_code, env().search_path));

    // A program of the user's own under that name is kept.
    fs::remove(link);
    std::ofstream(link) << "mine";
    ::chmod(link.c_str(), 0755);
    ASSERT_TRUE(install_tool(env(), CliTool::claude_code));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
}

TEST_F(Tools, InstallFailures) {
    EXPECT_EQ(install_tool(env("/nonexistent"), CliTool::codex).error(),
              "Nepavyko paleisti diegimo: nerastas npm – įdiek Node.js ir npm (pvz. „sudo apt "
              "install npm“)");
    cli.scenario({{"npm", {{"exit", 1}, {"stderr", "npm ERR! first\nnpm ERR! network down\n\n"}}}});
    EXPECT_EQ(install_tool(env(), CliTool::codex).error(),
              "Codex įdiegti nepavyko: npm ERR! network down");
    cli.scenario({{"npm", {{"sleep_ms", 30'000}}}});
    limits.install = std::chrono::milliseconds(300);
    EXPECT_EQ(install_tool(env(), CliTool::claude_code).error(), "Claude Code įdiegti nepavyko");
}

TEST_F(Tools, SignInTerminalGetsOutsideValuesAsItems) {
    const fs::path odd = dir.path() / "a b;&$(x)\"";
    fs::create_directories(odd);
    fs::create_symlink(FAKE_CLI_PROGRAM, odd / "claude");
    const std::string path = cli.bin().string() + ":" + odd.string();
    ASSERT_TRUE(tool_login(env(path), CliTool::claude_code, false));
    auto runs = wait_runs("x-terminal-emulator");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["argv"],
              Json::array({(cli.bin() / "x-terminal-emulator").string(), "-T", "Claude", "-e",
                           "/bin/sh", "-c", R"("$@" || read -r _)", "brindlet",
                           (odd / "claude").string(), "auth", "login"}));
    EXPECT_EQ(tool_login(env(path), CliTool::codex, false).error(), "Pirmiausia įdiek Codex");
    EXPECT_EQ(tool_login(env(odd.string()), CliTool::claude_code, true).error(),
              "Nepavyko atidaryti terminalo: nerasta terminalo programa");
}

TEST_F(Tools, AuthReaders) {
    struct Codex {
        platform::ProcessResult out;
        bool logged_in;
        const char* method;
    };
    const Codex codex[] = {
        {{0, "Logged in using ChatGPT\n", "", false}, true, "chatgpt"},
        {{0, "", "Logged in using an API key", false}, true, "api_key"},
        {{0, "NOT LOGGED IN", "", false}, false, ""},
        {{1, "Logged in using ChatGPT", "", false}, false, ""},
    };
    for (const auto& c : codex) {
        auto got = read_codex_auth(c.out);
        EXPECT_EQ(got.logged_in, c.logged_in) << c.out.out;
        EXPECT_EQ(got.method, c.method) << c.out.out;
    }
    auto plain = read_claude_auth({1, "not json", "", false});
    EXPECT_EQ(plain, (records::CliAuthStatus{false, "", std::nullopt, std::nullopt}));
    auto full = read_claude_auth(
        {1,
         R"({"loggedIn":true,"authMethod":"claude.ai","emailAddress":"","account":{"email":"x"},)"
         R"("loginExpiresAt":"2026-01-02T03:04:05.5+02:00"})",
         "", false});
    EXPECT_EQ(full, (records::CliAuthStatus{true, "claude.ai", "", 1767315845500}));
    EXPECT_EQ(read_claude_auth({0, R"({"account":{"email":"a@b"},"loginExpiresAt":5})", "", false}),
              (records::CliAuthStatus{true, "", "a@b", 5}));
    EXPECT_EQ(rfc3339_ms("2026-01-02 01:04:05.5Z"), rfc3339_ms("2026-01-02t03:04:05.500+02:00"));
    EXPECT_FALSE(rfc3339_ms("rytoj"));
    EXPECT_FALSE(rfc3339_ms("2026-02-30T00:00:00Z"));
}

TEST_F(Tools, TokenCleaning) {
    struct Case {
        const char* pasted;
        const char* want;
    };
    const Case cases[] = {
        {"Your token:\n  sk-ant-oat01-abcdefghij\nKLMNOP-qrs\n_tuv\nword next",
         "sk-ant-oat01-abcdefghijKLMNOP-qrs_tuv"},
        {"sk-ant-oat01-abcdefghij\nonlyletters\nmore-1", "sk-ant-oat01-abcdefghij"},
        {"sk-ant-oat01-abcdefghijklm.\nmore-1", "sk-ant-oat01-abcdefghijklm"},
        {"„sk-ant-oat01-abcdefghijklm“", "sk-ant-oat01-abcdefghijklm"},
        {"  abc def\n ghi.jkl", "abcdefghi"},
        {"sk-ant-x\naBc", "sk-ant-xaBc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_claude_token(c.pasted), c.want) << c.pasted;
}

TEST_F(Tools, PastedTokenKeptOnlyWhenItWorks) {
    testing::FakeCli tools{{"claude"}};
    const auto at = [&] {
        return secret_store->get_secret("claude_oauth_token_at");
    };
    ToolsEnv e = env(tools.bin().string());
    EXPECT_EQ(save_claude_token(e, "sk-ant-123456789012").error(),
              "Tai nepanašu į žetoną. Nukopijuok visą eilutę, prasidedančią „sk-ant-“.");
    EXPECT_TRUE(tools.runs("claude").empty());

    tools.scenario({{"claude", {{"exit", 1}, {"stderr", "Invalid API key"}}}});
    EXPECT_EQ(save_claude_token(e, "sk-ant-1234567890123").error(),
              "Žetonas netinka: Claude Code klaida: Invalid API key");
    EXPECT_FALSE(secret_store->get_secret("claude_oauth_token"));
    EXPECT_EQ(tools.runs("claude").at(0)["env"]["CLAUDE_CODE_OAUTH_TOKEN"], "sk-ant-1234567890123");
    EXPECT_EQ(claude_token_age(*secret_store), std::nullopt);

    tools.scenario({{"claude", {{"stdout", R"({"result":"ok"})"}}}});
    ASSERT_TRUE(save_claude_token(e, "sk-ant-good-token-0001"));
    EXPECT_GT(claude_token_age(*secret_store).value_or(0), 0);
    ASSERT_TRUE(secret_store->set_secret("claude_oauth_token_at", "soon").ok());
    EXPECT_EQ(claude_token_age(*secret_store), 0);

    // Two pastes at once: the first tested one passes, the second fails and puts the first
    // back; neither restores a token the other had replaced.
    testing::FakeCli pair{{"claude"}};
    pair.scenario({{"claude", Json::array({Json{{"stdout", "ok"}}, Json{{"exit", 1}}})}});
    e.search_path = pair.bin().string();
    std::string stored_by_success;
    int successes = 0;
    std::vector<std::thread> threads;
    std::mutex mutex;
    for (const char* token : {"sk-ant-paste-one-0001", "sk-ant-paste-two-0002"})
        threads.emplace_back([&, token] {
            auto saved = save_claude_token(e, token);
            std::lock_guard lock(mutex);
            if (saved) {
                stored_by_success = token;
                ++successes;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(pair.runs("claude").size(), 2u);
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(secret_store->get_secret("claude_oauth_token").value_or(""), stored_by_success);

    clear_claude_token(*secret_store);
    EXPECT_FALSE(secret_store->get_secret("claude_oauth_token"));
    EXPECT_FALSE(at());
}

} // namespace
} // namespace brindlet::ai
