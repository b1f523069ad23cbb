// The provider call against the fake cloud's AI share: what goes on the wire, every failure
// text, and the usage record each call leaves.
#include "ai/provider.h"
#include "db/usage.h"
#include "fake_cloud/ai.h"
#include "state/ai_state.h"
#include "support/test_folder.h"
#include "util/http.h"
#include "util/runtime.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

namespace brindlet::ai {
namespace {

using accounts::AiConfig;
using accounts::AiProvider;
using Json = nlohmann::json;

// A loopback port nothing listens on.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

class Provider : public ::testing::Test {
protected:
    Provider() {
        env.endpoints.anthropic = cloud.url();
        env.limits.chat = std::chrono::milliseconds(1000);
        drain(); // rows other tests of this process left
    }
    ~Provider() override { cloud.release(); }

    AiConfig config(AiProvider provider, std::string key = "k", std::string model = "m") const {
        AiConfig c;
        c.feature = "test";
        c.provider = provider;
        c.api_key = std::move(key);
        c.model = std::move(model);
        if (provider == AiProvider::openai)
            c.base_url = cloud.url() + "/v1";
        else if (provider == AiProvider::gemini)
            c.base_url = cloud.url() + "/v1beta/openai";
        else if (provider == AiProvider::custom)
            c.base_url = cloud.url() + "/custom/v1";
        return c;
    }

    Result<std::string> call(const AiConfig& c, std::uint32_t max_tokens = 20) {
        return ai_complete(env, c, "Sys", "Parašyk: Veikia", max_tokens);
    }

    // Flushes the usage queue into a fresh database and reads the totals back.
    records::UsageReport drain() {
        testing::TestFolder folder;
        auto db = db::open_db(folder.path() / "usage.sqlite3");
        EXPECT_TRUE(db.ok());
        db::flush_ai_usage(**db);
        return db::ai_usage_stats(**db, 0).value_or({});
    }

