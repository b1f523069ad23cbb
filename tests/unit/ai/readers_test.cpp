// The pure halves of the AI code: prices, the command-line tools' output readers and their
// argument lists.
#include "ai/claude_runner.h"
#include "ai/codex_runner.h"
#include "ai/usage.h"

#include <gtest/gtest.h>

namespace brindlet::ai {
namespace {

using accounts::AiProvider;
using platform::ProcessResult;

// The order of the name checks matters, because a model name can match several rows and the first
// match decides.
TEST(Usage, PriceRows) {
    struct Case {
        AiProvider provider;
        const char* model;
        double input, output;
    };
    // Matching looks for parts of the name and ignores case. haiku wins over opus, nano over mini,
    // and flash-lite over plain flash. With the api provider an empty model still gets a price,
    // while the codex and custom rows cost nothing whatever the name suggests.
    const Case cases[] = {
        {AiProvider::api, "claude-haiku-5-5", 0.10, 0.50},
        {AiProvider::api, "CLAUDE-OPUS-9", 4, 20},
        {AiProvider::claude_code, "haiku-opus", 0.10, 0.50},
        {AiProvider::api, "x-mythos", 10, 50},
        {AiProvider::api, "", 2, 10},
        {AiProvider::openai, "gpt-nano-mini", 0.05, 0.40},
        {AiProvider::openai, "gpt-5-mini", 0.25, 2},
        {AiProvider::openai, "gpt-5", 1.25, 10},
        {AiProvider::gemini, "gemini-flash-lite", 0.10, 0.40},
        {AiProvider::gemini, "gemini-2.5-flash", 0.30, 2.50},
        {AiProvider::gemini, "gemini-pro", 1.25, 10},
        {AiProvider::codex, "haiku", 0, 0},
        {AiProvider::custom, "opus", 0, 0},
    };
    for (const auto& c : cases) {
        const Prices p = price_of(c.provider, c.model);
        EXPECT_EQ(p.input, c.input) << c.model;
        EXPECT_EQ(p.output, c.output) << c.model;
    }
    // Prices are per million tokens: 1000 × 0.10 + 500 × 0.50 = 350, and 350 / 1,000,000 =
    // 0.00035.
    EXPECT_DOUBLE_EQ(usage_cost(AiProvider::api, "claude-haiku-5-5", 1000, 500, std::nullopt),
                     0.00035);
    // A cost reported by the tool replaces the computed one. Zero counts as reported, so it must
    // not be taken for a missing value.
    EXPECT_EQ(usage_cost(AiProvider::claude_code, "opus", 1000, 500, 0.0), 0.0);
    EXPECT_EQ(usage_cost(AiProvider::codex, "", 1000, 500, 0.25), 0.25);
}

TEST(ClaudeRunner, ArgumentLists) {
    // A blank model falls back to haiku. The list leaves out the program itself, so these indexes
    // are one lower than those in the argv the tool receives.
    auto args = claude_args("  ", "S");
    ASSERT_EQ(args.size(), 16u);
    EXPECT_EQ(args[4], "haiku");
    EXPECT_EQ(args[6], "S");
    EXPECT_EQ(args[11], "");
    EXPECT_EQ(args[15], "");
    // The retry list is a shorter one, with 11 entries instead of 16, and also trims the model
    // name.
    auto retry = claude_retry_args(" sonnet ", "S");
    ASSERT_EQ(retry.size(), 11u);
    EXPECT_EQ(retry[4], "sonnet");
    EXPECT_EQ(retry[9], "--disallowedTools");
}

TEST(ClaudeRunner, Reader) {
    const std::string sign_in = "Claude Code prisijungimas pasibaigė. Nustatymai → AI → "
                                "„Prisijungti prie Claude“ ir prisijunk su savo Claude paskyra iš "
                                "naujo.";
    const std::string expired = "Ilgalaikis Claude žetonas nebegalioja. Nustatymai → AI → "
                                "„Sukurti žetoną“ ir įklijuok naują.";
    struct Case {
        ProcessResult out;
        bool token;
        std::string want; // error text, or "=" + reply text
    };
    // Exit code 0 accepts plain text as the reply, but text that opens like JSON and does not
    // parse is an error. The same login failure gives two messages, depending on whether a token
    // was in use. For a usage limit the detail comes from stderr when it has text, otherwise from
    // the result field.
    const Case cases[] = {
        {{0, R"({"result":"  Labas ","usage":{"input_tokens":1}})", "", false}, false, "=Labas"},
        {{0, " Veikia \n", "", false}, false, "=Veikia"},
        {{0, "", "  boom \n", false}, false, "Claude Code klaida: boom"},
        {{0, "", "", false}, false, "Claude Code klaida: "},
        {{0, R"({"is_error":true,"result":"Please run /login"})", "", false}, false, sign_in},
        {{0, R"({"is_error":true,"result":"Please run /login"})", "", false}, true, expired},
        {{1, R"({"is_error":true,"result":"Usage limit hit"})", "", false},
         false,
         "Pasiektas Claude plano naudojimo limitas – AI vėl veiks po kurio laiko (Usage limit "
         "hit)"},
        {{1, R"({"is_error":true,"result":"Usage limit hit"})", "quota LIMIT", false},
         false,
         "Pasiektas Claude plano naudojimo limitas – AI vėl veiks po kurio laiko (quota LIMIT)"},
        {{1, "Veikia", "", false}, false, "Claude Code klaida: Veikia"},
        {{0, "{broken", "", false}, false, "Claude Code klaida: {broken"},
    };
    for (const auto& c : cases) {
        auto got = read_claude_output(c.out, c.token);
        if (c.want.starts_with("=")) {
            // Assert rather than expect, because got is dereferenced on the next line.
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(got->text, c.want.substr(1));
        } else {
            ASSERT_FALSE(got) << c.want;
            EXPECT_EQ(got.error(), c.want);
        }
    }
    // Input is the sum of the fresh, cache-read and cache-creation counts: 10 + 1000 + 5 = 1015.
    // The output count 5.0 is not an integer and reads as 0. A total cost of 0 is kept as a value.
    auto counted = read_claude_output(
        {0,
         R"({"result":"x","total_cost_usd":0,"usage":{"input_tokens":10,"cache_read_input_tokens":1000,)"
         R"("cache_creation_input_tokens":5,"output_tokens":5.0}})",
         "", false},
        false);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->input_tokens, 1015);
    EXPECT_EQ(counted->output_tokens, 0);
    EXPECT_EQ(counted->cost_usd, 0.0);
    // The count is one above the largest signed 64-bit number, so it reads as 0 instead of
    // wrapping to a negative one. Without total_cost_usd the cost stays empty, which lets
    // usage_cost fall back to the price table.
    auto no_cost = read_claude_output(
        {0, R"({"result":"x","usage":{"output_tokens":9223372036854775808}})", "", false}, false);
    EXPECT_FALSE(no_cost->cost_usd);
    EXPECT_EQ(no_cost->output_tokens, 0);
}

TEST(CodexRunner, ArgumentList) {
    // The path holds a quote and a backslash because it is placed inside a quoted config value.
    // Both have to be escaped there, or the value would end early.
    auto args = codex_args("", "/run/a \"b\\c.md");
    ASSERT_EQ(args.size(), 28u);
    EXPECT_EQ(args[8], "gpt-6-luna");
    EXPECT_EQ(args[9], "-c");
    EXPECT_EQ(args[10], R"(model_instructions_file="/run/a \"b\\c.md")");
    EXPECT_EQ(args[26], R"(model_reasoning_effort="low")");
    // The dash stands last, where it tells the tool to take the prompt from standard input.
    EXPECT_EQ(args[27], "-");
    EXPECT_EQ(codex_args(" o3 ", "/f")[8], "o3");
}

TEST(CodexRunner, Reader) {
    const std::string usage = R"({"type":"turn.completed","usage":{"input_tokens":100,)"
                              R"("output_tokens":20,"reasoning_output_tokens":30}})";
    const std::string answer =
        R"({"type":"item.completed","item":{"type":"agent_message","text":" A "}})";
    // The output is one JSON event per line, and a carriage return before the line break does no
    // harm. The last agent message is the answer, so B replaces A. Usage adds up over both turns,
    // with reasoning counted as output: 2 × 100 = 200 in and 2 × (20 + 30) = 100 out.
    auto two = read_codex_output(
        {0,
         answer + "\n" + usage + "\r\n" + usage + "\n" +
             R"({"type":"item.completed","item":{"type":"agent_message","text":"B"}})",
         "", false});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->text, "B");
    EXPECT_EQ(two->input_tokens, 200);
    EXPECT_EQ(two->output_tokens, 100);
    EXPECT_EQ(two->cost_usd, 0.0);

