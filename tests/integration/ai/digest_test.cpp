// The daily digest over a small stored mailbox with the custom provider at the fake cloud: the
// period table, the prompt byte for byte, the size stop and the mapping of the reply's tags.
#include "ai/digest.h"
#include "ai/text.h"
#include "db/labels.h"
#include "db/messages.h"
#include "db/projects.h"
#include "integration/ai/ai_fixture.h"
#include "integration/ai/prompt_fixture.h"
#include "util/http.h"
#include "util/runtime.h"

#include <chrono>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlet::ai {
namespace {

using Json = nlohmann::json;
using testing::prompt_fixture;
using testing::replace_all;

// Checks daily_digest from stored mail to the prompt sent and back from the model's reply to the
// result. Each test stores mails at offsets from one moment read at the start, sets the fake's
// reply, runs the digest and then looks at the request or the returned rows. Threads appear in the
// prompt as numbered T blocks, and the reply refers back to them by those tags, so the prompt's
// order decides which thread a row lands on. Offsets must count back from the real clock, because
// daily_digest is given a number of days and no current time.
constexpr std::int64_t kHour = 3'600'000;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class Digest : public testing::AiFixture {
protected:
    // The name ends up in the opening "Tu esi Ann" that answer() matches on. The address is padded
    // and in mixed case, unlike the one in the stored mails.
    Digest() {
        set_main("user_name", "Ann");
        set_main("account_email", " Ann@X.lt ");
    }
    // Stores the mail and also returns it, so a test can change fields and upsert it again under
    // the same id to replace the first version.
    records::MessageView mail(std::string id, std::string thread, std::int64_t at,
                              std::string from = "Jonas <jonas@uab.lt>",
                              std::string labels = "INBOX") {
        records::MessageView m;
        m.id = std::move(id);
        m.thread_id = std::move(thread);
        m.internal_date = at;
        m.from_addr = std::move(from);
        m.to_addr = "ann@x.lt";
        m.subject = "Svetainė";
        m.body_text = "Laiškas " + m.id;
        m.labels = std::move(labels);
        EXPECT_TRUE(db::upsert_message(*state->main_db, m).ok());
        return m;
    }
    void answer(std::string text) {
        cloud.share<fake::AiShare>().set_answer("Tu esi Ann", std::move(text));
    }

    // Read once per test, so the times stored and the times expected in the prompt come from the
    // same value.
    const std::int64_t now = now_ms();
};

TEST_F(Digest, PromptByteForByte) {
    ASSERT_TRUE(db::replace_projects(*state->main_db, {{0, "Statyba", "namas", 0}}, false).ok());
    const auto project = db::projects_with_counts(*state->main_db).value_or({});
    ASSERT_EQ(project.size(), 1u);
    // Six times an hour apart, oldest first: at[0] is six hours ago and at[5] one hour ago.
    std::vector<std::int64_t> at;
    for (int i = 0; i < 6; ++i)
        at.push_back(now - (6 - i) * kHour);
    mail("a1", "t1", at[0]); // the fifth newest: left out
    mail("a2", "t1", at[1], "joann@x.lt");
    auto quoted = mail("a3", "t1", at[2]);
    // Longer than the 700 characters a mail may take in the prompt, with a quoted earlier mail
    // after it.
    quoted.body_text = std::string(710, 'z') + "\n\nOn Mon, Ann wrote:\n> senas";
    ASSERT_TRUE(db::upsert_message(*state->main_db, quoted).ok());
    mail("a4", "t1", at[3], "Ann <ANN@x.lt>"); // sent from another client
    // The draft takes no place among the four mails kept per thread: a5, a4, a3 and a2 stay, which
    // makes a1 the fifth.
    mail("d1", "t1", at[4], "Ann <ann@x.lt>", "DRAFT");
    mail("a5", "t1", at[5], "jonas@uab.lt");
    ASSERT_TRUE(db::assign_thread_project(*state->main_db, "t1", project[0].id, true).ok());
    mail("b1", "t2", at[2] - 1, "kitas@x.lt", "SENT");
    mail("n1", "t3", at[1]);
    ASSERT_TRUE(db::update_thread_category(*state->main_db, "t3", "newsletter").ok());

    answer(R"({"summary": "Gerai"})");
    auto got = daily_digest(env, std::nullopt);
    ASSERT_TRUE(got) << got.error();
    // t1 and t2 count, while the newsletter thread t3 does not.
    EXPECT_EQ(got->threads, 2u);
    auto [system, user] = sent();
    std::string want_system = prompt_fixture("daily_digest.system.txt");
    replace_all(want_system, "@TODAY@", today());
    EXPECT_EQ(system, want_system);
    std::string want_user = prompt_fixture("daily_digest.user.txt");
    for (int i = 0; i < 6; ++i)
        replace_all(want_user, "@" + std::to_string(i) + "@",
                    local_time_text(at[static_cast<std::size_t>(i)], "%m-%d %H:%M"));
    // One millisecond before at[2] can fall in the previous minute, so this mail needs a
    // placeholder of its own.
    replace_all(want_user, "@B@", local_time_text(at[2] - 1, "%m-%d %H:%M"));
    EXPECT_EQ(user, want_user);
}

TEST_F(Digest, Periods) {
    struct Case {
        std::optional<std::int64_t> days;
        const char* empty_summary;
        const char* span;
        std::uint64_t threads; // of 40 in the last hour, one 20 days and one 40 days old
    };
    // No value, 0 and 1 all mean the last 24 hours, and 90 is cut to 31 days. One day stops at 35
    // threads, seven days takes all 40 recent ones, and 31 days adds the thread 20 days old but
    // not the one 40 days old.
    const Case cases[] = {
        {std::nullopt, "Per paskutines 24 val. naujų laiškų nebuvo.", "paskutinių 24 valandų", 35},
        {0, "Per paskutines 24 val. naujų laiškų nebuvo.", "paskutinių 24 valandų", 35},
        {1, "Per paskutines 24 val. naujų laiškų nebuvo.", "paskutinių 24 valandų", 35},
        {7, "Per 7 d. naujų laiškų nebuvo.", "paskutinių 7 dienų", 40},
        {90, "Per 31 d. naujų laiškų nebuvo.", "paskutinių 31 dienų", 41},
    };
    // This loop must run before any mail is stored: an empty period returns a fixed sentence
    // without asking the provider, which the call count below confirms.
    for (const auto& c : cases) {
        auto empty = daily_digest(env, c.days);
        ASSERT_TRUE(empty) << empty.error();
        EXPECT_EQ(empty->summary, c.empty_summary);
        EXPECT_EQ(empty->threads, 0u);
    }
    EXPECT_EQ(calls(), 0u);

    for (int i = 0; i < 40; ++i)
        mail("m" + std::to_string(i), "t" + std::to_string(i), now - 60'000 - i * 1000);
    mail("old20", "old20", now - 20 * 24 * kHour);
    mail("old40", "old40", now - 40 * 24 * kHour);
    // An object without any fields is accepted, so the loop can check the thread count and the
    // prompt alone.
    answer("{}");
    for (const auto& c : cases) {
        auto got = daily_digest(env, c.days);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->threads, c.threads);
        EXPECT_NE(sent().first.find(std::string("Peržiūrėk ") + c.span + " susirašinėjimus"),
                  std::string::npos);
    }
}

TEST_F(Digest, SizeStopAndReplyMapping) {
    for (int i = 0; i < 30; ++i) {
        const std::string thread = "t" + std::to_string(i);
        for (int k = 0; k < 4; ++k) {
            // Thread t0 is the newest and each next one is a minute older, so the digest lists t0
            // as T1, t1 as T2 and so on. Bodies of 800 are cut to 700, which gives at least 2,800
            // bytes for a block of four mails. Thirty blocks would pass 84,000 bytes, so the size
            // stop is certain to come first.
            auto m = mail(thread + "-" + std::to_string(k), thread, now - 60'000 * (i + 1) + k);
            m.subject = "Tema " + std::to_string(i);
            m.body_text = std::string(800, 'x');
            ASSERT_TRUE(db::upsert_message(*state->main_db, m).ok());
        }
    }
    mail("n1", "news", now - kHour);
    ASSERT_TRUE(db::update_thread_category(*state->main_db, "news", "newsletter").ok());

    answer("{}");
    ASSERT_TRUE(daily_digest(env, 1));
    const std::string news_line = "(Be to, gauta naujienlaiškių / reklamos: 1)\n";
    std::string user = sent().second;
    ASSERT_TRUE(user.ends_with("\n\n" + news_line)) << user.substr(user.size() - 100);
    // Without the newsletter line the text ends with the last thread block, so its size can be
    // compared with the limit.
    user.resize(user.size() - news_line.size());
    EXPECT_EQ(user.find(std::string(701, 'x')), std::string::npos);
    // The block that passed 60,000 bytes stays whole and is the last one.
    const std::size_t last_block = user.rfind("=== T");
    EXPECT_GT(user.size(), 60'000u);
    EXPECT_LE(last_block, 60'000u);
    // The offset of 5 skips "=== T", and stoi stops at the space after the number. As tags are
    // given in order from 1, this is also how many threads fitted.
    const int handled = std::stoi(user.substr(last_block + 5));
    EXPECT_LT(handled, 30);
    EXPECT_NE(user.find(fmt::format("=== T{} | Tema: Tema {}\n", handled, handled - 1)),
              std::string::npos);

    // The object has to be found inside prose and a code fence. " t1 " and a doubled "TT" still
    // resolve to their threads, while T0, X3 and a number past the last block keep their text but
    // get no thread or subject. The "T2" row has blank text and is dropped.
    answer("Štai:\n```json\n" +
           Json{{"summary", "## **Svarbu**"},
                {"other", " kita "},
                {"answered",
                 {{{"t", " t1 "}, {"text", "* **atsakyta**"}}, {{"t", "T2"}, {"text", "  "}}}},
                {"open",
                 {{{"t", "T0"}, {"text", "a"}},
                  {{"t", "X3"}, {"text", "b"}},
                  {{"t", fmt::format("T{}", handled + 1)}, {"text", "c"}}}},
                {"billing",
                 {{{"t", fmt::format("TT{}", handled)},
                   {"text", "sąskaita"},
                   {"amount", " 100 EUR "}}}}}
               .dump() +
           "\n```");
    auto got = daily_digest(env, 1);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->summary, "Svarbu");
    // Only the summary, the row texts and the amounts are tidied; this field comes back with its
    // spaces.
    EXPECT_EQ(got->other, " kita ");
    // Counts the threads found in the period, not the smaller number that fitted in the prompt.
    EXPECT_EQ(got->threads, 30u);
    const std::vector<records::AmountRow> answered{{"t0", "Tema 0", "- atsakyta", ""}};
    EXPECT_EQ(got->answered, answered);
    const std::vector<records::AmountRow> open{
        {"", "", "a", ""}, {"", "", "b", ""}, {"", "", "c", ""}};
    EXPECT_EQ(got->open, open);
    const std::vector<records::AmountRow> billing{{fmt::format("t{}", handled - 1),
                                                   fmt::format("Tema {}", handled - 1), "sąskaita",
                                                   "100 EUR"}};
    EXPECT_EQ(got->billing, billing);
    EXPECT_TRUE(got->dev_tasks.empty());

    // A field of the wrong type and a reply with no object in it give different errors. rfind with
    // position 0 tests for the prefix, leaving the parser's own detail open.
    answer(R"({"summary": 5})");
    EXPECT_EQ(daily_digest(env, 1).error().rfind("Nepavyko perskaityti AI atsakymo: ", 0), 0u);
    answer("be objekto");
    EXPECT_EQ(daily_digest(env, 1).error(), "AI grąžino netinkamą atsakymą");
    set_main("ai_provider", "openai"); // no key
    EXPECT_FALSE(daily_digest(env, 1));
    // Four digests reached the custom endpoint: the two successful ones and the two with bad
    // replies. The openai attempt without a key added none.
    EXPECT_EQ(calls(), 4u);
}

} // namespace
} // namespace brindlet::ai