    fake::FakeCloud cloud;
    Runtime runtime;
    http::Client client;
    state::AiState ai_state;
    AiEnv env{runtime, client, ai_state, [] { return std::string(); }, ""};
};

TEST_F(Provider, BodiesAndHeaders) {
    struct Case {
        AiProvider provider;
        std::uint32_t max_tokens;
        const char* route;
        std::string body;
    };
    const std::string chat_tail =
        R"("messages":[{"content":"Sys","role":"system"},{"content":"Parašyk: Veikia","role":"user"}],"model":"m"})";
    const Case cases[] = {
        {AiProvider::openai, 20, fake::kOpenAiRoute,
         R"({"max_completion_tokens":4000,)" + chat_tail},
        {AiProvider::openai, 600, fake::kOpenAiRoute,
         R"({"max_completion_tokens":4000,)" + chat_tail},
        {AiProvider::openai, 1200, fake::kOpenAiRoute,
         R"({"max_completion_tokens":4800,)" + chat_tail},
        {AiProvider::openai, 4000, fake::kOpenAiRoute,
         R"({"max_completion_tokens":16000,)" + chat_tail},
        {AiProvider::gemini, 600, fake::kGeminiRoute, R"({"max_tokens":600,)" + chat_tail},
        {AiProvider::custom, 600, fake::kCustomRoute, R"({"max_tokens":600,)" + chat_tail},
        {AiProvider::api, 600, fake::kAnthropicRoute,
         R"({"max_tokens":600,"messages":[{"content":"Parašyk: Veikia","role":"user"}],"model":"m","system":"Sys"})"},
    };
    for (const auto& c : cases) {
        cloud.clear_requests();
        EXPECT_EQ(call(config(c.provider), c.max_tokens).value_or("failed"), "Veikia");
        auto sent = cloud.requests_of(c.route);
        ASSERT_EQ(sent.size(), 1u) << c.route;
        EXPECT_EQ(sent[0].body, c.body) << c.max_tokens;
        EXPECT_FALSE(sent[0].body.find("stream") != std::string::npos);
    }

    // Padded keys and models: trimmed for chat, as stored for Anthropic; a blank key sends none.
    cloud.clear_requests();
    ASSERT_TRUE(call(config(AiProvider::openai, "  sk-1 ", "  gpt-5-mini ")));
    ASSERT_TRUE(call(config(AiProvider::custom, "   ")));
    ASSERT_TRUE(call(config(AiProvider::api, "ak", " claude ")));
    auto openai = cloud.requests_of(fake::kOpenAiRoute).at(0);
    EXPECT_EQ(openai.header("Authorization"), "Bearer sk-1");
    EXPECT_NE(openai.body.find(R"("model":"gpt-5-mini"})"), std::string::npos);
    EXPECT_FALSE(cloud.requests_of(fake::kCustomRoute).at(0).has_header("Authorization"));
    auto anthropic = cloud.requests_of(fake::kAnthropicRoute).at(0);
    EXPECT_EQ(anthropic.header("x-api-key"), "ak");
    EXPECT_EQ(anthropic.header("anthropic-version"), "2023-06-01");
    EXPECT_NE(anthropic.body.find(R"("model":" claude ")"), std::string::npos);

    // A base ending in slashes gets exactly one before the path.
    auto slashes = config(AiProvider::openai);
    slashes.base_url += "//";
    cloud.clear_requests();
    ASSERT_TRUE(call(slashes));
    EXPECT_EQ(cloud.requests_of(fake::kOpenAiRoute).at(0).target, "/v1/chat/completions");
    EXPECT_EQ(join_base_url(" http://h/v1// ", "models"), "http://h/v1/models");
}

TEST_F(Provider, FailureTexts) {
    const auto closed = "http://127.0.0.1:" + std::to_string(closed_port()) + "/v1";
    struct Case {
        AiProvider provider;
        const char* route;
        std::optional<fake::Reply> reply;
        std::string want; // the whole text, or its start when it ends in "…"
    };
    const auto anthropic_error = [](Json error) {
        return fake::Reply{401, Json{{"type", "error"}, {"error", error}}.dump()};
    };
    const Case cases[] = {
        {AiProvider::api, fake::kAnthropicRoute, anthropic_error({{"message", "bad \"key\""}}),
         R"(Claude API klaida (401 Unauthorized): "bad \"key\"")"},
        {AiProvider::api, fake::kAnthropicRoute, anthropic_error({{"type", "x"}}),
         "Claude API klaida (401 Unauthorized): null"},
        {AiProvider::api, fake::kAnthropicRoute, fake::Reply{500, "<html>"},
         "error decoding response body…"},
        {AiProvider::openai, fake::kOpenAiRoute,
         fake::Reply{401, R"({"error":{"message":"Incorrect key"}})"},
         "OpenAI klaida (401 Unauthorized): Incorrect key"},
        {AiProvider::gemini, fake::kGeminiRoute,
         fake::Reply{400, R"([{"error":{"message":"API key not valid"}}])"},
         "Gemini klaida (400 Bad Request): API key not valid"},
        {AiProvider::custom, fake::kCustomRoute, fake::Reply{500, R"({"detail":1})"},
         "AI modelis klaida (500 Internal Server Error): nežinoma klaida"},
        {AiProvider::openai, fake::kOpenAiRoute, fake::Reply{200, "not json"},
         "Netikėtas atsakymas: error decoding response body…"},
        {AiProvider::custom, fake::kCustomRoute,
         fake::Reply{200, R"({"choices":[{"message":{"content":"  \n"}}]})"},
         "AI modelis grąžino tuščią atsakymą"},
        {AiProvider::gemini, fake::kGeminiRoute, fake::Reply{200, R"({"id":1})"},
         "Gemini grąžino tuščią atsakymą"},
        {AiProvider::openai, fake::kOpenAiRoute,
         fake::Reply{302,
                     R"({"error":{"message":"moved"}})",
                     "application/json",
                     {{"Location", "http://127.0.0.1:1/elsewhere"}}},
         "OpenAI klaida (302 Found): moved"},
        {AiProvider::openai, fake::kOpenAiRoute,
         fake::Reply{
             200,
             "",
             "application/json",
             {},
             {{std::chrono::milliseconds(0), R"({"ch)"}, {std::chrono::milliseconds(3000), "x"}}},
         "Netikėtas atsakymas: …"},
    };
    for (const auto& c : cases) {
        cloud.script(c.route, 1, *c.reply);
        auto got = call(config(c.provider));
        ASSERT_FALSE(got) << c.want;
        if (c.want.ends_with("…"))
            EXPECT_EQ(got.error().rfind(c.want.substr(0, c.want.size() - 3), 0), 0u)
                << got.error() << " / " << c.want;
        else
            EXPECT_EQ(got.error(), c.want);
    }

    auto custom = config(AiProvider::custom);
    custom.base_url = closed;
    EXPECT_EQ(call(custom).error(),
              "Nepavyko prisijungti prie " + closed + " – ar modelis paleistas?");
    auto openai = config(AiProvider::openai);
    openai.base_url = closed;
    EXPECT_EQ(call(openai).error().rfind("Tinklo klaida: ", 0), 0u);
    EXPECT_EQ(call(config(AiProvider::openai, "k", "  ")).error(),
              "Nustatymuose pasirink AI modelį");

    // Held before the status line: no response within the limit.
    cloud.hold(fake::kOpenAiRoute);
    auto held = call(config(AiProvider::openai));
    EXPECT_EQ(held.error().rfind("Tinklo klaida: ", 0), 0u) << held.error();
    EXPECT_EQ(held.failure().kind, ErrorKind::timeout);
    cloud.release();

    auto report = drain();
    EXPECT_EQ(report.total.calls, static_cast<std::int64_t>(std::size(cases)) + 4);
    EXPECT_EQ(report.total.errors, report.total.calls);
    EXPECT_EQ(report.total.input_tokens, 0);
    EXPECT_EQ(report.total.cost_usd, 0.0);
}

TEST_F(Provider, KeysTravelOnlyToThisMachineOverPlainHttp) {
    const char* refusal =
        "Su API raktu modelio adresas turi prasidėti https:// (http:// – tik šiam kompiuteriui)";
    auto far = config(AiProvider::custom, "secret");
    far.base_url = "http://192.0.2.1:9/v1";
    EXPECT_EQ(call(far).error(), refusal);
    far.api_key = "  ";
    far.base_url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/v1";
    EXPECT_NE(call(far).error(), refusal); // sent, and refused by the closed port
    for (const char* url : {"http://localhost:8/v1", "http://127.8.9.10/v1", "http://[::1]:80/v1",
                            "https://api.x.lt/v1", "HTTP://LOCALHOST/v1"})
        EXPECT_TRUE(check_key_transport(url, "k")) << url;
    for (const char* url : {"http://127.0.0.1.x.lt/v1", "http://x.lt/v1", "http://localhost.x.lt",
                            "ftp://127.0.0.1/", "http://user@10.0.0.1/"})
        EXPECT_FALSE(check_key_transport(url, "k")) << url;
}

TEST_F(Provider, UsageRecordedBeforeTheResult) {
    auto c = config(AiProvider::api, "k", "claude-haiku-5-5");
    ASSERT_TRUE(call(c));
    auto report = drain();
    ASSERT_EQ(report.by_model.size(), 1u);
    EXPECT_EQ(report.total.calls, 1);
    EXPECT_EQ(report.total.input_tokens, 10);
    EXPECT_EQ(report.total.output_tokens, 5);
    EXPECT_DOUBLE_EQ(report.total.cost_usd, (10 * 0.10 + 5 * 0.50) / 1e6);
    EXPECT_EQ(report.total.errors, 0);

    // Eight threads at once: each call appears once.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { EXPECT_TRUE(call(config(AiProvider::gemini))); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(drain().total.calls, 8);
}

} // namespace
} // namespace brindlet::ai