    const std::string sign_in =
        "Codex neprisijungęs prie ChatGPT. Nustatymai → AI → „Prisijungti prie ChatGPT“.";
    struct Case {
        ProcessResult out;
        std::string want;
    };
    // A non-zero exit fails even when an answer was printed. The detail is the last non-blank line
    // of stderr, and the events on stdout count when stderr is empty. A turn.failed event is read
    // through its nested error message, an error event through its own message. Connection trouble
    // is tested before sign-in, so the line with both "reconnecting" and "login" reports the
    // network.
    const Case cases[] = {
        {{1, answer, "", false}, "Codex klaida: " + answer},
        // No answer fails even with exit code 0; the output is the detail ("…_tokens").
        {{0, usage, "", false}, sign_in},
        {{1,
          R"({"type":"error","message":"usage limit reached"})"
          "\n"
          R"({"type":"turn.failed"})",
          "first\nlast line \n  \n", false},
         "Codex klaida: last line"},
        {{1, R"({"type":"turn.failed","message":"m","error":{"message":"HTTP 401"}})", "", false},
         sign_in},
        {{1, R"({"type":"error","message":"rate limit","error":{"message":"login"}})", "", false},
         "Pasiektas ChatGPT plano naudojimo limitas – AI vėl veiks po kurio laiko (rate limit)"},
        {{1, "", "stream reconnecting... login", false},
         "Codex negali prisijungti prie OpenAI – patikrink interneto ryšį"},
        {{1, "", "The model x does not exist", false},
         "Šis modelis tavo ChatGPT planui nepasiekiamas – Nustatymai → AI modelis (The model x "
         "does not exist)"},
        {{1, "", "", false}, "Codex klaida: "},
    };
    for (const auto& c : cases) {
        auto got = read_codex_output(c.out);
        ASSERT_FALSE(got) << c.want;
        EXPECT_EQ(got.error(), c.want);
    }
}

} // namespace
} // namespace brindlet::ai
