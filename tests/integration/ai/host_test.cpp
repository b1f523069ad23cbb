// The AI setup through the test host: each provider answers the connection test at the fake
// cloud or through the fake tools on PATH, and the usage view then counts every call.
#include "fake_cloud/ai.h"
#include "fake_cloud/fake_cloud.h"
#include "support/fake_cli/fake_cli.h"
#include "support/launcher/test_host.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <set>

namespace brindlet::testing {
namespace {

using Json = nlohmann::json;

class AiHost : public ::testing::Test, protected TestHost {
protected:
    void TearDown() override { stop(); } // before the cloud goes

    void start_host() {
        const char* path = std::getenv("PATH");
        start({{"BRINDLET_TEST_REMOTE_BASE=" + cloud.url(),
                "PATH=" + cli.bin().string() + ":" + (path ? path : "/usr/bin:/bin")},
               {}});
    }
    HostAnswer use(const std::string& provider, const std::string& model) {
        return invoke("save_settings", {{"input",
                                         {{"google_client_id", ""},
                                          {"ai_provider", provider},
                                          {"model", model},
                                          {"user_name", "Ona"},
                                          {"signature", ""},
                                          {"summary_lang", ""},
                                          {"anthropic_key", "sk-ant-test"},
                                          {"openai_key", "sk-openai"},
                                          {"gemini_key", "gm-key"},
                                          {"custom_key", "c-key"},
                                          {"custom_base_url", cloud.url() + "/custom/v1"}}}});
    }

    fake::FakeCloud cloud;
    FakeCli cli{{"claude", "codex"}};
};

TEST_F(AiHost, EveryProviderAnswersTheTestAndIsCounted) {
    cli.scenario(
        {{"claude", {{"stdout", R"({"result":"Veikia","total_cost_usd":0.002})"}}},
         {"codex",
          {{"stdout",
            R"({"type":"item.completed","item":{"type":"agent_message","text":"Veikia"}})"
            "\n"
            R"({"type":"turn.completed","usage":{"input_tokens":12,"output_tokens":3}})"}}}});
    start_host();
    struct Case {
        const char* provider;
        const char* model;
        const char* route; // "" for a tool
    };
    const Case cases[] = {
        {"api", "claude-haiku-5-5", fake::kAnthropicRoute},
        {"openai", "gpt-5-mini", fake::kOpenAiRoute},
        {"gemini", "gemini-2.5-flash", fake::kGeminiRoute},
        {"custom", "m", fake::kCustomRoute},
        {"claude_code", "haiku", ""},
        {"codex", "gpt-6-luna", ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(use(c.provider, c.model).status, 200) << c.provider;
        const HostAnswer answer = invoke("test_ai");
        EXPECT_EQ(answer.status, 200) << c.provider << ": " << answer.body;
        EXPECT_EQ(answer.json(), "Veikia") << c.provider;
        if (*c.route) {
            EXPECT_EQ(cloud.requests_of(c.route).size(), 1u) << c.provider;
        }
    }
    EXPECT_EQ(cli.runs("claude").size(), 1u);
    EXPECT_EQ(cli.runs("codex").size(), 1u);

    const HostAnswer usage = invoke("ai_usage", {{"days", 1}});
    ASSERT_EQ(usage.status, 200) << usage.body;
    const Json view = usage.json();
    EXPECT_EQ(view["total"]["calls"], 6) << usage.body;
    std::set<std::string> models;
    for (const auto& row : view["by_model"])
        models.insert(row["key"].get<std::string>());
    EXPECT_EQ(models.size(), 6u) << usage.body;
    EXPECT_GT(view["total"]["cost_usd"].get<double>(), 0.0) << usage.body;
}

TEST_F(AiHost, SortingCommandsAnswerThroughTheHost) {
    start_host();
    ASSERT_EQ(use("custom", "m").status, 200);
    for (const char* command : {"categorize_inbox", "assign_projects"}) {
        const HostAnswer answer = invoke(command);
        EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
        EXPECT_EQ(answer.json(), 0) << command;
    }
    const HostAnswer digest = invoke("daily_digest", {{"days", 1}});
    ASSERT_EQ(digest.status, 200) << digest.body;
    EXPECT_EQ(digest.json()["summary"], "Per paskutines 24 val. naujų laiškų nebuvo.");
}

} // namespace
} // namespace brindlet::testing
